import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { setBankingNavigator, setBankingSearch, useBankingNav } from '../core/bankingNav';
import { BankAccountSheet } from './BankAccountSheet';
import type { BankDetailItem } from '../core/bankingApi';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  setBankingCompany(7);
  setBankingSearch({});
});

const account = {
  id: 5,
  bank_name: 'HDFC Bank',
  account_name: null,
  account_number: '50100012345678',
  account_id: 9,
  statements_count: 8,
  bank_transactions_count: 40,
  open_items_count: 4,
  archived_at: null,
} as unknown as BankDetailItem;
const noop = () => undefined;
const actions = { reconcile: noop, importInto: noop, archive: noop, restore: noop, edit: noop };

test.each<[number, string | null]>([
  [8, 'View all 8'],
  [5, null],
])('an account with %i statements lists 5 and offers %j', async (total, link) => {
  host.on('banking_call', () => ({
    status: 200,
    body: {
      data: Array.from({ length: Math.min(5, total) }, (_, i) => ({
        id: i + 1,
        vasp_upload_id: 50 + i,
        file_name: `s${i + 1}.pdf`,
        status: 'ready',
      })),
      total_count: total,
    },
    timed_out: false,
  }));
  render(
    <BankAccountSheet
      account={account}
      onClose={noop}
      currency="inr"
      pendingReviews={0}
      busy={false}
      canUpdate
      canImport
      actions={actions}
    />,
  );
  const section = screen.getByRole('region', { name: 'Statements of this account' });
  await waitFor(() => expect(within(section).getByText('s5.pdf')).toBeTruthy());
  if (!link) {
    expect(within(section).getByText('5 statements')).toBeTruthy();
    return;
  }
  fireEvent.click(within(section).getByRole('button', { name: link }));
  expect(useBankingNav.getState()).toMatchObject({ page: 'bank-statements', search: { bank: 5 } });
});

// The sheet's own reads answered by op: the statements and the account's statement coverage.
function answerReads(coverage: unknown) {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'bank_account_statement_coverage') return coverage as never;
    return { status: 200, body: { data: [], total_count: 0 }, timed_out: false };
  });
}
const renderSheet = (a: BankDetailItem = account, canImport = true) =>
  render(
    <BankAccountSheet
      account={a}
      onClose={noop}
      currency="inr"
      pendingReviews={0}
      busy={false}
      canUpdate
      canImport={canImport}
      actions={actions}
    />,
  );

test.each<[string[], string]>([
  [['2026-04', '2026-05', '2026-06', '2026-09'], 'No statement for Apr–Jun 2026 and Sep 2026'],
  [['2026-11', '2026-12', '2027-01', '2027-03'], 'No statement for Nov 2026–Jan 2027 and Mar 2027'],
  [['2026-07'], 'No statement for Jul 2026'],
])('the months %j without a statement read "%s"', async (months, title) => {
  answerReads({
    status: 200,
    body: { data: { financial_year: { label: 'FY 2026-27' }, through: '2027-03', missing_months: months } },
    timed_out: false,
  });
  renderSheet();
  const needs = screen.getByRole('region', { name: 'Needs your attention' });
  await waitFor(() => expect(within(needs).getByText(title)).toBeTruthy());
  expect(within(needs).getByText('Financial year FY 2026-27')).toBeTruthy();
  expect(
    within(needs).getByText(
      `Financial year FY 2026-27, ${months.length} month${months.length > 1 ? 's' : ''} with no statement or line in this account. Their lines can't be reconciled until they are imported.`,
    ),
  ).toBeTruthy();
  expect(within(needs).getByRole('button', { name: 'Import statement' })).toBeTruthy();
});

test('an archived account reads no coverage; a failed read says so under the items', async () => {
  answerReads({ status: 500, body: { error: 'down' }, timed_out: false });
  const { unmount } = renderSheet({ ...account, archived_at: '2026-03-31T10:00:00Z' } as BankDetailItem);
  await waitFor(() => expect(host.callsOf('banking_call').length).toBeGreaterThan(0));
  expect(host.callsOf('banking_call').map((c) => (c.args!.call as { op: string }).op)).not.toContain('bank_account_statement_coverage');
  expect(screen.queryByRole('region', { name: 'Needs your attention' })).toBeNull();
  unmount();
  renderSheet();
  const needs = screen.getByRole('region', { name: 'Needs your attention' });
  await waitFor(() => expect(within(needs).getByText(/The months without a statement couldn.t be loaded\./)).toBeTruthy());
  expect(within(needs).getByText('4 lines not reconciled yet')).toBeTruthy();
});

