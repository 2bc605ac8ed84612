import { afterEach, beforeEach, expect, test } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { ToastContainer } from '../../../shared/ui/feedback';
import { useToast } from '../../../shared/lib/toast';
import { setBankingCompany } from '../core/bankingClient';
import { BankLineTallyAction, BankLineTallySendHost } from './BankLineTallyViews';
import { clearBatchAfterPost, clearSendAfterPost, sendAfterPost, sendBatchAfterPost } from './bankLineTally';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { linkedStatus } from '../../../testing/linkStatus';

const LINK = linkedStatus({ bound_qx_company_id: 7 });

// Bank lines 1 and 2 made a Payment voucher (journal entries 11 and 12); line 3 was only linked
// to a record already in the books, so it has nothing of its own to send.
const LINES: Record<number, object> = {
  1: {
    id: 1,
    reconciliation_status: 'posted',
    posted_record: { type: 'JournalEntry', id: 11, created_by_reconciliation: true, voucher_type: 'Payment' },
  },
  2: {
    id: 2,
    reconciliation_status: 'posted',
    posted_record: { type: 'JournalEntry', id: 12, created_by_reconciliation: true, voucher_type: 'Receipt' },
  },
  3: { id: 3, reconciliation_status: 'posted', posted_record: { type: 'JournalEntry', id: 13, created_by_reconciliation: false } },
};
const plan = (id: number) => ({
  journal_entry_id: id,
  postable: true,
  balanced: true,
  lines: [
    { index: 0, side: 'debit', amount_paise: 50000, account_name: 'Bank Charges', party: null, suggested_ledger: null },
    { index: 1, side: 'credit', amount_paise: 50000, account_name: 'HDFC Bank', party: null, suggested_ledger: 'HDFC Bank A/c' },
  ],
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  host.on('tally_active_company', { reply: { id: 7, name: 'Sharma Textiles' } });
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
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'entry_show') return { status: 200, body: LINES[call.id!], timed_out: false };
    return { status: 200, body: {}, timed_out: false };
  });
  host.on('agent_journal_plan', (args) => plan(args!.journalEntryId as number));
  host.on('agent_push_journal', { reply: { outcome: 'imported' } });
});
afterEach(() => {
  clearSendAfterPost();
  clearBatchAfterPost();
});

function mount(qc = new QueryClient({ defaultOptions: { queries: { retry: false } } })) {
  return render(
    <QueryClientProvider client={qc}>
      <BankLineTallySendHost />
      <ToastContainer />
    </QueryClientProvider>,
  );
}

// The gate reads Tally's state first; a send before it is ready would only say why not.
async function gateRead() {
  await waitFor(() =>
    expect(['tally_active_company', 'tally_link_status', 'tally_connection'].every((c) => host.callsOf(c).length > 0)).toBe(true),
  );
  await act(async () => undefined);
}

const pushes = () => host.callsOf('agent_push_journal').map((c) => c.args!.request);

test('a posted line is sent right after its post with the ledgers chosen in the confirmation', async () => {
  mount();
  await gateRead();
  sendAfterPost(1, { 'bank charges': 'Bank Charges (Indirect)' });
  await screen.findByText('Payment voucher sent to Tally.', undefined, { timeout: 60_000 });
  expect(pushes()).toEqual([
    {
      journalEntryId: 11,
      lines: [
        { index: 0, side: 'debit', amountPaise: 50000, ledger: 'Bank Charges (Indirect)' },
        { index: 1, side: 'credit', amountPaise: 50000, ledger: 'HDFC Bank A/c' },
      ],
    },
  ]);
});

test('a batch sends each line on its own and ends with one summary', async () => {
  mount();
  await gateRead();
  sendBatchAfterPost([1, 3, 2], { 'bank charges': 'Bank Charges' });
  await screen.findByText('2 of 3 sent to Tally. 1 not sent. Open each of those lines and use Send to Tally.', undefined, {
    timeout: 60_000,
  });
  expect(pushes().map((p) => (p as { journalEntryId: number }).journalEntryId)).toEqual([11, 12]);
});

test('a batch still waiting when the page is left is dropped: the next visit sends nothing of it', async () => {
  let release: () => void = () => undefined;
  // The first push is held until the page has been left; any later one is taken at once.
  host.on('agent_push_journal', () => new Promise((done) => (release = () => done({ outcome: 'imported' }))), {
    reply: { outcome: 'imported' },
  });
  // One client for both visits, as in the program: Tally's state is known when the page comes back.
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  useToast.setState({ toasts: [] });
  const first = mount(qc);
  await gateRead();
  // Left at its first line, the running batch stops there without a word.
  sendBatchAfterPost([1, 3], { 'bank charges': 'Bank Charges' });
  await waitFor(() => expect(pushes()).toHaveLength(1));
  // A second bulk post waits its turn behind the running one; the page is left meanwhile.
  sendBatchAfterPost([2], { 'bank charges': 'Bank Charges' });
  first.unmount();
  await act(async () => release());
  // Back on the page, a new bulk post is the only one sent.
  mount(qc);
  sendBatchAfterPost([1], { 'bank charges': 'Bank Charges' });
  await screen.findByText('1 of 1 sent to Tally.', undefined, { timeout: 60_000 });
  expect(pushes().map((p) => (p as { journalEntryId: number }).journalEntryId)).toEqual([11, 11]);
});

