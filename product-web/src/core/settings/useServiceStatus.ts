import { useEffect, useState } from 'react';
import { getCloudBaseUrl, LOCAL_API_URL, setActiveBaseUrl } from './endpoints';
import { PROBE_INTERVAL_MS, probeCloud } from './healthProbe';

export interface ServiceStatus {
  /** The last probe reached the cloud with a 2xx; true before the first answer and without a cloud API. */
  isOnline: boolean;
  /** A probe is in flight. */
  checking: boolean;
  /** The base URL chosen by the last probe. */
  activeApiUrl: string;
}

/** Probes the cloud API at mount and every 30 s, pointing the active base URL at the winner. */
export function useServiceStatus(): ServiceStatus {
  const cloudBaseUrl = getCloudBaseUrl();
  const [status, setStatus] = useState<ServiceStatus>(() => ({
    isOnline: true,
    checking: cloudBaseUrl !== '',
    activeApiUrl: cloudBaseUrl || LOCAL_API_URL,
  }));

  useEffect(() => {
    if (cloudBaseUrl === '') return undefined;
    let mounted = true;
    const runProbe = async () => {
      setStatus((previous) => ({ ...previous, checking: true }));
      const outcome = await probeCloud(cloudBaseUrl);
      setActiveBaseUrl(outcome.chosenUrl);
      if (mounted) setStatus({ isOnline: outcome.isOnline, checking: false, activeApiUrl: outcome.chosenUrl });
    };
    setActiveBaseUrl(cloudBaseUrl);
    void runProbe();
    const timer = setInterval(() => void runProbe(), PROBE_INTERVAL_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, [cloudBaseUrl]);

  return status;
}
