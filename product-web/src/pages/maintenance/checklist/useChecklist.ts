import { useCallback, useEffect, useState } from 'react';
import { describeFailure } from '../../../core/api/failures';
import type { NoticeValue } from '../../../components/Notice';
import { completeMaintenanceTask, getMaintenanceTasks, type MaintenanceRecord, type RecordId } from '../../../data/maintenance';
import { useMountedRef } from '../useMountedRef';

/** The confirmed tasks and their completion; a failure keeps the rows and the banner. */
export function useChecklist() {
  const [tasks, setTasks] = useState<MaintenanceRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [awaitingCompletion, setAwaitingCompletion] = useState<RecordId | null>(null);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const mounted = useMountedRef();

  const load = useCallback(async () => {
    try {
      const answer = await getMaintenanceTasks();
      if (!mounted.current) return;
      setTasks(answer);
      setLoaded(true);
    } catch (failure) {
      console.error('Failed to fetch confirmed tasks:', failure);
      if (mounted.current) setNotice({ kind: 'error', text: `Could not load the tasks. ${describeFailure(failure)}` });
    }
  }, [mounted]);

  useEffect(() => {
    void load();
  }, [load]);

  const confirmCompletion = async () => {
    if (awaitingCompletion === null) return;
    const task = tasks.find((candidate) => candidate.id === awaitingCompletion);
    try {
      await completeMaintenanceTask(awaitingCompletion);
    } catch (failure) {
      console.error('Failed to mark task complete:', failure);
      if (mounted.current) setNotice({ kind: 'error', text: `Could not mark the task complete. ${describeFailure(failure)}` });
      return;
    }
    if (!mounted.current) return;
    setAwaitingCompletion(null);
    const name = task?.task || task?.summary;
    setNotice({ kind: 'success', text: `${name ? `“${name}”` : 'The task'} is done and recorded in the history.` });
    await load();
  };

  return {
    tasks,
    loaded,
    notice,
    awaitingCompletion,
    requestCompletion: setAwaitingCompletion,
    cancelCompletion: () => setAwaitingCompletion(null),
    confirmCompletion,
  };
}
