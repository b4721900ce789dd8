import { useState } from 'react';
import { BellRing } from 'lucide-react';
import { askForNotifications, pageNotifications } from '../../core/reminders/announce';
import { SettingsCard } from './SettingsCard';
import { SwitchRow } from './Switch';

interface RemindersCardProps {
  enabled: boolean;
  onToggle: (enabled: boolean) => void;
}

/** The switch for desktop reminders of maintenance due; turning it on asks for the permission to notify. */
export function RemindersCard({ enabled, onToggle }: RemindersCardProps) {
  const [permission, setPermission] = useState(() => pageNotifications()?.permission ?? 'denied');
  const toggle = () => {
    const turningOn = !enabled;
    onToggle(turningOn);
    if (turningOn) void askForNotifications(pageNotifications()).then(setPermission);
  };
  return (
    <SettingsCard title="Reminders" icon={BellRing}>
      <SwitchRow
        label="Maintenance Reminders"
        description="A desktop notification when maintenance tasks are overdue or due within a week (or within 10 engine hours)."
        checked={enabled}
        onToggle={toggle}
        onColor="bg-teal-600"
      />
      {enabled && permission === 'denied' && (
        <p className="mt-4 text-sm text-amber-700" data-testid="reminders-blocked">
          Notifications are turned off for Keelory on this computer, so no reminder can be shown.
        </p>
      )}
    </SettingsCard>
  );
}
