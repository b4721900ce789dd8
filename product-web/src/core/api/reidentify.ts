/**
 * The record in `list` (read from the service now active) that carries
 * `syncId`. Ids are each service's own, so after a switch this is the only
 * way to find the record the user was looking at; without a sync_id there is
 * no answer.
 */
export function findBySyncId<T extends { sync_id?: string | null }>(list: readonly T[], syncId: string | null | undefined): T | undefined {
  if (!syncId) return undefined;
  return list.find((record) => record.sync_id === syncId);
}
