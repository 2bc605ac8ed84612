import { expect, test, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { reconciliationHost, renderReconciliationPage, oneBankAccount, ok } from './reconciliationTestHost';

const LABEL_KEY = 'app-qxai_dateSelectionHome';

// "Show this financial year" sets the app's own This Financial Year: in the first 40 days of a
// year it still runs from the year before's 1 April to today, as the page opened on it would.
test('"Show this financial year" on 5 May asks for 1 April of the year before to today, and keeps it', async () => {
  vi.useFakeTimers({ toFake: ['Date'], shouldAdvanceTime: true });
  vi.setSystemTime(new Date(2026, 4, 5, 10, 0, 0));
  try {
    const host = reconciliationHost({
      bank_accounts_list: oneBankAccount,
      entries_list: (args) => {
        const q = Object.fromEntries(args!.query as Array<[string, string]>);
        // The presence check finds lines; the period asked for holds none.
        return ok(
          q.per_page === '1'
            ? { data: [{ id: 1, bank_detail_id: 3, reconciliation_status: 'new', transaction_amount: 1 }], total_count: 1, page: 1 }
            : { data: [], total_count: 0, page: 1, filters_count: { all: 0 } },
        );
      },
    });
    localStorage.setItem(LABEL_KEY, JSON.stringify('Last Financial Year'));
    renderReconciliationPage();
    fireEvent.click(await screen.findByRole('button', { name: 'Show this financial year' }, { timeout: 60_000 }));
    await waitFor(() => {
      const reads = host
        .callsOf('banking_call')
        .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
        .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>))
        .filter((q) => q.per_page !== '1');
      expect(reads.at(-1)).toMatchObject({ start_date: '01/04/2025', end_date: '05/05/2026' });
    });
    expect(JSON.parse(localStorage.getItem(LABEL_KEY)!)).toBe('This Financial Year');
  } finally {
    vi.useRealTimers();
  }
});
