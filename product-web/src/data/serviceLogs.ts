import { apiClient } from '../core/api/ApiClient';
import type { NewServiceLog, ServiceLog } from '../core/api/records';

// Service logs: free-text notes of work done, kept apart from maintenance records.
export const getServiceLogs = (): Promise<ServiceLog[]> => apiClient.getServiceLogs();
export const getServiceLog = (id: string): Promise<ServiceLog> => apiClient.getServiceLog(id);
export const createServiceLog = (log: NewServiceLog): Promise<unknown> => apiClient.createServiceLog(log);
export const updateServiceLog = (id: string, log: NewServiceLog | ServiceLog): Promise<unknown> =>
  apiClient.updateServiceLog(id, log);
export const deleteServiceLog = (id: string): Promise<unknown> => apiClient.deleteServiceLog(id);
