import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { ChatFrame } from '../../shared/lib/auditorRecords';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { applyRunFrame, followRun, runStreamPort, type RunView } from './runFollow';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

/** sched_run_stream_start answered with a stream id after `play` wrote its frames. */
function stream(id: string, frames: ChatFrame[]) {
  return (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onEvent).split(':')[1]);
    setTimeout(() => frames.forEach((f, i) => host.frame(channel, i, f)), 10);
    return id;
  };
}

const runs = (status: string) => ({ reply: { items: [{ id: 'run-1', schedule_id: 's1', status }], total: 1 } });

test('the run frames: its status, its text as it comes, its steps and its end', () => {
  const frames: ChatFrame[] = [
    { type: 'hydrate', status: 'running', progress: [] },
    { type: 'activity', frame: { type: 'tool_start', tool: 'sql_query' } },
    { type: 'activity', frame: { type: 'content', delta: 'Checked ' } },
    { type: 'activity', frame: { type: 'content', delta: '12 ledgers.' } },
    { type: 'completed', status: '' },
  ];
  const view = frames.reduce<RunView>(applyRunFrame, { status: 'pending', text: '', steps: [], error: null });
  expect(view).toEqual({ status: 'completed', text: 'Checked 12 ledgers.', steps: ['Analyzing your data'], error: null });
});

test('a stream that closes while the run goes on starts again after 1 s, then 2 s; a settled run ends it', async () => {
  host.on(
    'sched_run_stream_start',
    stream('st-1', [{ type: 'hydrate', status: 'running' }, { type: 'closed' }]),
    stream('st-2', [{ type: 'closed' }]),
    stream('st-3', [{ type: 'closed' }]),
  );
  host.on('sched_runs', runs('running'), runs('running'), runs('completed'));
  host.on('sched_stream_stop', { reply: true });
  const views: RunView[] = [];
  const settled = vi.fn();
  followRun(runStreamPort(1, 's1', 'run-1'), 'running', (v) => views.push(v), settled);
  await vi.advanceTimersByTimeAsync(20);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(1);
  // closed at 10 ms: the next start at 1010 ms, its close at 1020 ms, the third at 3020 ms
  await vi.advanceTimersByTimeAsync(900);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(200);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(2);
  await vi.advanceTimersByTimeAsync(1800);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(2);
  await vi.advanceTimersByTimeAsync(200);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(3);
  await vi.advanceTimersByTimeAsync(20);
  expect(settled).toHaveBeenCalledTimes(1);
  expect(views.at(-1)?.status).toBe('completed');
  await vi.advanceTimersByTimeAsync(60_000);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(3);
});

test('five failed starts in a row give up; stopping the view stops the stream and ignores its frames', async () => {
  host.on('sched_run_stream_start', { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') });
  const views: RunView[] = [];
  followRun(
    runStreamPort(1, 's1', 'run-1'),
    'running',
    (v) => views.push(v),
    () => {},
  );
  await vi.advanceTimersByTimeAsync(120_000);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(5);
  expect(views.at(-1)?.error).toBe('Live progress stopped. Open the run again to see where it stands.');

  host.on('sched_run_stream_start', stream('st-9', [{ type: 'activity', frame: { type: 'content', delta: 'late' } }]));
  host.on('sched_stream_stop', { reply: true });
  const later: RunView[] = [];
  const stop = followRun(
    runStreamPort(1, 's1', 'run-1'),
    'running',
    (v) => later.push(v),
    () => {},
  );
  await vi.advanceTimersByTimeAsync(1);
  stop();
  await vi.advanceTimersByTimeAsync(50);
  expect(host.callsOf('sched_stream_stop').map((c) => c.args)).toEqual([{ companyId: 1, streamId: 'st-9' }]);
  expect(later).toEqual([]);
});

test('a stream that stays up 30 s after its hydrate starts the back-off again from 1 s', async () => {
  const refused = { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') };
  // Four refused starts (waits of 1, 2, 4 and 8 s), then a stream that hydrates and closes 31 s later.
  const steady = (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onEvent).split(':')[1]);
    setTimeout(() => host.frame(channel, 0, { type: 'hydrate', status: 'running', progress: [] }), 10);
    setTimeout(() => host.frame(channel, 1, { type: 'closed' }), 31_010);
    return 'st-5';
  };
  host.on('sched_run_stream_start', refused, refused, refused, refused, steady, refused);
  host.on('sched_runs', runs('running'));
  host.on('sched_stream_stop', { reply: true });
  followRun(
    runStreamPort(1, 's1', 'run-1'),
    'running',
    () => {},
    () => {},
  );
  await vi.advanceTimersByTimeAsync(15_500);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(5);
  // The steady stream closes at about 46.5 s: the next start follows 1 s later, not 15 s.
  await vi.advanceTimersByTimeAsync(31_000);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(5);
  await vi.advanceTimersByTimeAsync(1_100);
  expect(host.callsOf('sched_run_stream_start')).toHaveLength(6);
});
