import { beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { canUndo, ON_ACCOUNT, PAYMENT_COMPANY_MOVED, removePayment, sendApprovedPayment } from './legSends';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('agent_ref_accounts', { reply: { data: [{ id: 5, name: 'HDFC Current', account_type: 'bank' }] } });
  host.on('uploads_push_payment', { reply: { outcome: 'imported' } });
});

const voucher = (over: Record<string, unknown>) => ({
  reply: {
    data: {
      direction: 'payment_made',
      voucher_date: '2026-05-04',
      voucher_number: 'PV-9',
      payment_mode: 'Bank Transfer',
      party_name: 'Shah Estates',
      account_id: 5,
      allocations: [],
      ...over,
    },
  },
});

test('a payment posts each settled bill Tally holds, then the part on account; a bill Tally lacks waits; odd lines are skipped', async () => {
  host.on(
    'agent_payment_voucher',
    voucher({
      allocations: [
        { document_id: 11, document_number: 'B-11', amount: '600.00', invoice_payment_id: 71, in_tally: false },
        { document_id: 12, document_number: 'B-12', amount: 300, invoice_payment_id: 72 },
        { document_id: 13, document_number: 'B-13', amount: 0, invoice_payment_id: 73 },
        { document_id: null, amount: 50, invoice_payment_id: 74 },
      ],
      on_account: { amount: 100, invoice_payment_id: 77, in_tally: false },
      charges: [{ amount: 15, account_name: 'Bank Charges', account_group: 'expense' }],
    }),
  );
  host.on('agent_tally_states', {
    reply: [
      { kind: 'purchase_invoice', resource_id: 11, state: 'in_tally', tally_voucher_number: '4', reason: null, fix: null },
      { kind: 'purchase_invoice', resource_id: 12, state: 'not_sent', tally_voucher_number: null, reason: null, fix: null },
    ],
  });
  const r = await sendApprovedPayment(1, 900);
  expect(r).toEqual({ posted: ['B-11', ON_ACCOUNT], waiting: ['B-12'], failed: [], onAccount: false, out: true, notices: [] });
  expect(host.callsOf('agent_tally_states')[0].args?.records).toEqual([
    { kind: 'purchase_invoice', resourceId: 11 },
    { kind: 'purchase_invoice', resourceId: 12 },
  ]);
  const pushes = host.callsOf('uploads_push_payment').map((c) => c.args?.payment as Record<string, unknown>);
  expect(pushes).toEqual([
    {
      kind: 'purchase',
      paymentId: 71,
      date: '2026-05-04',
      amount: 600,
      paymentNumber: 'PV-9',
      partyLedger: 'Shah Estates',
      bankLedger: 'HDFC Current',
      bankGroup: 'Bank Accounts',
      billRef: 'B-11',
      mode: 'Bank Transfer',
      charges: [{ ledger: 'Bank Charges', group: 'Indirect Expenses', amount: 15 }],
    },
    {
      kind: 'purchase',
      paymentId: 77,
      date: '2026-05-04',
      amount: 100,
      paymentNumber: 'PV-9',
      partyLedger: 'Shah Estates',
      bankLedger: 'HDFC Current',
      bankGroup: 'Bank Accounts',
      billRef: '',
      mode: 'Bank Transfer',
      advance: true,
    },
  ]);
  // The company is checked first and again before each voucher.
  expect(host.callsOf('tally_active_company')).toHaveLength(3);
});

