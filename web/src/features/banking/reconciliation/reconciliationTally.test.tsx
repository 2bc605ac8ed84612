import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { clearSendAfterPost, useSendAfterPost } from '../lines';
import { reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import { linkedStatus } from '../../../testing/linkStatus';

let host: FakeHost;
let tallyLedgers: string[];
// Line 12 was given the ledger Bank Charges and waits to be posted; line 13 was posted by the
// reconciliation and its voucher is not in Tally yet.
const LINES = [
  {
    id: 12,
    bank_detail_id: 3,
    reconciliation_status: 'assigned',
    transaction_amount: 500,
    account_id: 40,
    account_name: 'Bank Charges',
    bank_transaction: { description: 'SMS CHARGES APR', transaction_date: '2026-04-02', debit: 500 },
  },
  {
    id: 13,
    bank_detail_id: 3,
    reconciliation_status: 'posted',
    transaction_amount: 900,
    account_name: 'Bank Charges',
    posted_record: { type: 'JournalEntry', id: 77, created_by_reconciliation: true, voucher_type: 'Payment', in_tally: false },
    bank_transaction: { description: 'ATM FEE APR', transaction_date: '2026-04-03', debit: 900 },
  },
  {
    id: 14,
    bank_detail_id: 3,
    reconciliation_status: 'assigned',
    transaction_amount: 2500,
    party: { type: 'vendor', id: 61, name: 'Mehta Traders' },
    bank_transaction: { description: 'UPI DR MEHTA ADVANCE', transaction_date: '2026-04-04', debit: 2500 },
  },
];
const LINK = linkedStatus();

beforeEach(() => {
  clearSendAfterPost();
  tallyLedgers = ['Bank Charges', 'HDFC Bank'];
  host = reconciliationHost({
    bank_accounts_list: () =>
      ok({
        data: [{ id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', bank_ledger_name: 'HDFC Bank', archived_at: null }],
        total_count: 1,
      }),
    entries_list: () => ok({ data: LINES, total_count: 2, page: 1, filters_count: { all: 2 }, matchable_new_count: 0 }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: 2, posted_count: 1 } }),
    tally_ledger_links: () => ok({ data: {} }),
    entries_post: (args) => ok({ data: { results: [{ entry_id: (args?.body as { ids: number[] }).ids[0], ok: true }], posted: 1 } }),
  });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reply: LINK });
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      address: '127.0.0.1:9000',
    },
  });
  host.on('tally_ledgers', () => tallyLedgers.map((name) => ({ name })));
  renderReconciliationPage();
});

async function openPost() {
  const row = await screen.findByRole('row', { name: 'SMS CHARGES APR' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: 'Create payment voucher' }));
  return screen.findByRole('dialog');
}

test("a posted line's row shows its Tally state", async () => {
  const row = await screen.findByRole('row', { name: 'ATM FEE APR' }, { timeout: 60_000 });
  expect(within(row).getByText('Not sent to Tally')).toBeTruthy();
  expect(within(await screen.findByRole('row', { name: 'SMS CHARGES APR' })).queryByText('Not sent to Tally')).toBeNull();
});

test('the post confirmation picks each row ledger in Tally and hands the choices to the send after the post', async () => {
  const dialog = await openPost();
  expect(await within(dialog).findByRole('columnheader', { name: 'Tally ledger' })).toBeTruthy();
  const send = within(dialog).getByRole('button', { name: 'Create and send to Tally' }) as HTMLButtonElement;
  await waitFor(() => expect(send.disabled).toBe(false));
  fireEvent.click(send);
  await waitFor(() =>
    expect(useSendAfterPost.getState().target).toEqual({
      companyId: 1,
      entryId: 12,
      ledgers: { 'bank charges': 'Bank Charges', 'hdfc bank': 'HDFC Bank' },
    }),
  );
  expect(host.callsOf('banking_call').some((c) => (c.args?.call as { op: string }).op === 'entries_post')).toBe(true);
});

test('a row ledger Tally lacks holds the send back until it is chosen', async () => {
  tallyLedgers = ['HDFC Bank', 'Bank Charges (Indirect)'];
  const dialog = await openPost();
  expect(await within(dialog).findByText('Create and send to Tally is off. Choose a Tally ledger for each line above.')).toBeTruthy();
  expect((within(dialog).getByRole('button', { name: 'Create and send to Tally' }) as HTMLButtonElement).disabled).toBe(true);
  // A post asks in the info tone: its mark leads the title.
  expect(within(dialog).getByRole('heading').querySelector('svg[data-tone]')?.getAttribute('data-tone')).toBe('info');
  // The plain post is still there.
  expect((within(dialog).getByRole('button', { name: 'Create payment voucher' }) as HTMLButtonElement).disabled).toBe(false);
});

test('a line booked to a supplier on account is offered Create and send to Tally, its payment asking no ledgers', async () => {
  const row = await screen.findByRole('row', { name: 'UPI DR MEHTA ADVANCE' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: 'Create payment voucher' }));
  const dialog = await screen.findByRole('dialog');
  const send = (await within(dialog).findByRole('button', { name: 'Create and send to Tally' })) as HTMLButtonElement;
  expect(within(dialog).queryByRole('columnheader', { name: 'Tally ledger' })).toBeNull();
  await waitFor(() => expect(send.disabled).toBe(false));
  fireEvent.click(send);
  await waitFor(() => expect(useSendAfterPost.getState().target).toEqual({ companyId: 1, entryId: 14, ledgers: null }));
});
