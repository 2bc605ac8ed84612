import { beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';
import { useTallySends } from '../../../shared/tally/tallyLeg';
import { setBankingCompany } from '../core/bankingClient';
import { bankLineSendKey, bankLineTallyChip } from './bankLineTally';
import { bulkActions, bulkToast, lineActions } from './lineActions';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { useReconciliation } from '../core/reconciliationStore';

let host: FakeHost;
const posted: BankReconciliationEntry = {
  id: 7,
  bank_detail_id: 3,
  reconciliation_status: 'posted',
  transaction_amount: 45000,
  bank_transaction: { description: 'NEFT DR RENT APRIL', debit: 45000 },
  posted_record: { type: 'JournalEntry', id: 55, created_by_reconciliation: true, in_tally: true },
};

beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(1);
  useReconciliation.setState({ entries: { data: [posted], total_count: 1, page: 1, filters_count: {} } });
  useTallySends.setState({ sends: { [bankLineSendKey(7)]: 'sent' } });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('agent_tally_states', { reply: [{ kind: 'journal_entry', resource_id: 55, state: 'in_tally' }] });
});

const reply = (status: number, body: unknown) => ({ status, body, timed_out: false });

test('undo posting: the voucher leaves Tally, the cloud refuses, and the line shows it is no longer in Tally', async () => {
  host.on('agent_remove_journal_from_tally', { reply: true });
  host.on('banking_call', (args) => {
    const op = (args?.call as { op: string }).op;
    if (op === 'entry_unpost') return reply(503, { error: 'Service unavailable' });
    if (op === 'entry_show') return reply(200, { data: { ...posted, posted_record: { ...posted.posted_record, in_tally: false } } });
    return reply(200, { data: [] });
  });
  expect(await lineActions.unpost(posted)).toBe(false);
  expect(host.calls.map((c) => (c.command === 'banking_call' ? (c.args?.call as { op: string }).op : c.command))).toEqual([
    'agent_tally_states',
    'tally_active_company',
    'agent_remove_journal_from_tally',
    'entry_unpost',
    'entry_show',
  ]);
  expect(host.callsOf('agent_remove_journal_from_tally')[0].args).toEqual({ companyId: 1, journalEntryId: 55 });
  const row = useReconciliation.getState().entries!.data[0];
  expect(row.reconciliation_status).toBe('posted');
  expect(bankLineTallyChip(row, useTallySends.getState().sends[bankLineSendKey(7)] ?? null)?.label).toBe('Not sent to Tally');
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ type: 'error' });
});

test('undo posting: a voucher sent from its panel leaves Tally before the cloud knows of it, and every sent mark of the line goes', async () => {
  // Sent from the line's panel: the Tally leg's mark alone, the cloud not told yet. Line 70's
  // marks are another line's and stay.
  const other = { 'bank-line:70': 'sent', '1:bank-line:70:journal_entry:99': 'sent' } as const;
  useTallySends.setState({ sends: { '1:bank-line:7:journal_entry:55': 'sent', ...other } });
  const notYet = { ...posted, posted_record: { ...posted.posted_record, in_tally: false } };
  host.on('agent_remove_journal_from_tally', { reply: true });
  host.on('banking_call', () => reply(200, { data: [] }));
  expect(await lineActions.unpost(notYet)).toBe(true);
  expect(host.callsOf('agent_remove_journal_from_tally').map((c) => c.args)).toEqual([{ companyId: 1, journalEntryId: 55 }]);
  expect(useTallySends.getState().sends).toEqual(other);
});

test('undo posting: a voucher Tally keeps is never undone on the cloud', async () => {
  host.on('agent_remove_journal_from_tally', {
    reject: {
      type: 'invalid_input',
      code: 'QX-UPLOAD-TALLY-DELETE',
      correlation_id: 'c-1',
      detail: 'Tally could not delete the voucher: locked',
    },
  });
  host.on('banking_call', () => reply(200, {}));
  expect(await lineActions.unpost(posted)).toBe(false);
  expect(host.callsOf('banking_call').map((c) => (c.args?.call as { op: string }).op)).not.toContain('entry_unpost');
  expect(useToast.getState().toasts.at(-1)).toMatchObject({
    type: 'error',
    message: 'Not undone. Its voucher is still in Tally: Tally could not delete the voucher: locked',
  });
});

