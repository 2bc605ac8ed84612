import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
// The four Inter weights the screens use, bundled with the page (latin subset).
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-500.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
import './index.css';
import { App } from './App';
import { installErrorReporting } from './shared/lib/errorReporting';
import { queryClient } from './shared/lib/queryClient';
import { ipc } from './shared/lib/commands';
import { configureWebAppUrl } from './shared/lib/links';
import { WebUiProvider } from './web-ui/components/WebUiProvider';

installErrorReporting();
const root = document.getElementById('root');
if (!root) throw new Error('Root element #root not found in index.html');
ipc.appInfo().then((info) => configureWebAppUrl(info.web_url), () => {});
createRoot(root).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <WebUiProvider>
        <App />
      </WebUiProvider>
    </QueryClientProvider>
  </StrictMode>,
);
