import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingSearch } from '../core/bankingNav';
import { ToastContainer } from '../../../shared/ui/feedback';
import { StatementsPage } from './StatementsPage';
import type { BankStatementItem } from '../core/statementStatus';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  setBankingSearch({});
  window.localStorage.clear();
});

type Call = { op: string };
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const listQueries = () =>
  host
    .callsOf('banking_call')
    .filter((c) => (c.args!.call as Call).op === 'statements_list')
    .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>));

const row = (id: number, over: Partial<BankStatementItem> = {}): BankStatementItem =>
  ({
    id,
    vasp_upload_id: 100 + id,
    file_name: `file-${id}.pdf`,
    status: 'ready',
    lines_count: 4,
    credits: { amount: 500, count: 1 },
    debits: { amount: 200, count: 3 },
    opening_balance: 1000,
    closing_balance: 1300,
    account: { bank_detail_id: 5, bank_name: 'HDFC Bank', account_number: '50100012345678' },
    progress: { reconciliation_percent: 0, open_count: 4, needs_review_count: 0, reconciled_count: 0, lines_count: 4 },
    ...over,
  }) as BankStatementItem;
const stats = {
  total_files: 2,
  statements_count: 3,
  total_lines: 12,
  lines_to_reconcile: 4,
  reconciled_count: 1,
  approved_count: 2,
  needs_attention_count: 1,
  pending_review_count: 1,
};

function serve(opts: { failList?: () => boolean; rows?: BankStatementItem[]; show?: () => unknown } = {}) {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    const q = Object.fromEntries(args!.query as Array<[string, string]>);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'bank_accounts_list')
      return reply({ data: [{ id: 5, bank_name: 'HDFC Bank', account_number: '50100012345678', account_name: null }] });
    if (call.op === 'statement_deletion_impact')
      return reply({
        data: { lines_count: 4, reconciled_count: 0, posted_count: 0, matched_documents_count: 0, undoable_postings_count: 0 },
      });
    if (call.op === 'statement_show' && opts.show) return opts.show();
    if (call.op === 'statement_delete') return reply({ message: 'Deleting this statement in the background.' }, 202);
    if (call.op === 'statements_list') {
      if (q.per_page === '1') return reply({ data: [row(1)], total_count: 3 });
      if (opts.failList?.()) return reply({ error: 'The list is resting.' }, 422);
      return reply({
        data: opts.rows ?? [row(1), row(2, { status: 'duplicate', duplicate_of: { reason: 'same_file', file_name: 'apr.pdf' } })],
        total_count: opts.rows?.length ?? 2,
        stats,
      });
    }
    return reply({}, 404);
  });
}

function page() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <StatementsPage />
      <ToastContainer />
    </QueryClientProvider>,
  );
}

test('the figures, the attention notice and a view from the link, asking for its own values', async () => {
  serve();
  setBankingSearch({ status: 'pending_review', bank: 5 });
  page();
  const figures = await screen.findByRole('region', { name: 'Statement figures' });
  await waitFor(() => expect(within(figures).getByText('3 accounts')).toBeTruthy());
  for (const text of ['12', '4 to reconcile', 'of 2 approved', '1 to review']) expect(within(figures).getByText(text)).toBeTruthy();
  expect(listQueries().at(-1)).toMatchObject({ status: 'pending_review,duplicate', bank_detail_id: '5', page: '1', per_page: '25' });
  expect(screen.getByRole('tab', { name: /To review/, selected: true })).toBeTruthy();
  // The notice leads to the Needs attention view, which then explains itself.
  const notice = screen.getByRole('alert');
  expect(notice.textContent).toContain('1 statement needs a look');
  fireEvent.click(within(notice).getByRole('button', { name: 'Review' }));
  await waitFor(() => expect(listQueries().at(-1)?.status).toBe('attention'));
  await screen.findByText('Showing the statements that need a look');
});

