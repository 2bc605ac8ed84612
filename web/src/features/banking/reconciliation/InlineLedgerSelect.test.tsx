import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { FakeHost } from '../../../testing/fakeHost';
import { ToastContainer } from '../../../shared/ui/feedback';
import { InlineLedgerSelect } from './InlineLedgerSelect';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { picksLedgerInCell } from './lineCells';
import { inlineSelectWords, ledgerSuggestion, partyKindFor } from '../ledgers';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { reconciliationHost, renderReconciliationPage, answerBankingCalls, ok } from './reconciliationTestHost';

test('which rows pick their ledger in the cell', () => {
  const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
    id: 1,
    bank_detail_id: 2,
    reconciliation_status: 'unmatched',
    transaction_amount: 10,
    ...over,
  });
  const cases: Array<[string, Partial<BankReconciliationEntry>, boolean, boolean]> = [
    ['an unmatched line, with edit permission', {}, true, true],
    ['an unmatched line, read only', {}, false, false],
    ['half of a returned pair is decided as a pair', { returned_pair: { role: 'original' } }, true, false],
    ['a suggestion to review', { reconciliation_status: 'ambiguous' }, true, false],
    ['a failed line', { reconciliation_status: 'failed' }, true, false],
    ['a line already given a ledger', { reconciliation_status: 'assigned' }, true, false],
  ];
  for (const [name, over, canEdit, want] of cases) expect(picksLedgerInCell(line(over), canEdit), name).toBe(want);
});

test('what the select offers as the suggestion, and how it reads closed', () => {
  const rule = { account_id: 6, name: ' Bank Charges ', confidence: 0.915, source: 'rule', reason: ' Rule: Charges ' };
  expect(ledgerSuggestion(rule, 4)).toEqual({
    id: 6,
    name: 'Bank Charges',
    source: 'Rule',
    reason: 'Rule: Charges',
    percent: 92,
    tone: 'green',
  });
  expect(ledgerSuggestion({ account_id: 6, name: 'Rent', confidence: 0.894, source: 'history' }, 4)).toMatchObject({
    source: 'History',
    percent: 89,
    tone: 'navy',
    reason: null,
  });
  expect(ledgerSuggestion({ account_id: 6, name: 'Rent' }, 4)).toMatchObject({ percent: null });
  // The line's own bank ledger is never offered, nor a proposal that names no ledger.
  expect(ledgerSuggestion({ account_id: 4, name: 'HDFC Current', confidence: 0.99 }, 4)).toBeNull();
  expect(ledgerSuggestion({ name: 'Rent' }, 4)).toBeNull();
  expect(ledgerSuggestion({ account_id: 6, name: ' ' }, 4)).toBeNull();
  expect(ledgerSuggestion(null, 4)).toBeNull();

  expect(inlineSelectWords(ledgerSuggestion(rule, 4))).toEqual({
    text: 'Bank Charges',
    ariaLabel: 'Suggested ledger Bank Charges. Change ledger',
    searchPlaceholder: 'Or search another ledger',
  });
  expect(inlineSelectWords(null)).toEqual({
    text: 'Select ledger',
    ariaLabel: 'Select ledger',
    searchPlaceholder: 'Search ledger, code or parent',
  });
  expect([partyKindFor('Dr'), partyKindFor('Cr')]).toEqual(['vendor', 'client']);
});

// The page through the fake host: one unmatched money-out line on an account whose ledger is 4.
let host: FakeHost;
let status = 'unmatched';
let assigned: unknown[] = [];
let releaseAssign: (() => void) | null = null;
const LEDGERS = [
  { id: 4, name: 'HDFC Current', account_group: 'asset', account_type: 'bank' },
  { id: 6, name: 'Bank Charges', account_group: 'expense', account_type: 'operating_expenses' },
  { id: 7, name: 'Consulting Income', account_group: 'income', account_type: 'income_type' },
];
const staples = () => ({
  id: 21,
  bank_detail_id: 3,
  reconciliation_status: status,
  transaction_amount: 450,
  bank_transaction: { description: 'UPI DR OFFICE SUPPLIES STAPLES', transaction_date: '2026-04-03', debit: 450 },
  suggested_ledger: { account_id: 6, name: 'Bank Charges', confidence: 0.72, source: 'history', reason: 'Like 3 earlier lines' },
  ...(status === 'assigned' ? { account_id: 7, account_name: 'Consulting Income' } : {}),
});

