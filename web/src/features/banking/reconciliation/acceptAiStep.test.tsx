import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const invoice = (id: number, score: number) => ({
  record_type: 'SalesInvoice',
  record_id: id,
  record_number: `INV-${id}`,
  party_name: 'Acme Traders',
  amount: 500,
  llm_recommended: true,
  llm_confidence: score,
});
const suggestion = (id: number, pick: Record<string, unknown>, more: Record<string, unknown> = {}) => ({
  id,
  bank_detail_id: 3,
  reconciliation_status: 'ambiguous',
  transaction_amount: 500,
  bank_transaction: { description: `NEFT CR ACME ${id}`, transaction_date: '2026-04-01', debit: 0 },
  candidates: [pick],
  ...more,
});

// Two ready lines recommending one invoice, and one the server will not confirm: the review ticks
// one line per document, moves the document on a tick, and sends only the ticked lines.
test('Accept AI: one tick per document, a tick moves it, a line below the threshold cannot be ticked; the ticked line is sent', async () => {
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    rules_list: () => ok({ data: [], stats: { total_count: 0, auto_accept_threshold: 0.9 } }),
    entries_list: () =>
      ok({
        data: [
          suggestion(1, invoice(40, 0.95), { confirmable: true }),
          suggestion(2, invoice(40, 0.93), { confirmable: true }),
          suggestion(3, invoice(41, 0.85), { confirmable: false }),
        ],
        total_count: 3,
        page: 1,
        filters_count: { all: 3, needs_review: 3 },
      }),
    entries_bulk: () => ok({ data: { results: [{ id: 2, ok: true }], succeeded: 1 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME 1' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select the lines on this page' }));
  const bar = await screen.findByRole('region', { name: 'Selected lines' });
  fireEvent.click(within(bar).getByRole('button', { name: /^Accept AI matches/ }));

  const list = await screen.findByRole('list', { name: 'Suggestions to accept' });
  const row = (id: number) => within(list).getByRole('listitem', { name: `NEFT CR ACME ${id}` });
  const tick = (id: number) => within(row(id)).getByRole('checkbox') as HTMLInputElement;
  expect([tick(1).checked, tick(2).checked, tick(3).checked]).toEqual([true, false, false]);
  expect(row(2).textContent).toContain('Another line here takes this document');
  expect(row(3).textContent).toContain('Below the 90% threshold — review by hand');
  expect(tick(3).disabled).toBe(true);
  expect(tick(2).getAttribute('aria-label')).toBe('Match NEFT CR ACME 2 to Sales invoice INV-40');

  fireEvent.click(tick(2));
  expect([tick(1).checked, tick(2).checked]).toEqual([false, true]);
  expect(row(1).textContent).toContain('Another line here takes this document');

  fireEvent.click(screen.getByRole('button', { name: 'Accept 1 match' }));
  await waitFor(() =>
    expect(
      host
        .callsOf('banking_call')
        .filter((c) => (c.args!.call as { op: string }).op === 'entries_bulk')
        .map((c) => c.args!.body),
    ).toEqual([{ bulk_action: 'accept_ai', ids: [2] }]),
  );
  const results = await screen.findByText('1 line matched.');
  expect(results.parentElement!.textContent).toContain('1 invoice still needs its receipt or payment recorded: use Post to books.');
});

// 130 suggestions, each its own invoice: 120 are reviewed, the rest announced; Show 10 more brings
// them in ticked, and ticks the user never changed stay the defaults.
test('Accept AI reviews 120 suggestions at a time; Show 10 more ticks the new ones by default', async () => {
  const lines = Array.from({ length: 130 }, (_, n) => suggestion(n + 1, invoice(1000 + n, 0.95), { confirmable: true }));
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    rules_list: () => ok({ data: [], stats: { total_count: 0, auto_accept_threshold: 0.9 } }),
    entries_list: () => ok({ data: lines, total_count: 130, page: 1, filters_count: { all: 130, needs_review: 130 } }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME 1' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select the lines on this page' }));
  const bar = await screen.findByRole('region', { name: 'Selected lines' });
  fireEvent.click(within(bar).getByRole('button', { name: /^Accept AI matches/ }));
  const list = await screen.findByRole('list', { name: 'Suggestions to accept' });
  expect(within(list).getAllByRole('listitem')).toHaveLength(120);
  expect(screen.getByText('10 more suggestions are not shown, and are not accepted.')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Accept 120 matches' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Show 10 more' }));
  await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(130));
  expect((within(within(list).getByRole('listitem', { name: 'NEFT CR ACME 130' })).getByRole('checkbox') as HTMLInputElement).checked).toBe(
    true,
  );
  expect(screen.getByRole('button', { name: 'Accept 130 matches' })).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Untick all' })).toBeTruthy();
});
