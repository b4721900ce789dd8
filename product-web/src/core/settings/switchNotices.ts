import type { ServiceSide } from './connectivitySwitch';

/** The service the UI now talks to, as the owner knows it. */
export const serviceName = (side: ServiceSide): string =>
  side === 'online' ? 'the online service' : 'the offline service on this computer';

/** Said over a form the user was filling in when the active service switched; nothing was saved. */
export const keptEditText = (side: ServiceSide): string =>
  `The connection switched to ${serviceName(side)} while you were editing. ` +
  'Your changes are kept here and nothing was saved; check them and save again.';
