import { Database, Trash2 } from 'lucide-react';
import type { StorageUsage } from '../../core/api/records';
import { SettingsCard } from './SettingsCard';
import { storageBarWidth } from './settingsValues';
import { storageSize } from '../../core/format/sizes';


function UsageBar({ label, size, width, barColor }: { label: string; size: string; width: number; barColor: string }) {
  return (
    <div>
      <div className="mb-1.5 flex justify-between text-sm">
        <span className="text-slate-300">{label}</span>
        <span className="font-mono text-white">{size}</span>
      </div>
      <div className="h-2 rounded-full bg-slate-700">
        <div className={`h-2 rounded-full ${barColor}`} style={{ width: `${width}%` }} data-testid={`${label} bar`} />
      </div>
    </div>
  );
}

interface LocalStorageCardProps {
  storage: StorageUsage;
  isPurgeOpen: boolean;
  onTogglePurge: () => void;
  onConfirmPurge: () => void;
  onCancelPurge: () => void;
}

export function LocalStorageCard({ storage, isPurgeOpen, onTogglePurge, onConfirmPurge, onCancelPurge }: LocalStorageCardProps) {
  const total = storage.total_storage_bytes;
  return (
    <SettingsCard title="Local Storage" icon={Database} tone="dark">
      <div className="space-y-4">
        <UsageBar
          label="Chat History"
          size={storageSize(storage.chat_history_bytes, storage.chat_history_size)}
          width={storageBarWidth(storage.chat_history_bytes, total)}
          barColor="bg-teal-400"
        />
        <UsageBar
          label="Documents"
          size={storageSize(storage.documents_bytes, storage.documents_size)}
          width={storageBarWidth(storage.documents_bytes, total)}
          barColor="bg-blue-400"
        />
        <div className="flex justify-between border-t border-slate-700 pt-4 text-sm">
          <span className="text-slate-300">Total Local Footprint</span>
          <span className="font-mono font-semibold text-white">{storageSize(storage.total_storage_bytes, storage.total_storage)}</span>
        </div>
      </div>
      <button
        type="button"
        onClick={onTogglePurge}
        className="mt-6 flex w-full items-center justify-center gap-2 rounded-xl border border-red-500/40 bg-red-500/10 px-4 py-2.5 text-sm font-semibold text-red-300 hover:bg-red-500/20"
      >
        <Trash2 className="h-4 w-4" aria-hidden="true" />
        Purge All History
      </button>
      {isPurgeOpen && (
        <div className="mt-4 rounded-xl border border-red-500/40 bg-red-950/40 p-4" data-testid="purge-confirmation">
          <p className="text-sm font-semibold text-white">Delete all chat history?</p>
          <p className="mt-1 text-sm text-slate-300">This will remove all local chat sessions and cannot be undone.</p>
          <div className="mt-4 flex flex-col gap-2">
            <button
              type="button"
              onClick={onConfirmPurge}
              className="w-full rounded-lg bg-red-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-red-700"
            >
              Confirm Delete
            </button>
            <button
              type="button"
              onClick={onCancelPurge}
              className="w-full rounded-lg border border-slate-600 px-3 py-1.5 text-sm font-semibold text-slate-200 hover:bg-slate-800"
            >
              Cancel
            </button>
          </div>
        </div>
      )}
    </SettingsCard>
  );
}
