import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { DraftDetail } from '../lib/agentRecords';
import { useToast } from '../lib/toast';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { ChatDraftCard, ChatReviewDrawer } from './ChatDrafts';
import { openChat, useChats, useDraftActions } from './draftActions';
import { useDraftReview } from './DraftReviewDrawer';
import { JournalApproveDialog } from './TallyJournalDialogs';
import type { DraftHints } from '../lib/agentRecords';
import type { TallyLinePick } from './voucherMath';
import { linkedStatus } from '../../testing/linkStatus';

// A journal entry draft, opened from its card's Review and created into both books: the drawer,
// its confirmation and its toasts call it a journal entry whatever voucher type it is filed as;
// only the card (and the form's own voucher header) name the type.
const scope = '1:9';
const HOOKS = {};

const LINK = linkedStatus();

const journalDraft = (type: string, status: 'pending' | 'approved'): DraftDetail => ({
  row: baseRow({
    draft_id: 20,
    kind: 'journal_entry',
    voucher_type: type,
    display_title: 'Rent for November',
    status,
    created: status === 'approved' ? { resource_type: 'journal_entry', id: 700, slug: 'je-700', number: 'JV-7' } : null,
  }),
  document: {
    voucher_type: type,
    journal_date: '2026-11-30',
    status: 'posted',
    line_items: [
      { line_id: 'a', account_name: 'Rent', account_id: 31, debit_amount: '15000.00' },
      { line_id: 'b', account_name: 'HDFC Bank', account_id: 32, credit_amount: '15000.00' },
    ],
  },
  still_needed: [],
  defaulted_fields: [],
  user_edits: {},
  error_message: null,
  summary: {},
  message_id: null,
});

const planLine = (index: number, side: 'debit' | 'credit', account_name: string) => ({
  index,
  side,
  amount: 15000,
  amount_paise: 1_500_000,
  account_name,
  party: null,
  description: null,
  suggested_ledger: null,
  remembered: false,
  account_group: null,
  account_type: null,
  group_hint: '',
});

function Chat() {
  const actions = useDraftActions(scope, HOOKS);
  return (
    <>
      <ChatDraftCard scope={scope} companyId={1} uploadId={9} n={0} actions={actions} />
      <ChatReviewDrawer scope={scope} companyId={1} uploadId={9} actions={actions} />
    </>
  );
}

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useChats.setState({ chats: {} });
  useDraftReview.setState({ isOpen: false, companyId: null, ids: [], index: 0, kind: '', hostCompany: null });
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
  host.on('agent_ref_accounts', {
    reply: {
      data: [
        { id: 31, name: 'Rent', account_type: 'expense' },
        { id: 32, name: 'HDFC Bank', account_type: 'bank' },
      ],
    },
  });
  host.on('accounts_list', { reply: { data: [], total_count: 0 } });
  host.on('agent_ref_vendors', { reply: { data: [] } });
  host.on('agent_ref_clients', { reply: { data: [] } });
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
  host.on('tally_ledgers', { reply: [{ name: 'Rent' }, { name: 'HDFC Bank' }] });
  host.on('agent_journal_plan', {
    reply: {
      journal_entry_id: 700,
      number: 'JV-7',
      date: '2026-11-30',
      narration: null,
      status: 'posted',
      postable: true,
      refusal: null,
      lines: [planLine(0, 'debit', 'Rent'), planLine(1, 'credit', 'HDFC Bank')],
      total_debit: 15000,
      total_credit: 15000,
      balanced: true,
    },
  });
  host.on('agent_tally_states', { reply: [] });
  host.on('agent_created_records', { reply: [] });
});

