import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { ChatFrame, ScheduleItem, SchedulePage } from '../../shared/lib/auditorRecords';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { applyScheduleEvent, dropSchedules, eventsPort, followScheduleEvents } from './scheduleEvents';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const item = (id: string, status = 'active', title = id) => ({ id, title, status }) as ScheduleItem;

test('an event laid over the cached schedules', () => {
  const page: SchedulePage = { items: [item('s1'), item('s2')], total: 12 };
  const cases: Array<[string, ChatFrame, string | null, SchedulePage | undefined]> = [
    [
      'a changed schedule replaces its row',
      { type: 'event', kind: 'schedule.updated', schedule: item('s2', 'active', 'New') },
      null,
      { items: [item('s1'), item('s2', 'active', 'New')], total: 12 },
    ],
    [
      'a new one joins at the top',
      { type: 'event', kind: 'schedule.created', schedule: item('s3') },
      null,
      { items: [item('s3'), item('s1'), item('s2')], total: 13 },
    ],
    [
      'a deleted one leaves, by its id alone',
      { type: 'event', kind: 'schedule.deleted', schedule_id: 's1', schedule: null },
      null,
      { items: [item('s2')], total: 11 },
    ],
    [
      'a paused one leaves a page of active schedules',
      { type: 'event', kind: 'schedule.updated', schedule: item('s1', 'paused') },
      'active',
      { items: [item('s2')], total: 11 },
    ],
    [
      'a run event without a schedule changes nothing',
      { type: 'event', kind: 'run.completed', schedule_id: 's1', schedule: null, run: {} },
      null,
      page,
    ],
    ['another frame changes nothing', { type: 'connected' }, null, page],
  ];
  for (const [name, frame, status, want] of cases) expect(applyScheduleEvent(page, frame, status), name).toEqual(want);
  expect(applyScheduleEvent(undefined, cases[0][1])).toBeUndefined();
  // Deleted ids and ids the service did not know both leave the page; the total falls by the rows that left.
  expect(dropSchedules(page, ['s1', 'nope'])).toEqual({ items: [item('s2')], total: 11 });
  expect(dropSchedules(page, ['nope'])).toBe(page);
});

/** sched_events_start answered with a stream id after its frames went out. */
function stream(id: string, frames: ChatFrame[]) {
  return (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onEvent).split(':')[1]);
    setTimeout(() => frames.forEach((f, i) => host.frame(channel, i, f)), 10);
    return id;
  };
}

test('the events stream: connected reads again, events pass, a closed stream starts again after 1 s then 2 s, company_changed ends it', async () => {
  host.on(
    'sched_events_start',
    stream('ev-1', [{ type: 'connected' }, { type: 'event', kind: 'schedule.updated', schedule: item('s1') }, { type: 'closed' }]),
    stream('ev-2', [{ type: 'closed' }]),
    stream('ev-3', [{ type: 'error', code: 'company_changed', message: 'The company changed, so the live updates stopped.' }]),
  );
  host.on('sched_stream_stop', { reply: true });
  const connected = vi.fn();
  const events: ChatFrame[] = [];
  const stop = followScheduleEvents(eventsPort(1), { onConnected: connected, onEvent: (f) => events.push(f) });
  await vi.advanceTimersByTimeAsync(20);
  expect([connected.mock.calls.length, events.map((e) => e.kind)]).toEqual([1, ['schedule.updated']]);
  expect(host.callsOf('sched_events_start')).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1000);
  expect(host.callsOf('sched_events_start')).toHaveLength(2);
  await vi.advanceTimersByTimeAsync(1900);
  expect(host.callsOf('sched_events_start')).toHaveLength(2);
  await vi.advanceTimersByTimeAsync(200);
  expect(host.callsOf('sched_events_start')).toHaveLength(3);
  await vi.advanceTimersByTimeAsync(60_000);
  expect(host.callsOf('sched_events_start')).toHaveLength(3);
  stop();
  expect(host.callsOf('sched_stream_stop').map((c) => c.args)).toEqual([{ companyId: 1, streamId: 'ev-3' }]);
});

test('leaving stops the stream, and a start that answers after leaving is stopped at once', async () => {
  host.on('sched_events_start', { reply: 'ev-1', delayMs: 50 });
  host.on('sched_stream_stop', { reply: true });
  const onEvent = vi.fn();
  const stop = followScheduleEvents(eventsPort(1), { onConnected: () => {}, onEvent });
  stop();
  await vi.advanceTimersByTimeAsync(100);
  expect(host.callsOf('sched_stream_stop').map((c) => c.args)).toEqual([{ companyId: 1, streamId: 'ev-1' }]);
  await vi.advanceTimersByTimeAsync(60_000);
  expect(host.callsOf('sched_events_start')).toHaveLength(1);
});
