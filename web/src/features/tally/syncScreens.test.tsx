import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { linkedStatus } from '../../testing/linkStatus';
import { useToast } from '../../shared/lib/toast';
import type { PushHistoryItem, PushSnapshot } from '../../shared/lib/tallyRecords';
import { useTallyUi } from '../../shared/session/views';
import { TallyDashboard } from './TallyDashboard';
import { RenumberNotice } from './RenumberNotice';

const DONE: PushSnapshot = {
  session_id: 's-1',
  state: 'done',
  summary: { total: 10, new: 10, failed: 0, held: 0 },
  started_at: '2026-11-05T10:00:00Z',
  finished_at: '2026-11-05T10:01:00Z',
  last_synced_at: '2026-11-05T10:01:00Z',
  groups: [],
};

const row = (i: number, p: Partial<PushHistoryItem> = {}): PushHistoryItem => ({
  session_id: `s-${i}`,
  started_at: new Date(Date.UTC(2026, 10, 5, 10, 0) - i * 3_600_000).toISOString(),
  finished_at: new Date(Date.UTC(2026, 10, 5, 10, 1) - i * 3_600_000).toISOString(),
  state: 'done',
  summary: { total: 10, failed: 0, held: 0 },
  total: 10,
  applied: 10,
  failed: 0,
  skipped: 0,
  held: 0,
  in_progress: 0,
  not_synced: 0,
  tally_company_name: 'Sharma FY26',
  tally_company_guid: 'g',
  trigger: 'manual',
  trigger_reason: 'sync_now',
  started_by: { user_id: 1, name: 'priya@sharma.test' },
  ...p,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useTallyUi.setState({
    view: 'overview',
    historySessionId: null,
    syncStarting: false,
    upToDateCheckedAtMs: null,
    setupPhase: null,
    awaitingRunId: null,
  });
  host.on('update_check', { reply: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles', role: 'company_owner' }] });
  host.on('tally_connection', {
    reply: { connected: true, installed: true, running: true, odbc_enabled: true, port_reachable: true, company: 'Sharma FY26' },
  });
  host.on('tally_link_status', { reply: linkedStatus() });
  host.on('tally_push_status', { reply: DONE });
  host.on('tally_push_history', { reply: [] });
  host.on('tally_push_skips', { reply: null });
  host.on('tally_numbering_notes', { reply: { renumbering_types: [] } });
});

afterEach(() => vi.restoreAllMocks());

function renderDashboard() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <TallyDashboard />
    </QueryClientProvider>,
  );
}

const toasts = () => useToast.getState().toasts.map((t) => t.message);

test('the activity history pages by the last start read; an empty page ends it, and a failed one keeps the rows', async () => {
  const first = Array.from({ length: 25 }, (_, i) => row(i));
  host.on('tally_push_history', (args) =>
    args?.before == null ? first : args.before === first[24].started_at ? [] : Promise.reject('unexpected page'),
  );
  useTallyUi.setState({ view: 'activity' });
  renderDashboard();
  const table = await screen.findByRole('region', { name: 'Sync history' });
  await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(26));
  expect(host.callsOf('tally_push_history')[0].args).toEqual({ limit: 25, before: null });
  within(table).getByText('Syncs run from this computer, newest first.');
  fireEvent.click(within(table).getByRole('button', { name: 'Show older syncs' }));
  await waitFor(() => expect(host.callsOf('tally_push_history')).toHaveLength(2));
  expect(host.callsOf('tally_push_history')[1].args).toEqual({ limit: 25, before: first[24].started_at });
  await waitFor(() => expect(within(table).queryByRole('button', { name: 'Show older syncs' })).toBeNull());
  expect(within(table).getAllByRole('row')).toHaveLength(26);
});

test('a failed next page of the history keeps the rows read and offers to try again', async () => {
  const first = Array.from({ length: 25 }, (_, i) => row(i));
  const older = [row(30)];
  let olderFails = true;
  host.on('tally_push_history', (args) => {
    if (args?.before == null) return first;
    if (olderFails) return Promise.reject({ type: 'internal', code: 'QX-STORE-READ', correlation_id: 'c' });
    return older;
  });
  useTallyUi.setState({ view: 'activity' });
  renderDashboard();
  const table = await screen.findByRole('region', { name: 'Sync history' });
  fireEvent.click(await within(table).findByRole('button', { name: 'Show older syncs' }));
  await within(table).findByText('Could not read older syncs.');
  expect(within(table).getAllByRole('row')).toHaveLength(26);
  olderFails = false;
  fireEvent.click(within(table).getByRole('button', { name: 'Try again' }));
  await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(27));
  expect(within(table).queryByText('Could not read older syncs.')).toBeNull();
});