test.each([
  {
    how: 'posted to Tally',
    type: 'Payment',
    tally: true,
    push: { reply: { outcome: 'imported' } },
    card: 'Draft payment voucher',
    says: 'Creates a posted journal entry in Quorvane, and a Payment voucher in Tally.',
    toast: ['success', 'Journal entry created, and posted to Tally.'],
  },
  {
    how: 'posted to Tally',
    type: 'Journal',
    tally: true,
    push: { reply: { outcome: 'imported' } },
    card: 'Draft journal entry',
    says: 'Creates a posted journal entry in Quorvane, and a Journal voucher in Tally.',
    toast: ['success', 'Journal entry created, and posted to Tally.'],
  },
  {
    how: 'linked to the voucher Tally had',
    type: 'Payment',
    tally: true,
    push: { reply: { outcome: 'linked' } },
    card: 'Draft payment voucher',
    says: 'Creates a posted journal entry in Quorvane, and a Payment voucher in Tally.',
    toast: ['success', 'Journal entry created. Tally already had this voucher: it is linked, and no new one was made.'],
  },
  {
    how: 'refused by Tally',
    type: 'Payment',
    tally: true,
    push: { reject: { type: 'tally_rejected', code: 'QX-TALLY-REJECT', correlation_id: 'c', detail: 'Tally refused the voucher.' } },
    card: 'Draft payment voucher',
    says: 'Creates a posted journal entry in Quorvane, and a Payment voucher in Tally.',
    toast: ['error', 'Journal entry created in Quorvane, but not in Tally. Tally refused the voucher. Send it to Tally from its row.'],
  },
  {
    how: 'Tally not ready',
    type: 'Payment',
    tally: false,
    push: { reply: { outcome: 'imported' } },
    card: 'Draft payment voucher',
    says: 'Creates a posted journal entry in Quorvane.',
    toast: null,
  },
])('a journal entry filed as a $type, $how: the drawer, its confirmation and its toast call it a journal entry', async (c) => {
  host.on('tally_active_company', { reply: c.tally ? { id: 1, name: 'Sharma FY26' } : { id: 2, name: 'Other Books' } });
  host.on('agent_draft_get', () => journalDraft(c.type, 'pending'));
  host.on('agent_drafts_approve', () => ({
    approved: [journalDraft(c.type, 'approved').row],
    failed: [],
    queued: false,
    total: null,
    warnings: [],
    skipped: [],
    itemWarnings: [],
  }));
  host.on('agent_push_journal', c.push);
  openChat(scope, {
    blocks: [
      {
        kind: 'journal_entry',
        action: 'created',
        batch_id: null,
        count: 1,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: [baseRow({ draft_id: 20, kind: 'journal_entry', voucher_type: c.type, display_title: 'Rent for November' })],
      },
    ],
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <Chat />
    </QueryClientProvider>,
  );

  // The card names the voucher type; the drawer it opens names the record kind.
  const card = await screen.findByRole('article', { name: c.card });
  fireEvent.click(within(card).getByRole('button', { name: 'Review' }));
  const drawer = await screen.findByRole('dialog', { name: 'Review Journal entry Draft' }, { timeout: 60_000 });
  await within(drawer).findByText(`${c.type} voucher · Draft`, undefined, { timeout: 60_000 });

  fireEvent.click(within(drawer).getByRole('button', { name: 'Approve and create' }));
  const ask = await screen.findByRole('dialog', { name: 'Approve and create this journal entry?' });
  await within(ask).findByText(c.says, undefined, { timeout: 60_000 });
  if (!c.tally)
    within(ask).getByText(
      'The company changed. Open this file again. Creates a posted journal entry in Quorvane. Send it to Tally from its row once Tally is ready.',
    );
  const go = within(ask).getByRole('button', { name: c.tally ? 'Create and post to Tally' : 'Create in Quorvane' });
  await waitFor(() => expect((go as HTMLButtonElement).disabled).toBe(false), { timeout: 60_000 });
  fireEvent.click(go);

  await waitFor(() => expect(useDraftReview.getState().isOpen).toBe(false), { timeout: 60_000 });
  expect(host.callsOf('agent_drafts_approve').map((x) => x.args?.ids)).toEqual([[20]]);
  expect(useToast.getState().toasts.map((t) => [t.type, t.message])).toEqual(c.toast ? [c.toast] : []);
  expect(host.callsOf('agent_push_journal')).toHaveLength(c.tally ? 1 : 0);
});

test('the confirmation reads each line as the form does and names the group Tally makes a missing ledger under', async () => {
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma FY26' } });
  host.on('accounts_list', {
    reply: {
      data: [
        { id: 40, name: 'Accounts Payable', account_type: 'accounts_payable', account_group: 'liability', parent_id: null },
        { id: 41, name: 'Freight Inward', account_type: 'cost_of_goods_sold', account_group: 'expense', parent_id: null },
      ],
      total_count: 2,
    },
  });
  host.on('tally_ledgers', { reply: [{ name: 'OFFICE RENT' }] });
  const hints = {
    new_ledgers: [{ name: 'office  rent', kind: null, possible_duplicate: true }],
    new_parties: [],
    document_number_taken: false,
    possible_duplicate_id: null,
    seller_state_missing: false,
  } as unknown as DraftHints;
  const document = {
    voucher_type: 'Journal',
    journal_date: '2026-11-30',
    line_items: [
      { line_id: 'a', vendor_name: 'Shah Estates', account_id: 40, credit_amount: '1000.00' },
      { line_id: 'b', account_id: 41, debit_amount: '600.00' },
      {
        line_id: 'c',
        new_account_name: 'Office Rent',
        new_account_group: 'expense',
        new_account_type: 'operating_expenses',
        debit_amount: '400',
      },
    ],
  };
  let picks: TallyLinePick[] | null | undefined;
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <JournalApproveDialog open companyId={1} document={document} hints={hints} onConfirm={(p) => (picks = p)} onCancel={() => {}} />
    </QueryClientProvider>,
  );
  const ask = await screen.findByRole('dialog', { name: 'Approve and create this journal entry?' });
  await within(ask).findByText('Created in Tally under Sundry Creditors', undefined, { timeout: 60_000 });
  within(ask).getByText('Vendor · Accounts Payable');
  within(ask).getByText('Freight Inward');
  within(ask).getByText('Created in Tally under Purchase Accounts');
  within(ask).getByText('In Tally');
  // The proposed ledger the company already holds is not counted as new.
  expect(within(ask).queryByText(/new ledgers? (is|are) created in Quorvane/)).toBeNull();
  within(ask).getByText('2 ledgers are created in Tally.');
  fireEvent.click(within(ask).getByRole('button', { name: 'Create and post to Tally' }));
  expect(picks).toEqual([
    { side: 'credit', amountPaise: 100_000, name: 'Shah Estates', ledger: 'Shah Estates', createUnder: 'Sundry Creditors' },
    { side: 'debit', amountPaise: 60_000, name: 'Freight Inward', ledger: 'Freight Inward', createUnder: 'Purchase Accounts' },
    { side: 'debit', amountPaise: 40_000, name: 'Office Rent', ledger: 'OFFICE RENT' },
  ]);
});
