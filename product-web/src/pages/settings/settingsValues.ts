import type { ChatMode, SystemInfo, UserSettings } from '../../core/api/records';

export const MODEL_OPTIONS = [
  { value: 'gpt-4o-mini', label: 'GPT-4o Mini (Fast & Efficient)' },
  { value: 'gpt-4o', label: 'GPT-4o (Most Capable)' },
  { value: 'gpt-3.5-turbo', label: 'GPT-3.5 Turbo (Legacy)' },
] as const;

export const ONLINE: ChatMode = 'online';
export const OFFLINE: ChatMode = 'offline';

/** Width of a storage bar in whole percent: visible even for a tiny part, never past the track. */
export function storageBarWidth(partBytes: number | undefined, totalBytes: number | undefined): number {
  const total = Number(totalBytes);
  if (!Number.isFinite(total) || total <= 0) return 0;
  const part = Number(partBytes);
  const share = ((Number.isFinite(part) ? part : 0) / total) * 100;
  return Math.round(Math.min(100, Math.max(8, share)));
}

/** "Max Response": the integer at the start of the text, or null when there is none. */
export function parseMaxResponse(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}

export const ENVIRONMENT_ROWS: ReadonlyArray<{ label: string; field: keyof SystemInfo; fallback: string }> = [
  { label: 'Application', field: 'app_name', fallback: 'Keelory Unified API' },
  { label: 'Environment', field: 'environment', fallback: 'development' },
  { label: 'Retrieval', field: 'retrieval_backend', fallback: 'HybridChunkRetrievalStore' },
  { label: 'Sync Provider', field: 'sync_provider', fallback: 'local-baseline' },
  { label: 'Platform', field: 'platform', fallback: 'desktop-shell' },
];

/** The names the page gives the settings fields, for telling the user which one was refused. */
export const FIELD_LABELS: Partial<Record<keyof UserSettings, string>> = {
  default_mode: 'Cloud AI Processing',
  online_model: 'Model Version',
  chat_temperature: 'Temperature',
  chat_max_tokens: 'Max Response',
  auto_sync: 'Automatic Sync',
  maintenance_reminders: 'Maintenance Reminders',
};

/** "Failed to update settings. Max Response was not saved: <the service's reason>" */
export function refusalNotice(fields: readonly (keyof UserSettings)[], reason: string): string {
  const names = fields.map((field) => FIELD_LABELS[field] ?? String(field));
  const subject = names.length === 1 ? `${names[0]} was` : `${names.join(', ')} were`;
  return `Failed to update settings. ${subject} not saved: ${reason}`;
}
