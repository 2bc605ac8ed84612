import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useToast } from '../../../shared/lib/toast';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const LINE = {
  id: 11,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 450,
  bank_transaction: { description: 'UPI DR OFFICE SUPPLIES STAPLES', transaction_date: '2026-04-03', debit: 450 },
};

// Save as rule from a line: the service's draft opens the rule editor at the top of the order;
// once saved, the toast says whether the rule has open lines to act on, and the page reads again.
test.each([
  { acts: 2, words: 'Rule "Office supplies" saved. It acts on 2 open lines in a moment.' },
  { acts: 0, words: 'Rule "Office supplies" saved. It has no open lines to act on right now.' },
])('Save as rule, acting on $acts lines', async ({ acts, words }) => {
  useToast.setState({ toasts: [] });
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [LINE], total_count: 1, page: 1, filters_count: { all: 1 } }),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
    entry_rule_draft: () =>
      ok({
        data: {
          name: 'Office supplies',
          keywords: ['STAPLES'],
          outcome: 'auto_assign',
          direction: 'debit',
          account_id: 9,
          account_name: 'Office Expenses',
        },
      }),
    ledgers_list: () => ok({ data: [{ id: 9, name: 'Office Expenses', account_group: 'expense', account_type: 'operating_expenses' }] }),
    rules_preview: () =>
      ok({ data: { would_act_count: acts, open_lines_count: 5, taken_by_earlier_rule_count: 0, fits_count: acts, sample_lines: [] } }),
    rules_impact: () => ok({ data: { changed: acts, counts: { assigned: acts } } }),
    rule_create: () =>
      ok({
        data: {
          id: 12,
          name: 'Office supplies',
          position: 1,
          enabled: true,
          outcome: 'auto_assign',
          keywords: ['STAPLES'],
          ledger: { id: 9, name: 'Office Expenses' },
        },
        preview: { would_act_count: acts },
      }),
  });
  const ops = () => host.callsOf('banking_call').map((c) => c.args!.call as { op: string; id?: number });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /^More actions for/ }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Save as rule' }));
  const editor = await screen.findByRole('dialog', { name: 'New rule from this line' });
  expect(ops().find((o) => o.op === 'entry_rule_draft')?.id).toBe(11);
  const listsBefore = ops().filter((o) => o.op === 'entries_list').length;
  fireEvent.click(within(editor).getByRole('button', { name: 'Save rule' }));
  const confirm = await screen.findByRole('dialog', { name: 'Add this rule?' });
  const add = within(confirm).getByRole('button', { name: 'Add rule' });
  await waitFor(() => expect(add.hasAttribute('disabled')).toBe(false));
  fireEvent.click(add);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain(words));
  const created = host.callsOf('banking_call').find((c) => (c.args!.call as { op: string }).op === 'rule_create')!;
  expect((created.args!.body as { position?: number }).position).toBe(1);
  await waitFor(() => expect(ops().filter((o) => o.op === 'entries_list').length).toBeGreaterThan(listsBefore));
});
