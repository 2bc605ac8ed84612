import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { BankingScope } from '../core/bankingStore';
import { MatchingProgressHost } from './MatchingCorner';
import { matchingWatch } from './matchingCorner';
import { matchStarts } from './matchingRuns';
import { ReconciliationPage } from './ReconciliationPage';
import type { FakeHost } from '../../../testing/fakeHost';
import {
  answerBankingCalls,
  oneBankAccount,
  reconciliationHost,
  renderReconciliationPage,
  ok,
  type BankingOps,
} from './reconciliationTestHost';
import { RULES_POLL_MS } from './useReconciliationFollow';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;

const OPS: BankingOps = {
  bank_accounts_list: oneBankAccount,
  entries_list: () =>
    ok({
      data: [
        {
          id: 11,
          bank_detail_id: 3,
          reconciliation_status: 'awaiting_matching',
          transaction_amount: 12500,
          bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
        },
      ],
      total_count: 1,
      page: 1,
      filters_count: { all: 1 },
      matchable_new_count: 1,
    }),
  summary: () => ok({ data: { needs_review_count: 0, lines_count: 1, posted_count: 0 } }),
};

beforeEach(() => {
  // A start an earlier test left waiting would show as starting here.
  matchingWatch.clearStarting();
  matchStarts.reset();
  host = reconciliationHost(OPS);
});
afterEach(() => vi.useRealTimers());

test('Run AI matching: the start waits for its run, and Try again on the failed run starts that account again', async () => {
  const frame = (event: string, data: Record<string, unknown>) =>
    host.emit('qx-event', { type: 'live', company_id: 1, channel: 'BankReconciliationChannel', event, at: '2026-12-16T10:00:00Z', data });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  const run = await screen.findByRole('button', { name: 'Run AI matching' });
  expect(run.getAttribute('title')).toBe(
    'The AI matches the open lines of HDFC Bank ••5678 against your invoices, bills and journal vouchers, then your matching rules run.',
  );
  fireEvent.click(run);
  // Accepted, but no run heard of yet: the account shows as starting.
  const runs = await screen.findByRole('region', { name: 'Matching runs' });
  await within(runs).findByText('Matching HDFC Bank ••5678 · Starting…');
  expect(screen.getByRole('button', { name: 'Starting…' })).toBeTruthy();
  const starts = () => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === 'reconcile');
  expect(starts().map((c) => c.args?.body)).toEqual([{ bank_detail_id: 3 }]);

  frame('run_created', { run_id: 21, bank_detail_id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', lines_sent: 1 });
  await within(runs).findByText(/^Matching HDFC Bank ••5678 · 1 line · Invoices, bills and journal vouchers first/);
  expect(screen.getByRole('button', { name: /^Matching 1 account, \d+:\d\d so far\. Show progress$/ })).toBeTruthy();

  frame('run_failed', {
    run_id: 21,
    bank_detail_id: 3,
    bank_name: 'HDFC Bank',
    account_number: '50100012345678',
    error_message: 'The matcher is down.',
  });
  await within(runs).findByText('The matcher is down.');
  fireEvent.click(within(runs).getByRole('button', { name: 'Try again' }));
  await waitFor(() => expect(starts()).toHaveLength(2));
  expect(starts()[1].args?.body).toEqual({ bank_detail_id: 3 });
});

const opsOf = (op: string) => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === op);

