import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingSearch } from '../core/bankingNav';
import { BANKING_TEXTS } from '../core/bankingClient';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { useToast } from '../../../shared/lib/toast';
import { ToastContainer } from '../../../shared/ui/feedback';
import { StatementsPage } from './StatementsPage';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// One host for the file: the live-events listener attaches to the first host a file installs.
const host: FakeHost = installFakeHost();
let start: () => unknown;
beforeEach(() => {
  host.calls.length = 0;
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
    if (op === 'statements_list')
      return reply({
        data: [
          {
            id: 1,
            vasp_upload_id: 101,
            file_name: 'file-1.pdf',
            status: 'ready',
            account: { bank_detail_id: 5, bank_name: 'HDFC Bank', account_number: '50100012345678' },
          },
        ],
        total_count: 1,
        stats: {},
      });
    return reply({ data: [] });
  });
});
afterEach(() => vi.useRealTimers());

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const ops = (op: string) => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === op);
const run = (event: string, data: Record<string, unknown>) =>
  host.emit('qx-event', { type: 'live', company_id: 7, channel: 'BankReconciliationChannel', event, at: '2026-12-16T10:00:00Z', data });
const toasts = () => useToast.getState().toasts.map((t) => t.message);
// The testing library's waits run on timeouts: with those faked, the answers are let through by hand.
const letAnswersThrough = async () => {
  for (let i = 0; i < 20; i++) await act(async () => {});
};

function page() {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <StatementsPage />
      <ToastContainer />
    </QueryClientProvider>,
  );
}

async function startButton() {
  const table = await screen.findByRole('table', { name: 'Statements' });
  return (await within(table).findByRole('button', { name: 'Start reconciliation' })) as HTMLButtonElement;
}

test('Start reconciliation stays busy until the run is heard of, so a second click sends no second start', async () => {
  start = () => reply({ message: 'Matching started.' }, 202);
  page();
  const button = await startButton();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  fireEvent.click(button);
  await waitFor(() => expect(toasts()).toContain('Matching started.'));
  expect(button.disabled).toBe(true);
  fireEvent.click(button);
  // Another account's run and another statement's run settle nothing.
  run('run_completed', { run_id: 30, bank_detail_id: 9 });
  run('run_created', { run_id: 31, bank_detail_id: 5, bank_statement_id: 2 });
  await act(async () => {});
  expect(button.disabled).toBe(true);
  expect(ops('statement_start_reconciliation')).toHaveLength(1);
  // A run that names no statement settles the start on its account.
  run('run_completed', { run_id: 32, bank_detail_id: 5 });
  await waitFor(() => expect(button.disabled).toBe(false));
});

test('a run heard before the start is answered leaves nothing to wait for', async () => {
  let answer!: () => void;
  start = () => new Promise((done) => (answer = () => done(reply({}, 202))));
  page();
  const button = await startButton();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  fireEvent.click(button);
  await waitFor(() => expect(ops('statement_start_reconciliation')).toHaveLength(1));
  run('run_created', { run_id: 33, bank_detail_id: 5, bank_statement_id: 1 });
  await act(async () => answer());
  await waitFor(() => expect(toasts()).toContain('Matching started.'));
  await waitFor(() => expect(button.disabled).toBe(false));
});

test('a timed-out start waits 60 s at most, reads the list again after 4 s, and reads nothing once the screen is closed', async () => {
  start = () => ({ status: 0, body: null, timed_out: true });
  const shown = page();
  const button = await startButton();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fireEvent.click(button);
  await letAnswersThrough();
  expect(toasts()).toContain(BANKING_TEXTS.timeout);
  const reads = ops('statements_list').length;
  act(() => vi.advanceTimersByTime(4_000));
  await letAnswersThrough();
  expect(ops('statements_list').length).toBeGreaterThan(reads);
  expect(button.disabled).toBe(true);
  fireEvent.click(button);
  expect(ops('statement_start_reconciliation')).toHaveLength(1);
  act(() => vi.advanceTimersByTime(56_000));
  await letAnswersThrough();
  expect(button.disabled).toBe(false);

  // Timed out again, then the screen closes before the 4 s pass: nothing is read after it.
  fireEvent.click(button);
  await letAnswersThrough();
  expect(ops('statement_start_reconciliation')).toHaveLength(2);
  shown.unmount();
  const closedAt = host.calls.length;
  act(() => vi.advanceTimersByTime(60_000));
  await letAnswersThrough();
  expect(host.calls.slice(closedAt).filter((c) => c.command === 'banking_call')).toEqual([]);
});
