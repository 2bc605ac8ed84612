import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { BANKING_TEXTS, setBankingCompany } from '../core/bankingClient';
import { bankingNavigate, setBankingSearch } from '../core/bankingNav';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { useToast } from '../../../shared/lib/toast';
import { ToastContainer } from '../../../shared/ui/feedback';
import { StatementsPage } from './StatementsPage';
import { StatementReview } from './StatementReview';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// One host for the file: the live-events listener attaches to the first host a file installs.
const host: FakeHost = installFakeHost();
let status = 'ready';
let retry: () => unknown;
let impact: (id: number) => unknown = () => reply({ data: {} });
let second = false;
let start: () => unknown = () => reply({ message: 'Matching started.' }, 202);
const statement = () => ({
  id: 1,
  vasp_upload_id: 101,
  account_index: 0,
  file_name: 'file-1.pdf',
  status,
  lines_count: 3,
  account: { bank_detail_id: 5, bank_name: 'HDFC Bank', account_number: '50100012345678' },
});
beforeEach(() => {
  host.calls.length = 0;
  status = 'ready';
  second = false;
  start = () => reply({ message: 'Matching started.' }, 202);
  setBankingCompany(7);
  setBankingSearch({});
  setLiveEventsCompany(7);
  useToast.setState({ toasts: [] });
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (op === 'statement_start_reconciliation') return start();
    if (op === 'upload_retry_parsing') return retry();
    if (op === 'statement_deletion_impact') return impact((args!.call as { id: number }).id);
    if (op === 'statements_list') {
      const rows = second ? [statement(), { ...statement(), id: 2, vasp_upload_id: 102, file_name: 'file-2.pdf' }] : [statement()];
      return reply({ data: rows, total_count: rows.length, stats: {} });
    }
    if (op === 'statement_show') return reply({ data: statement() });
    return reply({ data: [] });
  });
});
afterEach(() => vi.useRealTimers());

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const ops = (op: string) => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === op);
const run = (event: string, data: Record<string, unknown>) =>
  host.emit('qx-event', { type: 'live', company_id: 7, channel: 'BankReconciliationChannel', event, at: '2026-12-16T10:00:00Z', data });
const toasts = () => useToast.getState().toasts.map((t) => t.message);
const letAnswersThrough = async () => {
  for (let i = 0; i < 20; i++) await act(async () => {});
};

function shown(ui: React.ReactNode) {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      {ui}
      <ToastContainer />
    </QueryClientProvider>,
  );
}

test.each([
  [
    'the statement sheet',
    () => {
      setBankingSearch({ statement: 1 });
      shown(<StatementsPage />);
    },
    async () =>
      within(await screen.findByRole('toolbar', { name: 'Statement actions' })).findByRole('button', { name: 'Start reconciliation' }),
  ],
  [
    'the statement review',
    () => {
      bankingNavigate('/bank-statements/101/review?statement=1');
      shown(<StatementReview />);
    },
    () => screen.findByRole('button', { name: 'Start reconciliation' }),
  ],
])('Start reconciliation on %s stays busy until its run is heard of', async (_where, open, find) => {
  open();
  const button = (await find()) as HTMLButtonElement;
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  fireEvent.click(button);
  await waitFor(() => expect(toasts()).toContain('Matching started.'));
  const again = (await find()) as HTMLButtonElement;
  expect(again.disabled).toBe(true);
  fireEvent.click(again);
  expect(ops('statement_start_reconciliation')).toHaveLength(1);
  run('run_created', { run_id: 31, bank_detail_id: 5, bank_statement_id: 1 });
  await waitFor(async () => expect(((await find()) as HTMLButtonElement).disabled).toBe(false));
});

test('Retry of a failed file in the review that timed out reads it again 4 s later, once, and not after the review closes', async () => {
  status = 'failed';
  retry = () => ({ status: 0, body: null, timed_out: true });
  bankingNavigate('/bank-statements/101/review?statement=1');
  const view = shown(<StatementReview />);
  await screen.findByText('This file could not be read.');
  const panelRetry = () =>
    within(screen.getByText('This file could not be read.').closest('section')!).getByRole('button', { name: 'Retry' });
  const button = panelRetry();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fireEvent.click(button);
  await letAnswersThrough();
  expect(toasts()).toContain(BANKING_TEXTS.timeout);
  // A second time-out restarts the wait: one read, 4 s after the last.
  fireEvent.click(panelRetry());
  await letAnswersThrough();
  expect(ops('upload_retry_parsing')).toHaveLength(2);
  const reads = ops('statements_list').length;
  await act(async () => vi.advanceTimersByTime(4_000));
  await letAnswersThrough();
  expect(ops('statements_list')).toHaveLength(reads + 1);

  fireEvent.click(panelRetry());
  await letAnswersThrough();
  view.unmount();
  const closedAt = host.calls.length;
  await act(async () => vi.advanceTimersByTime(10_000));
  await letAnswersThrough();
  expect(host.calls.slice(closedAt).filter((c) => c.command === 'banking_call')).toEqual([]);
});

test('the delete dialog shows the impact of the statement it was opened for, not a late answer for an earlier one', async () => {
  second = true;
  const held = new Map<number, () => void>();
  const counts = (id: number) => ({ lines_count: id * 10, reconciled_count: 0, posted_count: 0, matched_documents_count: 0 });
  impact = (id) => new Promise((done) => held.set(id, () => done(reply({ data: counts(id) }))));
  shown(<StatementsPage />);
  const table = await screen.findByRole('table', { name: 'Statements' });
  const openDelete = async (name: string) => {
    fireEvent.click(await within(table).findByRole('button', { name: `More actions for ${name}` }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete statement' }));
    return screen.findByRole('dialog', { name: 'Delete this statement?' });
  };
  let dialog = await openDelete('file-1.pdf');
  await waitFor(() => expect(held.has(1)).toBe(true));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
  dialog = await openDelete('file-2.pdf');
  await waitFor(() => expect(held.has(2)).toBe(true));
  await act(async () => held.get(2)!());
  await within(dialog).findByText('20');
  // The first opening's answer comes in last: it belongs to a dialog that has gone.
  await act(async () => held.get(1)!());
  await letAnswersThrough();
  expect(within(screen.getByRole('dialog', { name: 'Delete this statement?' })).queryByText('10')).toBeNull();
  expect(within(screen.getByRole('dialog', { name: 'Delete this statement?' })).getByText('20')).toBeTruthy();
});

test('a start answered after the list has closed reads nothing for the closed list', async () => {
  let answer!: () => void;
  start = () => new Promise((done) => (answer = () => done(reply({ message: 'Matching started.' }, 202))));
  const view = shown(<StatementsPage />);
  const table = await screen.findByRole('table', { name: 'Statements' });
  fireEvent.click(await within(table).findByRole('button', { name: 'Start reconciliation' }));
  await waitFor(() => expect(ops('statement_start_reconciliation')).toHaveLength(1));
  view.unmount();
  const closedAt = host.calls.length;
  await act(async () => answer());
  await letAnswersThrough();
  expect(host.calls.slice(closedAt).filter((c) => c.command === 'banking_call')).toEqual([]);
});
