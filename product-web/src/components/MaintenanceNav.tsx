import { NavLink } from 'react-router';
import { PATHS } from '../core/frame/paths';

const LINKS = [
  { to: PATHS.maintenanceHistory, label: 'History' },
  { to: PATHS.maintenance, label: 'Tasks & Calendar' },
  { to: PATHS.reviewTasks, label: 'Review Drafts' },
  { to: PATHS.serviceLogs, label: 'Service Logs' },
] as const;

/** The ways between the maintenance screens, which the sidebar reaches through the history only. */
export function MaintenanceNav() {
  return (
    <nav aria-label="Maintenance" className="-mx-1 mb-6 flex gap-1 overflow-x-auto pb-1">
      {LINKS.map((link) => (
        <NavLink
          key={link.to}
          to={link.to}
          end
          className={({ isActive }) =>
            `whitespace-nowrap rounded-full px-3 py-1.5 text-sm font-semibold transition-colors ${
              isActive ? 'bg-teal-600 text-white' : 'bg-white text-slate-600 ring-1 ring-slate-200 hover:bg-slate-100'
            }`
          }
        >
          {link.label}
        </NavLink>
      ))}
    </nav>
  );
}