test('More account actions copies the number and the IFSC', async () => {
  answerReads({ status: 200, body: { data: { missing_months: [] } }, timed_out: false });
  const written: string[] = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: (t: string) => (written.push(t), Promise.resolve()) },
  });
  renderSheet({ ...account, ifsc: 'hdfc0000123' } as BankDetailItem);
  for (const item of ['Copy account number', 'Copy IFSC']) {
    fireEvent.click(screen.getByRole('button', { name: 'More account actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: item }));
  }
  await waitFor(() => expect(written).toEqual(['50100012345678', 'HDFC0000123']));
  fireEvent.click(screen.getByRole('button', { name: 'More account actions' }));
  expect(screen.getByRole('menuitem', { name: 'Archive account' })).toBeTruthy();
});

// The ledger figures: the books' cell and the In your books section read from one ledger_show.
function answerLedger(ledger: () => { status: number; body: unknown }) {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'ledger_show') return { ...ledger(), timed_out: false };
    return { status: 200, body: { data: [], total_count: 0 }, timed_out: false };
  });
}
const booksCell = () => screen.getByText('Balance in your books').parentElement!;
const ledgerOps = () =>
  host
    .callsOf('banking_call')
    .map((c) => c.args!.call as { op: string; id?: number })
    .filter((c) => c.op === 'ledger_show');

test.each<[string, Record<string, unknown>, string | RegExp, string | RegExp]>([
  [
    'posted entries',
    {
      closing_balance: '125000.5',
      last_transaction_date: '2026-04-30',
      transaction_count: 12,
      code: 'BNK-01',
      parent_name: 'Bank Accounts',
    },
    /^₹\s?1,25,000\.50$/,
    /^₹\s?1,25,000\.50$/,
  ],
  ['nothing posted', { closing_balance: 0, last_transaction_date: null, transaction_count: 0 }, 'Nothing posted', 'Nothing posted yet'],
])('the ledger with %s shows its figures', async (_, figures, cell, fact) => {
  answerLedger(() => ({ status: 200, body: { data: { id: 9, name: 'HDFC Bank A/c', is_active: true, ...figures } } }));
  renderSheet();
  const books = screen.getByRole('region', { name: 'In your books' });
  await waitFor(() => expect(within(books).getByText(fact)).toBeTruthy());
  expect(within(booksCell()).getByText(cell)).toBeTruthy();
  expect(ledgerOps()).toEqual([{ op: 'ledger_show', id: 9 }]);
  // The figures' own name heads the facts, a link to the ledger's transactions.
  const outside: string[] = [];
  setBankingNavigator(null, (path) => outside.push(path));
  fireEvent.click(within(books).getByRole('button', { name: 'HDFC Bank A/c' }));
  expect(outside).toEqual(['/acme/chart-of-accounts/transactions/HDFC_Bank_A%2Fc']);
  setBankingNavigator(null, null);
  expect(within(books).getByText('Entries this year').nextSibling?.textContent).toBe(String(figures.transaction_count));
  if (figures.code) {
    expect(within(books).getByText('Code BNK-01')).toBeTruthy();
    expect(within(books).getByText('Filed under').nextSibling?.textContent).toBe('Bank Accounts');
    expect(within(booksCell()).getByText('As on 30 Apr 2026')).toBeTruthy();
  } else {
    expect(within(books).queryByText('Filed under')).toBeNull();
  }
});

