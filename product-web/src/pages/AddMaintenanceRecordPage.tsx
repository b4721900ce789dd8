import { useNavigate } from 'react-router';
import { ArrowLeft, FilePlus2 } from 'lucide-react';
import { Notice } from '../components/Notice';
import PageShell from '../components/PageShell';
import { PATHS } from '../core/frame/paths';
import { EntryForm } from './maintenance/add/EntryForm';
import { ExtractedFieldsPanel } from './maintenance/add/ExtractedFieldsPanel';
import { InvoiceUploadZone } from './maintenance/add/InvoiceUploadZone';
import { SecurityNote } from './maintenance/add/SecurityNote';
import { useAddRecord } from './maintenance/add/useAddRecord';

/** One piece of work, typed in or read off its invoice, saved to the history. */
export default function AddMaintenanceRecordPage() {
  const navigate = useNavigate();
  const page = useAddRecord();

  const back = (
    <button
      type="button"
      onClick={() => navigate(PATHS.maintenanceHistory)}
      className="inline-flex items-center gap-2 whitespace-nowrap rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-semibold text-slate-700 shadow-sm hover:bg-slate-100"
    >
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      Back to History
    </button>
  );

  return (
    <PageShell
      title="New Service Entry"
      subtitle="Record a technical intervention or upload a service invoice for archival."
      icon={FilePlus2}
      iconClassName="bg-teal-600"
      actions={back}
      bodyClassName="space-y-6"
    >
      {page.message && <Notice notice={page.message} />}
      <div className="grid gap-6 lg:grid-cols-2">
        <section className="space-y-4">
          <h2 className="text-sm font-semibold uppercase tracking-wider text-slate-500">Automated Ingestion</h2>
          <InvoiceUploadZone uploading={page.uploading} onFile={(file) => void page.upload(file)} />
          {page.invoice && <ExtractedFieldsPanel invoice={page.invoice} />}
          <SecurityNote />
        </section>
        <section className="space-y-4">
          <h2 className="text-sm font-semibold uppercase tracking-wider text-slate-500">Service Validation</h2>
          <EntryForm form={page.form} saving={page.saving} onField={page.setField} onSubmit={() => void page.save()} />
        </section>
      </div>
    </PageShell>
  );
}
