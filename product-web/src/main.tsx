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
// Whether anyone is signed in is known from the stored session keys, before the identity client has loaded.
const signedOut = !hasStoredSession();
// A failed load of the identity client is retried when it is first needed.
const loadIdentity = () => void configureIdentity().catch(() => undefined);
if (signedOut) {
  // The sign-in page draws first (its chunk is named in the entry page, so it is already on its way); the
  // identity client, a third of the start-up JavaScript, is not needed until the user signs in and would hold
  // the page up, so it loads once the page and its fonts are in.
  void import('./pages/ProductLoginPage').catch(() => undefined);
  const afterLoad = () => window.setTimeout(loadIdentity, 0);
  if (document.readyState === 'complete') afterLoad();
  else window.addEventListener('load', afterLoad, { once: true });
} else {
  loadIdentity();
}

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <ProductAuthProvider signedOutAtStart={signedOut}>
      <BrowserRouter>
        <AppFrame />
      </BrowserRouter>
    </ProductAuthProvider>
  </StrictMode>,
);
