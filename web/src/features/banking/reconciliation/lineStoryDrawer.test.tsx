import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

// The bank line details drawer on the reconciliation page: its books rows under their headings,
// its history while it is read, and its own matching start.
const base = { bank_detail_id: 3, transaction_amount: 45000 };
const open: BankReconciliationEntry = {
  ...base,
  id: 1,
  reconciliation_status: 'unmatched',
  bank_transaction: { description: 'UPI DR UNKNOWN SHOP', transaction_date: '2026-04-03', debit: 45000 },
};
const booked: BankReconciliationEntry = {
  ...base,
  id: 2,
  reconciliation_status: 'assigned',
  account_id: 40,
  account_name: 'Rent',
  bank_transaction: { description: 'NEFT DR RENT APRIL', transaction_date: '2026-04-05', debit: 45000 },
};
const posted: BankReconciliationEntry = {
  ...base,
  id: 3,
  reconciliation_status: 'posted',
  account_id: 40,
  account_name: 'Rent',
  bank_transaction: { description: 'NEFT DR RENT MAY', transaction_date: '2026-05-05', debit: 45000 },
  posted_record: { type: 'JournalEntry', id: 55, number: 'PV-12', voucher_type: 'Payment', created_by_reconciliation: true },
};

function host(extra: Record<string, (args: Record<string, unknown> | undefined) => unknown> = {}) {
  const data = [open, booked, posted];
  return reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data, total_count: data.length, page: 1, filters_count: { all: data.length } }),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: data.length, posted_count: 1 } }),
    ...extra,
  });
}

async function story(description: string) {
  const row = await screen.findByRole('row', { name: description }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /^More actions for/ }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'View details' }));
  return screen.findByRole('dialog', { name: `Bank line ${description}` });
}

test.each([
  { line: booked, heading: 'What posting will write', aside: 'Not posted yet' },
  { line: posted, heading: 'In your books', aside: null },
])('the books rows sit under "$heading" with Ledger, Debit and Credit', async ({ line, heading, aside }) => {
  host();
  renderReconciliationPage();
  const drawer = await story(line.bank_transaction!.description!);
  const books = within(drawer).getByRole('region', { name: heading });
  expect(
    within(books)
      .getAllByRole('columnheader')
      .map((h) => h.textContent),
  ).toEqual(['Ledger', 'Debit', 'Credit']);
  const rows = within(books).getAllByRole('row').slice(1);
  expect(rows.map((r) => within(r).getAllByRole('cell')[0].textContent)).toEqual(['Rent', 'HDFC Bank ••5678']);
  // The aside: what is still to come, or the record the rows are in (the same words as the summary cell).
  const inBooks = within(drawer).getByText('In your books', { selector: 'dt' }).nextElementSibling!.textContent;
  expect(books.querySelector('span')!.textContent).toBe(aside ?? inBooks);
  expect(aside ?? inBooks).not.toBe('Not yet');
});

test("the history shows placeholders while it is read, then its rows, never another line's; Run matching reads Starting matching… while its start is out", async () => {
  let release: () => void = () => undefined;
  let matched: () => void = () => undefined;
  host({
    entry_history: () =>
      new Promise((done) => {
        release = () =>
          done(
            ok({
              data: [
                {
                  id: 1,
                  at: '2026-04-03T09:00:00Z',
                  action: 'Update',
                  field: 'reconciliation_status',
                  from: 'pending',
                  to: 'unmatched',
                  actor: 'system',
                },
              ],
            }),
          );
      }),
    reconcile: () => new Promise((done) => (matched = () => done(ok({ lines: 1, accounts: [{ bank_detail_id: 3 }], skipped: [] })))),
  });
  renderReconciliationPage();
  const drawer = await story('UPI DR UNKNOWN SHOP');
  const history = within(drawer).getByRole('region', { name: 'History' });
  const loading = within(history).getByRole('status', { name: 'Loading the history' });
  expect(loading.children).toHaveLength(3);
  release();
  expect(await within(history).findByText('Status: Being matched → Unmatched')).toBeTruthy();
  expect(within(history).getByText('Quorvane (matching or a rule)')).toBeTruthy();

  fireEvent.click(within(drawer).getByRole('button', { name: 'Run matching on this line' }));
  const starting = await within(drawer).findByRole('button', { name: 'Starting matching…' });
  expect((starting as HTMLButtonElement).disabled).toBe(true);
  matched();
  await waitFor(() => expect(within(drawer).getByRole('button', { name: 'Run matching on this line' })).toBeTruthy());

  // Another line's story starts with placeholders, not the rows read for this one.
  fireEvent.click(within(drawer).getByRole('button', { name: /close/i }));
  const other = await story('NEFT DR RENT APRIL');
  const otherHistory = within(other).getByRole('region', { name: 'History' });
  expect(within(otherHistory).getByRole('status', { name: 'Loading the history' })).toBeTruthy();
  expect(within(otherHistory).queryByText('Status: Being matched → Unmatched')).toBeNull();
});
