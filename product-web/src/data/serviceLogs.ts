import { apiClient, type RecordRef } from '../core/api/ApiClient';
import type { NewServiceLog, ServiceLog } from '../core/api/records';

// Service logs: free-text notes of work done, kept apart from maintenance records.
export const getServiceLogs = (): Promise<ServiceLog[]> => apiClient.getServiceLogs();
export const getServiceLog = (id: string): Promise<ServiceLog> => apiClient.getServiceLog(id);
export const createServiceLog = (log: NewServiceLog, actionKey?: string): Promise<unknown> =>
  apiClient.createServiceLog(log, actionKey);
export const updateServiceLog = (target: RecordRef, log: NewServiceLog | ServiceLog): Promise<unknown> =>
  apiClient.updateServiceLog(target, log);
export const deleteServiceLog = (log: RecordRef): Promise<unknown> => apiClient.deleteServiceLog(log);