beforeEach(() => {
  status = 'unmatched';
  assigned = [];
  releaseAssign = null;
  host = reconciliationHost({
    bank_accounts_list: () =>
      ok({
        data: [{ id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', account_id: 4, archived_at: null }],
        total_count: 1,
      }),
    entries_list: () => ok({ data: [staples()], total_count: 1, page: 1, filters_count: { all: 1 } }),
    ledgers_list: () => ok({ data: LEDGERS }),
    entry_assign: (args) => {
      assigned.push(args!.body);
      // Held until the test lets it through, so the row's spinner can be seen.
      return new Promise((done) => {
        releaseAssign = () => {
          status = 'assigned';
          done(ok({ data: staples() }));
        };
      });
    },
  });
});

function renderPage() {
  renderReconciliationPage(<ToastContainer />);
}

test('an unmatched row is given a ledger from its own select, never its bank’s ledger, spinning until it answers', async () => {
  renderPage();
  const row = await screen.findByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' }, { timeout: 60_000 });
  const select = within(row).getByRole('button', { name: 'Suggested ledger Bank Charges. Change ledger' });
  expect(select.textContent).toContain('72%');
  fireEvent.click(select);
  const panel = screen.getByRole('dialog', { name: 'Ledger for this line' });
  // Money out books to a supplier; the suggestion can be used at once.
  await within(panel).findByRole('button', { name: 'Book to a supplier, on account' });
  expect(within(within(panel).getByRole('group', { name: 'Suggested ledger' })).getByText('Like 3 earlier lines')).toBeTruthy();
  within(panel).getByRole('button', { name: 'Use Bank Charges' });
  const options = within(within(panel).getByRole('listbox', { name: 'Ledgers' })).getAllByRole('option');
  expect(options.map((o) => o.querySelector('span')?.firstChild?.textContent)).toEqual(['Bank Charges', 'Consulting Income']);
  // A click in the panel never opens the line's resolve panel under the row.
  fireEvent.click(within(panel).getByText(/Invoices are settled by matching them/));
  expect(screen.queryByRole('region', { name: 'Resolve UPI DR OFFICE SUPPLIES STAPLES' })).toBeNull();

  fireEvent.click(options[1]);
  expect(screen.queryByRole('dialog', { name: 'Ledger for this line' })).toBeNull();
  await waitFor(() => expect(assigned).toEqual([{ account_id: 7 }]));
  expect((within(row).getByRole('button', { name: 'Suggested ledger Bank Charges. Change ledger' }) as HTMLButtonElement).disabled).toBe(
    true,
  );
  releaseAssign!();
  await screen.findByText('Given to Consulting Income.');
  await waitFor(
    () => expect(within(screen.getByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' })).getByText('Ledger set')).toBeTruthy(),
    {
      timeout: 60_000,
    },
  );
  expect(
    within(screen.getByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' })).queryByRole('button', { name: /Change ledger/ }),
  ).toBeNull();
});

test('Create ledger from the row’s select opens the create-ledger drawer with the typed name', async () => {
  renderPage();
  const row = await screen.findByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /Change ledger$/ }));
  const panel = screen.getByRole('dialog', { name: 'Ledger for this line' });
  const search = within(panel).getByRole('searchbox', { name: 'Search ledgers' });
  expect(search.getAttribute('placeholder')).toBe('Or search another ledger');
  fireEvent.change(search, { target: { value: ' Courier ' } });
  fireEvent.click(await within(panel).findByRole('button', { name: 'Create ledger "Courier"' }));
  const drawer = await screen.findByRole('dialog', { name: 'Create a ledger' });
  expect((within(drawer).getByRole('textbox', { name: 'New ledger name' }) as HTMLInputElement).value).toBe('Courier');
  expect(assigned).toEqual([]);
});

test('a supplier picked in the row’s select books the line to it on account', async () => {
  host.on('agent_ref_vendors', () => ({ data: [{ id: 9, name: 'Staples India' }] }));
  renderPage();
  const row = await screen.findByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /Change ledger$/ }));
  const panel = screen.getByRole('dialog', { name: 'Ledger for this line' });
  fireEvent.click(await within(panel).findByRole('button', { name: 'Book to a supplier, on account' }));
  fireEvent.click(await within(panel).findByRole('option', { name: /Staples India/ }));
  await waitFor(() => expect(assigned).toEqual([{ party_type: 'vendor', party_id: 9 }]));
  releaseAssign!();
  await screen.findByText('Booked to Staples India, on account.');
});

test('with no drawer wired, the panel makes the new ledger itself and assigns it', async () => {
  let created: unknown = null;
  answerBankingCalls(host, {
    ledgers_list: () => ok({ data: LEDGERS }),
    ledger_create: (args) => {
      created = args!.body;
      return ok({ data: { id: 12, name: 'Courier', account_group: 'expense', account_type: 'operating_expenses' } });
    },
  });
  setBankingUser({ company_id: 77, company_seo: 'acme' });
  setBankingCompany(77);
  const onAssign = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <InlineLedgerSelect line={staples() as never} bankLedgerId={4} busy={false} onAssign={onAssign} onBookParty={() => undefined} />
    </QueryClientProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: /Change ledger$/ }));
  const panel = screen.getByRole('dialog', { name: 'Ledger for this line' });
  fireEvent.change(within(panel).getByRole('searchbox', { name: 'Search ledgers' }), { target: { value: 'Courier' } });
  fireEvent.click(await within(panel).findByRole('button', { name: 'Create ledger "Courier"' }));
  const form = within(panel).getByRole('group', { name: 'New ledger' });
  fireEvent.click(within(form).getByRole('button', { name: 'Create ledger' }));
  await waitFor(() => expect(onAssign).toHaveBeenCalledWith({ id: 12, name: 'Courier' }));
  expect(created).toEqual({ name: 'Courier', account_group: 'expense', account_type: 'operating_expenses' });
  expect(screen.queryByRole('dialog', { name: 'Ledger for this line' })).toBeNull();
});
