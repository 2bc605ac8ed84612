import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useConnection, useTallyState } from '../../shared/tally/tallyState';

let host: FakeHost;
beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('tally_link_status', { reply: { tally_reachable: false, tally_running: null, gate: 'unbound' } });
  host.on('tally_connection', { reply: { connected: false, address: '127.0.0.1:9000' } });
});
afterEach(() => vi.useRealTimers());

function Follows() {
  useTallyState(true);
  return null;
}
function ShowsChecks() {
  useConnection();
  return null;
}

const renderWith = (node: React.ReactNode) => {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{node}</QueryClientProvider>);
};
const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

test('the place that follows Tally reads its connection and link every 4 s; a screen of the checks reads them once', async () => {
  renderWith(<Follows />);
  await tick(100);
  const [links, checks] = [host.callsOf('tally_link_status').length, host.callsOf('tally_connection').length];
  expect([links, checks]).toEqual([1, 1]);
  await tick(4000);
  await tick(4000);
  expect(host.callsOf('tally_link_status').length).toBe(3);
  expect(host.callsOf('tally_connection').length).toBe(3);
});

test('the checks alone are read once, not polled', async () => {
  renderWith(<ShowsChecks />);
  await tick(100);
  await tick(12_000);
  expect(host.callsOf('tally_connection').length).toBe(1);
});
