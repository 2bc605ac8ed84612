import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { liveCallsSettled } from '../../../shared/lib/liveEvents';
import { refreshAfterCompanyChange } from '../../../shared/session/companies';
import { UploadsPage } from '../UploadsPage';

// One host for the file: the live listener attaches once for the life of the page.
let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
});
beforeEach(() => {
  vi.useFakeTimers();
  host.calls.length = 0;
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
});
afterEach(() => vi.useRealTimers());

const reading = { data: [{ id: 9, name: 'april-bill.pdf', upload_type: 'purchase_invoices', status: 'processing' }], total_count: 1 };
const frame = (company_id: number, event = 'parsing_completed', channel = 'VaspUploadsChannel') => ({
  type: 'live',
  company_id,
  channel,
  event,
  at: new Date().toISOString(),
  data: { vasp_upload_id: 9, parser_status: 'parsed' },
});

function renderPage() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={qc}>
      <UploadsPage />
    </QueryClientProvider>,
  );
  return { qc, ...view };
}
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const reads = () => host.callsOf('uploads_list').length;
const live = (ev: unknown) => act(() => host.emit('qx-event', ev));

// One test drives the whole timeline: the warm clock of the live listener lives for the page.
test('a file being read is re-read every 4 s while the socket is quiet, every 12 s while frames arrive, and each frame of this company reads the list at once', async () => {
  host.on('uploads_list', { reply: reading });
  renderPage();
  await advance(0);
  expect(reads()).toBe(1);

  // Quiet socket: every 4 s.
  await advance(3_999);
  expect(reads()).toBe(1);
  await advance(1);
  expect(reads()).toBe(2);
  await advance(4_000);
  expect(reads()).toBe(3);

  // Frames of another company, and frames of another channel, read nothing.
  await live(frame(2));
  await live(frame(1, 'run_completed', 'BankReconciliationChannel'));
  await advance(0);
  expect(reads()).toBe(3);

  // A frame of this company reads the list at once; from then on the list waits 12 s.
  await live(frame(1, 'parsing_stage'));
  await advance(0);
  expect(reads()).toBe(4);
  await advance(11_999);
  expect(reads()).toBe(4);
  await advance(1);
  expect(reads()).toBe(5);

  // A minute after the last frame the socket counts as quiet again: back to every 4 s.
  await advance(48_000);
  expect(reads()).toBe(9);
  await advance(4_000);
  expect(reads()).toBe(10);

  // A list with nothing left to read is not polled; a frame still reads it.
  host.on('uploads_list', { reply: { data: [{ ...reading.data[0], status: 'parsed' }], total_count: 1 } });
  await advance(4_000);
  expect(reads()).toBe(11);
  await advance(60_000);
  expect(reads()).toBe(11);
  await live(frame(1));
  await advance(0);
  expect(reads()).toBe(12);
});

test('the channel is held while the list is open, released and held again on a company switch, and released on leaving', async () => {
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  const { qc, unmount } = renderPage();
  await advance(0);
  await act(() => liveCallsSettled());
  const held = { channel: 'VaspUploadsChannel', params: null };
  expect(host.callsOf('events_subscribe').map((c) => c.args)).toEqual([held]);
  expect(host.callsOf('events_unsubscribe')).toHaveLength(0);

  const mehta = { id: 2, name: 'Mehta Exports', gst: '24AAACM1234F1Z5' };
  host.on('tally_active_company', { reply: mehta });
  await act(async () => refreshAfterCompanyChange(qc, mehta as never));
  await advance(0);
  await act(() => liveCallsSettled());
  expect(host.callsOf('events_unsubscribe').map((c) => c.args)).toEqual([held]);
  expect(host.callsOf('events_subscribe')).toHaveLength(2);

  // The new company's frames read its list; the old company's are dropped.
  const before = reads();
  await live(frame(1));
  await advance(0);
  expect(reads()).toBe(before);
  await live(frame(2));
  await advance(0);
  expect(reads()).toBe(before + 1);

  unmount();
  await act(() => liveCallsSettled());
  expect(host.callsOf('events_unsubscribe')).toHaveLength(2);
  expect(host.callsOf('events_subscribe')).toHaveLength(2);
});
