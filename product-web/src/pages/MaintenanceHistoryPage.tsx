import { useMemo, useState } from 'react';
import { Link } from 'react-router';
import { Download, History, Plus, RefreshCw, Search } from 'lucide-react';
import { ConfirmDialog, RemovalText } from '../components/ConfirmDialog';
import { Notice } from '../components/Notice';
import PageShell from '../components/PageShell';
import { PATHS } from '../core/frame/paths';
import { formatPounds } from '../core/format/money';
import { useConnectivitySwitch } from '../core/settings/useConnectivitySwitch';
import type { MaintenanceRecord } from '../data/maintenance';
import { matchesSearch, recordTitle, totalCost } from './maintenance/history/historyRecords';
import { HistoryTable } from './maintenance/history/HistoryTable';
import { PrintableHistory } from './maintenance/history/PrintableHistory';
import { useHistory } from './maintenance/history/useHistory';
import { MaintenanceNav } from '../components/MaintenanceNav';

/** The archive of maintenance work, newest first, with invoices and a printable export. */
export default function MaintenanceHistoryPage() {
  const history = useHistory();
  const [search, setSearch] = useState('');
  const [pendingDelete, setPendingDelete] = useState<MaintenanceRecord | null>(null);
  // The question was about a row of the other service's list.
  useConnectivitySwitch(() => setPendingDelete(null));
  const shown = useMemo(() => history.records.filter((record) => matchesSearch(record, search)), [history.records, search]);

  const actions = (
    <>
      <button
        type="button"
        aria-label="Refresh history"
        title="Refresh"
        onClick={() => void history.load()}
        className="rounded-xl border border-slate-200 bg-white p-2 text-slate-600 shadow-sm hover:bg-slate-100"
      >
        <RefreshCw className={`h-5 w-5 ${history.isLoading ? 'animate-spin' : ''}`} aria-hidden="true" />
      </button>
      <Link
        to={PATHS.maintenanceAdd}
        className="inline-flex items-center gap-2 whitespace-nowrap rounded-xl bg-teal-600 px-4 py-2 text-sm font-semibold text-white shadow-sm hover:bg-teal-700"
      >
        <Plus className="h-4 w-4" aria-hidden="true" />
        New Entry
      </Link>
    </>
  );

  return (
    <PageShell
      title="Maintenance History"
      subtitle="Complete archival record of all technical interventions and system logs."
      icon={History}
      iconClassName="bg-teal-600"
      actions={actions}
      bodyClassName="space-y-6"
    >
      <MaintenanceNav />
      {history.notice && <Notice notice={history.notice} />}
      <div className="grid gap-4 md:grid-cols-4">
        <label className="relative md:col-span-3">
          <span className="sr-only">Search history</span>
          <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" aria-hidden="true" />
          <input
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search history by system, technician, or description..."
            className="h-full w-full rounded-xl border border-slate-200 bg-white py-3 pl-10 pr-3 text-sm text-slate-900 shadow-sm focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30"
          />
        </label>
        <div className="rounded-xl bg-slate-900 px-4 py-3 text-white shadow-sm">
          <p className="text-xs font-semibold uppercase tracking-wider text-slate-400">Total Entries</p>
          <p className="text-2xl font-bold" data-testid="total-entries">
            {history.records.length}
          </p>
          <p className="text-xs text-slate-400">{formatPounds(totalCost(history.records))} recorded</p>
        </div>
      </div>
      <section className="rounded-2xl border border-slate-200 bg-white shadow-sm">
        <div className="flex items-center justify-between gap-3 border-b border-slate-200 px-4 py-3">
          <h2 className="text-base font-semibold text-slate-900">Historical Service Archive</h2>
          <button
            type="button"
            onClick={() => window.print()}
            title="Print the records shown, or save them as a PDF from the print dialog"
            className="inline-flex items-center gap-2 rounded-lg border border-slate-200 px-3 py-1.5 text-sm font-semibold text-slate-700 hover:bg-slate-50"
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            Export PDF
          </button>
        </div>
        <HistoryTable
          records={shown}
          loading={!history.loaded && history.isLoading}
          isEmpty={history.loaded && history.records.length === 0}
          onOpenInvoice={(record) => void history.openInvoice(record)}
          onDelete={setPendingDelete}
        />
      </section>
      <PrintableHistory records={shown} search={search} />
      {pendingDelete && (
        <ConfirmDialog
          title="Delete Maintenance Record?"
          failureText="Could not delete the record."
          onCancel={() => setPendingDelete(null)}
          onConfirm={async () => {
            await history.remove(pendingDelete);
            setPendingDelete(null);
          }}
        >
          <RemovalText noun="record" title={recordTitle(pendingDelete)} />
        </ConfirmDialog>
      )}
    </PageShell>
  );
}
