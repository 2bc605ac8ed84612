import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { setBankingSearch, useBankingNav } from '../core/bankingNav';
import { BankAccountsPage } from './BankAccountsPage';
import { useReconciliation } from '../core/reconciliationStore';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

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

function serve(
  accounts: Array<ReturnType<typeof account>> = ACCOUNTS,
  currency = 'INR',
  first: (call: Call & { id?: number }) => unknown = () => undefined,
) {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    const own = first(call);
    if (own !== undefined) return own;
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: currency } });
    if (call.op === 'bank_accounts_list')
      return reply({
        data: accounts,
        total_count: accounts.length,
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

const filtersBar = () => screen.getByRole('group', { name: 'Filters', hidden: true });
// hidden: an open filter hides the page from assistive technology while it is up.
const shownAccounts = () =>
  within(screen.getByRole('table', { name: 'Bank accounts', hidden: true }))
    .getAllByRole('row', { hidden: true })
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
  // Reconciliation lists its states in their own order whatever the counts.
  fireEvent.click(within(filtersBar()).getByRole('button', { name: 'Reconciliation' }));
  const recon = await screen.findByRole('dialog', { name: 'Reconciliation' });
  expect(
    within(recon)
      .getAllByRole('menuitem')
      .map((m) => m.textContent),
  ).toEqual(['Lines to reconcile', 'Up to date', 'No lines yet']);
  fireEvent.click(within(recon).getByRole('menuitem', { name: 'Lines to reconcile' }));
  expect(shownAccounts()).toEqual(['ICICI Bank']);
  fireEvent.click(within(recon).getByRole('menuitem', { name: /Up to date/ }));
  expect(shownAccounts()).toEqual(['HDFC Bank', 'ICICI Bank', 'Axis Bank', 'State Bank of India']);
  fireEvent.keyDown(recon, { key: 'Escape' });
  fireEvent.click(within(screen.getByRole('group', { name: 'Active filters' })).getByRole('button', { name: 'Clear all' }));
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
  fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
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

// Thirty accounts: a few without statements, a few savings accounts, the banks repeating.
const MANY = Array.from({ length: 30 }, (_, i) =>
  account(i + 1, ['HDFC Bank', 'ICICI Bank', 'Axis Bank'][i % 3], {
    account_type: i % 5 === 0 ? 'Savings' : 'Current',
    closing_balance: (i + 1) * 1000,
    statements_count: i % 10 === 9 ? 0 : 1,
    bank_transactions_count: i % 10 === 9 ? 0 : 10,
    last_transaction_date: i < 15 ? '2026-03-31' : '2026-05-15',
  }),
);

test('the bank, type, balance and latest-line filters narrow the table, and the table pages by 25', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'bank_accounts_list') return reply({ data: MANY, total_count: MANY.length });
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    return reply({ data: [], total_count: 0 });
  });
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(25));
  fireEvent.click(screen.getByRole('button', { name: 'Page 2' }));
  expect(shownAccounts()).toHaveLength(5);
  // The bank choices, most carried first; picking one goes back to the first page.
  fireEvent.click(within(filtersBar()).getByRole('button', { name: 'Bank' }));
  const bank = await screen.findByRole('dialog', { name: 'Bank' });
  expect(
    within(bank)
      .getAllByRole('menuitem')
      .map((m) => m.textContent),
  ).toEqual(['HDFC Bank', 'ICICI Bank', 'Axis Bank']);
  fireEvent.click(within(bank).getByRole('menuitem', { name: 'Axis Bank' }));
  expect(shownAccounts()).toEqual(Array(10).fill('Axis Bank'));
  expect(screen.getByRole('button', { name: 'Page 1', hidden: true }).getAttribute('aria-current')).toBe('page');
  fireEvent.keyDown(bank, { key: 'Escape' });
  // Account type, on top of the bank.
  fireEvent.click(within(filtersBar()).getByRole('button', { name: 'Account type' }));
  const type = await screen.findByRole('dialog', { name: 'Account type' });
  expect(
    within(type)
      .getAllByRole('menuitem')
      .map((m) => m.textContent),
  ).toEqual(['Current', 'Savings']);
  fireEvent.click(within(type).getByRole('menuitem', { name: 'Savings' }));
  // Axis rows are ids 3, 6, ..., 30; Savings rows are ids 1, 6, 11, 16, 21, 26: both gives 6 and 21.
  expect(shownAccounts()).toHaveLength(2);
  fireEvent.keyDown(type, { key: 'Escape' });
  fireEvent.click(within(screen.getByRole('group', { name: 'Active filters' })).getByRole('button', { name: 'Clear all' }));
  await waitFor(() => expect(shownAccounts()).toHaveLength(25));
  // A balance range: an account without a statement falls outside any bound (ids 10, 20, 30).
  fireEvent.click(within(filtersBar()).getByRole('button', { name: 'Bank balance' }));
  const balance = await screen.findByRole('dialog', { name: 'Bank balance' });
  fireEvent.change(within(balance).getByLabelText('Min'), { target: { value: '5000' } });
  fireEvent.change(within(balance).getByLabelText('Max'), { target: { value: '12000' } });
  fireEvent.click(within(balance).getByRole('button', { name: 'Apply' }));
  // ids 5..12 without 10: seven accounts.
  await waitFor(() => expect(shownAccounts()).toHaveLength(7));
  fireEvent.click(within(screen.getByRole('group', { name: 'Active filters' })).getByRole('button', { name: 'Clear all' }));
  // Latest line sits under More filters until picked.
  expect(screen.queryByRole('button', { name: 'Latest line' })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'More filters' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Latest line' }));
  const dates = await screen.findByRole('dialog', { name: 'Latest line' });
  fireEvent.change(within(dates).getByLabelText('From'), { target: { value: '2026-05-01' } });
  await waitFor(() => expect(shownAccounts()).toHaveLength(15));
});

