import { useState, type FormEvent } from 'react';
import { Gauge } from 'lucide-react';
import { describeFailure } from '../../../core/api/failures';
import { formatShortDate, parseWireDate } from '../../../core/format/dates';
import { formatHours, parseHoursField, type EngineHoursReading, type NewEngineHoursReading } from '../../../data/engineHours';

interface EngineHoursBoxProps {
  latest: EngineHoursReading | undefined;
  loadFailure: string | null;
  onRecord: (reading: NewEngineHoursReading) => Promise<void>;
}

/** The latest reading of the engine's hour meter and a field to record the next one. */
export function EngineHoursBox({ latest, loadFailure, onRecord }: EngineHoursBoxProps) {
  const [text, setText] = useState('');
  const [newMeter, setNewMeter] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const latestDate = latest ? parseWireDate(latest.date) : null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const hours = parseHoursField(text);
    if (hours === undefined || Number.isNaN(hours)) {
      setProblem('Enter the hours the meter shows, a number of 0 or more.');
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      await onRecord({ hours, new_meter: newMeter });
      setText('');
      setNewMeter(false);
    } catch (failure) {
      setProblem(`Could not record the reading. ${describeFailure(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-labelledby="engine-hours-heading" className="rounded-2xl border border-slate-200 bg-white p-4 shadow-sm">
      <h3 id="engine-hours-heading" className="flex items-center gap-2 text-sm font-semibold text-slate-900">
        <Gauge className="h-4 w-4 text-slate-500" aria-hidden="true" />
        Engine hours
      </h3>
      <p className="mt-1 text-sm text-slate-600" data-testid="engine-hours-latest">
        {loadFailure ??
          (latest
            ? `Latest reading: ${formatHours(latest.hours)} h${latestDate ? ` on ${formatShortDate(latestDate)}` : ''}`
            : 'No reading yet. Tasks counted in engine hours are dated from the readings.')}
      </p>
      <form onSubmit={(event) => void submit(event)} className="mt-3 flex flex-wrap items-center gap-3">
        <label htmlFor="engine-hours-reading" className="sr-only">
          Engine hours reading
        </label>
        <input
          id="engine-hours-reading"
          type="number"
          min={0}
          step="0.1"
          inputMode="decimal"
          placeholder="Meter reading (h)"
          value={text}
          onChange={(event) => setText(event.target.value)}
          className="w-44 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30"
        />
        <label className="flex items-center gap-1.5 text-sm text-slate-700">
          <input type="checkbox" checked={newMeter} onChange={(event) => setNewMeter(event.target.checked)} />
          New meter
        </label>
        <button
          type="submit"
          disabled={busy}
          className="rounded-lg bg-slate-900 px-3 py-1.5 text-sm font-semibold text-white hover:bg-slate-800 disabled:cursor-wait disabled:opacity-60"
        >
          Record reading
        </button>
      </form>
      {problem && (
        <p role="alert" className="mt-2 text-sm font-medium text-red-700">
          {problem}
        </p>
      )}
    </section>
  );
}
