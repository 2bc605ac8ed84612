import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { expectTabStripKeys } from '../../../testing/tabKeys';

// The bulk review on the reconciliation page: the unmatched group's "Ignore them" opens the ignore
// view on that group only; a reason of Other needs its note before anything is sent; the answer is
// reported line by line with the server's words.
const line = (id: number, description: string, over: Partial<BankReconciliationEntry> = {}): BankReconciliationEntry => ({
  id,
  bank_detail_id: 3,
  transaction_amount: 500,
  reconciliation_status: 'unmatched',
  bank_transaction: { description, transaction_date: '2026-04-0' + id, debit: 500 },
  ...over,
});
const LINES = [
  line(1, 'UPI DR TEA STALL'),
  line(2, 'UPI DR PARKING'),
  line(3, 'ATM WDL KORAMANGALA'),
  line(4, 'NEFT DR RENT APRIL', {
    reconciliation_status: 'posted',
    account_id: 40,
    account_name: 'Rent',
    posted_record: { type: 'JournalEntry', id: 55, number: 'PV-12', voucher_type: 'Payment', created_by_reconciliation: true },
  }),
];

test('Ignore them on the unmatched lines asks why for Other, sends the group only and lists each line as done, refused or gone', async () => {
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: LINES, total_count: LINES.length, page: 1, filters_count: { all: LINES.length } }),
    summary: () => ok({ data: { needs_review_count: 3, lines_count: 4, posted_count: 1 } }),
    entries_bulk: () =>
      ok({
        data: {
          results: [
            { id: 1, ok: true },
            { id: 2, ok: false, error: 'This line changed while you were working. Reload it.' },
          ],
          succeeded: 1,
          failed: 1,
          not_found_ids: [3],
          success: false,
        },
      }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR TEA STALL' }, { timeout: 60_000 });
  fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
  const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  fireEvent.click(await within(review).findByRole('button', { name: 'Ignore them' }));
  const drawer = await screen.findByRole('dialog', { name: 'Ignore' });
  expect(within(drawer).getByText(/^Only "Not matched yet" lines/)).toBeTruthy();
  fireEvent.click(within(drawer).getByRole('radio', { name: /^Other/ }));
  const run = within(drawer).getByRole('button', { name: 'Ignore 3 lines' });
  fireEvent.click(run);
  expect(await within(drawer).findByText('Say why these lines are ignored.')).toBeTruthy();
  const sent = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'entries_bulk');
  expect(sent()).toHaveLength(0);

  fireEvent.change(within(drawer).getByRole('textbox', { name: 'Note' }), { target: { value: '  Cash for petty expenses  ' } });
  fireEvent.click(run);
  await within(drawer).findByText('Ignore: 1 line done.', undefined, { timeout: 60_000 });
  expect(sent().map((c) => c.args!.body)).toEqual([
    { bulk_action: 'ignore', ids: [1, 2, 3], reason: 'other', note: 'Cash for petty expenses' },
  ]);
  expect(within(drawer).getByText('1 line refused: each is listed with the reason.')).toBeTruthy();
  expect(within(drawer).getByText('This line changed while you were working. Reload it.')).toBeTruthy();
  expect(within(drawer).getByText('No longer exists.')).toBeTruthy();
  await waitFor(() => expect(within(drawer).getByRole('button', { name: 'Back to overview' })).toBeTruthy());
});

test('a line the review lists but the page does not show opens in its details drawer from Open, with no Open in the list', async () => {
  const many = Array.from({ length: 29 }, (_, i) => line(i + 1, `UPI DR SHOP ${i + 1}`));
  const failed = line(30, 'NEFT DR VENDOR FAILED', {
    reconciliation_status: 'failed',
    metadata: { failure_reason: 'The matcher timed out.' },
  } as Partial<BankReconciliationEntry>);
  const all = [...many, failed];
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: (args) => {
      const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
      const per = Number(query.per_page ?? 25);
      const page = Number(query.page ?? 1);
      return ok({ data: all.slice((page - 1) * per, page * per), total_count: all.length, page, filters_count: { all: all.length } });
    },
    summary: () => ok({ data: { needs_review_count: 30, lines_count: 30, posted_count: 0 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR SHOP 1' }, { timeout: 60_000 });
  expect(screen.queryByRole('row', { name: 'NEFT DR VENDOR FAILED' })).toBeNull();
  fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
  const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  const look = await within(review).findByRole('group', { name: 'Needs a look' });
  fireEvent.click(within(look).getByRole('button', { name: 'Open' }));
  const story = await screen.findByRole('dialog', { name: 'Bank line NEFT DR VENDOR FAILED' });
  expect(within(story).getByText('Matching could not finish for this line.')).toBeTruthy();
  expect(within(story).queryByRole('button', { name: 'Open in the list' })).toBeNull();
  expect(screen.queryByRole('dialog', { name: 'Review lines in bulk' })).toBeNull();
});

test('filters matching 1,234 lines: the review reads five pages of 100 in the list order, works on the first 500 and says so', async () => {
  const TOTAL = 1234;
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: (args) => {
      const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
      const per = Number(query.per_page ?? 25);
      const page = Number(query.page ?? 1);
      const ids = Array.from({ length: per }, (_, i) => (page - 1) * per + i + 1).filter((id) => id <= TOTAL);
      return ok({ data: ids.map((id) => line(id, `UPI DR SHOP ${id}`)), total_count: TOTAL, page, filters_count: { all: TOTAL } });
    },
    summary: () => ok({ data: { needs_review_count: TOTAL, lines_count: TOTAL, posted_count: 0 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR SHOP 1' }, { timeout: 60_000 });
  const before = host.callsOf('banking_call').length;
  fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
  const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  expect(
    await within(review).findByText(
      'The first 500 of 1234 lines. A bulk action takes up to 500 lines. Narrow the filters to work on the rest.',
      undefined,
      { timeout: 60_000 },
    ),
  ).toBeTruthy();
  const reads = host
    .callsOf('banking_call')
    .slice(before)
    .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
    .map((c) => Object.fromEntries((c.args!.query as Array<[string, string]>) ?? []))
    .filter((q) => q.per_page === '100');
  expect(reads.map((q) => q.page).sort()).toEqual(['1', '2', '3', '4', '5']);
  for (const q of reads) expect(q.sort_column).toBeTruthy();
  // The views count the 500 lines worked on, never the 1,234 the filters match.
  expect(within(review).getByRole('tab', { name: 'Ignore (500)' })).toBeTruthy();
  expect(within(review).getByRole('button', { name: 'Set a ledger (500)' })).toBeTruthy();
});

test('the bulk review views are a tab strip with the arrows, Home and End', async () => {
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: LINES, total_count: LINES.length, page: 1, filters_count: { all: LINES.length } }),
    summary: () => ok({ data: { needs_review_count: 3, lines_count: 4, posted_count: 1 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'UPI DR TEA STALL' }, { timeout: 60_000 });
  fireEvent.click(await screen.findByRole('button', { name: 'Review in bulk' }));
  const review = await screen.findByRole('dialog', { name: 'Review lines in bulk' });
  expectTabStripKeys(await within(review).findByRole('tablist', { name: 'Views' }, { timeout: 60_000 }));
});
