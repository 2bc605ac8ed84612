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