test('undo posting of a payment takes each of its vouchers Tally holds out first, then tells the cloud', async () => {
  const paid: BankReconciliationEntry = {
    ...posted,
    id: 8,
    posted_record: { type: 'PaymentVoucher', id: 90, created_by_reconciliation: true, in_tally: true },
  };
  useReconciliation.setState({ entries: { data: [paid], total_count: 1, page: 1, filters_count: {} } });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('agent_payment_voucher', {
    reply: {
      data: {
        direction: 'payment_made',
        voucher_date: '2026-04-12',
        allocations: [
          { document_id: 21, amount: 1000, invoice_payment_id: 71, in_tally: true },
          { document_id: 22, amount: 500, invoice_payment_id: 72, in_tally: false },
        ],
        on_account: { amount: 300, invoice_payment_id: 74, in_tally: true },
      },
    },
  });
  host.on('uploads_remove_payment_from_tally', { reply: true });
  host.on('banking_call', (args) => {
    const op = (args?.call as { op: string }).op;
    if (op === 'entry_unpost') return reply(200, { message: 'Posting undone.' });
    return reply(200, { data: { ...paid, reconciliation_status: 'unmatched', posted_record: null } });
  });
  await lineActions.unpost(paid);
  expect(host.callsOf('uploads_remove_payment_from_tally').map((c) => c.args)).toEqual([
    { kind: 'purchase', paymentId: 71, date: '2026-04-12' },
    { kind: 'purchase', paymentId: 74, date: '2026-04-12' },
  ]);
  const order = host.calls.map((c) => (c.command === 'banking_call' ? (c.args?.call as { op: string }).op : c.command));
  expect(order.indexOf('entry_unpost')).toBeGreaterThan(order.lastIndexOf('uploads_remove_payment_from_tally'));
});

test('a difference is booked as bank charges, and cleared, through entry_difference', async () => {
  const matched: BankReconciliationEntry = {
    id: 9,
    bank_detail_id: 3,
    reconciliation_status: 'matched',
    transaction_amount: 9990,
    candidate_type: 'SalesInvoice',
    candidate_id: 4,
    candidate_amount: 10000,
    bank_transaction: { description: 'NEFT CR ACME', debit: 0 },
  };
  const sent: unknown[] = [];
  host.on('banking_call', (args) => {
    const call = args?.call as { op: string; id?: number };
    if (call.op === 'entry_difference') sent.push({ id: call.id, body: args?.body });
    return reply(200, { data: [] });
  });
  expect(await lineActions.difference(matched, 'bank_charges')).toBe(true);
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ message: 'The difference will be booked as bank charges when posted.' });
  expect(await lineActions.difference(matched, '')).toBe(true);
  expect(sent).toEqual([
    { id: 9, body: { treatment: 'bank_charges' } },
    { id: 9, body: { treatment: '' } },
  ]);
});

test.each<[string, { status: number; body: unknown }, string, string]>([
  ['the receipt is recorded', reply(200, { data: { results: [{ id: 12, ok: true }] } }), 'success', 'Confirmed, and the receipt recorded.'],
  [
    'the posting refuses the line: the match stays',
    reply(200, { data: { results: [{ id: 12, ok: false, error: 'The invoice is locked.' }] } }),
    'info',
    'Matched, but the receipt was not recorded: The invoice is locked.',
  ],
  [
    'the posting request fails: the match stays, the server’s sentence is shown',
    reply(422, { error: 'Books are closed for April.' }),
    'info',
    'Matched, but the receipt was not recorded: Books are closed for April.',
  ],
])('confirm and record: %s', async (_name, postReply, type, message) => {
  const suggested: BankReconciliationEntry = {
    id: 12,
    bank_detail_id: 3,
    reconciliation_status: 'ambiguous',
    transaction_amount: 1180,
    bank_transaction: { description: 'NEFT CR ACME', debit: 0 },
    candidates: [{ record_type: 'SalesInvoice', record_id: 4, record_number: '0004', llm_recommended: true }],
  };
  host.on('banking_call', (args) => {
    const call = args?.call as { op: string };
    if (call.op === 'entries_bulk') return reply(200, { data: { results: [{ id: 12, ok: true }] } });
    if (call.op === 'entries_post') return postReply;
    return reply(200, { data: [] });
  });
  await lineActions.confirmAndRecord(suggested);
  const ops = host.callsOf('banking_call').map((c) => ({ op: (c.args?.call as { op: string }).op, body: c.args?.body }));
  expect(ops.slice(0, 2)).toEqual([
    { op: 'entries_bulk', body: { bulk_action: 'accept_ai', ids: [12] } },
    { op: 'entries_post', body: { ids: [12], mode: 'post' } },
  ]);
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ type, message });
});