test('a failed ledger read shows a dash and Try again; without the chart or a ledger nothing is read', async () => {
  let fail = true;
  answerLedger(() =>
    fail
      ? { status: 500, body: { error: 'down' } }
      : { status: 200, body: { data: { id: 9, name: 'HDFC', closing_balance: 10, last_transaction_date: '2026-04-01' } } },
  );
  const { unmount } = renderSheet();
  const books = screen.getByRole('region', { name: 'In your books' });
  await waitFor(() => expect(within(books).getByText(/The ledger.s figures couldn.t be loaded\./)).toBeTruthy());
  expect(within(booksCell()).getByText('-')).toBeTruthy();
  expect(within(books).getByText('Ledger balance').nextSibling?.textContent).toBe('-');
  fail = false;
  fireEvent.click(within(books).getByRole('button', { name: 'Try again' }));
  await waitFor(() => expect(within(booksCell()).getByText(/^₹\s?10\.00$/)).toBeTruthy());
  expect(ledgerOps()).toHaveLength(2);
  unmount();
  const before = ledgerOps().length;
  const { unmount: u2 } = render(
    <BankAccountSheet
      account={account}
      onClose={noop}
      currency="inr"
      pendingReviews={0}
      busy={false}
      canUpdate
      canImport
      canReadAccounts={false}
      actions={actions}
    />,
  );
  await waitFor(() => expect(host.callsOf('banking_call').length).toBeGreaterThan(0));
  expect(within(booksCell()).getByText('-')).toBeTruthy();
  expect(screen.queryByText('Ledger balance')).toBeNull();
  u2();
  renderSheet({ ...account, account_id: null } as unknown as BankDetailItem);
  expect(within(booksCell()).getByText('No ledger')).toBeTruthy();
  await waitFor(() => expect(host.callsOf('banking_call').length).toBeGreaterThan(0));
  expect(ledgerOps().length).toBe(before);
});

test('the reconciliation section: the share of lines reconciled, and the statements reconciled of those approved', async () => {
  host.on('banking_call', () => ({
    status: 200,
    body: { data: [], total_count: 8, stats: { reconciled_count: 3, approved_count: 5 } },
    timed_out: false,
  }));
  const { unmount } = renderSheet();
  const recon = screen.getByRole('region', { name: 'Reconciliation' });
  expect(within(recon).getByText('90% reconciled')).toBeTruthy();
  expect(within(recon).getByRole('meter', { name: 'Lines reconciled' }).getAttribute('aria-valuetext')).toBe('36 of 40 lines reconciled');
  expect(within(recon).getByText('Not reconciled yet').nextSibling?.textContent).toBe('4 lines');
  await waitFor(() => expect(within(recon).getByText('Statements reconciled').nextSibling?.textContent).toBe('3 of 5'));
  unmount();
  renderSheet({ ...account, statements_count: 0, bank_transactions_count: 0, open_items_count: 0 } as BankDetailItem);
  const empty = screen.getByRole('region', { name: 'Reconciliation' });
  expect(within(empty).getByText('No statements yet')).toBeTruthy();
  expect(within(empty).queryByRole('meter')).toBeNull();
  expect(within(empty).getByRole('button', { name: 'Import statement' })).toBeTruthy();
});

test('what the account needs counts the statements read too, each item with its way to do it', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'statements_list')
      return {
        status: 200,
        body: { data: [], total_count: 9, stats: { pending_review_count: 3, needs_attention_count: 1 } },
        timed_out: false,
      };
    return { status: 200, body: { data: { missing_months: [] } }, timed_out: false };
  });
  const reconciled: number[] = [];
  render(
    <BankAccountSheet
      account={account}
      onClose={noop}
      currency="inr"
      pendingReviews={1}
      busy={false}
      canUpdate
      canImport
      actions={{ ...actions, reconcile: (a) => reconciled.push(a.id) }}
    />,
  );
  const needs = screen.getByRole('region', { name: 'Needs your attention' });
  await waitFor(() => expect(within(needs).getByText('3 statements waiting for review')).toBeTruthy());
  expect(within(needs).getByText('1 statement needs a look')).toBeTruthy();
  const items = within(needs).getAllByRole('listitem');
  expect(items.map((i) => i.querySelector('.font-semibold')?.textContent)).toEqual([
    '3 statements waiting for review',
    '1 statement needs a look',
    '4 lines not reconciled yet',
  ]);
  fireEvent.click(within(items[0]).getByRole('button', { name: 'Show on Statements' }));
  expect(useBankingNav.getState()).toMatchObject({ page: 'bank-statements', search: { bank: 5, status: 'pending_review' } });
  fireEvent.click(within(items[2]).getByRole('button', { name: 'Reconcile' }));
  expect(reconciled).toEqual([5]);
});

