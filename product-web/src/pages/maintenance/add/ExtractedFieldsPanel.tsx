import type { UploadedInvoice } from './useAddRecord';

function Line({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-4 py-1">
      <dt className="shrink-0 whitespace-nowrap text-slate-500">{label}</dt>
      <dd className="text-right font-medium text-slate-900">{value}</dd>
    </div>
  );
}

/** What the service read off the last invoice uploaded. */
export function ExtractedFieldsPanel({ invoice }: { invoice: UploadedInvoice }) {
  const { fields } = invoice;
  const parts = (fields.parts_used ?? []).join(', ');
  return (
    <section aria-labelledby="extracted-fields-title" className="rounded-2xl border border-slate-200 bg-white p-4 shadow-sm">
      <h3 id="extracted-fields-title" className="text-sm font-semibold text-slate-900">
        Extracted Fields
      </h3>
      <p className="mb-2 truncate text-xs text-slate-500" title={invoice.filename}>
        {invoice.filename}
      </p>
      <dl className="divide-y divide-slate-100 text-sm">
        <Line label="Supplier:" value={fields.supplier || 'Unknown'} />
        <Line label="Invoice #:" value={fields.invoice_number || 'Unknown'} />
        <Line label="Date:" value={fields.date || 'Unknown'} />
        <Line label="Parts Used:" value={parts || 'None detected'} />
        <Line
          label="Total Cost:"
          value={fields.total_cost === undefined || fields.total_cost === null ? 'Unknown' : String(fields.total_cost)}
        />
      </dl>
    </section>
  );
}