test('every Reconciliation bar is named for what it measures: reading the file, adding its lines, or the lines reconciled', async () => {
  serve({
    rows: [
      row(1, { status: 'processing', parsing_progress: { percent: 40 }, progress: undefined }),
      row(2, { status: 'importing', progress: undefined }),
      row(3, {
        status: 'open',
        progress: { reconciliation_percent: 50, open_count: 2, needs_review_count: 0, reconciled_count: 2, lines_count: 4 },
      }),
      // 56 of 59 lines matched, none confirmed yet: nothing is reconciled, and the bar says so.
      row(4, {
        status: 'reconciling',
        progress: { reconciliation_percent: 0, open_count: 59, needs_review_count: 3, reconciled_count: 0, lines_count: 59 },
      }),
    ],
  });
  page();
  await screen.findByRole('table', { name: 'Statements' });
  const bars = await screen.findAllByRole('progressbar');
  expect(bars.map((b) => [b.getAttribute('aria-label'), b.getAttribute('aria-valuenow')])).toEqual([
    ['Reading file-1.pdf', '40'],
    ['Adding the lines of file-2.pdf', null],
    ['Lines of file-3.pdf reconciled', '50'],
    ['Lines of file-4.pdf reconciled', '0'],
  ]);
});

test('ticking a status under a view leaves it for the filter; Clear filters goes back to everything', async () => {
  serve();
  setBankingSearch({ status: 'open' });
  page();
  await screen.findByRole('table', { name: 'Statements' });
  fireEvent.click(screen.getByRole('button', { name: 'Status' }));
  const menu = await screen.findByRole('menu', { name: 'Status' });
  expect(within(menu).queryByText('Needs attention')).toBeNull();
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: /Locked/ }));
  await waitFor(() => expect(listQueries().at(-1)?.status).toBe('locked'));
  expect(screen.queryByRole('tab', { selected: true })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
  await waitFor(() => expect(listQueries().at(-1)?.status).toBeUndefined());
  expect(screen.getByRole('tab', { name: /All statements/, selected: true })).toBeTruthy();
});

