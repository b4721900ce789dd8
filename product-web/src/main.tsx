import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { AppFrame } from './core/frame/AppFrame';
import { ProductAuthProvider } from './core/identity/ProductAuthProvider';
import { configureIdentity } from './core/identity/identity';
import { getCloudBaseUrl, setActiveBaseUrl } from './core/settings/endpoints';
import './index.css';

// Until the first probe answers, requests go to the cloud API when there is one.
const cloudBaseUrl = getCloudBaseUrl();
if (cloudBaseUrl) setActiveBaseUrl(cloudBaseUrl);
configureIdentity();

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <ProductAuthProvider>
      <BrowserRouter>
        <AppFrame />
      </BrowserRouter>
    </ProductAuthProvider>
  </StrictMode>,
);
