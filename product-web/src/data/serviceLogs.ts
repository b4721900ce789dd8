import { apiClient } from '../core/api/ApiClient';
import type { NewServiceLog, ServiceLog } from '../core/api/records';

// Service-log data access for the service-log pages.
export const listServiceLogs = (): Promise<ServiceLog[]> => apiClient.getServiceLogs();
export const loadServiceLog = (id: string): Promise<ServiceLog> => apiClient.getServiceLog(id);
export const saveNewServiceLog = (log: NewServiceLog): Promise<unknown> => apiClient.createServiceLog(log);
export const saveServiceLog = (id: string, log: ServiceLog): Promise<unknown> => apiClient.updateServiceLog(id, log);
export const removeServiceLog = (id: string): Promise<unknown> => apiClient.deleteServiceLog(id);
