import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { setSelectedBankDetailId, useReconciliation } from '../core/reconciliationStore';
import type { FakeHost } from '../../../testing/fakeHost';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

let host: FakeHost;
let matched = false;
const acme = () => ({
  id: 11,
  bank_detail_id: 3,
  reconciliation_status: matched ? 'matched' : 'awaiting_matching',
  transaction_amount: 12500,
  bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0, reference: 'UTR4471' },
  ...(matched
    ? {
        candidate_type: 'SalesInvoice',
        candidate_id: 301,
        candidate_details: { record_number: '2026/INV/0003', client_name: 'Acme Traders' },
      }
    : {}),
});

beforeEach(() => {
  matched = false;
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [acme()], total_count: 1, page: 1, filters_count: { all: 1 }, matchable_new_count: matched ? 0 : 1 }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: 1, posted_count: 0 } }),
  });
});

test('the page follows a live run end: its notice shows and the lines are read again', async () => {
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  expect(within(row).getByText('New')).toBeTruthy();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  const reads = host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === 'entries_list').length;

  matched = true;
  host.emit('qx-event', {
    type: 'live',
    company_id: 1,
    channel: 'BankReconciliationChannel',
    event: 'run_completed',
    at: '2026-12-16T10:00:00Z',
    data: {
      run_id: 9,
      bank_detail_id: 3,
      bank_name: 'HDFC Bank',
      account_number: '50100012345678',
      metrics: { matched_count: 1, total_transactions: 1, reconciliation_rate: '100.0' },
    },
  });
  const runs = await screen.findByRole('region', { name: 'Matching runs' });
  expect(within(runs).getByText('HDFC Bank ••5678: 1 of 1 lines matched (100.0%).')).toBeTruthy();
  await waitFor(() => expect(within(screen.getByRole('row', { name: 'NEFT CR ACME TRADERS 4471' })).getByText('Matched')).toBeTruthy());
  expect(host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === 'entries_list').length).toBe(reads + 1);
  // Another company's frame never reaches the page.
  host.emit('qx-event', {
    type: 'live',
    company_id: 2,
    channel: 'BankReconciliationChannel',
    event: 'run_failed',
    at: 'x',
    data: { run_id: 10, bank_name: 'ICICI Bank' },
  });
  expect(screen.queryByText(/ICICI Bank/)).toBeNull();
});

test('compact rows leave out the second lines; standard rows bring them back', async () => {
  matched = true;
  localStorage.setItem('qx:v9:bank-reconciliation-lines-v9:density', '"compact"');
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  expect(within(row).getByText('INV-2026/INV/0003')).toBeTruthy();
  expect(within(row).queryByText('Acme Traders')).toBeNull();
  expect(within(row).queryByText('Ref UTR4471')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Row density' }));
  fireEvent.click(await screen.findByRole('menuitemradio', { name: /Standard rows/ }));
  const standard = screen.getByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  expect(within(standard).getByText('Acme Traders')).toBeTruthy();
  expect(within(standard).getByText('Ref UTR4471')).toBeTruthy();
});

test('the Failed tab is an alert while it holds lines, and not once it holds none', async () => {
  let failed = 2;
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () =>
      ok({ data: [acme()], total_count: 1, page: 1, filters_count: { all: 3, needs_review: 1, failed }, matchable_new_count: 1 }),
  });
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  const tabs = screen.getByRole('tablist', { name: 'Line status' });
  const tone = (name: RegExp) => within(tabs).getByRole('tab', { name }).getAttribute('data-tone');
  expect([tone(/^Failed/), tone(/^Needs review/), tone(/^All lines/)]).toEqual(['alert', null, null]);
  expect(within(tabs).getByRole('tab', { name: /^Failed/ }).textContent).toBe('Failed2');

  // The lines mended, the open Failed view still shows its tab, at 0 and no longer flagged.
  failed = 0;
  fireEvent.click(within(tabs).getByRole('tab', { name: /^Failed/ }));
  await waitFor(() => expect(within(tabs).getByRole('tab', { name: /^Failed/ }).textContent).toBe('Failed0'));
  expect(tone(/^Failed/)).toBe(null);
});

test('the navigation’s needs-review count is over every account: a filtered summary leaves it, and a refresh reads it on its own', async () => {
  const summaries: Array<string | null> = [];
  let later = false;
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [acme()], total_count: 1, page: 1, filters_count: { all: 1 }, matchable_new_count: 1 }),
    summary: (args) => {
      const bank = Object.fromEntries((args?.query as Array<[string, string]> | undefined) ?? []).bank_detail_id ?? null;
      summaries.push(bank);
      return ok({ data: { needs_review_count: bank ? 4 : later ? 6 : 9 } });
    },
  });
  setSelectedBankDetailId('');
  renderReconciliationPage();
  await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' });
  await waitFor(() => expect(useReconciliation.getState().navNeedsReviewCount).toBe(9));
  act(() => setSelectedBankDetailId('3'));
  await waitFor(() => expect(useReconciliation.getState().summary?.needs_review_count).toBe(4));
  expect(useReconciliation.getState().navNeedsReviewCount).toBe(9);
  later = true;
  const before = summaries.length;
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  // The cards' summary for the account, and one over every account for the navigation.
  await waitFor(() => expect(summaries.slice(before)).toEqual(expect.arrayContaining(['3', null])));
  await waitFor(() => expect(useReconciliation.getState().navNeedsReviewCount).toBe(6));
  expect(useReconciliation.getState().summary?.needs_review_count).toBe(4);
  act(() => setSelectedBankDetailId(''));
});
