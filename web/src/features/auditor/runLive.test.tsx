import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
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

test('a run’s streams that each stay up past 30 s start again from 1 s, and stop after 40 restarts in all', async () => {
  const host = installFakeHost();
  const check = { id: 's-1', title: 'Ledger check', status: 'active' } as ScheduleItem;
  host.on('sched_list', { reply: { items: [check], total: 1 } });
  host.on('sched_get', { reply: check });
  host.on('sched_runs', {
    reply: { items: [{ id: 'run-1', schedule_id: 's-1', status: 'running', started_at: 'now', read_at: 'then' }], total: 1 },
  });
  host.on('sched_events_start', { reply: 'ev-1' });
  host.on('sched_stream_stop', { reply: true });
  // Every stream hydrates, stays up 31 s, and closes while the run still goes on.
  let n = 0;
  host.on('sched_run_stream_start', (args) => {
    const channel = Number(String(args?.onEvent).split(':')[1]);
    setTimeout(() => host.frame(channel, 0, { type: 'hydrate', status: 'running', progress: [] }), 10);
    setTimeout(() => host.frame(channel, 1, { type: 'closed' }), 31_010);
    n += 1;
    return `st-${n}`;
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  const open = await screen.findByRole('button', { name: /Ledger check/ });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fireEvent.click(open);
  // Each cycle is 31 s up and a wait of 1 s: 41 starts take about 22 minutes.
  for (let s = 0; s < 1500; s++) await act(() => vi.advanceTimersByTimeAsync(1000));
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(41);
  const region = screen.getByRole('region', { name: 'Run in progress' });
  expect(within(region).getByText('Live progress stopped. Open the run again to see where it stands.')).toBeTruthy();
});

test('a run that moves from pending to running keeps its one stream and what it has shown', async () => {
  const host = installFakeHost();
  const check = { id: 's-1', title: 'Ledger check', status: 'active' } as ScheduleItem;
  host.on('sched_list', { reply: { items: [check], total: 1 } });
  host.on('sched_get', { reply: check });
  let status = 'pending';
  host.on('sched_runs', () => ({ items: [{ id: 'run-1', schedule_id: 's-1', status, started_at: 'now', read_at: 'then' }], total: 1 }));
  let events = 0;
  host.on('sched_events_start', (args) => {
    events = Number(String(args?.onEvent).split(':')[1]);
    return 'ev-1';
  });
  host.on('sched_stream_stop', { reply: true });
  let run = 0;
  host.on('sched_run_stream_start', (args) => {
    run = Number(String(args?.onEvent).split(':')[1]);
    return 'st-1';
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SchedulesView companyId={1} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: /Ledger check/ }));
  const region = await screen.findByRole('region', { name: 'Run in progress' });
  await waitFor(() => expect(host.callsOf('sched_run_stream_start')).toHaveLength(1));
  await act(async () => {
    host.frame(run, 0, { type: 'hydrate', status: 'pending', progress: [] });
    host.frame(run, 1, { type: 'activity', frame: { type: 'content', delta: 'Checked 12 ledgers.' } });
  });
  await within(region).findByText('Checked 12 ledgers.');
  // The schedule's events say the run is running now: the runs are read again.
  status = 'running';
  const reads = host.callsOf('sched_runs').length;
  await act(async () => {
    host.frame(events, 0, { type: 'event', kind: 'run_started', run: { id: 'run-1', schedule_id: 's-1', status: 'running' } });
  });
  await waitFor(() => expect(host.callsOf('sched_runs').length).toBeGreaterThan(reads));
  await act(async () => {});
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(1);
  expect(host.callsOf('sched_stream_stop').filter((c) => c.args?.streamId === 'st-1')).toEqual([]);
  expect(within(screen.getByRole('region', { name: 'Run in progress' })).getByText('Checked 12 ledgers.')).toBeTruthy();
});
