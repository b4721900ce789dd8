import { FileText } from 'lucide-react';
import PageShell from '../components/PageShell';
import { ErrorBox } from '../components/ErrorBox';
import { PageSpinner } from '../core/frame/Spinners';
import { useRecordList } from '../components/useRecordList';
import { apiClient } from '../core/api/ApiClient';
import type { DocumentRecord } from '../core/api/records';

const loadDocuments = (): Promise<DocumentRecord[]> => apiClient.getDocuments();

export default function DocumentsPage() {
  const { items, error } = useRecordList(loadDocuments, 'Failed to fetch documents:');
  return (
    <PageShell title="Documents" icon={FileText} iconClassName="bg-teal-600">
      {error && <ErrorBox message={error} />}
      {!error && items === null && <PageSpinner />}
      {items && (
        <ul className="divide-y divide-slate-200 rounded-xl bg-white">
          {items.map((doc) => (
            <li key={doc.id} className="px-4 py-3 text-sm text-slate-700">
              {doc.filename}
            </li>
          ))}
        </ul>
      )}
    </PageShell>
  );
}
