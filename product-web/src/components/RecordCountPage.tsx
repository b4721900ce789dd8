import type { ComponentType } from 'react';
import { ErrorBox } from './ErrorBox';
import { PageSpinner } from '../core/frame/Spinners';
import { useRecordList } from './useRecordList';

interface RecordCountPageProps<T> {
  title: string;
  icon: ComponentType<{ className?: string }>;
  load: () => Promise<T[]>;
  logPrefix: string;
  noun: string;
}

/** A plain page that loads one list and says how many records it holds. */
export function RecordCountPage<T>({ title, icon: Icon, load, logPrefix, noun }: RecordCountPageProps<T>) {
  const { items, error } = useRecordList(load, logPrefix);
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <header className="mb-6 flex items-center gap-3 border-b border-slate-200 pb-4">
        <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-teal-600">
          <Icon className="h-5 w-5 text-white" />
        </span>
        <h1 className="text-xl font-semibold text-slate-900 md:text-2xl">{title}</h1>
      </header>
      {error && <ErrorBox message={error} />}
      {!error && items === null && <PageSpinner />}
      {items !== null && (
        <p className="text-slate-600">
          {items.length} {items.length === 1 ? noun : `${noun}s`}
        </p>
      )}
    </div>
  );
}
