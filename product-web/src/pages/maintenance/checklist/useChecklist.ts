import { useCallback, useEffect, useRef, useState } from 'react';
import { isRecordChanged } from '../../../core/api/ApiClient';
import { ActionKeys } from '../../../core/api/actionKeys';
import { describeFailure } from '../../../core/api/failures';
import type { NoticeValue } from '../../../components/Notice';
import { useOneAtATime } from '../../../core/frame/useOneAtATime';
import { connectivityGeneration } from '../../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { completeMaintenanceTask, getMaintenanceTasks, type MaintenanceRecord } from '../../../data/maintenance';
import { useMountedRef } from '../useMountedRef';

/** The confirmed tasks and their completion; a failure keeps the rows and the banner. */
export function useChecklist() {
  const [tasks, setTasks] = useState<MaintenanceRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [awaitingCompletion, setAwaitingCompletion] = useState<MaintenanceRecord | null>(null);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const mounted = useMountedRef();
  const completionKeys = useRef(new ActionKeys());

  const load = useCallback(async () => {
    const generation = connectivityGeneration();
    try {
      const answer = await getMaintenanceTasks();
      if (!mounted.current || generation !== connectivityGeneration()) return;
      setTasks(answer);
      setLoaded(true);
    } catch (failure) {
      console.error('Failed to fetch confirmed tasks:', failure);
      if (mounted.current && generation === connectivityGeneration()) setNotice({ kind: 'error', text: `Could not load the tasks. ${describeFailure(failure)}` });
    }
  }, [mounted]);

  useEffect(() => {
    void load();
  }, [load]);
  // The other service numbers its tasks otherwise: a question about a row of the old list is dropped with it.
  useConnectivitySwitch(() => {
    setAwaitingCompletion(null);
    void load();
  });

  /** `engineHours`: the meter reading given with the completion. True once the task is done. */
  const complete = async (engineHours?: number): Promise<boolean> => {
    if (awaitingCompletion === null) return false;
    const task = awaitingCompletion;
    try {
      await completeMaintenanceTask(task, completionKeys.current.keyFor([task.id, engineHours ?? null]), engineHours);
      completionKeys.current.done();
    } catch (failure) {
      console.error('Failed to mark task complete:', failure);
      if (mounted.current) setNotice({ kind: 'error', text: `Could not mark the task complete. ${describeFailure(failure)}` });
      if (isRecordChanged(failure)) await load();
      return false;
    }
    if (!mounted.current) return true;
    setAwaitingCompletion(null);
    const name = task.task || task.summary;
    setNotice({ kind: 'success', text: `${name ? `“${name}”` : 'The task'} is done and recorded in the history.` });
    await load();
    return true;
  };

  // A second click on Confirm while the completion runs is ignored: one completion, one history row.
  const completion = useOneAtATime();
  const confirmCompletion = async (engineHours?: number): Promise<boolean> =>
    (await completion.run(() => complete(engineHours))) ?? false;

  return {
    tasks,
    loaded,
    notice,
    awaitingCompletion,
    requestCompletion: setAwaitingCompletion,
    cancelCompletion: () => setAwaitingCompletion(null),
    confirmCompletion,
    completing: completion.running,
    reload: load,
  };
}
