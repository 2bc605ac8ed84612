import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useToast } from '../../../shared/lib/toast';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok, type BankingOps } from './reconciliationTestHost';
import type { FakeHost } from '../../../testing/fakeHost';

const line = (status: string, more: Record<string, unknown> = {}) => ({
  id: 7,
  bank_detail_id: 3,
  reconciliation_status: status,
  transaction_amount: 1000,
  bank_transaction: { description: 'NEFT DR ACME TRADERS', transaction_date: '2026-04-01', debit: 1000 },
  ...more,
});
const cand = (n: number, more: Record<string, unknown> = {}) => ({
  record_type: 'PurchaseInvoice',
  record_id: n,
  record_number: `BILL-${n}`,
  party_name: 'Acme Traders',
  amount: 1000,
  confidence: 0.5,
  reason: `reason ${n}`,
  ...more,
});

/** The page over one line, opened on its panel. */
async function openPanel(row: Record<string, unknown>, ops: BankingOps = {}) {
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [row], total_count: 1, page: 1, filters_count: { all: 1 } }),
    ...ops,
  });
  renderReconciliationPage();
  const tr = await screen.findByRole('row', { name: 'NEFT DR ACME TRADERS' }, { timeout: 60_000 });
  fireEvent.click(within(tr).getAllByRole('cell')[2]);
  const panel = await screen.findByRole('region', { name: 'Resolve NEFT DR ACME TRADERS' });
  return { host, panel };
}

const sent = (host: FakeHost, op: string) =>
  host
    .callsOf('banking_call')
    .filter((c) => (c.args!.call as { op: string }).op === op)
    .map((c) => c.args!.body);

test('five suggestions with the AI pick fifth: the first three and the fifth, View 2 more shows all five; Match sends the pick with its reason', async () => {
  const { host, panel } = await openPanel(
    line('ambiguous', { candidates: [cand(1), cand(2), cand(3), cand(4), cand(5, { llm_recommended: true, llm_confidence: 0.93 })] }),
    { entry_match: () => ok({}) },
  );
  const group = within(panel).getByRole('radiogroup', { name: 'Suggested documents' });
  const titles = () =>
    within(group)
      .getAllByRole('radio')
      .map((r) => r.getAttribute('aria-label'));
  expect(titles()).toEqual(['Purchase invoice BILL-1', 'Purchase invoice BILL-2', 'Purchase invoice BILL-3', 'Purchase invoice BILL-5']);
  expect(within(group).getByRole('radio', { name: 'Purchase invoice BILL-5' }).getAttribute('aria-checked')).toBe('true');
  expect(panel.textContent).toContain('Why this match: reason 5');
  expect(panel.textContent).toContain('93% fit');
  fireEvent.click(within(panel).getByRole('button', { name: 'View 2 more' }));
  expect(titles()).toHaveLength(5);
  expect(within(panel).getByRole('button', { name: 'Show fewer' })).toBeTruthy();
  fireEvent.click(within(panel).getByRole('button', { name: 'Match transaction' }));
  await waitFor(() =>
    expect(sent(host, 'entry_match')).toEqual([{ candidate_type: 'PurchaseInvoice', candidate_id: 5, match_reason: 'reason 5' }]),
  );
});

test('a user without update permission: only Match and Matching rules, no Search books, Match, Book or Save as rule', async () => {
  const readOnly = { permissions_show: () => ok({ permissions: [{ resource: 'bank_details', read: true }] }) };
  const { panel } = await openPanel(line('ambiguous', { candidates: [cand(1)] }), {
    ...readOnly,
    entry_rules: () =>
      ok({
        data: [
          { id: 4, name: 'Acme', outcome: 'auto_assign', ledger: { id: 9, name: 'Purchases', usable: true }, acts: true, reason: null },
        ],
      }),
  });
  expect(
    within(panel)
      .getAllByRole('tab')
      .map((t) => t.textContent),
  ).toEqual(['Match', 'Matching rules']);
  expect(within(panel).queryByRole('button', { name: /Search books/ })).toBeNull();
  expect(within(panel).queryByRole('button', { name: 'Match transaction' })).toBeNull();
  fireEvent.click(within(panel).getByRole('tab', { name: 'Matching rules' }));
  await within(panel).findByText('Acts on this line: gives it this ledger, ready to post.');
  expect(within(panel).queryByRole('button', { name: /Book to/ })).toBeNull();
  expect(within(panel).queryByRole('button', { name: 'Save as rule' })).toBeNull();
});

