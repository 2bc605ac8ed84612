import { expect, test, vi } from 'vitest';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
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

// The list is read only while the typed and the committed search agree: a term cut back to one
// character keeps the rows, and a view picked meanwhile waits for the search to settle.
test('a search cut back to one character reads nothing, not even for a view picked meanwhile', async () => {
  const host = reconciliationHost({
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
        total_count: 1,
        page: 1,
        filters_count: { all: 1, needs_review: 1 },
      }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  const reads = () =>
    host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
      .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>))
      .filter((q) => q.per_page !== '1');
  const box = screen.getByPlaceholderText('Search description, ref, amount…');
  vi.useFakeTimers();
  try {
    fireEvent.change(box, { target: { value: 'ne' } });
    await act(async () => vi.advanceTimersByTime(300));
    expect(reads().at(-1)?.term).toBe('ne');
    const before = reads().length;
    fireEvent.change(box, { target: { value: 'n' } });
    await act(async () => vi.advanceTimersByTime(300));
    fireEvent.click(screen.getByRole('tab', { name: /^Needs review/ }));
    await act(async () => {});
    expect(reads().length).toBe(before);
    expect(screen.getByRole('row', { name: 'NEFT CR PARTY 1' })).toBeTruthy();
    fireEvent.change(box, { target: { value: 'ne' } });
    await act(async () => vi.advanceTimersByTime(300));
    expect(reads().at(-1)).toMatchObject({ term: 'ne', status: 'needs_review' });
  } finally {
    vi.useRealTimers();
  }
});
