import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;

beforeEach(() => {
  host = reconciliationHost({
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
  });
});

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