test('a line whose dialog takes the place of another line’s starts with none of its choices', async () => {
  host.on('tally_ledgers', { reply: [{ name: 'Bank Charges' }, { name: 'Bank Charges (Indirect)' }, { name: 'HDFC Bank A/c' }] });
  mount();
  await gateRead();
  sendAfterPost(1, null);
  const first = await screen.findByRole('dialog', { name: 'Send payment voucher to Tally' }, { timeout: 60_000 });
  const charges = () => within(screen.getByRole('dialog')).getByRole('combobox', { name: 'Tally ledger for Bank Charges' });
  await waitFor(() => expect(charges().textContent).toBe('Bank Charges'));
  act(() => charges().click());
  act(() => (screen.getByRole('option', { name: 'Bank Charges (Indirect)' }) as HTMLElement).click());
  await waitFor(() =>
    expect(within(first).getByRole('combobox', { name: 'Tally ledger for Bank Charges' }).textContent).toBe('Bank Charges (Indirect)'),
  );
  sendAfterPost(2, null);
  const next = await screen.findByRole('dialog', { name: 'Send receipt voucher to Tally' }, { timeout: 60_000 });
  await waitFor(() =>
    expect(within(next).getByRole('combobox', { name: 'Tally ledger for Bank Charges' }).textContent).toBe('Bank Charges'),
  );
  act(() => (within(next).getByRole('button', { name: 'Send to Tally' }) as HTMLButtonElement).click());
  await waitFor(() => expect(pushes()).toHaveLength(1));
  expect((pushes()[0] as { journalEntryId: number; lines: Array<{ ledger: string }> }).lines.map((l) => l.ledger)).toEqual([
    'Bank Charges',
    'HDFC Bank A/c',
  ]);
});

// Bank line 4 settled bill 21 (in Tally) and bill 22 (not yet) and held 300 on account; line 5 is
// an advance to a supplier Tally has no ledger for.
const PAYMENT = {
  direction: 'payment_made',
  voucher_date: '2026-04-12',
  voucher_number: 'PV-9',
  party_type: 'vendor',
  party_id: 61,
  party_name: 'Mehta Traders',
  account_id: 3,
  account_name: 'HDFC Bank',
  payment_mode: 'neft',
  allocations: [
    { document_id: 21, document_number: 'BILL-21', amount: 1000, invoice_payment_id: 71, in_tally: false },
    { document_id: 22, document_number: 'BILL-22', amount: 500, invoice_payment_id: 72, in_tally: false },
    { document_id: 23, amount: 0, invoice_payment_id: 73 },
  ],
  on_account: { amount: 300, in_tally: false, invoice_payment_id: 74 },
};
function servePayments(partyInTally: boolean, billsInTally: number[] = [21]) {
  LINES[4] = {
    id: 4,
    reconciliation_status: 'posted',
    posted_record: { type: 'InvoicePayment', id: 40, payment_voucher_id: 90, created_by_reconciliation: true },
  };
  host.on('agent_payment_voucher', () => ({ data: PAYMENT }));
  host.on('agent_tally_states', (args) =>
    (args!.records as Array<{ kind: string; resourceId: number }>).map((r) => ({
      kind: r.kind,
      resource_id: r.resourceId,
      state: billsInTally.includes(r.resourceId) ? 'in_tally' : 'not_sent',
    })),
  );
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Bank', account_type: 'bank' }] } });
  host.on('uploads_push_payment', { reply: { outcome: 'imported' } });
  host.on('tally_ledgers', { reply: partyInTally ? [{ name: 'mehta  traders' }] : [{ name: 'Cash' }] });
}

test('a posted line’s payment goes bill by bill and its advance, and says what still waits', async () => {
  servePayments(true);
  mount();
  await gateRead();
  sendAfterPost(4, null);
  await screen.findByText('BILL-22 is not in Tally yet, so its payment waits for the bill.', undefined, { timeout: 60_000 });
  expect(host.callsOf('agent_tally_states')[0].args!.records).toEqual([
    { kind: 'purchase_invoice', resourceId: 21 },
    { kind: 'purchase_invoice', resourceId: 22 },
  ]);
  const base = {
    kind: 'purchase',
    date: '2026-04-12',
    paymentNumber: 'PV-9',
    partyLedger: 'Mehta Traders',
    bankLedger: 'HDFC Bank',
    bankGroup: 'Bank Accounts',
    mode: 'neft',
  };
  expect(host.callsOf('uploads_push_payment').map((c) => c.args!.payment)).toEqual([
    { ...base, paymentId: 71, amount: 1000, billRef: 'BILL-21' },
    { ...base, paymentId: 74, amount: 300, billRef: '', advance: true },
  ]);
});

