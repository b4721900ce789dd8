import { HardDrive, LogOut, Mail, ShieldCheck } from 'lucide-react';
import type { StorageUsage } from '../../core/api/records';

import { storageSize } from '../../core/format/sizes';

export function ProfileCard({ email, sub }: { email: string; sub: string }) {
  return (
    <section className="self-start rounded-2xl border border-slate-200 bg-white p-6 shadow-sm lg:col-span-2">
      <div className="mb-4 flex items-center justify-between">
        <h2 className="text-lg font-semibold text-slate-900">Profile</h2>
        <span className="inline-flex items-center gap-2 rounded-full bg-slate-900 px-3 py-1 text-xs font-semibold text-white">
          <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-blue-400" aria-hidden="true" />
          Authenticated
        </span>
      </div>
      <div className="grid gap-4 sm:grid-cols-2">
        <div className="min-w-0 rounded-xl bg-slate-50 p-4">
          <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wider text-slate-500">
            <Mail className="h-4 w-4" aria-hidden="true" />
            Email
          </p>
          <p className="mt-1 truncate font-medium text-slate-900" title={email}>
            {email}
          </p>
        </div>
        <div className="min-w-0 rounded-xl bg-slate-50 p-4">
          <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wider text-slate-500">
            <ShieldCheck className="h-4 w-4" aria-hidden="true" />
            System ID
          </p>
          <p className="mt-1 truncate font-mono text-xs text-slate-700" title={sub}>
            {sub}
          </p>
        </div>
      </div>
    </section>
  );
}

export function StorageCard({ usage }: { usage: StorageUsage | null }) {
  return (
    <section className="rounded-2xl border border-slate-200 bg-white p-6 shadow-sm">
      <h2 className="mb-4 flex items-center gap-2 text-lg font-semibold text-slate-900">
        <HardDrive className="h-5 w-5 text-slate-500" aria-hidden="true" />
        Storage
      </h2>
      <p className="text-sm text-slate-500">Used</p>
      <p className="text-2xl font-bold text-slate-900">{usage?.total_storage ? storageSize(usage.total_storage_bytes, usage.total_storage) : '—'}</p>
      <dl className="mt-4 space-y-2 text-sm">
        <div className="flex justify-between">
          <dt className="text-slate-500">Documents</dt>
          <dd className="font-medium text-slate-800">{storageSize(usage?.documents_bytes, usage?.documents_size)}</dd>
        </div>
        <div className="flex justify-between">
          <dt className="text-slate-500">Chat History</dt>
          <dd className="font-medium text-slate-800">{storageSize(usage?.chat_history_bytes, usage?.chat_history_size)}</dd>
        </div>
      </dl>
    </section>
  );
}

export function SignOutButton({ onSignOut }: { onSignOut: () => void }) {
  return (
    <button
      type="button"
      onClick={onSignOut}
      className="flex w-full items-center justify-center gap-2 rounded-xl border border-red-200 bg-red-50 px-4 py-3 text-sm font-semibold text-red-700 hover:bg-red-100"
    >
      <LogOut className="h-4 w-4" aria-hidden="true" />
      Sign Out
    </button>
  );
}
