import { useCallback, useEffect, useState } from 'react';
import { describeFailure } from '../../../core/api/failures';
import { connectivityGeneration } from '../../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { addEngineHours, getEngineHours, latestReading, type EngineHoursReading, type NewEngineHoursReading } from '../../../data/engineHours';
import { useMountedRef } from '../useMountedRef';

/** The main engine's latest reading, and recording a new one; failures are the box's own to show. */
export function useEngineHours() {
  const [readings, setReadings] = useState<EngineHoursReading[]>([]);
  const [loadFailure, setLoadFailure] = useState<string | null>(null);
  const mounted = useMountedRef();

  const load = useCallback(async () => {
    const generation = connectivityGeneration();
    try {
      const answer = await getEngineHours();
      if (!mounted.current || generation !== connectivityGeneration()) return;
      setReadings(answer);
      setLoadFailure(null);
    } catch (failure) {
      if (mounted.current && generation === connectivityGeneration()) setLoadFailure(`Could not load the engine hours. ${describeFailure(failure)}`);
    }
  }, [mounted]);

  useEffect(() => {
    void load();
  }, [load]);
  useConnectivitySwitch(() => void load());

  /** Records the reading; throws the service's refusal for the caller to show. */
  const record = async (reading: NewEngineHoursReading) => {
    await addEngineHours(reading);
    await load();
  };

  return { latest: latestReading(readings), loadFailure, reload: load, record };
}
