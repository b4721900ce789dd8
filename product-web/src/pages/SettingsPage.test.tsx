import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api/ApiClient';
import type { StorageUsage, UserSettings } from '../core/api/records';
import SettingsPage from './SettingsPage';

const settings: UserSettings = {
  default_mode: 'online',
  online_model: 'gpt-4o',
  chat_temperature: 0.7,
  chat_max_tokens: 1024,
  auto_sync: false,
};

const storage: StorageUsage = {
  chat_history_size: '0.2 MB',
  chat_history_bytes: 200,
  documents_size: '0.8 MB',
  documents_bytes: 0,
  total_storage: '1.0 MB',
  total_storage_bytes: 1000,
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const echoSave = (body: Partial<UserSettings>) => Promise.resolve({ ...settings, ...body } as UserSettings);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(apiClient, 'getUserSettings').mockResolvedValue(settings);
  vi.spyOn(apiClient, 'getStorageUsage').mockResolvedValue(storage);
  vi.spyOn(apiClient, 'getSyncHealth').mockResolvedValue({ status: 'cloud_ready', message: 'Sync folder ready' });
  vi.spyOn(apiClient, 'getLastSync').mockRejectedValue(new Error('none'));
  vi.spyOn(apiClient, 'getSystemInfo').mockResolvedValue({
    app_name: 'Keelory API',
    environment: '',
    retrieval_backend: 'fts5-bm25',
    sync_provider: 'folder',
    platform: 'linux',
    language_model: true,
  });
  vi.spyOn(apiClient, 'updateUserSettings').mockImplementation(echoSave);
});

afterEach(() => vi.restoreAllMocks());

async function renderPage(onSettingsChange = vi.fn(async () => undefined)) {
  const user = userEvent.setup();
  render(<SettingsPage onSettingsChange={onSettingsChange} />);
  await screen.findByRole('heading', { name: 'Application Settings' });
  return { user, onSettingsChange };
}

const lastSent = () => vi.mocked(apiClient.updateUserSettings).mock.lastCall?.[0];