test('an advance to a party Tally lacks offers its ledger first, and the payment still goes when it is closed', async () => {
  servePayments(false);
  host.on('agent_party_preview', { reply: { name: 'Mehta Traders', group: 'Sundry Creditors' } });
  mount();
  await gateRead();
  sendAfterPost(4, null);
  const dialog = await screen.findByRole('dialog', undefined, { timeout: 60_000 });
  expect(dialog.textContent).toContain('Mehta Traders');
  expect(host.callsOf('uploads_push_payment')).toHaveLength(0);
  act(() => (screen.getAllByRole('button', { name: /Cancel|Close/ })[0] as HTMLButtonElement).click());
  await waitFor(() => expect(host.callsOf('uploads_push_payment')).toHaveLength(2), { timeout: 60_000 });
});

test('a posted line’s payment row: its state, and Create <party> in Tally while Tally lacks the advance’s party', async () => {
  servePayments(false);
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const line = {
    id: 4,
    reconciliation_status: 'posted',
    posted_record: { type: 'PaymentVoucher', id: 90, created_by_reconciliation: true },
  };
  render(
    <QueryClientProvider client={qc}>
      <BankLineTallyAction line={line} />
    </QueryClientProvider>,
  );
  const row = await screen.findByRole('region', { name: 'Tally' });
  await within(row).findByText('Not sent');
  await within(row).findByRole('button', { name: 'Create Mehta Traders in Tally' }, { timeout: 60_000 });
  await within(row).findByText(
    'Mehta Traders is not a ledger in Tally yet. Create it there first; the payment is posted to it as an advance.',
  );
  expect(host.callsOf('uploads_push_payment')).toHaveLength(0);
});

// What the program answers for a voucher Tally took while this computer could not save its
// registration: the outcome stays "imported" and the notice says the registration waits.
const NOTICE =
  "The voucher is in Tally, but its registration with Quorvane waits because this computer's disk is full. Quorvane sends it and saves it as soon as it can; do not post this document again.";
const refused = { reject: { type: 'tally_rejected', code: 'QX-TALLY-REJECT', correlation_id: 'c', detail: 'Tally refused the voucher.' } };

test.each<[string, () => void, string, 'info' | 'error']>([
  [
    'a line’s voucher',
    () => {
      host.on('agent_push_journal', { reply: { outcome: 'imported', notice: NOTICE } });
      sendAfterPost(1, { 'bank charges': 'Bank Charges' });
    },
    `Payment voucher sent to Tally. ${NOTICE}`,
    'info',
  ],
  [
    'a line’s payment, all of it in Tally',
    () => {
      servePayments(true, [21, 22]);
      host.on('uploads_push_payment', { reply: { outcome: 'imported', notice: NOTICE } });
      sendAfterPost(4, null);
    },
    `Sent to Tally. ${NOTICE}`,
    'info',
  ],
  [
    'a line’s payment with a bill still to come',
    () => {
      servePayments(true);
      host.on('uploads_push_payment', { reply: { outcome: 'imported' } }, { reply: { outcome: 'imported', notice: NOTICE } });
      sendAfterPost(4, null);
    },
    `BILL-22 is not in Tally yet, so its payment waits for the bill. ${NOTICE}`,
    'info',
  ],
  [
    'a line’s payment Tally refused in part',
    () => {
      servePayments(true, [21, 22]);
      host.on('uploads_push_payment', refused, { reply: { outcome: 'imported', notice: NOTICE } });
      sendAfterPost(4, null);
    },
    `BILL-21: Tally refused the voucher. ${NOTICE}`,
    'error',
  ],
  [
    'a batch of a voucher and a payment, the notice said once',
    () => {
      servePayments(true, [21, 22]);
      host.on('agent_push_journal', { reply: { outcome: 'imported', notice: NOTICE } });
      host.on('uploads_push_payment', { reply: { outcome: 'imported', notice: NOTICE } });
      sendBatchAfterPost([1, 4], { 'bank charges': 'Bank Charges' });
    },
    `2 of 2 sent to Tally. ${NOTICE}`,
    'info',
  ],
])('%s in Tally while its registration waits says so after the outcome', async (_, send, words, type) => {
  useToast.setState({ toasts: [] });
  mount();
  await gateRead();
  send();
  await waitFor(() => expect(useToast.getState().toasts.find((t) => t.message === words)?.type).toBe(type), { timeout: 60_000 });
  expect(useToast.getState().toasts.filter((t) => t.type === 'success')).toEqual([]);
});