test('an open account the refreshed list no longer holds is read alone; a refusal offers Try again', async () => {
  let listed = ACCOUNTS;
  let show = () => reply({ data: { ...ACCOUNTS[1], bank_name: 'ICICI Bank (read alone)' } });
  host.on('banking_call', (args) => {
    const call = args!.call as Call & { key?: string };
    if (call.op === 'bank_accounts_list') return reply({ data: listed, total_count: listed.length });
    if (call.op === 'bank_account_show') return show();
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    return reply({ data: [], total_count: 0 });
  });
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  fireEvent.click(screen.getByRole('row', { name: 'ICICI Bank' }));
  expect(await screen.findByRole('dialog', { name: /ICICI Bank ••/ })).toBeTruthy();
  const shows = () =>
    host
      .callsOf('banking_call')
      .map((c) => c.args!.call as { op: string; key?: string })
      .filter((c) => c.op === 'bank_account_show');
  expect(shows()).toEqual([]);
  listed = ACCOUNTS.filter((a) => a.id !== 2);
  fireEvent.click(screen.getByRole('button', { name: 'Refresh', hidden: true }));
  expect(await screen.findByRole('dialog', { name: /ICICI Bank \(read alone\)/ })).toBeTruthy();
  expect(shows()).toEqual([{ op: 'bank_account_show', key: '2' }]);
  // Gone on the service too: the refusal's words and a way to ask again.
  show = () => reply({ message: 'Bank account not found' }, 404);
  fireEvent.click(screen.getByRole('button', { name: 'Refresh', hidden: true }));
  expect(await screen.findByText('Bank account not found')).toBeTruthy();
  const failed = screen.getByRole('dialog', { name: 'Bank account' });
  show = () => reply({ data: { ...ACCOUNTS[1], bank_name: 'ICICI Bank (back)' } });
  fireEvent.click(within(failed).getByRole('button', { name: 'Try again' }));
  expect(await screen.findByRole('dialog', { name: /ICICI Bank \(back\)/ })).toBeTruthy();
});

const headers = () =>
  within(screen.getByRole('table', { name: 'Bank accounts', hidden: true }))
    .getAllByRole('columnheader', { hidden: true })
    .map((h) => h.textContent);

