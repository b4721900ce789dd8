import { Settings } from 'lucide-react';
import PageShell from '../components/PageShell';
import type { SettingsPageProps } from '../core/frame/pageProps';

export default function SettingsPage(_props: SettingsPageProps) {
  return <PageShell title="Settings" icon={Settings} iconClassName="bg-teal-600" />;
}