test('the statements table: each statement with its period, lines, share reconciled and next action', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op !== 'statements_list') return { status: 200, body: { data: {} }, timed_out: false };
    return {
      status: 200,
      body: {
        data: [
          {
            id: 11,
            vasp_upload_id: 110,
            file_name: 'may.pdf',
            status: 'pending_review',
            period: { start: '2026-05-01', end: '2026-05-31' },
            lines_count: 30,
            uploaded_at: '2026-06-02T09:00:00Z',
            uploaded_by: { name: 'Asha' },
          },
          {
            id: 12,
            vasp_upload_id: 120,
            file_name: 'apr.pdf',
            status: 'reconciling',
            period: { start: '2026-04-01', end: '2026-04-30' },
            lines_count: 25,
            imported_lines_count: 24,
            progress: { reconciliation_percent: 87.5 },
          },
          { id: 13, vasp_upload_id: 130, file_name: 'bad.pdf', status: 'failed' },
        ],
        total_count: 3,
      },
      timed_out: false,
    };
  });
  const outside: string[] = [];
  setBankingNavigator(null, (path) => outside.push(path));
  renderSheet();
  const table = await screen.findByRole('table', { name: 'Latest statements' });
  const rows = within(table).getAllByRole('row');
  expect(
    within(rows[0])
      .getAllByRole('columnheader')
      .map((h) => h.textContent),
  ).toEqual(['Statement', 'Period', 'Lines', 'Status', 'Reconciled', 'Action']);
  const cells = (r: HTMLElement) =>
    within(r)
      .getAllByRole('cell')
      .map((c) => c.textContent);
  expect(cells(rows[1])).toEqual(['may.pdfUploaded 02 Jun 2026 by Asha', '01 May 26 to 31 May 26', '30', 'To review', '-', 'Review']);
  expect(cells(rows[2])).toEqual(['apr.pdf', '01 Apr 26 to 30 Apr 26', '24', 'Reconciling', '88%', 'Continue']);
  expect(cells(rows[3])).toEqual(['bad.pdf', '-', '0', 'Failed', '-', 'Open']);
  const went = (button: HTMLElement) => {
    fireEvent.click(button);
    const { page, search, vaspUploadId } = useBankingNav.getState();
    return { page, search, vaspUploadId };
  };
  expect(went(within(rows[1]).getByRole('button', { name: 'may.pdf' }))).toMatchObject({ vaspUploadId: '110', search: { statement: 11 } });
  expect(went(within(rows[2]).getByRole('button', { name: 'Continue apr.pdf' }))).toMatchObject({
    page: 'bank-reconciliation',
    search: { statement: 12 },
  });
  expect(went(within(rows[3]).getByRole('button', { name: 'Open bad.pdf' }))).toMatchObject({
    page: 'bank-statements',
    search: { bank: 5 },
  });
  expect(outside).toEqual([]);
  setBankingNavigator(null, null);
});

test('the details: SWIFT only when set, the number and IFSC each with a copy button', async () => {
  answerReads({ status: 200, body: { data: { missing_months: [] } }, timed_out: false });
  const written: string[] = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: (t: string) => (written.push(t), Promise.resolve()) },
  });
  const { unmount } = renderSheet({ ...account, ifsc: 'hdfc0000123', swift: 'HDFCINBB' } as BankDetailItem);
  const details = screen.getByRole('region', { name: 'Account details' });
  expect(within(details).getByText('SWIFT').nextSibling?.textContent).toBe('HDFCINBB');
  fireEvent.click(within(details).getByRole('button', { name: 'Copy account number' }));
  fireEvent.click(within(details).getByRole('button', { name: 'Copy IFSC' }));
  await waitFor(() => expect(written).toEqual(['50100012345678', 'HDFC0000123']));
  unmount();
  renderSheet({ ...account, ifsc: null, swift: null } as BankDetailItem);
  const bare = screen.getByRole('region', { name: 'Account details' });
  expect(within(bare).queryByText('SWIFT')).toBeNull();
  expect(within(bare).queryByRole('button', { name: 'Copy IFSC' })).toBeNull();
});

