import { act } from '@testing-library/react';
import { switchesDelivered } from '../core/settings/connectivitySwitch';
import { setActiveBaseUrl } from '../core/settings/endpoints';

export const CLOUD_URL = 'https://cloud.test';
export const LOCAL_URL = 'http://localhost:8000';

/** Requests go to the cloud, as after a probe that reached it; not announced as a switch. */
export function startAtCloud(): void {
  setActiveBaseUrl(CLOUD_URL);
}

/** The probe's verdict changed: requests go to `url` from now on, and pages hear of it. */
export async function switchService(url: string): Promise<void> {
  await act(async () => {
    setActiveBaseUrl(url);
    await switchesDelivered();
  });
}

/** Which service a faked request went to. */
export const servedBy = (request: { url: string }): 'cloud' | 'local' =>
  new URL(request.url).origin === CLOUD_URL ? 'cloud' : 'local';
