import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, screen, within } from '@testing-library/react';
import { useSidebar } from '../../../shared/session/sidebarStore';
import { oneBankAccount, reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

// The record drawer's header marks how the line stands to the figure beside it: booked to a
// ledger (an arrow) or paired with a document (a link), in the readout's colour. The drawer and
// the line's story word what a rule does the same way.
const base = { bank_detail_id: 3, transaction_amount: 45000 };
const LINES: Record<string, BankReconciliationEntry> = {
  rent: {
    ...base,
    id: 1,
    reconciliation_status: 'posted',
    account_id: 40,
    account_name: 'Rent',
    matched_by_rule: { id: 8, name: 'Rent', outcome: 'auto_assign' },
    bank_transaction: { description: 'NEFT DR RENT APRIL', transaction_date: '2026-04-03', debit: 45000 },
    posted_record: { type: 'JournalEntry', id: 55, number: 'PV-12', voucher_type: 'Payment', created_by_reconciliation: true },
  },
  draft: {
    ...base,
    id: 2,
    reconciliation_status: 'drafted',
    account_id: 40,
    account_name: 'Rent',
    bank_transaction: { description: 'NEFT DR RENT MAY', transaction_date: '2026-05-03', debit: 45000 },
    posted_record: { type: 'JournalEntry', id: 56, number: 'PV-13', voucher_type: 'Payment', draft: true, created_by_reconciliation: true },
  },
  acme: {
    ...base,
    id: 3,
    reconciliation_status: 'matched',
    candidate_type: 'SalesInvoice',
    candidate_id: 31,
    candidate_amount: 45000,
    candidate_details: { record_number: 'INV-31', client_name: 'Acme Traders' },
    bank_transaction: { description: 'NEFT CR ACME TRADERS', transaction_date: '2026-04-05', debit: 0 },
  },
};

beforeEach(() => {
  const data = Object.values(LINES);
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data, total_count: data.length, page: 1, filters_count: { all: data.length } }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: data.length, posted_count: 2 } }),
  });
});

const OPEN = {
  button: (row: HTMLElement) => fireEvent.click(within(row).getByRole('button', { name: 'View' })),
  menu: (item: string) => async (row: HTMLElement) => {
    fireEvent.click(within(row).getByRole('button', { name: /^More actions for/ }));
    fireEvent.click(await screen.findByRole('menuitem', { name: item }));
  },
};

test.each([
  { line: 'rent', open: OPEN.button, mark: 'booked to', tone: 'green', beside: 'Booked to' },
  { line: 'draft', open: OPEN.menu('View in books'), mark: 'booked to', tone: 'navy', beside: 'Booked to' },
  { line: 'acme', open: OPEN.menu('View matched document'), mark: 'paired with', tone: 'green', beside: 'Sales invoice' },
] as const)('the $line line: its second figure carries the mark $mark in $tone', async ({ line, open, mark, tone, beside }) => {
  renderReconciliationPage();
  const description = LINES[line].bank_transaction!.description!;
  await open(await screen.findByRole('row', { name: description }, { timeout: 60_000 }));
  const glance = await screen.findByRole('list', { name: 'This line at a glance' });
  const figures = within(glance).getAllByRole('listitem');
  expect(within(figures[0]).queryByRole('img')).toBeNull();
  const pair = within(figures[1]).getByRole('img', { name: mark });
  expect(figures[1].textContent).toContain(beside);
  expect(pair.className).toContain(tone === 'green' ? 'text-green-700' : 'text-[#2b4c9b]');
  expect(within(glance).getAllByRole('img')).toHaveLength(1);
});

test('a rule-booked line: its record drawer and its story say what the rule does in the same words', async () => {
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT DR RENT APRIL' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: 'View' }));
  const why = await screen.findByRole('region', { name: 'Why it matched' });
  expect(why.textContent).toContain('because the rule “Rent” books matching lines to its ledger');
  fireEvent.click(within(row).getByRole('button', { name: /^More actions for/ }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'View details' }));
  const story = await screen.findByRole('dialog', { name: 'Bank line NEFT DR RENT APRIL' });
  expect(within(story).getByText('The rule “Rent” books matching lines to its ledger.')).toBeTruthy();
});

test('the record drawer is as wide as its halves want, but never over the side rail, open or not', async () => {
  act(() => useSidebar.setState({ open: true }));
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT DR RENT APRIL' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: 'View' }));
  const drawer = await screen.findByRole('dialog', { name: /and its bank line$/ });
  expect(drawer.style.getPropertyValue('--qx-drawer-w')).toBe('min(1120px, 100vw - 329px)');
  act(() => useSidebar.setState({ open: false }));
  expect(drawer.style.getPropertyValue('--qx-drawer-w')).toBe('min(1120px, 100vw - 105px)');
});

test.each([
  ['auto_assign', 'books matching lines to its ledger'],
  ['auto_post', 'books matching lines to its ledger and posts them'],
  ['suggest', 'suggests its ledger'],
  ['confirm_ai', "accepts the AI's pick"],
  ['merge_later', 'acted on it'],
])('a line a rule with outcome %s decided: its story says the rule %s', async (outcome, words) => {
  const line: BankReconciliationEntry = {
    ...base,
    id: 9,
    reconciliation_status: 'assigned',
    account_id: 40,
    account_name: 'Courier',
    matched_by_rule: { id: 8, name: 'Couriers', outcome },
    bank_transaction: { description: 'UPI DR BLUEDART', transaction_date: '2026-04-09', debit: 450 },
  };
  reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => ok({ data: [line], total_count: 1, page: 1, filters_count: { all: 1 } }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: 1, posted_count: 0 } }),
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'UPI DR BLUEDART' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /^More actions for/ }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'View details' }));
  const story = await screen.findByRole('dialog', { name: 'Bank line UPI DR BLUEDART' });
  expect(within(story).getByText(`The rule “Couriers” ${words}.`)).toBeTruthy();
  expect(within(story).getByText(/^Booked to Courier by the rule “Couriers”\. Not in your books yet\.$/)).toBeTruthy();
});
