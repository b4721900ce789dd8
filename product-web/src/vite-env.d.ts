/// <reference types="vite/client" />

/** Build-time settings from config/desktop.env, injected by vite.config.ts. */
declare const __KEELORY_BUILD_SETTINGS__: {
  API_BASE_URL: string;
  CLOUD_API_URL: string;
  COGNITO_USER_POOL_ID: string;
  COGNITO_CLIENT_ID: string;
  COGNITO_DOMAIN: string;
  OIDC_REDIRECT_URI: string;
  OIDC_LOGOUT_URI: string;
  COGNITO_USER_POOL_ENDPOINT: string;
};
