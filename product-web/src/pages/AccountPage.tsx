import { Lock, RefreshCw, Settings } from 'lucide-react';
import { Link } from 'react-router';
import { ErrorBox } from '../components/ErrorBox';
import { PATHS } from '../core/frame/paths';
import { useProductAuth } from '../core/identity/authContext';
import { signOutUser } from '../core/identity/signOut';
import { ProfileCard, SignOutButton, StorageCard } from './account/AccountCards';
import { useStorageUsage } from './account/useStorageUsage';

export default function AccountPage() {
  const auth = useProductAuth();
  const signedIn = auth.isAuthenticated && auth.user !== null;
  const { usage, isLoading, error, refresh } = useStorageUsage(signedIn, !auth.isLoading);

  if (auth.isLoading || (signedIn && !usage && isLoading)) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 bg-slate-50" role="status">
        <RefreshCw className="h-10 w-10 animate-spin text-slate-400" aria-hidden="true" />
        <p className="animate-pulse text-sm font-medium text-slate-500">Loading Account</p>
      </div>
    );
  }

  if (!signedIn || !auth.user) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 bg-slate-50 p-6 text-center">
        <Lock className="h-10 w-10 text-slate-400" aria-hidden="true" />
        <h1 className="text-xl font-semibold text-slate-900">Access Restricted</h1>
        <p className="text-slate-500">Please sign in to manage your account.</p>
        <button
          type="button"
          onClick={() => void auth.signinRedirect()}
          className="rounded-xl bg-slate-900 px-5 py-2.5 text-sm font-semibold text-white hover:bg-slate-800"
        >
          Sign In
        </button>
      </div>
    );
  }

  const { profile } = auth.user;

  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <div className="mx-auto max-w-[64rem] space-y-6">
        <header className="flex items-center justify-between">
          <h1 className="text-2xl font-semibold text-slate-900">Account</h1>
          <div className="flex items-center gap-2">
            <Link
              to={PATHS.settings}
              className="flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-100"
            >
              <Settings className="h-4 w-4" aria-hidden="true" />
              Settings
            </Link>
            <button
              type="button"
              title="Refresh"
              aria-label="Refresh"
              onClick={() => void refresh()}
              className="rounded-xl border border-slate-200 bg-white p-2 text-slate-600 hover:bg-slate-100"
            >
              <RefreshCw className={`h-5 w-5 ${isLoading ? 'animate-spin' : ''}`} aria-hidden="true" />
            </button>
          </div>
        </header>
        {error && <ErrorBox message={error} />}
        <div className="grid gap-6 lg:grid-cols-3">
          <ProfileCard email={profile.email} sub={profile.sub} />
          <div className="space-y-6">
            <StorageCard usage={usage} />
            <SignOutButton onSignOut={() => void signOutUser(auth)} />
          </div>
        </div>
      </div>
    </div>
  );
}
