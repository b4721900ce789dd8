import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { AppFrame } from './core/frame/AppFrame';
import { ProductAuthProvider } from './core/identity/ProductAuthProvider';
import { configureIdentity } from './core/identity/identity';
import { hasStoredSession } from './core/identity/tokenHandoff';
import { getCloudBaseUrl, setActiveBaseUrl } from './core/settings/endpoints';
import './fonts';
import './index.css';

// Until the first probe answers, requests go to the cloud API when there is one.
const cloudBaseUrl = getCloudBaseUrl();
if (cloudBaseUrl) setActiveBaseUrl(cloudBaseUrl);
// A failed load of the identity client is retried when it is first needed.
configureIdentity().catch(() => undefined);
// Signed out, the sign-in page comes next: fetch it beside the identity client
// rather than after it.
if (!hasStoredSession()) void import('./pages/ProductLoginPage').catch(() => undefined);

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <ProductAuthProvider>
      <BrowserRouter>
        <AppFrame />
      </BrowserRouter>
    </ProductAuthProvider>
  </StrictMode>,
);