test('the columns menu brings in the hidden columns, and a header sorts by its column', async () => {
  serve();
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  expect(headers()).toEqual(['Account', 'IFSC', 'Bank balance', 'Reconciliation', 'Statements', 'Status', 'Action']);
  expect(screen.getByRole('columnheader', { name: 'Bank balance' }).getAttribute('title')).toBe(
    "The latest statement's closing balance: the bank's figure, not the balance in your books.",
  );
  fireEvent.click(screen.getByRole('button', { name: 'Columns' }));
  const menu = screen.getByRole('menu', { name: 'Columns shown' });
  expect(
    within(menu)
      .getAllByRole('menuitemradio')
      .map((m) => [m.textContent, m.getAttribute('aria-checked')]),
  ).toEqual([
    ['IFSC', 'true'],
    ['Bank balance', 'true'],
    ['Reconciliation', 'true'],
    ['Statements', 'true'],
    ['Status', 'true'],
    ['Account type', 'false'],
    ['Bank ledger', 'false'],
    ['Latest line', 'false'],
    ['Account holder', 'false'],
  ]);
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Bank ledger' }));
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'IFSC' }));
  expect(headers()).toEqual(['Account', 'Bank balance', 'Reconciliation', 'Statements', 'Status', 'Bank ledger', 'Action']);
  expect(within(screen.getByRole('row', { name: 'ICICI Bank', hidden: true })).getByText('ICICI Bank ledger')).toBeTruthy();
  fireEvent.keyDown(menu, { key: 'Escape' });
  // The Bank ledger header sorts by the ledger's name, a second click the other way.
  fireEvent.click(screen.getByRole('button', { name: 'Bank ledger' }));
  expect(shownAccounts()).toEqual(['Axis Bank', 'HDFC Bank', 'ICICI Bank', 'State Bank of India']);
  expect(screen.getByRole('columnheader', { name: /Bank ledger/ }).getAttribute('aria-sort')).toBe('ascending');
  fireEvent.click(screen.getByRole('button', { name: /Bank ledger/ }));
  expect(shownAccounts()).toEqual(['State Bank of India', 'ICICI Bank', 'HDFC Bank', 'Axis Bank']);
});

test('a row offers its next action and its menu; Archive asks first, and the primary account is explained instead', async () => {
  serve([account(1, 'HDFC Bank', { is_primary: true }), ...ACCOUNTS.slice(1)]);
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  const row = (name: string) => screen.getByRole('row', { name });
  const cases: Array<[string, string, string | null]> = [
    ['HDFC Bank', 'Up to date', 'Every line is in your books'],
    ['ICICI Bank', 'Reconcile', null],
    ['Axis Bank', 'Review', 'A statement is waiting for review'],
    ['State Bank of India', 'Restore', null],
  ];
  for (const [name, label, tooltip] of cases)
    expect(within(row(name)).getByRole('button', { name: label }).getAttribute('title')).toBe(tooltip);
  expect(within(row('State Bank of India')).getByText('Archived').getAttribute('title')).toBe(
    'Archived on 31 Mar 2026. Its lines stay in your books.',
  );
  expect(within(row('Axis Bank')).getByText('1 to review').getAttribute('title')).toBe(
    '1 statement waiting for review. Nothing from it reaches your books until the review is confirmed.',
  );
  fireEvent.click(within(row('Axis Bank')).getByRole('button', { name: /^More account actions for Axis Bank/ }));
  const menu = screen.getByRole('menu', { name: 'More account actions' });
  expect(
    within(menu)
      .getAllByRole('menuitem')
      .map((m) => m.textContent),
  ).toEqual(['View details', 'Open reconciliation', 'Import statement', 'View statements', 'Edit account', 'Archive account']);
  fireEvent.click(within(menu).getByRole('menuitem', { name: 'Archive account' }));
  const ask = await screen.findByRole('dialog', { name: 'Archive Axis Bank ••2343?' });
  expect(
    within(ask).getByText(
      'It will be hidden from reconciliation. Its transactions and reconciliation history are kept, and you can restore it at any time.',
    ),
  ).toBeTruthy();
  fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: /^Archive Axis/ })).toBeNull());
  fireEvent.click(within(row('HDFC Bank')).getByRole('button', { name: /^More account actions for HDFC Bank/ }));
  fireEvent.click(within(screen.getByRole('menu', { name: 'More account actions' })).getByRole('menuitem', { name: 'Archive account' }));
  const primary = await screen.findByRole('dialog', { name: "Primary account can't be archived" });
  expect(
    within(primary).getByText(
      'HDFC Bank ••2341 is your primary bank account, printed on invoices and quotes. Edit another account and tick Primary, then archive this one.',
    ),
  ).toBeTruthy();
  expect(within(primary).queryByRole('button', { name: 'Archive' })).toBeNull();
  // View details opens the account's sheet.
  fireEvent.keyDown(primary, { key: 'Escape' });
  await waitFor(() => expect(screen.queryByRole('dialog', { name: "Primary account can't be archived" })).toBeNull());
  fireEvent.click(within(row('ICICI Bank')).getByRole('button', { name: /^More account actions for ICICI Bank/ }));
  fireEvent.click(within(screen.getByRole('menu', { name: 'More account actions' })).getByRole('menuitem', { name: 'View details' }));
  expect(await screen.findByRole('dialog', { name: 'Bank account ICICI Bank ••2342' })).toBeTruthy();
});