test('a company switched mid-way stops the payment; a refused bill does not stop the next; nothing to send answers at once', async () => {
  const twoBills = voucher({
    allocations: [
      { document_id: 11, document_number: 'B-11', amount: 600, invoice_payment_id: 71 },
      { document_id: 12, document_number: 'B-12', amount: 300, invoice_payment_id: 72 },
    ],
  });
  host.on('agent_payment_voucher', twoBills);
  host.on('agent_tally_states', (args) =>
    (args!.records as Array<{ kind: string; resourceId: number }>).map((x) => ({
      kind: x.kind,
      resource_id: x.resourceId,
      state: 'in_tally',
      tally_voucher_number: null,
      reason: null,
      fix: null,
    })),
  );
  host.on(
    'uploads_push_payment',
    { reject: { type: 'tally_rejected', code: 'QX-TALLY-REJECT', correlation_id: 'c', detail: 'Tally refused the voucher.' } },
    {
      reply: { outcome: 'imported' },
    },
  );
  const r = await sendApprovedPayment(1, 900);
  expect(r.posted).toEqual(['B-12']);
  expect(r.failed.map((f) => f.number)).toEqual(['B-11']);

  host.on('uploads_push_payment', { reply: { outcome: 'imported' } });
  host.on('tally_active_company', { reply: { id: 1 } }, { reply: { id: 1 } }, { reply: { id: 2 } });
  await expect(sendApprovedPayment(1, 900)).rejects.toThrow(PAYMENT_COMPANY_MOVED);
  expect(host.callsOf('uploads_push_payment')).toHaveLength(3);

  host.on('tally_active_company', { reply: { id: 1 } });
  host.on('agent_payment_voucher', voucher({ allocations: [], on_account: { amount: 0 } }));
  const states = host.callsOf('agent_tally_states').length;
  expect(await sendApprovedPayment(1, 901)).toEqual({ posted: [], waiting: [], failed: [], onAccount: false, out: true, notices: [] });
  expect(host.callsOf('agent_tally_states')).toHaveLength(states);
});

test('each voucher in Tally whose registration waits brings its notice, the same words once; a refused one brings none', async () => {
  const waits = (what: string) => `The voucher is in Tally, but its ${what} waits because this computer's disk is full.`;
  host.on(
    'agent_payment_voucher',
    voucher({
      allocations: [11, 12, 13].map((id) => ({ document_id: id, document_number: `B-${id}`, amount: 100, invoice_payment_id: 60 + id })),
      on_account: { amount: 50, invoice_payment_id: 77, in_tally: false },
    }),
  );
  host.on('agent_tally_states', (args) =>
    (args!.records as Array<{ kind: string; resourceId: number }>).map((x) => ({
      kind: x.kind,
      resource_id: x.resourceId,
      state: 'in_tally',
    })),
  );
  host.on(
    'uploads_push_payment',
    { reply: { outcome: 'imported', notice: waits('registration') } },
    { reply: { outcome: 'imported', notice: waits('registration') } },
    { reject: { type: 'tally_rejected', code: 'QX-TALLY-REJECT', correlation_id: 'c', detail: 'Tally refused the voucher.' } },
    { reply: { outcome: 'imported', notice: waits('record') } },
  );
  const r = await sendApprovedPayment(1, 900);
  expect(r.posted).toEqual(['B-11', 'B-12', ON_ACCOUNT]);
  expect(r.failed.map((f) => f.number)).toEqual(['B-13']);
  expect(r.notices).toEqual([waits('registration'), waits('record')]);
});

test('undoing a payment takes out only its lines that Tally holds, checking the company before each', async () => {
  expect(canUndo(baseRow({ kind: 'payment', created: { resource_type: 'payment', id: 900, slug: null, number: null } }))).toBe(true);
  expect(canUndo(baseRow({ kind: 'purchase_invoice', created: { resource_type: 'bill', id: 3, slug: null, number: null } }))).toBe(false);
  host.on(
    'agent_payment_voucher',
    voucher({
      direction: 'payment_received',
      allocations: [
        { document_id: 11, amount: 600, invoice_payment_id: 71, in_tally: true },
        { document_id: 12, amount: 300, invoice_payment_id: 72, in_tally: false },
        { document_id: 13, amount: 200, invoice_payment_id: 73, in_tally: true },
      ],
    }),
  );
  host.on('uploads_remove_payment_from_tally', { reply: true });
  expect(await removePayment(1, 900)).toBe(true);
  expect(host.callsOf('uploads_remove_payment_from_tally').map((c) => c.args)).toEqual([
    { kind: 'sales', paymentId: 71, date: '2026-05-04' },
    { kind: 'sales', paymentId: 73, date: '2026-05-04' },
  ]);
  expect(host.callsOf('tally_active_company')).toHaveLength(2);
});

