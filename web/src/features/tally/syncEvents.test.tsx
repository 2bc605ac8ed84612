import { expect, test } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { installFakeHost } from '../../testing/fakeHost';
import { useTallyUi } from '../../shared/session/views';
import { useSyncEventBridge } from './syncEvents';

test('a sync_setup event sets the phase ("pulling" without one); any other event but a live frame reads the sync again', async () => {
  const host = installFakeHost();
  const qc = new QueryClient();
  qc.setQueryData(['tally-push-status', 1], { state: 'idle' });
  qc.setQueryData(['tally-push-history'], []);
  qc.setQueryData(['tally-link-status'], {});
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  renderHook(() => useSyncEventBridge(), { wrapper });
  await act(async () => {});
  act(() => host.emit('qx-event', { type: 'sync_setup' }));
  expect(useTallyUi.getState().setupPhase).toEqual({ phase: 'pulling', window_index: 0, window_count: 0 });
  act(() => host.emit('qx-event', { type: 'sync_setup', phase: 'pulling', window_index: 2, window_count: 5 }));
  expect(useTallyUi.getState().setupPhase).toEqual({ phase: 'pulling', window_index: 2, window_count: 5 });
  expect(qc.getQueryState(['tally-push-status', 1])?.isInvalidated).toBe(false);
  // A live frame of another area is not a sync event: nothing is read again.
  act(() =>
    host.emit('qx-event', { type: 'live', company_id: 1, channel: 'VaspUploadsChannel', event: 'parsing_stage', at: 't', data: {} }),
  );
  await act(async () => {});
  expect(qc.getQueryState(['tally-push-status', 1])?.isInvalidated).toBe(false);
  expect(qc.getQueryState(['tally-push-history'])?.isInvalidated).toBe(false);
  act(() => host.emit('qx-event', { type: 'push_finished' }));
  await waitFor(() => expect(qc.getQueryState(['tally-push-status', 1])?.isInvalidated).toBe(true));
  expect(qc.getQueryState(['tally-push-history'])?.isInvalidated).toBe(true);
  expect(qc.getQueryState(['tally-link-status'])?.isInvalidated).toBe(false);
});
