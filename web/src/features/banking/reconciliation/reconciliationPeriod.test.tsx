import { expect, test } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { resolveStaticRange } from '../../../shared/ui/dates/ranges';
import { periodQuery } from './linesFilters';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const LABEL_KEY = 'app-qxai_dateSelectionHome';

// A period picked from the page's menu is the remembered one: the page opened again shows it, asks
// for its days and keeps it stored, whatever the menu entry.
test.each(['This Week ', 'This Month', 'This Quarter', 'Last Financial Year'])(
  'the period "%s" picked here is kept when the page opens again',
  async (label) => {
    const host = reconciliationHost({
      bank_accounts_list: () => oneBankAccount(),
      entries_list: () =>
        ok({
          data: [
            {
              id: 11,
              bank_detail_id: 3,
              reconciliation_status: 'awaiting_matching',
              transaction_amount: 500,
              bank_transaction: { description: 'NEFT CR ACME', transaction_date: '2026-04-30', debit: 0 },
            },
          ],
          total_count: 1,
          page: 1,
          filters_count: { all: 1 },
        }),
    });
    renderReconciliationPage();
    fireEvent.click(await screen.findByRole('button', { name: /^Date Range: / }, { timeout: 20_000 }));
    fireEvent.click(await screen.findByRole('menuitem', { name: label.trim() }));
    await waitFor(() => expect(JSON.parse(localStorage.getItem(LABEL_KEY)!)).toBe(label));
    cleanup();
    host.calls.length = 0;

    renderReconciliationPage();
    await screen.findByRole('button', { name: `Date Range: ${label.trim()}` }, { timeout: 20_000 });
    await act(async () => {});
    expect(JSON.parse(localStorage.getItem(LABEL_KEY)!)).toBe(label);
    const want = periodQuery(resolveStaticRange(label));
    const queries = host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === 'entries_list')
      .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>))
      .filter((q) => q.per_page !== '1'); // the page's check that any line exists reads no period
    expect(queries.length).toBeGreaterThan(0);
    for (const q of queries) expect({ start_date: q.start_date, end_date: q.end_date }).toEqual(want);
  },
);