test('a list narrowed to nothing says why, in the table and the cards, and clears the way it was narrowed', async () => {
  serve(ACCOUNTS.filter((a) => !a.archived_at));
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(3));
  const views = screen.getByRole('group', { name: 'Views' });
  fireEvent.click(within(views).getByRole('button', { name: 'Archived 0' }));
  let status = screen.getByRole('status');
  expect(within(status).getByText('No archived accounts')).toBeTruthy();
  expect(within(status).getByText('An account you archive moves here, with its lines and reconciliation history kept.')).toBeTruthy();
  fireEvent.click(within(status).getByRole('button', { name: 'Show all accounts' }));
  expect(shownAccounts()).toHaveLength(3);
  fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search bank accounts' }), { target: { value: 'kotak' } });
  status = screen.getByRole('status');
  expect(within(status).getByText('No accounts match these filters')).toBeTruthy();
  expect(within(status).getByText('Try a broader search, or clear a filter.')).toBeTruthy();
  expect(within(status).getByText('Search “kotak”')).toBeTruthy();
  fireEvent.click(within(status).getByRole('button', { name: 'Clear search and filters' }));
  expect(within(screen.getByRole('list', { name: 'Bank accounts' })).getAllByRole('listitem')).toHaveLength(3);
});

test('a card shows its facts and actions; an archived card cannot reconcile or import', async () => {
  serve();
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
  const card = (name: RegExp) => screen.getByRole('listitem', { name });
  const sbi = card(/^State Bank of India/);
  const reconcile = within(sbi).getByRole('button', { name: 'Up to date' }) as HTMLButtonElement;
  expect([reconcile.disabled, reconcile.title]).toEqual([true, 'Restore this account to reconcile it']);
  expect(within(sbi).getByRole('button', { name: 'Import a statement' }).getAttribute('title')).toBe(
    'Restore this account to import into it',
  );
  expect(within(sbi).getByRole('button', { name: 'Restore' })).toBeTruthy();
  const axis = card(/^Axis Bank/);
  expect(within(axis).getByRole('button', { name: 'Review' }).getAttribute('title')).toBe('A statement is waiting for review');
  expect(within(axis).getByText('Bank balance as on 31 Mar 2026')).toBeTruthy();
  expect(within(axis).getByText('IFSC').nextSibling?.textContent).toBe('UTIB0000003');
  expect(within(card(/^ICICI Bank/)).getByText('Lines').nextSibling?.textContent).toBe('10 lines · 4 open');
});

test.each<[number, string | null]>([
  [0, null],
  [1, '1 statement is waiting for review. Approve it and the account shows up here.'],
  [2, '2 statements are waiting for review. Approve them and the account shows up here.'],
])('a company with no account and %i statements waiting sees the starter', async (waiting, notice) => {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'bank_accounts_list')
      return reply({ data: [], total_count: 0, summary: { active_count: 0, total_count: 0, statements_awaiting_review_count: waiting } });
    return reply({ data: [], total_count: 0 });
  });
  page();
  expect(await screen.findByRole('heading', { name: 'No bank accounts yet' })).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Add bank account' })).toBeTruthy();
  for (const way of ['Import a statement', 'Match it in Bank Reconciliation', 'Guide: Bank accounts'])
    expect(screen.getByText(way)).toBeTruthy();
  if (notice) {
    const note = screen.getByRole('note');
    expect(within(note).getByText(notice)).toBeTruthy();
    fireEvent.click(within(note).getByRole('button', { name: 'Review statements' }));
    expect(useBankingNav.getState()).toMatchObject({ page: 'bank-statements', search: { status: 'pending_review,duplicate' } });
  } else expect(screen.queryByRole('note')).toBeNull();
});