test("the bank ledger is Tally's own name for the account first; each charge goes under the group offered for its class", async () => {
  host.on('agent_ref_accounts', {
    reply: { data: [{ id: 5, name: 'HDFC Current', tally_ledger_name: 'HDFC Bank A/c', account_type: 'bank' }] },
  });
  host.on(
    'agent_payment_voucher',
    voucher({
      account_name: 'HDFC Current',
      allocations: [{ document_id: 11, document_number: 'B-11', amount: 600, invoice_payment_id: 71 }],
      charges: [
        { amount: 10, account_name: 'Freight', account_group: 'expense', account_type: 'cost_of_goods_sold' },
        { amount: 5, account_name: 'Rebate', account_group: 'income', account_type: 'other_income' },
        { amount: 2, account_name: 'Odd', account_group: '', account_type: '' },
      ],
    }),
  );
  host.on('agent_tally_states', {
    reply: [{ kind: 'purchase_invoice', resource_id: 11, state: 'in_tally', tally_voucher_number: '4', reason: null, fix: null }],
  });
  await sendApprovedPayment(1, 900);
  const [push] = host.callsOf('uploads_push_payment').map((c) => c.args?.payment as Record<string, unknown>);
  expect(push.bankLedger).toBe('HDFC Bank A/c');
  expect(push.charges).toEqual([
    { ledger: 'Freight', group: 'Purchase Accounts', amount: 10 },
    { ledger: 'Rebate', group: 'Indirect Incomes', amount: 5 },
    { ledger: 'Odd', group: 'Indirect Expenses', amount: 2 },
  ]);
});

test('a created journal entry: a ledger Tally lacks on two lines is made once, and each line keeps the ledger confirmed for it', async () => {
  const { QueryClient } = await import('@tanstack/react-query');
  const { sendApprovedJournal } = await import('./legSends');
  const line = (index: number, side: string, paise: number, account: string) => ({
    index,
    side,
    amount: paise / 100,
    amount_paise: paise,
    account_name: account,
    party: null,
    description: null,
    suggested_ledger: null,
    remembered: false,
    account_group: null,
    account_type: null,
    group_hint: '',
  });
  host.on('agent_journal_plan', {
    reply: {
      journal_entry_id: 70,
      number: 'JV-70',
      date: '2026-05-31',
      narration: null,
      status: 'posted',
      postable: true,
      refusal: null,
      lines: [line(0, 'debit', 50_000, 'Power'), line(1, 'debit', 50_000, 'Courier'), line(2, 'credit', 100_000, 'HDFC Bank')],
      total_debit: 1000,
      total_credit: 1000,
      balanced: true,
    },
  });
  host.on('tally_create_ledger', { reply: null });
  host.on('agent_push_journal', { reply: { outcome: 'imported' } });
  host.on('agent_tally_states', { reply: [] });
  const picks = [
    { side: 'debit' as const, amountPaise: 50_000, name: 'Courier', ledger: 'Courier Charges', createUnder: 'Indirect Expenses' },
    { side: 'debit' as const, amountPaise: 50_000, name: 'Power', ledger: 'courier  charges ', createUnder: 'Indirect Expenses' },
    { side: 'credit' as const, amountPaise: 100_000, name: 'HDFC Bank', ledger: 'HDFC Bank' },
  ];
  const sent = await sendApprovedJournal(new QueryClient(), 1, 9, 70, picks);
  expect(sent.outcome).toBe('imported');
  expect(host.callsOf('tally_create_ledger').map((c) => c.args)).toEqual([{ name: 'Courier Charges', group: 'Indirect Expenses' }]);
  expect((host.callsOf('agent_push_journal')[0].args?.request as { lines: unknown[] }).lines).toEqual([
    { index: 0, side: 'debit', amountPaise: 50_000, ledger: 'courier  charges' },
    { index: 1, side: 'debit', amountPaise: 50_000, ledger: 'Courier Charges' },
    { index: 2, side: 'credit', amountPaise: 100_000, ledger: 'HDFC Bank' },
  ]);
});
