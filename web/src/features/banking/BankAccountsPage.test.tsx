import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from './bankingClient';
import { setBankingUser } from './bankingStore';
import { setBankingSearch } from './bankingNav';
import { BankAccountsPage } from './BankAccountsPage';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  setBankingCompany(7);
  setBankingSearch({});
  window.localStorage.clear();
});

type Call = { op: string };
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const account = (id: number, bank: string, over: Record<string, unknown> = {}) => ({
  id,
  bank_name: bank,
  account_name: null,
  account_number: `5010001234${id}`,
  branch: 'Fort, Mumbai',
  ifsc: 'HDFC0000123',
  account_type: 'Current',
  is_primary: false,
  account_id: 9,
  bank_ledger_name: `${bank} ledger`,
  archived_at: null,
  closing_balance: 1000 * id,
  opening_balance: 0,
  last_transaction_date: '2026-03-31',
  bank_transactions_count: 10,
  open_items_count: 0,
  statements_count: 1,
  statement_password_saved: false,
  ...over,
});
// HDFC: up to date; ICICI: lines open; Axis: a statement waits for review; SBI: archived.
const ACCOUNTS = [
  account(1, 'HDFC Bank'),
  account(2, 'ICICI Bank', { open_items_count: 4, ifsc: 'ICIC0000401' }),
  account(3, 'Axis Bank', { ifsc: 'UTIB0000003' }),
  account(4, 'State Bank of India', { archived_at: '2026-03-31T10:00:00Z', ifsc: 'SBIN0000004' }),
];

function serve() {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'bank_accounts_list')
      return reply({
        data: ACCOUNTS,
        total_count: ACCOUNTS.length,
        summary: {
          active_count: 3,
          total_count: 4,
          total_bank_balance: 6000,
          statements_count: 4,
          total_transactions: 40,
          statements_awaiting_review_count: 1,
        },
      });
    if (call.op === 'statements_list')
      return reply({ data: [{ id: 70, vasp_upload_id: 700, status: 'pending_review', account: { bank_detail_id: 3 } }], total_count: 1 });
    return reply({ data: [], total_count: 0 });
  });
}

function page() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <BankAccountsPage />
    </QueryClientProvider>,
  );
}

const shownAccounts = () =>
  within(screen.getByRole('table', { name: 'Bank accounts' }))
    .getAllByRole('row')
    .slice(1)
    .map((r) => r.getAttribute('aria-label'));

test('the views with their counts, the search and the reconciliation filter narrow the accounts', async () => {
  serve();
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  const views = screen.getByRole('group', { name: 'Views' });
  await waitFor(() => expect(within(views).getByRole('button', { name: 'Needs attention 2' })).toBeTruthy());
  const cases: Array<[string, string[]]> = [
    ['Active 3', ['HDFC Bank', 'ICICI Bank', 'Axis Bank']],
    ['Needs attention 2', ['ICICI Bank', 'Axis Bank']],
    ['Archived 1', ['State Bank of India']],
    ['All accounts 4', ['HDFC Bank', 'ICICI Bank', 'Axis Bank', 'State Bank of India']],
  ];
  for (const [view, banks] of cases) {
    fireEvent.click(within(views).getByRole('button', { name: view }));
    expect(shownAccounts()).toEqual(banks);
  }
  const search = screen.getByRole('searchbox', { name: 'Search bank accounts' });
  expect(search.getAttribute('placeholder')).toBe('Search bank, account number, IFSC or branch');
  fireEvent.change(search, { target: { value: 'utib' } });
  expect(shownAccounts()).toEqual(['Axis Bank']);
  expect(within(views).getByRole('button', { name: 'Active 1' })).toBeTruthy();
  fireEvent.change(search, { target: { value: '' } });
  fireEvent.change(screen.getByRole('combobox', { name: 'Reconciliation' }), { target: { value: 'open' } });
  expect(shownAccounts()).toEqual(['ICICI Bank']);
  fireEvent.change(screen.getByRole('combobox', { name: 'Reconciliation' }), { target: { value: '' } });
  fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'balance' } });
  fireEvent.click(screen.getByRole('button', { name: 'Ascending' }));
  expect(shownAccounts()).toEqual(['State Bank of India', 'Axis Bank', 'ICICI Bank', 'HDFC Bank']);
});

test('the card layout is remembered; the stat cards say what they count', async () => {
  serve();
  const { unmount } = page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  expect(screen.getByText('Total bank balance').closest('[title]')?.getAttribute('title')).toBe(
    "The latest statement balance of each active account, added up. This is the bank's figure, not the balance in your books.",
  );
  fireEvent.click(screen.getByRole('button', { name: 'Cards' }));
  const cards = screen.getByRole('list', { name: 'Bank accounts' });
  expect(within(cards).getAllByRole('listitem')).toHaveLength(4);
  expect(window.localStorage.getItem('bank-accounts-view-mode')).toBe('grid');
  unmount();
  page();
  await waitFor(() => expect(within(screen.getByRole('list', { name: 'Bank accounts' })).getAllByRole('listitem')).toHaveLength(4));
  // A card opens the account's sheet.
  fireEvent.click(screen.getByRole('listitem', { name: 'ICICI Bank ••2342' }));
  expect(await screen.findByRole('dialog', { name: /ICICI Bank/ })).toBeTruthy();
});
