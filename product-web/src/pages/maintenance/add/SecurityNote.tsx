import { ShieldCheck } from 'lucide-react';

/** What is true of where invoices go: no claim this system cannot keep. */
export function SecurityNote() {
  return (
    <aside className="flex gap-3 rounded-2xl border border-slate-200 bg-slate-100 p-4 text-sm">
      <ShieldCheck className="mt-0.5 h-5 w-5 shrink-0 text-teal-700" aria-hidden="true" />
      <div>
        <h3 className="font-semibold text-slate-900">Security Note</h3>
        <p className="text-slate-600">
          Invoices are kept in your private Keelory data folder on this computer, and their details are read on this
          machine.
        </p>
      </div>
    </aside>
  );
}
