import { expect, test } from 'vitest';
import { fireEvent, screen } from '@testing-library/react';
import { useToast } from '../../../shared/lib/toast';
import { formatDay, matchingFinancialYear } from '../core/bankingFormat';
import { reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

// An account whose newest line is older than the matching year: the page says how many open lines
// that leaves out and why, and Run matching sends nothing for it.
test('an account older than the matching year: the notice names it with its newest line, and Run matching sends nothing', async () => {
  useToast.setState({ toasts: [] });
  const host = reconciliationHost({
    bank_accounts_list: () =>
      ok({
        data: [
          {
            id: 3,
            bank_name: 'HDFC Bank',
            account_number: '50100012345678',
            bank_transactions_count: 3,
            open_items_count: 3,
            last_transaction_date: '2020-03-15',
            archived_at: null,
          },
        ],
        total_count: 1,
      }),
    entries_list: () =>
      ok({
        data: [
          {
            id: 11,
            bank_detail_id: 3,
            reconciliation_status: 'awaiting_matching',
            transaction_amount: 500,
            bank_transaction: { description: 'NEFT CR OLD PARTY', transaction_date: '2020-03-15', debit: 0 },
          },
        ],
        total_count: 3,
        page: 1,
        filters_count: { all: 3 },
        matchable_new_count: 0,
      }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: 3, posted_count: 0 } }),
  });
  renderReconciliationPage();
  const year = matchingFinancialYear();
  const [start, end] = [formatDay(year.start), formatDay(year.end)];
  const notice = await screen.findByRole('note', { name: '3 lines are outside the matching year' }, { timeout: 60_000 });
  expect(notice.textContent).toContain(
    `HDFC Bank ••5678: newest line 15 Mar 2020. Matching covers the current financial year, ${start} to ${end}, so these lines are listed as New and not matched. They stay on the account and its statements.`,
  );
  const run = (await screen.findByRole('button', { name: 'Run AI matching' })) as HTMLButtonElement;
  expect(run.disabled).toBe(true);
  expect(run.getAttribute('title')).toBe('Nothing to match: HDFC Bank ••5678 only has lines from before this financial year.');
  fireEvent.click(run);
  expect(useToast.getState().toasts).toEqual([]);
  expect(host.callsOf('banking_call').some((c) => (c.args!.call as { op: string }).op === 'reconcile')).toBe(false);
});
