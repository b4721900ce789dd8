import { readFileSync } from 'node:fs';

/** The build-time settings the UI reads; an empty text means "unset". */
export const SETTING_NAMES = [
  'API_BASE_URL',
  'CLOUD_API_URL',
  'COGNITO_USER_POOL_ID',
  'COGNITO_CLIENT_ID',
  'COGNITO_DOMAIN',
  'OIDC_REDIRECT_URI',
  'OIDC_LOGOUT_URI',
  'COGNITO_USER_POOL_ENDPOINT',
] as const;

export type SettingName = (typeof SETTING_NAMES)[number];
export type BuildSettingsRecord = Record<SettingName, string>;

/** Parses KEY=VALUE lines; blank lines and lines starting with '#' are skipped. */
export function parseEnvText(text: string): Map<string, string> {
  const values = new Map<string, string>();
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === '' || line.startsWith('#')) continue;
    const eq = line.indexOf('=');
    if (eq <= 0) throw new Error(`settings file: malformed line "${line}"`);
    values.set(line.slice(0, eq).trim(), line.slice(eq + 1).trim());
  }
  return values;
}

/** Reads the settings file and keeps only the names the UI knows (missing ones are unset). */
export function readBuildSettings(path: string): BuildSettingsRecord {
  const values = parseEnvText(readFileSync(path, 'utf8'));
  const settings = {} as BuildSettingsRecord;
  for (const name of SETTING_NAMES) settings[name] = values.get(name) ?? '';
  return settings;
}

/** One named value of the settings file, or the empty text when absent. */
export function readSetting(path: string, name: string): string {
  return parseEnvText(readFileSync(path, 'utf8')).get(name) ?? '';
}
