import { beforeEach, expect, test } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../testing/fakeHost';
import { useTallyUi } from '../shared/session/views';
import { WorkspaceView } from './WorkspaceView';

beforeEach(() => {
  installFakeHost();
  useTallyUi.setState({ view: 'overview', historySessionId: null, syncStarting: false, upToDateCheckedAtMs: null, setupPhase: null });
});

test('the auditor page is a screen of its own, no longer a notice that it is not available', () => {
  useTallyUi.setState({ view: 'auditor' });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const shown = render(
    <QueryClientProvider client={qc}>
      <WorkspaceView />
    </QueryClientProvider>,
  );
  expect(screen.queryByText(/is not available in this version/)).toBeNull();
  shown.unmount();
});
