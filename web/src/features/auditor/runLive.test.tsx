import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import type { ChatFrame, ScheduleItem } from '../../shared/lib/auditorRecords';
import { appError, installFakeHost } from '../../testing/fakeHost';
import { SchedulesView } from './SchedulesView';

afterEach(() => vi.useRealTimers());

test('a run’s stream that closes soon after its hydrate, then fails to start, is started 6 times in all', async () => {
  const host = installFakeHost();
  const check = { id: 's-1', title: 'Ledger check', status: 'active' } as ScheduleItem;
  host.on('sched_list', { reply: { items: [check], total: 1 } });
  host.on('sched_get', { reply: check });
  host.on('sched_runs', {
    reply: { items: [{ id: 'run-1', schedule_id: 's-1', status: 'running', started_at: 'now', read_at: 'then' }], total: 1 },
  });
  host.on('sched_events_start', { reply: 'ev-1' });
  host.on('sched_stream_stop', { reply: true });
  // The first stream opens, hydrates and closes at once; every later start is refused.
  const opened = (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onEvent).split(':')[1]);
    const frames: ChatFrame[] = [{ type: 'hydrate', status: 'running', progress: [] }, { type: 'closed' }];
    setTimeout(() => frames.forEach((f, i) => host.frame(channel, i, f)), 10);
    return 'st-1';
  };
  host.on('sched_run_stream_start', opened, { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  const open = await screen.findByRole('button', { name: /Ledger check/ });
  // Only the timeouts are faked: the restart waits are passed by hand.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fireEvent.click(open);
  for (let s = 0; s < 300; s++) await act(() => vi.advanceTimersByTimeAsync(1000));
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(6);
  const region = screen.getByRole('region', { name: 'Run in progress' });
  expect(within(region).getByText('Live progress stopped. Open the run again to see where it stands.')).toBeTruthy();
});