describe('SettingsPage', () => {
  it('loads with optional reads failing and shows their fallbacks', async () => {
    vi.mocked(apiClient.getSyncHealth).mockRejectedValue(new Error('no provider'));
    vi.mocked(apiClient.getSystemInfo).mockRejectedValue(new Error('old server'));
    await renderPage();

    // A service that does not say it has a language model is offered none.
    expect(screen.getByTestId('answer-source')).toHaveTextContent(
      'No language model is configured, so answers are assembled from the documents on this computer',
    );
    expect(screen.queryByRole('switch', { name: 'Cloud AI Processing' })).toBeNull();
    expect(screen.queryByRole('combobox', { name: 'Model Version' })).toBeNull();
    expect(screen.queryByRole('slider', { name: 'Temperature' })).toBeNull();
    expect(screen.queryByText(/Cloud Status/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Run Sync' })).toBeNull();
    const environment = within(screen.getByRole('region', { name: 'Environment' }));
    for (const text of ['Keelory Unified API', 'development', 'HybridChunkRetrievalStore', 'local-baseline', 'desktop-shell']) {
      expect(environment.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByTestId('Chat History bar')).toHaveStyle({ width: '20%' });
    expect(screen.getByText('0.2 MB')).toBeInTheDocument();
    expect(screen.getByTestId('Documents bar')).toHaveStyle({ width: '8%' });
  });

  it('shows the sync block with "No sync recorded yet" and an empty environment value replaced', async () => {
    await renderPage();
    expect(screen.getByTestId('cloud-status')).toHaveTextContent('Cloud Status: Sync folder ready');
    expect(screen.getByTestId('last-sync')).toHaveTextContent('No sync recorded yet');
    const environment = within(screen.getByRole('region', { name: 'Environment' }));
    expect(environment.getByText('Keelory API')).toBeInTheDocument();
    expect(environment.getByText('development')).toBeInTheDocument();
  });

  it('turns maintenance reminders off and on; turning them on asks for notifications, and says when they are blocked', async () => {
    let permission: NotificationPermission = 'default';
    const requestPermission = vi.fn(async () => {
      permission = 'denied';
      return permission;
    });
    vi.stubGlobal('Notification', {
      get permission() {
        return permission;
      },
      requestPermission,
    });
    try {
      const { user } = await renderPage();
      const reminders = screen.getByRole('switch', { name: 'Maintenance Reminders' });
      expect(reminders).toHaveAttribute('aria-checked', 'true');

      await user.click(reminders);
      await waitFor(() => expect(lastSent()).toEqual({ ...settings, maintenance_reminders: false }));
      expect(requestPermission).not.toHaveBeenCalled();

      await user.click(reminders);
      await waitFor(() => expect(lastSent()).toEqual({ ...settings, maintenance_reminders: true }));
      expect(requestPermission).toHaveBeenCalledTimes(1);
      expect(await screen.findByTestId('reminders-blocked')).toHaveTextContent('no reminder can be shown');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('shows only the failure when a required read fails', async () => {
    vi.mocked(apiClient.getStorageUsage).mockRejectedValue(new Error('down'));
    render(<SettingsPage onSettingsChange={vi.fn(async () => undefined)} />);
    expect(await screen.findByText('Failed to load settings data.')).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'Application Settings' })).toBeNull();
  });

  it('saves each control whole and hands the answer to the frame', async () => {
    const { user, onSettingsChange } = await renderPage();

    await user.click(screen.getByRole('switch', { name: 'Cloud AI Processing' }));
    expect(screen.queryByRole('combobox', { name: 'Model Version' })).toBeNull();
    await waitFor(() => expect(lastSent()).toEqual({ ...settings, default_mode: 'offline' }));

    await user.click(screen.getByRole('switch', { name: 'Cloud AI Processing' }));
    expect(screen.getByRole('combobox', { name: 'Model Version' })).toHaveValue('gpt-4o');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Model Version' }), 'gpt-3.5-turbo');
    await waitFor(() => expect(lastSent()).toMatchObject({ default_mode: 'online', online_model: 'gpt-3.5-turbo' }));

    fireEvent.change(screen.getByRole('slider', { name: 'Temperature' }), { target: { value: '0.2' } });
    await waitFor(() => expect(lastSent()).toMatchObject({ chat_temperature: 0.2 }));

    await user.click(screen.getByRole('switch', { name: 'Automatic Sync' }));
    await waitFor(() => expect(lastSent()).toMatchObject({ auto_sync: true }));

    const maxResponse = screen.getByRole('spinbutton', { name: 'Max Response' });
    fireEvent.change(maxResponse, { target: { value: '12.7' } });
    await waitFor(() => expect(lastSent()).toMatchObject({ chat_max_tokens: 12 }));
    fireEvent.change(maxResponse, { target: { value: '' } });
    await waitFor(() => expect(lastSent()).toMatchObject({ chat_max_tokens: null }));

    await waitFor(() =>
      expect(onSettingsChange).toHaveBeenLastCalledWith({
        default_mode: 'online',
        online_model: 'gpt-3.5-turbo',
        chat_temperature: 0.2,
        chat_max_tokens: null,
        auto_sync: true,
      }),
    );
    expect(screen.getByText('Saving Changes...')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText('Saving Changes...')).toBeNull());
  });

  it('drops a refused value from later saves, names the field and shows the saved value again', async () => {
    vi.mocked(apiClient.updateUserSettings).mockImplementation((body) =>
      body.chat_max_tokens === -5
        ? Promise.reject(new Error('chat_max_tokens must be a whole number from 1 to 32768'))
        : echoSave(body),
    );
    const { user, onSettingsChange } = await renderPage();
    const maxResponse = screen.getByRole('spinbutton', { name: 'Max Response' });
    fireEvent.focus(maxResponse);
    fireEvent.change(maxResponse, { target: { value: '-5' } });

    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Failed to update settings. Max Response was not saved: chat_max_tokens must be a whole number from 1 to 32768',
    );
    // While the user is still in the field their text stays, marked as not saved.
    expect(maxResponse).toHaveValue(-5);
    expect(maxResponse).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByText(/The saved value is 1024/)).toBeInTheDocument();
    fireEvent.blur(maxResponse);
    expect(maxResponse).toHaveValue(1024);

    await user.click(screen.getByRole('switch', { name: 'Automatic Sync' }));
    await waitFor(() => expect(lastSent()).toEqual({ ...settings, auto_sync: true }));
    await waitFor(() => expect(onSettingsChange).toHaveBeenLastCalledWith({ ...settings, auto_sync: true }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(maxResponse).toHaveAttribute('aria-invalid', 'false');
  });

  it('ends overlapping saves with the last change, on the service and in the frame', async () => {
    const answers: Array<ReturnType<typeof deferred<UserSettings>>> = [];
    vi.mocked(apiClient.updateUserSettings).mockImplementation(() => {
      const answer = deferred<UserSettings>();
      answers.push(answer);
      return answer.promise;
    });
    const { onSettingsChange } = await renderPage();
    const slider = screen.getByRole('slider', { name: 'Temperature' });

    fireEvent.change(slider, { target: { value: '0.3' } });
    fireEvent.change(slider, { target: { value: '0.5' } });
    fireEvent.change(slider, { target: { value: '0.9' } });
    expect(slider).toHaveValue('0.9');
    // The first request is in flight; the later changes wait and go out as one.
    expect(answers).toHaveLength(1);

    await act(async () => answers[0].resolve({ ...settings, chat_temperature: 0.3 }));
    expect(answers).toHaveLength(2);
    expect(lastSent()).toMatchObject({ chat_temperature: 0.9 });
    expect(onSettingsChange).not.toHaveBeenCalled();

    await act(async () => answers[1].resolve({ ...settings, chat_temperature: 0.9 }));
    expect(onSettingsChange).toHaveBeenCalledTimes(1);
    expect(onSettingsChange).toHaveBeenCalledWith({ ...settings, chat_temperature: 0.9 });
    expect(slider).toHaveValue('0.9');
  });

  it('runs a sync and purges chat history, keeping the confirmation open on failure', async () => {
    vi.spyOn(apiClient, 'runSync').mockResolvedValue({} as never);
    const clear = vi.spyOn(apiClient, 'clearChatHistory').mockRejectedValueOnce(new Error('locked'));
    const { user } = await renderPage();

    await user.click(screen.getByRole('button', { name: 'Run Sync' }));
    expect(await screen.findByText('Sync completed successfully.')).toBeInTheDocument();
    expect(apiClient.getUserSettings).toHaveBeenCalledTimes(2);

    await user.click(screen.getByRole('button', { name: 'Purge All History' }));
    await user.click(screen.getByRole('button', { name: 'Confirm Delete' }));
    expect(await screen.findByText('Failed to clear chat history.')).toBeInTheDocument();
    expect(screen.getByText('Delete all chat history?')).toBeInTheDocument();

    clear.mockResolvedValueOnce('');
    await user.click(screen.getByRole('button', { name: 'Confirm Delete' }));
    expect(await screen.findByText('Chat history cleared successfully.')).toBeInTheDocument();
    expect(screen.queryByText('Delete all chat history?')).toBeNull();
  });

  it('tells conflicts and the service\'s reason for a failed run', async () => {
    const run = vi.spyOn(apiClient, 'runSync').mockResolvedValueOnce({ status: 'completed_with_conflicts', conflicts_count: 2 } as never);
    const { user } = await renderPage();
    await user.click(screen.getByRole('button', { name: 'Run Sync' }));
    expect(await screen.findByText(
      'Sync completed with 2 conflicts: both versions were kept; the copies are marked "(conflicting copy)".',
    )).toBeInTheDocument();
    expect(screen.queryByText('Sync completed successfully.')).toBeNull();

    run.mockRejectedValueOnce(new Error('The cloud service did not accept your sign-in.'));
    await user.click(screen.getByRole('button', { name: 'Run Sync' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to run sync. The cloud service did not accept your sign-in.');
  });

  it('offers no sync controls and no model where none is set up, and never says connected while offline', async () => {
    vi.mocked(apiClient.getSyncHealth).mockResolvedValueOnce({ status: 'not_configured', message: 'No cloud service is set up on this computer, so your data is kept here only.' });
    vi.mocked(apiClient.getSystemInfo).mockResolvedValueOnce({ ...(await apiClient.getSystemInfo()), language_model: false });
    const { unmount } = render(<SettingsPage onSettingsChange={vi.fn(async () => undefined)} />);
    expect(await screen.findByTestId('no-cloud')).toHaveTextContent(
      'No cloud service is set up, so everything is kept on this computer only. To sync with other computers',
    );
    expect(screen.queryByRole('button', { name: 'Run Sync' })).toBeNull();
    expect(screen.queryByRole('switch', { name: 'Automatic Sync' })).toBeNull();
    expect(screen.getByTestId('answer-source')).toHaveTextContent('answers are assembled from the documents on this computer');
    unmount();

    vi.mocked(apiClient.getSyncHealth).mockResolvedValue({ status: 'cloud_ready', message: 'Connected to the cloud service.' });
    const view = render(<SettingsPage onSettingsChange={vi.fn(async () => undefined)} networkAvailable />);
    expect(await screen.findByTestId('cloud-status')).toHaveTextContent('Connected to the cloud service.');
    vi.mocked(apiClient.getSyncHealth).mockResolvedValue({ status: 'cloud_unreachable', message: 'The cloud service cannot be reached right now.' });
    view.rerender(<SettingsPage onSettingsChange={vi.fn(async () => undefined)} networkAvailable={false} />);
    expect(screen.getByTestId('cloud-status')).not.toHaveTextContent('Connected');
    // Read again from the service now answering.
    await waitFor(() => expect(apiClient.getSyncHealth).toHaveBeenCalledTimes(3));
    expect(await screen.findByText('Cloud Status: The cloud service cannot be reached right now.')).toBeInTheDocument();
  });
});
