// One place decides how dates are read and shown, so that every page agrees.
// Shown dates follow the user's locale (the platform's default) unless a
// screen fixes its own form; the service's date-only texts are calendar days.

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * Reads a date from the wire. A date without a time of day ("2027-04-03") is
 * that calendar day at local midnight, so it shows as the same day in every
 * time zone; anything else goes to the platform's parser. Null when unreadable.
 */
export function parseWireDate(text: string | null | undefined): Date | null {
  if (!text) return null;
  const dateOnly = DATE_ONLY.exec(text);
  const date = dateOnly
    ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3]))
    : new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function isDateOnly(text: string | null | undefined): boolean {
  return !!text && DATE_ONLY.test(text);
}

/** The local calendar day of `date` as "yyyy-MM-dd", the form the service takes dates in. */
export function toLocalDateKey(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// Every page writes a day the same way: day, abbreviated month and year in the
// user's locale ("14 Dec 2026" where dates are read day first, "Dec 14, 2026"
// in the US). The month is a word, so no reader takes 03/04 for the wrong day,
// whichever order the invoices they upload use.
const DAY_FORM: Intl.DateTimeFormatOptions = { day: '2-digit', month: 'short', year: 'numeric' };

/** The one date form of the app, in the user's locale: "14 Dec 2026", "Dec 14, 2026". */
export function formatShortDate(date: Date, locale?: string): string {
  return date.toLocaleDateString(locale, DAY_FORM);
}

/** The date form followed by the time of day, in the user's locale. */
export function formatDateTime(date: Date, locale?: string): string {
  return `${formatShortDate(date, locale)}, ${formatTimeOfDay(date, locale)}`;
}

/** The same as formatShortDate: the history's records are dated like everything else. */
export function formatArchiveDate(date: Date, locale?: string): string {
  return formatShortDate(date, locale);
}

/** Two-digit hour and minute in the user's locale. */
export function formatTimeOfDay(date: Date, locale?: string): string {
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

/** A range of days in the one date form: "03 Apr 2027 – 09 Apr 2027". */
export function formatDateRange(start: Date, end: Date, locale?: string): string {
  return `${formatShortDate(start, locale)} – ${formatShortDate(end, locale)}`;
}

/** Whether `date` is no later than the same time of day seven calendar days after `now`. */
export function isWithinNextWeek(date: Date, now: Date): boolean {
  // Calendar days, not 7 × 24 hours: a change to or from summer time in between moves nothing.
  const weekOn = new Date(now);
  weekOn.setDate(weekOn.getDate() + 7);
  return date.getTime() <= weekOn.getTime();
}

/** Earlier than `now`, and on an earlier calendar day than today. */
export function isBeforeToday(date: Date, now: Date): boolean {
  const sameDay =
    date.getFullYear() === now.getFullYear() && date.getMonth() === now.getMonth() && date.getDate() === now.getDate();
  return date.getTime() < now.getTime() && !sameDay;
}