test('a failed refresh keeps the rows with the error: the table says when they were loaded, the cards that they are the last', async () => {
  let fail = false;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'bank_accounts_list')
      return fail ? reply({ message: 'The service is down.' }, 422) : reply({ data: ACCOUNTS, total_count: 4 });
    return reply({ data: [], total_count: 0 });
  });
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  fail = true;
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  const alert = await screen.findByRole('alert');
  await waitFor(() => expect(alert.textContent).toMatch(/^The service is down\. Loaded at \d\d:\d\d\.Try again$/));
  expect(shownAccounts()).toHaveLength(4);
  fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
  expect(screen.getByRole('alert').textContent).toBe(
    'The list couldn’t be refreshed. The service is down. These are the last accounts loaded.Try again',
  );
  expect(within(screen.getByRole('list', { name: 'Bank accounts' })).getAllByRole('listitem')).toHaveLength(4);
});

test('compact rows leave out the sub lines that standard rows show', async () => {
  serve([account(1, 'HDFC Bank'), account(2, 'ICICI Bank', { statements_count: 0, bank_transactions_count: 0 })]);
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(2));
  const subLines = ['Fort, Mumbai', 'as on 31 Mar 2026', '10 of 10 lines', 'No statement yet'];
  const present = () => subLines.filter((t) => screen.queryAllByText(t).length > 0);
  expect(present()).toEqual(subLines);
  fireEvent.click(screen.getByRole('button', { name: 'Row density' }));
  fireEvent.click(await screen.findByRole('menuitemradio', { name: 'Compact rows' }));
  await waitFor(() => expect(present()).toEqual([]));
  expect(within(screen.getByRole('row', { name: 'ICICI Bank', hidden: true })).getByText('No lines yet')).toBeTruthy();
});

test('the density and the shown columns are remembered for the next showing of the page', async () => {
  serve();
  const { unmount } = page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  fireEvent.click(screen.getByRole('button', { name: 'Columns' }));
  const menu = screen.getByRole('menu', { name: 'Columns shown' });
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Account holder' }));
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Reconciliation' }));
  fireEvent.keyDown(menu, { key: 'Escape' });
  fireEvent.click(screen.getByRole('button', { name: 'Row density' }));
  fireEvent.click(await screen.findByRole('menuitemradio', { name: 'Compact rows' }));
  const chosen = ['Account', 'IFSC', 'Bank balance', 'Statements', 'Status', 'Account holder', 'Action'];
  expect(headers()).toEqual(chosen);
  unmount();
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  expect(headers()).toEqual(chosen);
  // Compact rows: no sub line under the account.
  expect(screen.queryAllByText('Fort, Mumbai')).toEqual([]);
  expect(JSON.parse(window.localStorage.getItem('qx:v9:bank-accounts:density')!)).toBe('compact');
});

test("a dollar company's balance range reads in its own symbol, compact", async () => {
  serve(ACCOUNTS, 'USD');
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(4));
  fireEvent.click(within(filtersBar()).getByRole('button', { name: 'Bank balance' }));
  const balance = await screen.findByRole('dialog', { name: 'Bank balance' });
  fireEvent.change(within(balance).getByLabelText('Min'), { target: { value: '1500000' } });
  fireEvent.change(within(balance).getByLabelText('Max'), { target: { value: '2500000' } });
  fireEvent.click(within(balance).getByRole('button', { name: 'Apply' }));
  await waitFor(() => expect(screen.getByRole('group', { name: 'Active filters' }).textContent).toContain('Bank balance: $1.5 M – $2.5 M'));
});

