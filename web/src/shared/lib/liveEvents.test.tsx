import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { render } from '@testing-library/react';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { isNewer, liveCallsSettled, liveSocketWarm, setLiveEventsCompany, subscribeLiveEvents, useLiveChannel } from './liveEvents';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('events_subscribe', { reply: null, delayMs: 3 });
  host.on('events_unsubscribe', { reply: null });
});
afterEach(() => vi.useRealTimers());

const live = (company_id: number, event = 'parsing_completed', data: unknown = { id: 1 }) => ({
  type: 'live',
  company_id,
  channel: 'VaspUploadsChannel',
  event,
  at: '2026-01-01T00:00:00Z',
  data,
});
const flush = () => new Promise((r) => setTimeout(r, 0));

test('the company guard, the warm clock and throwing handlers', async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-05-01T10:00:00Z'));
  const seen: unknown[] = [];
  const release = subscribeLiveEvents('VaspUploadsChannel', ['parsing_completed'], () => {
    throw new Error('first handler fails');
  });
  const release2 = subscribeLiveEvents('VaspUploadsChannel', ['parsing_completed'], (d, env) => seen.push([d, env.company_id]));
  await flush();

  setLiveEventsCompany(null);
  host.emit('qx-event', live(8));
  expect(seen).toEqual([]);
  expect(liveSocketWarm()).toBe(false);

  setLiveEventsCompany(8);
  host.emit('qx-event', live(7));
  host.emit('qx-event', { type: 'sync_progress', company_id: 8 });
  expect(seen).toEqual([]);
  expect(liveSocketWarm()).toBe(false);

  host.emit('qx-event', live(8));
  expect(seen).toEqual([[{ id: 1 }, 8]]);
  expect(liveSocketWarm()).toBe(true);
  vi.setSystemTime(new Date('2026-05-01T10:00:59.999Z'));
  expect(liveSocketWarm()).toBe(true);
  vi.setSystemTime(new Date('2026-05-01T10:01:00Z'));
  expect(liveSocketWarm()).toBe(false);

  release2();
  release2(); // a second call does nothing
  host.emit('qx-event', live(8));
  expect(seen).toHaveLength(1);
  release();
  await liveCallsSettled();
  expect(host.callsOf('events_unsubscribe')).toHaveLength(2);
});

test('mount, unmount and mount again reach the desktop in order, failures only logged', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  host.on('events_subscribe', { reject: 'refused', delayMs: 5 }, { reply: null });
  function Screen({ p }: { p: Record<string, string> }) {
    useLiveChannel('BankReconciliationChannel', p);
    return null;
  }
  const a = render(<Screen p={{ account: '1' }} />);
  a.rerender(<Screen p={{ account: '1' }} />); // same JSON text keeps the subscription
  a.unmount();
  render(<Screen p={{ account: '1' }} />);
  await liveCallsSettled();
  const order = host.calls.filter((c) => c.command.startsWith('events_')).map((c) => c.command);
  expect(order).toEqual(['events_subscribe', 'events_unsubscribe', 'events_subscribe']);
  expect(host.calls[0].args).toEqual({ channel: 'BankReconciliationChannel', params: { account: '1' } });
  expect(warn).toHaveBeenCalledWith('[live-events] could not subscribe to', 'BankReconciliationChannel', expect.anything());
  warn.mockRestore();
});

test.each([
  ['2026-01-02', undefined, true],
  ['2026-01-02', null, true],
  ['2026-01-02', '2026-01-02', false],
  ['2026-01-02', '2026-01-01', true],
  ['2026-01-01', '2026-01-02', false],
])('isNewer(%s, %s) = %s', (at, prev, out) => expect(isNewer(at, prev)).toBe(out));
