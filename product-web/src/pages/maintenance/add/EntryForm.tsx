import type { FormEvent } from 'react';
import { toLocalDateKey } from '../../../core/format/dates';
import { CostField } from './CostField';
import { MAINTENANCE_CATEGORIES } from '../../../data/maintenance';
import type { EntryFormValues } from './entryForm';

interface EntryFormProps {
  form: EntryFormValues;
  saving: boolean;
  onField: <K extends keyof EntryFormValues>(field: K, value: EntryFormValues[K]) => void;
  onSubmit: () => void;
}

const FIELD =
  'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';
const LABEL = 'mb-1.5 block text-xs font-semibold uppercase tracking-wider text-slate-500';

const FUTURE_DATE_TEXT = 'The service date cannot be in the future.';

/**
 * The record's values; the platform's validation stops a submit without date or category, and
 * a date after today (work done has happened) is refused here too, as the service refuses it.
 */
export function EntryForm({ form, saving, onField, onSubmit }: EntryFormProps) {
  const today = toLocalDateKey(new Date());
  // yyyy-MM-dd keys compare as text.
  const future = form.date !== '' && form.date > today;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!future) onSubmit();
  };
  return (
    <form onSubmit={submit} className="space-y-4 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
      <div className="grid gap-4 md:grid-cols-2">
        <div>
          <label htmlFor="entry-date" className={LABEL}>
            Service Date
          </label>
          <input
            id="entry-date"
            type="date"
            required
            max={today}
            aria-invalid={future}
            aria-describedby={future ? 'entry-date-error' : undefined}
            value={form.date}
            onChange={(event) => onField('date', event.target.value)}
            className={FIELD}
          />
          {future && (
            <p id="entry-date-error" role="alert" className="mt-1.5 text-sm font-medium text-red-700">
              {FUTURE_DATE_TEXT}
            </p>
          )}
        </div>
        <div>
          <label htmlFor="entry-system" className={LABEL}>
            Technical System
          </label>
          <select
            id="entry-system"
            required
            value={form.system}
            onChange={(event) => onField('system', event.target.value as EntryFormValues['system'])}
            className={FIELD}
          >
            <option value="">Select Category</option>
            {MAINTENANCE_CATEGORIES.map((category) => (
              <option key={category} value={category}>
                {category}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div>
        <label htmlFor="entry-technician" className={LABEL}>
          Technician / Company
        </label>
        <input
          id="entry-technician"
          type="text"
          placeholder="Entity Name"
          value={form.technician}
          onChange={(event) => onField('technician', event.target.value)}
          className={FIELD}
        />
      </div>
      <div>
        <label htmlFor="entry-cost" className={LABEL}>
          Financial Cost (GBP)
        </label>
        <CostField value={form.cost} onChange={(value) => onField('cost', value)} className={FIELD} />
      </div>
      <div>
        <label htmlFor="entry-engine-hours" className={LABEL}>
          Engine Hours (optional)
        </label>
        <input
          id="entry-engine-hours"
          type="number"
          min={0}
          step="0.1"
          inputMode="decimal"
          placeholder="Meter reading when the work was done"
          value={form.engineHours}
          onChange={(event) => onField('engineHours', event.target.value)}
          className={FIELD}
        />
      </div>
      <div>
        <label htmlFor="entry-description" className={LABEL}>
          Service Description
        </label>
        <textarea
          id="entry-description"
          rows={4}
          placeholder="Technical details of intervention..."
          value={form.description}
          onChange={(event) => onField('description', event.target.value)}
          className={`${FIELD} resize-none`}
        />
      </div>
      <button
        type="submit"
        disabled={saving}
        className="w-full rounded-xl bg-slate-900 px-4 py-3 text-sm font-semibold text-white hover:bg-slate-800 disabled:cursor-wait disabled:opacity-60"
      >
        {saving ? 'Finalizing Archive...' : 'Commit to Record'}
      </button>
    </form>
  );
}