test('left a moment after Run matching and opened again: the account still shows as starting', async () => {
  // The service answers the start only after the page was left.
  let accept!: () => void;
  answerBankingCalls(host, { ...OPS, reconcile: () => new Promise((done) => (accept = () => done(ok({ message: 'Queued.' })))) });
  // The program keeps its banking scope and the corner while the user goes to another screen.
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const app = (page: boolean) => (
    <QueryClientProvider client={qc}>
      <BankingScope companyId={1} companySeo="sharma" />
      <MatchingProgressHost companyId={1} />
      {page && <ReconciliationPage />}
    </QueryClientProvider>
  );
  const shown = render(app(true));
  fireEvent.click(await screen.findByRole('button', { name: 'Run AI matching' }, { timeout: 60_000 }));
  await waitFor(() => expect(opsOf('reconcile')).toHaveLength(1));
  shown.rerender(app(false));
  await act(async () => accept());
  // Off the page, the corner says it is starting.
  const corner = await screen.findByRole('region', { name: 'Matching in progress' }, { timeout: 60_000 });
  expect(corner.textContent).toContain('HDFC Bank ••5678');

  shown.rerender(app(true));
  const runs = await screen.findByRole('region', { name: 'Matching runs' }, { timeout: 60_000 });
  await within(runs).findByText('Matching HDFC Bank ••5678 · Starting…');
  expect(opsOf('reconcile')).toHaveLength(1);
});

test('while a rules pass runs the rules list is read every few seconds, so a missed end still ends it', async () => {
  // Only the intervals are faked: the page's reads and the waits of the test run as usual.
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  let running = false;
  const rules = () =>
    ok({
      data: [
        {
          id: 5,
          name: 'Rent to Rent A/c',
          position: 1,
          enabled: true,
          outcome: 'auto_assign',
          keywords: ['RENT'],
          match_all: false,
          direction: 'debit',
          bank_detail: null,
          amount_min: null,
          amount_max: null,
          min_ai_confidence: null,
          ledger: { id: 9, name: 'Rent A/c' },
        },
      ],
      stats: { total_count: 1, active_count: 1 },
      last_application: { manual_running: running },
    });
  answerBankingCalls(host, {
    ...OPS,
    rules_list: rules,
    rules_apply: () => {
      running = true;
      return ok({ data: { id: 90, status: 'running' } });
    },
  });
  renderReconciliationPage();
  const banner = await screen.findByRole('region', { name: 'Matching rules' }, { timeout: 60_000 });
  fireEvent.click(within(banner).getByRole('button', { name: 'Run now' }));
  await screen.findByRole('button', { name: 'Applying rules…' });
  await waitFor(() => expect(opsOf('rules_list').length).toBeGreaterThanOrEqual(2));
  const before = opsOf('rules_list').length;

  // Still running: each tick reads the list again and the toolbar keeps saying so.
  await act(async () => vi.advanceTimersByTime(RULES_POLL_MS));
  await waitFor(() => expect(opsOf('rules_list')).toHaveLength(before + 1));
  expect(screen.getByRole('button', { name: 'Applying rules…' })).toBeTruthy();

  // The pass ends and its live end is never heard: the next tick's read ends it, and the poll stops.
  running = false;
  await act(async () => vi.advanceTimersByTime(RULES_POLL_MS));
  await screen.findByRole('button', { name: 'Run rule matching' });
  const after = opsOf('rules_list').length;
  await act(async () => vi.advanceTimersByTime(3 * RULES_POLL_MS));
  expect(opsOf('rules_list')).toHaveLength(after);
});

test('a rules pass the list reports as running (started elsewhere) shows as applying until the list says it ended', async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  let running = true;
  answerBankingCalls(host, {
    ...OPS,
    rules_list: () =>
      ok({
        data: [
          {
            id: 5,
            name: 'Rent',
            position: 1,
            enabled: true,
            outcome: 'auto_assign',
            keywords: ['RENT'],
            ledger: { id: 9, name: 'Rent A/c' },
          },
        ],
        stats: { total_count: 1, active_count: 1 },
        last_application: { manual_running: running },
      }),
  });
  renderReconciliationPage();
  const applying = await screen.findByRole('button', { name: 'Applying rules…' }, { timeout: 60_000 });
  expect(applying.hasAttribute('disabled')).toBe(true);
  running = false;
  await act(async () => vi.advanceTimersByTime(RULES_POLL_MS));
  await screen.findByRole('button', { name: 'Run rule matching' });
  expect(opsOf('rules_apply')).toHaveLength(0);
});
