import { expect, test } from 'vitest';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import { PER_PAGE_KEY } from './reconciliationPageState';

const line = (id: number) => ({
  id,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 100 + id,
  bank_transaction: { description: `NEFT CR PARTY ${id}`, transaction_date: '2026-04-01', debit: 0 },
});

// The last line of the last page decided elsewhere: the page on screen comes back empty over
// lines that are still there, and the table moves to the new last page instead.
test('an empty answer for page 2 over 10 lines moves the table to page 1', async () => {
  let total = 11;
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: (args) => {
      const page = Number(Object.fromEntries(args!.query as Array<[string, string]>).page ?? 1);
      const all = Array.from({ length: total }, (_, i) => line(i + 1));
      return ok({ data: all.slice((page - 1) * 10, page * 10), total_count: total, page, filters_count: { all: total } });
    },
    summary: () => ok({ data: { needs_review_count: total, lines_count: total, posted_count: 0 } }),
  });
  localStorage.setItem(PER_PAGE_KEY, '10');
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  fireEvent.click(screen.getByRole('button', { name: 'Next' }));
  await screen.findByRole('row', { name: 'NEFT CR PARTY 11' });
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));

  total = 10;
  act(() =>
    host.emit('qx-event', {
      type: 'live',
      company_id: 1,
      channel: 'BankReconciliationChannel',
      event: 'statement_deleted',
      at: '2026-12-16T10:00:00Z',
      data: { bank_statement_id: 4 },
    }),
  );
  await screen.findByRole('row', { name: 'NEFT CR PARTY 1' }, { timeout: 60_000 });
  expect(screen.queryByRole('row', { name: 'NEFT CR PARTY 11' })).toBeNull();
  expect((screen.getByRole('button', { name: 'Previous' }) as HTMLButtonElement).disabled).toBe(true);
});
