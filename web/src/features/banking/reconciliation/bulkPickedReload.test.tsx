import { expect, test } from 'vitest';
import { fireEvent, screen, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

const line = (id: number, status: string): BankReconciliationEntry => ({
  id,
  bank_detail_id: 3,
  transaction_amount: 500,
  reconciliation_status: status,
  bank_transaction: { description: `UPI DR SHOP ${id}`, transaction_date: '2026-04-01', debit: 500 },
});

// The drawer opens on the picked rows as the page shows them; Back to overview after a result
// reads every picked line again, 100 ids a request, so the overview shows what the action did.
test('picked lines: the drawer opens on the rows on hand, and Back to overview reads them again by their ids', async () => {
  let ignored = false;
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => {
      const rows = [line(1, ignored ? 'ignored' : 'unmatched'), line(2, ignored ? 'ignored' : 'unmatched')];
      return ok({ data: rows, total_count: 2, page: 1, filters_count: { all: 2 } });
    },
    entries_bulk: () => {
      ignored = true;
      return ok({
        data: {
          results: [
            { id: 1, ok: true },
            { id: 2, ok: true },
          ],
          succeeded: 2,
        },
      });
    },
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR SHOP 1' }, { timeout: 60_000 });
  const reads = () =>
    host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
      .map((c) => c.args!.query as Array<[string, string]>)
      .filter((q) => q.some(([k]) => k === 'entry_ids[]'));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select the lines on this page' }));
  const bar = await screen.findByRole('region', { name: 'Selected lines' });
  fireEvent.click(within(bar).getByRole('button', { name: 'Ignore (2)' }));
  const drawer = await screen.findByRole('dialog', { name: 'Ignore' });
  expect(reads()).toEqual([]);
  fireEvent.click(within(drawer).getByRole('button', { name: 'Ignore 2 lines' }));
  fireEvent.click(await within(drawer).findByRole('button', { name: 'Back to overview' }, { timeout: 60_000 }));
  const overview = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  await within(overview).findByRole('group', { name: 'Ignored' }, { timeout: 60_000 });
  expect(within(overview).queryByRole('group', { name: 'Not matched yet' })).toBeNull();
  expect(reads()).toEqual([
    [
      ['entry_ids[]', '1'],
      ['entry_ids[]', '2'],
      ['page', '1'],
      ['per_page', '100'],
    ],
  ]);
});

// "Open" in the review's Needs a look opens the line's panel under its row when the page shows the
// line, decided or not; the details drawer is for lines the page does not show.
test('Open on a decided line the page shows opens its panel under its row, not its details drawer', async () => {
  const matched = {
    ...line(5, 'manual_match'),
    candidate_type: 'PurchaseInvoice',
    candidate_id: 9,
    candidate_details: { record_number: 'BILL-9' },
    amount_variation: -20,
  };
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [matched], total_count: 1, page: 1, filters_count: { all: 1 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR SHOP 5' }, { timeout: 60_000 });
  fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
  const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  const look = await within(review).findByRole('group', { name: 'Needs a look' }, { timeout: 60_000 });
  fireEvent.click(within(look).getByRole('button', { name: 'Open' }));
  await screen.findByRole('region', { name: 'Resolve UPI DR SHOP 5' });
  expect(screen.queryByRole('dialog', { name: 'Bank line UPI DR SHOP 5' })).toBeNull();
  expect(screen.queryByRole('dialog', { name: 'Review lines in bulk' })).toBeNull();
});