test('a decided line, read only: its footer holds only Close', async () => {
  const readOnly = { permissions_show: () => ok({ permissions: [{ resource: 'bank_details', read: true }] }) };
  const { panel } = await openPanel(
    line('matched', { candidate_type: 'PurchaseInvoice', candidate_id: 1, candidates: [cand(1)], party: null }),
    readOnly,
  );
  await within(panel).findByRole('button', { name: 'Close' });
  // The card's own View opens the document; every write is gone from the footer.
  expect(
    within(panel)
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label') ?? b.textContent),
  ).toEqual(['View Purchase invoice BILL-1', 'Close']);
});

test('a split of a 1,000 line: 600 and 300 leave 100 unallocated and Add a line adds 100; 600 and 500 are 100 over; a row without a ledger sends nothing', async () => {
  const { host, panel } = await openPanel(line('unmatched'));
  fireEvent.click(within(panel).getByRole('tab', { name: 'Split' }));
  fireEvent.change(within(panel).getByRole('textbox', { name: 'Amount 1' }), { target: { value: '600' } });
  fireEvent.change(within(panel).getByRole('textbox', { name: 'Amount 2' }), { target: { value: '300' } });
  expect(within(panel).getByRole('status').textContent).toBe('₹ 100.00 unallocated of ₹ 1,000.00');
  fireEvent.click(within(panel).getByRole('button', { name: 'Add a line' }));
  expect((within(panel).getByRole('textbox', { name: 'Amount 3' }) as HTMLInputElement).value).toBe('100');
  fireEvent.click(within(panel).getByRole('button', { name: 'Remove line 3' }));
  fireEvent.change(within(panel).getByRole('textbox', { name: 'Amount 2' }), { target: { value: '500' } });
  expect(within(panel).getByRole('status').textContent).toBe('₹ 100.00 over-allocated of ₹ 1,000.00');
  fireEvent.click(within(panel).getByRole('button', { name: 'Apply split' }));
  expect(within(panel).getByRole('alert').textContent).toBe('Pick a ledger on every line.');
  expect(sent(host, 'entry_split')).toEqual([]);
});

test('ignoring with reason Other and an empty note is sent; the refusal is shown in the server’s words and the form stays', async () => {
  const { host, panel } = await openPanel(line('unmatched'), {
    entry_ignore: () => ({ status: 422, body: { error: 'Say why you ignore this line.' }, timed_out: false }),
  });
  fireEvent.click(within(panel).getByRole('tab', { name: 'Ignore' }));
  expect((within(panel).getByRole('radio', { name: 'Personal' }) as HTMLInputElement).checked).toBe(true);
  expect(within(panel).queryByRole('radio', { name: /Money came back|Returned/ })).toBeNull();
  fireEvent.click(within(panel).getByRole('radio', { name: 'Other' }));
  expect(within(panel).getByRole('textbox', { name: 'Note' }).getAttribute('placeholder')).toBe('Say why');
  fireEvent.click(within(panel).getByRole('button', { name: 'Ignore line' }));
  await waitFor(() => expect(sent(host, 'entry_ignore')).toEqual([{ reason: 'other' }]));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('Say why you ignore this line.'));
  expect((within(panel).getByRole('radio', { name: 'Other' }) as HTMLInputElement).checked).toBe(true);
});

test('a posted line whose record someone else wrote offers unlink and Change match, not Undo posting; Escape in the change view goes back to it', async () => {
  const { panel } = await openPanel(
    line('posted', {
      candidate_type: 'PurchaseInvoice',
      candidate_id: 1,
      candidate_details: { record_number: 'BILL-1', vendor_name: 'Acme Traders' },
      candidates: [cand(1), cand(2)],
      posted_record: { type: 'JournalEntry', id: 5, created_by_reconciliation: false },
    }),
  );
  expect(within(panel).queryByRole('button', { name: 'Undo posting' })).toBeNull();
  expect(within(panel).getByRole('button', { name: 'Mark as false match' })).toBeTruthy();
  fireEvent.click(within(panel).getByRole('button', { name: 'Change match' }));
  const keep = within(panel).getByRole('button', { name: 'Keep this match' });
  expect(document.activeElement).toBe(keep);
  expect(panel.textContent).toContain(
    'Matched to Purchase invoice BILL-1 · Acme Traders. Nothing changes until you match another document.',
  );
  expect(
    within(panel)
      .getAllByRole('radio')
      .map((r) => r.getAttribute('aria-label')),
  ).toEqual(['Purchase invoice BILL-2']);
  fireEvent.keyDown(keep, { key: 'Escape' });
  const change = await within(panel).findByRole('button', { name: 'Change match' });
  expect(document.activeElement).toBe(change);
  expect(screen.getByRole('region', { name: 'Resolve NEFT DR ACME TRADERS' })).toBe(panel);
});