test('confirm and record: a refused accept posts nothing', async () => {
  const suggested: BankReconciliationEntry = {
    id: 13,
    bank_detail_id: 3,
    reconciliation_status: 'ambiguous',
    transaction_amount: 500,
    bank_transaction: { description: 'NEFT DR MEHTA', debit: 500 },
    candidates: [{ record_type: 'PurchaseInvoice', record_id: 5, llm_recommended: true }],
  };
  host.on('banking_call', () => reply(200, { data: { results: [{ id: 13, ok: false, error: 'The bill is already paid.' }] } }));
  await lineActions.confirmAndRecord(suggested);
  expect(host.callsOf('banking_call').map((c) => (c.args?.call as { op: string }).op)).toEqual(['entries_bulk']);
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ type: 'error', message: 'The bill is already paid.' });
  expect(lineActions.isBusy(13)).toBe(false);
});

test.each([
  [
    'unpost',
    [
      { id: 1, ok: true },
      { id: 2, ok: true },
      { id: 3, ok: false, skipped: true, error: 'This line is not posted.' },
    ],
    2,
    'success',
    'Undo posting: 2 lines done, 1 skipped.',
  ],
  ['ignore', [{ id: 1, ok: true }], 1, 'success', 'Ignore: 1 line done.'],
  [
    'delete',
    [
      { id: 1, ok: false, error: 'Posted lines are never deleted.' },
      { id: 2, ok: false, skipped: true },
    ],
    0,
    'warning',
    'Delete: 0 lines done, 1 skipped, 1 refused.',
  ],
  [
    'accept_ai',
    [
      { id: 1, ok: true },
      { id: 2, ok: true },
      { id: 3, ok: false, error: 'Below threshold' },
    ],
    2,
    'warning',
    'Accept AI matches: 2 lines done, 1 refused.',
  ],
] as const)('the %s toast counts what was done, skipped and refused', (action, results, succeeded, type, message) =>
  expect(bulkToast(action, { results: [...results], succeeded })).toEqual({ type, message }),
);

test('a bulk action sends its target and non-empty fields, toasts its outcome unless silent, and hands a refusal to the caller', async () => {
  const bodies: unknown[] = [];
  let answer: ReturnType<typeof reply> = reply(200, {
    data: {
      results: [
        { id: 7, ok: true },
        { id: 8, ok: true },
        { id: 9, ok: false, skipped: true },
      ],
      succeeded: 2,
    },
  });
  host.on('banking_call', (args) => {
    if (!['entries_bulk', 'entries_post'].includes((args?.call as { op: string }).op)) return reply(200, { data: [] });
    bodies.push(args?.body);
    return answer;
  });
  const undone = await bulkActions.bulk('unpost', { ids: [7, 8, 9] });
  expect(undone?.succeeded).toBe(2);
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ type: 'success', message: 'Undo posting: 2 lines done, 1 skipped.' });

  const shown = useToast.getState().toasts.length;
  await bulkActions.bulk(
    'set_ledger',
    { allMatching: { status_group: 'needs_review', bank_detail_id: null, search: '' } },
    { account_id: 4, narration: '' },
    { silent: true },
  );
  expect(useToast.getState().toasts.length).toBe(shown);
  expect(bodies).toEqual([
    { bulk_action: 'unpost', ids: [7, 8, 9] },
    { bulk_action: 'set_ledger', all_matching: true, status_group: 'needs_review', account_id: 4 },
  ]);

  answer = reply(422, { error: 'Pick 500 lines or fewer.' });
  const onFailed = vi.fn();
  expect(await bulkActions.bulk('ignore', { ids: [7] }, { reason: 'personal' }, { silent: true, onFailed })).toBeNull();
  expect(onFailed).toHaveBeenCalledWith('Pick 500 lines or fewer.');
  expect(useToast.getState().toasts.length).toBe(shown);

  // An answer that says nothing about the lines is no success.
  answer = reply(200, { data: { succeeded: 1 } });
  expect(await bulkActions.bulk('restore', { ids: [7] }, {}, { silent: true, onFailed })).toBeNull();
  expect(onFailed).toHaveBeenLastCalledWith('The lines could not be updated.');

  answer = { status: 0, body: null, timed_out: true } as unknown as ReturnType<typeof reply>;
  const onTimedOut = vi.fn();
  expect(await bulkActions.post({ ids: [7] }, 'post', { silent: true, onTimedOut, onFailed })).toBeNull();
  expect(onTimedOut).toHaveBeenCalledTimes(1);
  expect(onFailed).toHaveBeenCalledTimes(2);
  expect(useToast.getState().toasts.at(-1)).toMatchObject({ type: 'info' });
});
