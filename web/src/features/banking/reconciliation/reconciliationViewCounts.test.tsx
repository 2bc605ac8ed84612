import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

// A list whose counts carry no `all` of its own: the All lines tab counts the sum of the groups,
// also while another view is open.
test('the All lines tab counts every group when the counts carry no "all"', async () => {
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () =>
      ok({
        data: [
          {
            id: 1,
            bank_detail_id: 3,
            reconciliation_status: 'unmatched',
            transaction_amount: 100,
            bank_transaction: { description: 'NEFT CR PARTY 1', transaction_date: '2026-04-01', debit: 0 },
          },
        ],
        total_count: 2,
        page: 1,
        filters_count: { needs_review: 2, posted: 3 },
      }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('tab', { name: /^Needs review/ }));
  await waitFor(() => expect(screen.getByRole('tab', { name: /^Needs review/ }).getAttribute('aria-selected')).toBe('true'));
  expect(screen.getByRole('tab', { name: /^All lines/ }).textContent).toBe('All lines5');
});
