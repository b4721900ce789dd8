/** Pounds sterling in the user's number format: grouped, two to three decimal places. */
export function formatPounds(amount: number, locale?: string): string {
  return `£${amount.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 3 })}`;
}
