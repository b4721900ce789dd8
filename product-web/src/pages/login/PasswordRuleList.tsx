import { Check, Circle } from 'lucide-react';
import type { PasswordRule } from './accountRules';

/** The new password's rules, each marked met or not as the user types. */
export function PasswordRuleList({ rules }: { rules: PasswordRule[] }) {
  return (
    <ul aria-label="Password rules" className="flex flex-wrap gap-x-5 gap-y-1 rounded-xl bg-slate-50 px-3.5 py-2 text-xs">
      {rules.map((rule) => (
        <li key={rule.label} className={`flex items-center gap-2 ${rule.met ? 'text-teal-700' : 'text-slate-500'}`}>
          {rule.met ? (
            <Check className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
          ) : (
            <Circle className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
          )}
          <span>{rule.label}</span>
          <span className="sr-only">{rule.met ? '(met)' : '(not met yet)'}</span>
        </li>
      ))}
    </ul>
  );
}
