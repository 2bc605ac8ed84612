import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './fonts.css';
import './index.css';
import { App } from './App';
import { installErrorReporting } from './shared/lib/errorReporting';
import { queryClient } from './shared/lib/queryClient';
import { ipc } from './shared/lib/commands';
import { configureWebAppUrl } from './shared/lib/links';

installErrorReporting();
const root = document.getElementById('root');
if (!root) throw new Error('Root element #root not found in index.html');
ipc.appInfo().then(
  (info) => configureWebAppUrl(info.web_url),
  () => {},
);
createRoot(root).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <App />
    </QueryClientProvider>
  </StrictMode>,
);
