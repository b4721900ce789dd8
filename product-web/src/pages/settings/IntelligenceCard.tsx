import { useEffect, useRef, useState } from 'react';
import { Cpu } from 'lucide-react';
import type { SystemInfo, UserSettings } from '../../core/api/records';
import type { Refusal } from './useSettingsSaver';
import { SettingsCard } from './SettingsCard';
import { SwitchRow } from './Switch';
import { MODEL_OPTIONS, OFFLINE, ONLINE, parseMaxResponse } from './settingsValues';

type Change = <K extends keyof UserSettings>(field: K, value: UserSettings[K]) => void;

const FIELD = 'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';

/**
 * The number field keeps the user's own text while they type; only the parsed
 * value is saved. When the service refuses it, the field says so and, once
 * the user leaves it, shows the saved value again.
 */
function MaxResponseField({
  value,
  refusedReason,
  onChange,
}: {
  value: number | null;
  refusedReason: string | null;
  onChange: (value: number | null) => void;
}) {
  const [text, setText] = useState(value === null ? '' : String(value));
  const focused = useRef(false);
  const shownText = (current: string) => (parseMaxResponse(current) === value ? current : value === null ? '' : String(value));
  useEffect(() => {
    if (!focused.current) setText(shownText);
  }, [value]);
  return (
    <label className="flex flex-col gap-2">
      <span className="text-sm font-semibold text-slate-900">Max Response</span>
      <input
        type="number"
        value={text}
        aria-invalid={refusedReason !== null}
        aria-describedby={refusedReason !== null ? 'max-response-refused' : undefined}
        onFocus={() => {
          focused.current = true;
        }}
        onBlur={() => {
          focused.current = false;
          setText(shownText);
        }}
        onChange={(event) => {
          setText(event.target.value);
          onChange(parseMaxResponse(event.target.value));
        }}
        className={`${FIELD} ${refusedReason !== null ? 'border-red-400 ring-2 ring-red-200' : ''}`}
      />
      {refusedReason !== null && (
        <span id="max-response-refused" className="text-xs text-red-700">
          Not saved: {refusedReason} The saved value is {value === null ? 'empty' : value}.
        </span>
      )}
    </label>
  );
}

/** How answers are made where no language model is configured: nothing to switch or tune. */
export function answersFromDocumentsText(where: 'local' | 'cloud'): string {
  const documents = where === 'cloud' ? 'your documents in the cloud service' : 'the documents on this computer';
  return (
    `No language model is configured, so answers are assembled from ${documents}: ` +
    'the assistant quotes the passages that answer the question and cites their pages.'
  );
}

interface IntelligenceCardProps {
  settings: UserSettings;
  refusal: Refusal | null;
  onChange: Change;
  /** What the answering service says: whether a language model may write answers, and where it runs. */
  systemInfo: SystemInfo | null;
}

export function IntelligenceCard({ settings, refusal, onChange, systemInfo }: IntelligenceCardProps) {
  // A service that does not say it has a model is taken to have none: no model is offered as on.
  if (systemInfo?.language_model !== true) {
    return (
      <SettingsCard title="Intelligence Engine" icon={Cpu}>
        <p className="text-sm leading-6 text-slate-700" data-testid="answer-source">
          {answersFromDocumentsText(systemInfo?.environment === 'cloud' ? 'cloud' : 'local')}
        </p>
      </SettingsCard>
    );
  }
  const online = settings.default_mode === ONLINE;
  return (
    <SettingsCard title="Intelligence Engine" icon={Cpu}>
      <div className="space-y-6">
        <SwitchRow
          label="Cloud AI Processing"
          description="Enable network-backed reasoning for higher-capability responses."
          checked={online}
          onToggle={() => onChange('default_mode', online ? OFFLINE : ONLINE)}
          onColor="bg-teal-600"
        />
        {online && (
          <label className="flex flex-col gap-2">
            <span className="text-sm font-semibold text-slate-900">Model Version</span>
            <select value={settings.online_model} onChange={(event) => onChange('online_model', event.target.value)} className={FIELD}>
              {MODEL_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="grid gap-6 sm:grid-cols-2">
          <label className="flex flex-col gap-2">
            <span className="flex justify-between text-sm font-semibold text-slate-900">
              Temperature
              <span className="font-mono text-slate-500">{settings.chat_temperature}</span>
            </span>
            <input
              type="range"
              min={0}
              max={1}
              step={0.1}
              aria-label="Temperature"
              value={settings.chat_temperature}
              onChange={(event) => onChange('chat_temperature', Number(event.target.value))}
              className="accent-teal-600"
            />
            <span className="flex justify-between text-xs text-slate-500" aria-hidden="true">
              <span>Precise</span>
              <span>Creative</span>
            </span>
          </label>
          <MaxResponseField
            value={settings.chat_max_tokens}
            refusedReason={refusal?.fields.includes('chat_max_tokens') ? refusal.reason : null}
            onChange={(value) => onChange('chat_max_tokens', value)}
          />
        </div>
      </div>
    </SettingsCard>
  );
}
