/** The build-time settings, fixed when the UI is built. An empty text means "unset". */
export type BuildSettings = typeof __KEELORY_BUILD_SETTINGS__;

export const buildSettings: BuildSettings = __KEELORY_BUILD_SETTINGS__;

// Deployment values used when the build leaves the identity settings unset.
export const DEFAULT_USER_POOL_ID = 'local_keelory';
export const DEFAULT_CLIENT_ID = 'keelory-desktop';