test('a history that cannot be read says so with its code, and reads again on "Try again"', async () => {
  host.on('tally_push_history', { reject: { type: 'internal', code: 'QX-STORE-READ', correlation_id: 'c' } }, { reply: [row(0)] });
  renderDashboard();
  const notice = await screen.findByText('Could not read the sync history on this computer.');
  expect(notice.getAttribute('title')).toBe('QX-STORE-READ');
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  const table = screen.getByRole('region', { name: 'Sync history' });
  await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(2));
  // The Overview's footer opens the whole history.
  fireEvent.click(within(table).getByRole('button', { name: 'View all' }));
  expect(useTallyUi.getState().view).toBe('activity');
});

test('a past run offers a retry only when it is the latest and ended with failures; the retry goes back to the live screen', async () => {
  const failed: PushSnapshot = { ...DONE, state: 'done_with_errors', summary: { total: 10, new: 8, failed: 2, held: 0 } };
  host.on('tally_push_history', { reply: [row(1), row(2, { tally_company_name: 'Sharma FY25' })] });
  host.on('tally_push_retry_failed', { reply: null });
  const cases: Array<[string, PushSnapshot, string, boolean]> = [
    ['the latest, with failures', { ...failed, session_id: 's-1' }, 's-1', true],
    ['not the latest, with failures', { ...failed, session_id: 's-2' }, 's-1', false],
    ['the latest, without failures', { ...DONE, session_id: 's-2' }, 's-2', false],
  ];
  for (const [why, run, latest, retry] of cases) {
    host.on('tally_push_session', { reply: run });
    host.on('tally_push_status', { reply: { ...DONE, session_id: latest } });
    useTallyUi.getState().openHistory(run.session_id ?? null);
    const view = renderDashboard();
    await screen.findByRole('heading', { name: 'Past sync' });
    const file = run.session_id === 's-1' ? 'Sharma FY26' : 'Sharma FY25';
    const sub = `from ${file} · took 1m 00s${retry ? '' : ' · read-only'}`;
    await waitFor(() => expect({ why, sub: screen.getByTestId('page-sub').textContent?.endsWith(sub) }).toEqual({ why, sub: true }));
    await waitFor(() => expect({ why, retry: screen.queryByRole('button', { name: 'Retry failed' }) != null }).toEqual({ why, retry }));
    if (retry) {
      fireEvent.click(screen.getByRole('button', { name: 'Retry failed' }));
      await screen.findByRole('heading', { name: 'Sync from Tally' });
      expect(host.callsOf('tally_push_retry_failed')).toHaveLength(1);
      expect(toasts()).toContain('Retrying failed records');
    } else {
      fireEvent.click(screen.getByRole('button', { name: 'Back to history' }));
      expect(useTallyUi.getState()).toMatchObject({ view: 'activity', historySessionId: null });
    }
    view.unmount();
  }
});