test('picked columns and density are remembered for the next visit', async () => {
  serve();
  const first = page();
  const table = await screen.findByRole('table', { name: 'Statements' });
  expect(within(table).queryByRole('columnheader', { name: 'Money in' })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Columns' }));
  fireEvent.click(within(await screen.findByRole('menu', { name: 'Columns' })).getByRole('menuitemradio', { name: /Money in/ }));
  fireEvent.click(within(screen.getByRole('menu', { name: 'Columns' })).getByRole('menuitemradio', { name: /Compact rows/ }));
  await waitFor(() => expect(within(table).getByRole('columnheader', { name: 'Money in' })).toBeTruthy());
  first.unmount();
  page();
  const again = await screen.findByRole('table', { name: 'Statements' });
  await waitFor(() => expect(within(again).getByText('file-1.pdf')).toBeTruthy());
  expect(within(again).getByRole('columnheader', { name: 'Money in' })).toBeTruthy();
  // Compact rows leave the second lines out.
  expect(within(again).queryByText('1 in · 3 out')).toBeNull();
  expect(within(again).getAllByText('₹ 500.00')).toHaveLength(2);
});

test('a failed refresh keeps the rows and says when they were loaded; Retry focuses the list', async () => {
  let fail = false;
  serve({ failList: () => fail });
  page();
  const table = await screen.findByRole('table', { name: 'Statements' });
  await waitFor(() => expect(within(table).getByText('file-1.pdf')).toBeTruthy());
  expect(within(table).getByText('Same file as apr.pdf')).toBeTruthy();
  fail = true;
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  const alert = await screen.findByText(/The list is resting\. Loaded at/);
  expect(within(table).getByText('file-1.pdf')).toBeTruthy();
  fail = false;
  fireEvent.click(within(alert.closest('[role="alert"]') as HTMLElement).getByRole('button', { name: 'Retry' }));
  expect(document.activeElement).toBe(screen.getByLabelText('Statement list'));
  await waitFor(() => expect(screen.queryByText(/Loaded at/)).toBeNull());
});

test('a company with no statement and nothing narrowing the list sees the starter', async () => {
  host.on('banking_call', (args) => {
    const op = (args!.call as Call).op;
    if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (op === 'statements_list') return reply({ data: [], total_count: 0, stats: {} });
    return reply({ data: [] });
  });
  page();
  await screen.findByRole('heading', { name: 'No statements yet' });
  expect(screen.getByRole('button', { name: /Add the account first/ })).toBeTruthy();
  expect(screen.getByRole('button', { name: /Match it in Bank Reconciliation/ })).toBeTruthy();
  expect(screen.queryByRole('table', { name: 'Statements' })).toBeNull();
  host.on('plugin:shell|open', { reply: null });
  fireEvent.click(screen.getByRole('button', { name: /Guide: Statements/ }));
  await waitFor(() =>
    expect(host.callsOf('plugin:shell|open').map((c) => c.args)).toEqual([{ path: 'https://help.quorvane.com/statements' }]),
  );
});

test("the statement's sheet steps through the rows on screen with its buttons and with j and k, not while typing", async () => {
  serve({ rows: [row(1), row(2), row(3)] });
  setBankingSearch({ statement: 2 });
  page();
  const sheet = (n: number) => screen.findByRole('dialog', { name: `Bank statement file-${n}.pdf` });
  const place = async (n: number) => within(await sheet(n)).getByRole('navigation', { name: `statement ${n} of 3` });
  await place(2);
  fireEvent.keyDown(window, { key: 'j' });
  const last = await place(3);
  expect((within(last).getByRole('button', { name: 'Next statement' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(within(last).getByRole('button', { name: 'Previous statement' }));
  await place(2);
  fireEvent.keyDown(window, { key: 'k' });
  const first = await place(1);
  expect((within(first).getByRole('button', { name: 'Previous statement' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.keyDown(window, { key: 'ArrowDown', altKey: true });
  await place(2);
  // A j typed into the search stays in the search.
  const search = screen.getByLabelText('Search statements');
  search.focus();
  fireEvent.keyDown(search, { key: 'j' });
  await place(2);
  expect(screen.queryByRole('dialog', { name: 'Bank statement file-3.pdf' })).toBeNull();
});

test('a link to a statement the list on screen has no row for: its details alone, and a failed read offers Retry', async () => {
  let reads = 0;
  serve({
    rows: [row(1), row(2)],
    show: () => (++reads === 1 ? reply({ error: 'The statement is resting.' }, 422) : reply({ data: row(9, { file_name: 'march.pdf' }) })),
  });
  setBankingSearch({ statement: 9 });
  page();
  const failed = await screen.findByRole('dialog', { name: 'Bank statement' });
  await within(failed).findByText("Couldn't load this statement");
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry loading this statement' }));
  const sheet = await screen.findByRole('dialog', { name: 'Bank statement march.pdf' });
  expect(within(sheet).getByRole('toolbar', { name: 'Statement actions' })).toBeTruthy();
  expect(reads).toBe(2);
});

// Until the list answers, a company not known to have statements sees the title over the
// starter's outline, and one known to have some (checked now, or remembered from before a reload)
// the regular page in its loading state. Each case is its own company, so what one case remembers
// never reaches another.
test.each<{ company: number; check: 'held' | 'none' | 'some'; remembered: boolean; first: 'outline' | 'page' }>([
  { company: 51, check: 'held', remembered: false, first: 'outline' },
  { company: 52, check: 'held', remembered: true, first: 'page' },
  { company: 53, check: 'none', remembered: false, first: 'outline' },
  { company: 54, check: 'some', remembered: false, first: 'page' },
])(
  'company $company, check $check, remembered $remembered: the list still coming shows the $first',
  async ({ company, check, remembered, first }) => {
    setBankingCompany(company);
    if (remembered) localStorage.setItem('qx:record-presence:v1', JSON.stringify([`${company}:/bank_statements?`]));
    host.on('banking_call', (args) => {
      const op = (args!.call as Call).op;
      const q = Object.fromEntries(args!.query as Array<[string, string]>);
      if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
      if (op !== 'statements_list') return reply({ data: [] });
      if (q.per_page !== '1' || check === 'held') return new Promise(() => undefined);
      return reply({ data: check === 'some' ? [row(1)] : [], total_count: check === 'some' ? 1 : 0 });
    });
    page();
    if (first === 'outline') {
      const outline = await screen.findByRole('status', { name: 'Loading statements' });
      expect(within(outline).getByRole('heading', { name: 'Statements' })).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Open reconciliation' })).toBeNull();
    } else {
      expect(await screen.findByRole('button', { name: 'Open reconciliation' })).toBeTruthy();
      expect(screen.queryByRole('status', { name: 'Loading statements' })).toBeNull();
    }
    const kept = JSON.parse(localStorage.getItem('qx:record-presence:v1') ?? '[]');
    expect(kept.includes(`${company}:/bank_statements?`)).toBe(remembered || check === 'some');
  },
);

test.each([
  { company: 61, accounts: 0, offered: true },
  { company: 62, accounts: 1, offered: false },
])('the starter offers to add the account first only to a company with no account ($accounts)', async ({ company, accounts, offered }) => {
  setBankingCompany(company);
  host.on('banking_call', (args) => {
    const op = (args!.call as Call).op;
    if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (op === 'statements_list') return reply({ data: [], total_count: 0, stats: {} });
    if (op === 'bank_accounts_list')
      return reply({
        data: accounts ? [{ id: 5, bank_name: 'HDFC Bank', account_number: '5010001234', archived_at: '2026-01-02' }] : [],
        total_count: accounts,
      });
    return reply({ data: [] });
  });
  page();
  await screen.findByRole('heading', { name: 'No statements yet' });
  await waitFor(() => expect(!!screen.queryByRole('button', { name: /Add the account first/ })).toBe(offered), { timeout: 60_000 });
  expect(screen.getByRole('button', { name: /Match it in Bank Reconciliation/ })).toBeTruthy();
});

// A failed statement's sheet puts what can be done about it in the bar, and keeps under More
// actions only what the bar does not hold.
test("a failed statement's sheet: Retry, Open review, Download file and Delete in the bar, only Rename under More actions", async () => {
  serve({ rows: [row(1, { status: 'failed', failure_reason: 'The file could not be read.' } as Partial<BankStatementItem>)] });
  setBankingSearch({ statement: 1 });
  page();
  const sheet = await screen.findByRole('dialog', { name: 'Bank statement file-1.pdf' });
  const bar = within(sheet).getByRole('toolbar', { name: 'Statement actions' });
  const names = within(bar)
    .getAllByRole('button')
    .map((b) => b.getAttribute('aria-label') || b.textContent?.trim());
  for (const n of ['Retry', 'Open review', 'Download file', 'Delete']) expect(names).toContain(n);
  fireEvent.click(within(bar).getByRole('button', { name: 'More actions' }));
  const menu = await screen.findByRole('menu', { name: 'More actions' });
  expect(
    within(menu)
      .getAllByRole('menuitem')
      .map((m) => m.textContent?.trim()),
  ).toEqual(['Rename']);
});

test('the sheet: a period taken from the lines says so, and the account number has its copy button', async () => {
  const r = row(1, { period: { start: '2026-04-01', end: '2026-04-30', source: 'transactions' } } as Partial<BankStatementItem>);
  serve({ rows: [r], show: () => reply({ data: r }) });
  const written: string[] = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: (t: string) => (written.push(t), Promise.resolve()) },
  });
  setBankingSearch({ statement: 1 });
  page();
  const sheet = await screen.findByRole('dialog', { name: 'Bank statement file-1.pdf' });
  const section = within(sheet).getByRole('region', { name: 'Statement' });
  expect(within(section).getByText('From the first and last line dates')).toBeTruthy();
  fireEvent.click(within(within(sheet).getByRole('region', { name: 'Account' })).getByRole('button', { name: 'Copy account number' }));
  await waitFor(() => expect(written).toEqual(['50100012345678']));
});
