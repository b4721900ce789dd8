import type { Ref } from 'react';
import { SYSTEM_TAGS, type SystemTag } from '../../core/api/records';

const isSystemTag = (value: string): value is SystemTag => (SYSTEM_TAGS as readonly string[]).includes(value);

interface CategorySelectProps {
  value: SystemTag | null;
  onChange: (tag: SystemTag | null) => void;
  /** Said under the field when files came before a category. */
  problem?: string | null;
  selectRef?: Ref<HTMLSelectElement>;
}

export function CategorySelect({ value, onChange, problem, selectRef }: CategorySelectProps) {
  return (
    <label className="flex flex-col gap-2">
      <span className="text-sm font-semibold text-slate-700">Category</span>
      <select
        ref={selectRef}
        aria-invalid={problem ? true : undefined}
        aria-describedby={problem ? 'category-problem' : undefined}
        value={value ?? ''}
        onChange={(event) => onChange(isSystemTag(event.target.value) ? event.target.value : null)}
        className="rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm text-slate-900 shadow-sm focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30"
      >
        <option value="">Select a category</option>
        {SYSTEM_TAGS.map((tag) => (
          <option key={tag} value={tag}>
            {tag}
          </option>
        ))}
      </select>
      {problem && (
        <span id="category-problem" role="alert" className="text-sm font-medium text-red-700">
          {problem}
        </span>
      )}
    </label>
  );
}