test('cancelling while the start still reads Tally: the reading body, the cancel, then the start ends with its error', async () => {
  useTallyUi.setState({ view: 'import' });
  let endStart: (e: unknown) => void = () => {};
  host.on('tally_push_start', () => new Promise((_, reject) => (endStart = reject)));
  host.on('tally_push_cancel', () => {
    endStart({ type: 'invalid_input', code: 'QX-SYNC-CANCELLED', detail: 'Sync cancelled before anything was sent.', correlation_id: 'c' });
    return null;
  });
  renderDashboard();
  fireEvent.click(await screen.findByRole('button', { name: 'Sync now' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Cancel sync…' }));
  const dialog = await screen.findByRole('dialog', { name: 'Cancel this sync?' });
  within(dialog).getByText('The sync is still reading from Tally. Nothing has been sent to Quorvane yet, and nothing will be.');
  expect(within(dialog).queryByText(/Pause instead/)).toBeNull();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel sync' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(host.callsOf('tally_push_cancel')).toHaveLength(1);
  await waitFor(() => expect(toasts()).toEqual(['Sync cancelled before anything was sent.']));
  await screen.findByRole('button', { name: 'Sync now' });
});

test('the cancel question of a run under way counts what stays, what finishes and what waits; "Pause instead" pauses', async () => {
  useTallyUi.setState({ view: 'import' });
  const running: PushSnapshot = {
    ...DONE,
    state: 'running',
    finished_at: undefined,
    applied: 1,
    sent_records: 1,
    sent_batches: 1,
    unsent_records: 1,
  };
  host.on('tally_push_status', { reply: running });
  host.on('tally_push_pause', { reply: null });
  renderDashboard();
  fireEvent.click(await screen.findByRole('button', { name: 'Cancel sync…' }));
  const dialog = await screen.findByRole('dialog', { name: 'Cancel this sync?' });
  expect(Array.from(dialog.querySelectorAll('p')).map((p) => p.textContent)).toEqual([
    '1 record already imported stays in Quorvane. Nothing is undone.',
    '1 record in 1 batch already sent will finish importing.',
    '1 record is not sent. The next sync picks them up.',
  ]);
  fireEvent.click(within(dialog).getByRole('button', { name: 'Pause instead: keep the unsent records waiting and resume later' }));
  await waitFor(() => expect(host.callsOf('tally_push_pause')).toHaveLength(1));
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('a numbering notice dismissed where storage cannot be written stays closed for the session, though its page is left', () => {
  localStorage.clear();
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
    throw new DOMException('full', 'QuotaExceededError');
  });
  const first = render(<RenumberNotice types={['Sales']} companyId={7} />);
  fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
  expect(screen.queryByRole('status')).toBeNull();
  first.unmount();
  render(<RenumberNotice types={['Sales']} companyId={7} />);
  expect(screen.queryByRole('status')).toBeNull();
});

test('a failed record copies what support needs and retries its batch; a batch that did not finish says how far it came', async () => {
  useTallyUi.setState({ view: 'import' });
  const counts = { created: 0, updated: 0, skipped: 0, failed: 1, deleted: 0, restored: 0, skipped_deleted: 0, held: 0 };
  host.on('tally_push_status', {
    reply: {
      ...DONE,
      state: 'done_with_errors',
      summary: { total: 10, new: 9, failed: 1, held: 0 },
      groups: [
        {
          resource_type: 'sales_invoice',
          subtype: 'sales',
          label: 'Sales',
          state: 'partial',
          total: 510,
          batches_total: 3,
          batches_done: 3,
          counts,
          errors: [{ external_id: 'v-9', batch_key: 'b-2', voucher_number: 'INV-9', party: 'Rao Exports', message: 'Ledger missing' }],
          held: [],
          warnings: [],
          unfinished: [{ batch_key: 'b-3', number: 3, records: 500, imported: 100 }],
          master: false,
          batches_sending: 0,
          records_answered: 510,
        },
      ],
    } satisfies PushSnapshot,
  });
  host.on(
    'tally_push_retry_batch',
    { reply: 's-9' },
    { reject: { type: 'invalid_input', code: 'QX-SYNC-BUSY', detail: 'A sync is already running.', correlation_id: 'c' } },
  );
  const copied: string[] = [];
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void copied.push(t) } });
  renderDashboard();
  const unfinished = await screen.findByText(/^Batch 3 of 3, /);
  expect(unfinished.textContent).toMatch(
    /^Batch 3 of 3, stopped at 100 of 500 · 400 not imported — Quorvane gave no reason\.Retry this batch$/,
  );
  fireEvent.click(screen.getByRole('button', { name: '1 failed' }));
  const line = screen.getByText('INV-9').closest('li')!;
  expect(line.textContent).toContain('Rao Exports');
  fireEvent.click(within(line).getByRole('button', { name: 'Copy' }));
  await waitFor(() => expect(copied).toEqual(['external_id: v-9\nbatch_key: b-2\nmessage: Ledger missing']));
  await waitFor(() => expect(toasts()).toEqual(['Copied']));
  fireEvent.click(within(line).getByRole('button', { name: 'Retry this batch' }));
  await waitFor(() => expect(toasts()).toContain('Retrying this batch'));
  fireEvent.click(within(line).getByRole('button', { name: 'Retry this batch' }));
  await waitFor(() => expect(toasts()).toContain('A sync is already running.'));
  expect(host.callsOf('tally_push_retry_batch').map((c) => c.args)).toEqual([{ batchKey: 'b-2' }, { batchKey: 'b-2' }]);
});
