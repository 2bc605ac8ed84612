import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useBankingNav } from '../core/bankingNav';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const refused = (error: string) => ({ status: 422, body: { error }, timed_out: false });
const LINES = () =>
  ok({
    data: [
      {
        id: 11,
        bank_detail_id: 3,
        reconciliation_status: 'unmatched',
        transaction_amount: 500,
        bank_transaction: { description: 'NEFT CR ACME TRADERS', transaction_date: '2026-04-01', debit: 0 },
      },
    ],
    total_count: 1,
    page: 1,
    filters_count: { all: 1 },
  });

// A failed bank-account read is never "no accounts": it says so with Retry; once read, a company
// with none is offered both ways in.
test('the bank accounts: a failed read with Retry, then no accounts with Import statement and Add bank account', async () => {
  let failing = true;
  reconciliationHost({
    bank_accounts_list: () => (failing ? refused('The accounts are resting.') : ok({ data: [], total_count: 0 })),
    entries_list: LINES,
  });
  renderReconciliationPage();
  const region = await screen.findByRole('region', { name: 'Bank accounts' }, { timeout: 60_000 });
  await within(region).findByText("Couldn't load your bank accounts");
  const failed = region;
  expect(within(region).queryByText('No bank accounts yet')).toBeNull();
  failing = false;
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry loading your bank accounts' }));
  await within(region).findByText('No bank accounts yet');
  expect(within(region).getByRole('button', { name: 'Import statement' })).toBeTruthy();
  fireEvent.click(within(region).getByRole('button', { name: 'Add bank account' }));
  await waitFor(() => expect(useBankingNav.getState().page).toBe('bank-accounts'));
});

test('the totals: a failed read says so in their region, and Retry keeps the focus there while it reads again', async () => {
  let failing = true;
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: LINES,
    summary: () =>
      failing ? refused('The totals are resting.') : ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
  });
  renderReconciliationPage();
  const totals = await screen.findByRole('region', { name: 'Reconciliation totals' }, { timeout: 60_000 });
  const failed = await within(totals).findByRole('alert');
  expect(failed.textContent).toContain("Couldn't load the reconciliation totals");
  failing = false;
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry loading the reconciliation totals' }));
  expect(document.activeElement).toBe(totals);
  await waitFor(() => expect(within(totals).queryByRole('alert')).toBeNull());
});
