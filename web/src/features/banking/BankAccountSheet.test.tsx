import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setBankingCompany } from './bankingClient';
import { setBankingUser } from './bankingStore';
import { setBankingSearch, useBankingNav } from './bankingNav';
import { BankAccountSheet } from './BankAccountSheet';
import type { BankDetailItem } from './bankingApi';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';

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
