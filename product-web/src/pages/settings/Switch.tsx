interface SwitchProps {
  label: string;
  checked: boolean;
  onToggle: () => void;
  /** Tailwind background for the "on" state. */
  onColor: string;
}

export function Switch({ label, checked, onToggle, onColor }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onToggle}
      className={`relative inline-flex h-7 w-12 shrink-0 items-center rounded-full transition-colors ${checked ? onColor : 'bg-slate-300'}`}
    >
      <span
        className={`inline-block h-5 w-5 rounded-full bg-white shadow transition-transform ${checked ? 'translate-x-6' : 'translate-x-1'}`}
      />
    </button>
  );
}

/** A labelled row with its explanation on the left and the switch on the right. */
export function SwitchRow({ label, description, ...rest }: SwitchProps & { description: string }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <p className="text-sm font-semibold text-slate-900">{label}</p>
        <p className="text-sm text-slate-500">{description}</p>
      </div>
      <Switch label={label} {...rest} />
    </div>
  );
}
