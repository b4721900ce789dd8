import { useParams } from 'react-router';

export default function ServiceLogForm() {
  const { id } = useParams();
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <h1 className="text-2xl font-semibold text-slate-900">{id ? 'Edit Service Log' : 'New Service Log'}</h1>
    </div>
  );
}
