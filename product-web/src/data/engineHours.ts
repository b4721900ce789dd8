import { apiClient, newActionKey } from '../core/api/ApiClient';

// The engine's hour meter as the user has read it. Readings name their engine
// so that a boat with two can follow; the app shows the main one.

export const MAIN_ENGINE = 'main';

export interface EngineHoursReading {
  id: number | string;
  engine: string;
  /** yyyy-MM-dd */
  date: string;
  hours: number;
  /** The first reading of a meter fitted in place of the last one. */
  new_meter: boolean;
}

export interface NewEngineHoursReading {
  hours: number;
  /** yyyy-MM-dd; today when absent. */
  date?: string;
  new_meter?: boolean;
}

/** Every reading, newest first. */
export async function getEngineHours(): Promise<EngineHoursReading[]> {
  const answer: unknown = await apiClient.get('/maintenance/engine-hours');
  if (!Array.isArray(answer)) throw new Error('The service answered with something other than a list');
  return answer as EngineHoursReading[];
}

/** The newest reading of the main engine, if any (the list comes newest first). */
export function latestReading(readings: readonly EngineHoursReading[]): EngineHoursReading | undefined {
  return readings.find((reading) => reading.engine === MAIN_ENGINE);
}

export async function addEngineHours(reading: NewEngineHoursReading, actionKey: string = newActionKey()): Promise<EngineHoursReading> {
  const body: NewEngineHoursReading & { engine: string } = { engine: MAIN_ENGINE, hours: reading.hours };
  if (reading.date) body.date = reading.date;
  if (reading.new_meter) body.new_meter = true;
  return apiClient.post<EngineHoursReading>('/maintenance/engine-hours', body, { actionKey });
}

/**
 * The text of an hours field as a reading: undefined when it is empty, NaN when it is no
 * reading (negative or not a number), so that a form can say so.
 */
export function parseHoursField(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) && value >= 0 ? value : Number.NaN;
}

/** "1,250" or "1,250.5" in the user's locale. */
export function formatHours(hours: number, locale?: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(hours);
}

/**
 * A task's due reading beside the latest one: "due at 1,250 h (in about 40 h)",
 * "overdue by 12 h", or "due at 1,250 h" when no reading is recorded yet.
 */
export function dueHoursText(dueHours: number, latest: number | undefined, locale?: string): string {
  const at = `due at ${formatHours(dueHours, locale)} h`;
  if (latest === undefined) return at;
  const left = Math.round(dueHours - latest);
  if (dueHours < latest) return `overdue by ${formatHours(Math.max(1, Math.round(latest - dueHours)), locale)} h`;
  return `${at} (in about ${formatHours(left, locale)} h)`;
}