// Whether the company has any account decides the first paint while the list is still coming:
// the starter's outline for a company with none (or not known yet), the whole page for one known
// to have some or whose check failed. A company once seen with accounts is remembered across
// reloads. Each case is its own company, so what one case remembers never reaches another.
test.each<{ company: number; check: 'held' | 'none' | 'some' | 'fails'; remembered: boolean; first: 'outline' | 'page' }>([
  { company: 41, check: 'held', remembered: false, first: 'outline' },
  { company: 42, check: 'held', remembered: true, first: 'page' },
  { company: 43, check: 'none', remembered: false, first: 'outline' },
  { company: 44, check: 'fails', remembered: false, first: 'page' },
  { company: 45, check: 'some', remembered: false, first: 'page' },
])(
  'company $company, check $check, remembered $remembered: the list still coming shows the $first',
  async ({ company, check, remembered, first }) => {
    setBankingUser({ company_id: company, company_seo: 'acme' });
    setBankingCompany(company);
    if (remembered) window.localStorage.setItem('qx:record-presence:v1', JSON.stringify([`${company}:/bank_details?`]));
    host.on('banking_call', (args) => {
      const call = args!.call as Call;
      const q = Object.fromEntries(args!.query as Array<[string, string]>);
      if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
      if (call.op !== 'bank_accounts_list') return reply({ data: [], total_count: 0 });
      if (q.per_page !== '1' || check === 'held') return new Promise(() => undefined);
      if (check === 'fails') return reply({ error: 'Resting.' }, 500);
      return reply({ data: check === 'some' ? [ACCOUNTS[0]] : [], total_count: check === 'some' ? 1 : 0 });
    });
    page();
    if (first === 'outline') {
      const outline = await screen.findByRole('status', { name: 'Loading bank accounts' });
      expect(within(outline).getByRole('heading', { name: 'Bank Accounts' })).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Open reconciliation' })).toBeNull();
    } else {
      expect(await screen.findByRole('button', { name: 'Open reconciliation' })).toBeTruthy();
      expect(screen.queryByRole('status', { name: 'Loading bank accounts' })).toBeNull();
    }
    const kept = JSON.parse(window.localStorage.getItem('qx:record-presence:v1') ?? '[]');
    expect(kept.includes(`${company}:/bank_details?`)).toBe(remembered || check === 'some');
  },
);

test("an account added here is in the reconciliation page's account list at once", async () => {
  useReconciliation.setState({ bankDetails: [ACCOUNTS[0] as never], bankDetailsFetched: true, bankDetailsFailed: false });
  const made = account(9, 'Kotak Bank');
  let created = false;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    const q = Object.fromEntries((args!.query as Array<[string, string]>) ?? []);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'bank_account_create') {
      created = true;
      return reply({ data: made, ledger: { id: 31, name: 'Kotak Bank', outcome: 'created' } }, 201);
    }
    if (call.op === 'bank_accounts_list') {
      const rows = created ? [...ACCOUNTS, made] : ACCOUNTS;
      const listed = q.status === 'active' ? rows.filter((a) => !a.archived_at) : rows;
      return reply({ data: listed, total_count: listed.length, summary: { active_count: 4, total_count: 5, total_bank_balance: 0 } });
    }
    return reply({ data: [], total_count: 0 });
  });
  page();
  fireEvent.click(await screen.findByRole('button', { name: 'Add account' }));
  const form = await screen.findByRole('dialog', { name: 'Add Bank Account' });
  fireEvent.change(within(form).getByLabelText(/Bank Name/), { target: { value: 'Kotak Bank' } });
  fireEvent.change(within(form).getByLabelText(/Account Number/), { target: { value: '50100012349' } });
  fireEvent.click(within(form).getByRole('button', { name: 'Add Bank' }));
  await waitFor(() =>
    expect((useReconciliation.getState().bankDetails ?? []).map((a) => a.id)).toEqual(
      ACCOUNTS.filter((a) => !a.archived_at)
        .map((a) => a.id)
        .concat(9),
    ),
  );
});

test('two restores in flight keep both accounts busy until each one ends', async () => {
  const archived = { archived_at: '2026-03-31T10:00:00Z' };
  const accounts = [account(1, 'HDFC Bank'), account(3, 'Axis Bank', archived), account(4, 'State Bank of India', archived)];
  const held = new Map<number, (v: unknown) => void>();
  serve(accounts, 'INR', (call) => (call.op === 'bank_account_restore' ? new Promise((r) => held.set(call.id!, r)) : undefined));
  page();
  await waitFor(() => expect(shownAccounts()).toHaveLength(3));
  fireEvent.click(screen.getByRole('button', { name: 'Archived 2' }));
  const restoreOf = (name: string) =>
    within(screen.getByRole('row', { name })).getByRole('button', { name: 'Restore' }) as HTMLButtonElement;
  fireEvent.click(restoreOf('State Bank of India'));
  fireEvent.click(restoreOf('Axis Bank'));
  await waitFor(() => expect(held.size).toBe(2));
  held.get(4)!(reply({ data: { ...accounts[2], archived_at: null } }));
  await waitFor(() => expect(restoreOf('State Bank of India').disabled).toBe(false));
  expect(restoreOf('Axis Bank').disabled).toBe(true);
  held.get(3)!(reply({ data: { ...accounts[1], archived_at: null } }));
  await waitFor(() => expect(restoreOf('Axis Bank').disabled).toBe(false));
});
