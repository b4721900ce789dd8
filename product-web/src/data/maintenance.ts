import { apiClient } from '../core/api/ApiClient';

// Maintenance data access. Records are kept as the service sends them until
// their typed shapes and normalisation land here.
export type MaintenanceRow = Record<string, unknown>;

export function getMaintenanceHistory(): Promise<MaintenanceRow[]> {
  return apiClient.get<MaintenanceRow[]>('/maintenance/history');
}

export function getMaintenanceTasks(): Promise<MaintenanceRow[]> {
  return apiClient.get<MaintenanceRow[]>('/maintenance/tasks');
}

export function getMaintenanceDrafts(): Promise<MaintenanceRow[]> {
  return apiClient.get<MaintenanceRow[]>('/maintenance/drafts');
}

export function getMaintenanceCalendar(): Promise<MaintenanceRow[]> {
  return apiClient.get<MaintenanceRow[]>('/maintenance/calendar');
}
