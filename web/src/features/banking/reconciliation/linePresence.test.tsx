import { expect, test } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

// Whether the company has any line decides the page's first paint: the checklist for a company
// without lines, the whole page for one with some. A company once seen with lines is remembered
// across reloads, so its page is drawn whole while the check runs again.
const STORE = 'qx:record-presence:v1';
const line = { id: 11, bank_detail_id: 3, reconciliation_status: 'awaiting_matching', transaction_amount: 100 };

/** The page with the one-row presence read held unanswered, or answered with `total` lines. */
function show(presence: 'held' | number, remembered: string[] = []) {
  const host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: (args) => {
      const query = Object.fromEntries((args?.query as Array<[string, string]> | undefined) ?? []);
      if (query.per_page === '1' && presence === 'held') return new Promise(() => undefined);
      const total = presence === 'held' ? 1 : presence;
      return ok({ data: total ? [line] : [], total_count: total, page: 1, filters_count: { all: total } });
    },
  });
  if (remembered.length) localStorage.setItem(STORE, JSON.stringify(remembered));
  renderReconciliationPage();
  return host;
}

const checklist = () => screen.queryByRole('region', { name: 'Get ready to reconcile' });

test.each([
  { company: 'never seen with lines', remembered: [], first: 'the checklist' },
  { company: 'seen with lines before a reload', remembered: ['1:/bank_reconciliations?'], first: 'the whole page' },
])('a company $company: while the check runs the page shows $first', async ({ remembered, first }) => {
  show('held', remembered);
  if (first === 'the checklist') expect(await screen.findByRole('region', { name: 'Get ready to reconcile' })).toBeTruthy();
  else {
    await screen.findByRole('button', { name: 'Run AI matching' }, { timeout: 60_000 });
    expect(checklist()).toBeNull();
  }
});

test('a check that finds lines is remembered for the next start; one that finds none is not', async () => {
  show(0);
  expect(await screen.findByRole('region', { name: 'Get ready to reconcile' })).toBeTruthy();
  await waitFor(() => expect(screen.queryByRole('status', { name: 'Loading the checklist' })).toBeNull(), { timeout: 60_000 });
  expect(localStorage.getItem(STORE)).toBeNull();
  show(1);
  await waitFor(() => expect(JSON.parse(localStorage.getItem(STORE) ?? '[]')).toEqual(['1:/bank_reconciliations?']), { timeout: 60_000 });
});
