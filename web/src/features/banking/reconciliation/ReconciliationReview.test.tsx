import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

// In a file of its own: the live events reach the page through the first fake host installed.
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
            bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0, reference: 'UTR4471' },
          },
        ],
        total_count: 1,
        page: 1,
        filters_count: { all: 1 },
        matchable_new_count: 1,
      }),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
    statement_show: () => ok({ data: { id: 5003, file_name: 'hdfc-current-dec-2026.csv', account: { bank_detail_id: 3 } } }),
  });
});

test("a finished run's Review names its statement after the file, though the statements listed do not hold it yet", async () => {
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  host.emit('qx-event', {
    type: 'live',
    company_id: 1,
    channel: 'BankReconciliationChannel',
    event: 'run_completed',
    at: '2026-12-16T10:00:00Z',
    data: {
      run_id: 19,
      bank_detail_id: 3,
      bank_statement_id: 5003,
      bank_name: 'HDFC Bank',
      account_number: '50100012345678',
      metrics: { matched_count: 0, unmatched_count: 1, total_transactions: 1, reconciliation_rate: '0.0' },
    },
  });
  fireEvent.click(await screen.findByRole('button', { name: 'Review 1 line' }));
  expect(await screen.findByRole('button', { name: 'Statement: hdfc-current-dec-2026.csv' })).toBeTruthy();
  expect(screen.queryByText(/Statement #5003/)).toBeNull();
});