test('the pager steps through the accounts on screen by its buttons and by j and k, not while typing', () => {
  answerReads({ status: 200, body: { data: { missing_months: [] } }, timed_out: false });
  const steps: number[] = [];
  render(
    <BankAccountSheet
      account={account}
      onClose={noop}
      currency="inr"
      pendingReviews={0}
      busy={false}
      canUpdate
      canImport
      pager={{ index: 0, count: 3, step: (by) => steps.push(by) }}
      actions={actions}
    />,
  );
  const pager = screen.getByRole('group', { name: 'Step through accounts' });
  expect(pager.textContent).toContain('1 of 3');
  expect((within(pager).getByRole('button', { name: 'Previous account' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(within(pager).getByRole('button', { name: 'Next account' }));
  fireEvent.keyDown(window, { key: 'j' });
  fireEvent.keyDown(window, { key: 'ArrowUp', altKey: true });
  const field = document.createElement('input');
  document.body.appendChild(field);
  fireEvent.keyDown(field, { key: 'j' });
  field.remove();
  // The keys pause while the More menu is open.
  fireEvent.click(screen.getByRole('button', { name: 'More account actions' }));
  fireEvent.keyDown(window, { key: 'k' });
  expect(steps).toEqual([1, 1, -1]);
});

test('while the statements read is out, what the account needs is a placeholder, and a stepped sheet shows none of the last account’s', async () => {
  const held: Array<() => void> = [];
  const statements = (id: unknown) => ({
    status: 200,
    body: { data: [], total_count: 2, stats: { pending_review_count: id === '5' ? 2 : 0, needs_attention_count: 0 } },
    timed_out: false,
  });
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op !== 'statements_list')
      return { status: 200, body: { data: { financial_year: { label: 'FY 2026-27' }, missing_months: [] } }, timed_out: false };
    const bank = Object.fromEntries(args!.query as Array<[string, string]>).bank_detail_id;
    return new Promise((done) => held.push(() => done(statements(bank))));
  });
  const settled = { ...account, open_items_count: 0 } as BankDetailItem;
  const sheet = (a: BankDetailItem) => (
    <BankAccountSheet account={a} onClose={noop} currency="inr" pendingReviews={0} busy={false} canUpdate canImport actions={actions} />
  );
  const { rerender } = render(sheet(settled));
  const needs = () => screen.getByRole('region', { name: 'Needs your attention' });
  await waitFor(() => expect(within(needs()).getByText('Financial year FY 2026-27')).toBeTruthy());
  await waitFor(() => expect(held).toHaveLength(1));
  expect(within(needs()).getByText('Checking what this account needs…')).toBeTruthy();
  expect(within(needs()).queryByText(/^Nothing needs your attention/)).toBeNull();
  held.shift()!();
  await waitFor(() => expect(within(needs()).getByText('2 statements waiting for review')).toBeTruthy());

  // Stepped to another account: its reads are out, and nothing of account 5 shows meanwhile.
  rerender(sheet({ ...settled, id: 6, account_number: '50100099998888' } as BankDetailItem));
  await waitFor(() => expect(held).toHaveLength(1));
  expect(within(needs()).queryByText('2 statements waiting for review')).toBeNull();
  expect(within(needs()).getByText('Checking what this account needs…')).toBeTruthy();
  expect(within(screen.getByRole('region', { name: 'Statements of this account' })).getByText('Loading the statements…')).toBeTruthy();
  held.shift()!();
  await waitFor(() => expect(within(needs()).getByText(/^Nothing needs your attention\. Every month of FY 2026-27/)).toBeTruthy());
});

test('a change of the account’s row reads its statements and coverage again, a ledger linked to it included', async () => {
  answerReads({ status: 200, body: { data: { financial_year: { label: 'FY 2026-27' }, missing_months: [] } }, timed_out: false });
  const reads = (op: string) => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === op).length;
  const sheet = (a: BankDetailItem) => (
    <BankAccountSheet account={a} onClose={noop} currency="inr" pendingReviews={0} busy={false} canUpdate canImport actions={actions} />
  );
  const unlinked = { ...account, account_id: null } as BankDetailItem;
  const { rerender } = render(sheet(unlinked));
  await waitFor(() => expect(reads('statements_list')).toBe(1));
  await waitFor(() => expect(reads('bank_account_statement_coverage')).toBe(1));
  // The same row again reads nothing more; a ledger linked to it reads both again.
  rerender(sheet({ ...unlinked }));
  rerender(sheet({ ...unlinked, account_id: 9 } as BankDetailItem));
  await waitFor(() => expect(reads('statements_list')).toBe(2));
  await waitFor(() => expect(reads('bank_account_statement_coverage')).toBe(2));
});
