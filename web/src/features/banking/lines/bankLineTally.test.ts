import { describe, expect, test } from 'vitest';
import type { JournalPlan } from '../../../shared/lib/agentRecords';
import {
  advancePartyOf,
  bankLineTallyChip,
  batchSummary,
  bulkRowLedgers,
  bulkStep,
  canSendAfterPost,
  createAndSendBlock,
  missingIn,
  postsVoucher,
  pushLinesFor,
  tallyRecordOf,
  voucherSentText,
  type BankLine,
} from './bankLineTally';
import { normaliseName, resolveTallyLedgers, runTallySend, useTallySends } from '../../../shared/tally/tallyLeg';

const posted = (record: BankLine['posted_record'], over: Partial<BankLine> = {}): BankLine => ({
  id: 1,
  reconciliation_status: 'posted',
  posted_record: record,
  ...over,
});

describe('what a posted line sends', () => {
  test.each([
    [
      'a journal entry it made',
      posted({ type: 'JournalEntry', id: 7, created_by_reconciliation: true, voucher_type: 'Payment', number: 12 }),
      { kind: 'voucher', journalEntryId: 7, voucherType: 'Payment', number: '12' },
    ],
    [
      'a payment of an invoice',
      posted({ type: 'InvoicePayment', id: 3, created_by_reconciliation: true, payment_voucher_id: 40 }),
      { kind: 'payment', voucherId: 40 },
    ],
    ['money on account', posted({ type: 'PaymentVoucher', id: 41, created_by_reconciliation: true }), { kind: 'payment', voucherId: 41 }],
    [
      'the older flag',
      posted({ type: 'JournalEntry', id: 8 }, { metadata: { posted_by_reconciliation: true } }),
      { kind: 'voucher', journalEntryId: 8, voucherType: null, number: null },
    ],
    ['a voucher matched, not made', posted({ type: 'JournalEntry', id: 9, created_by_reconciliation: false }), null],
    ['not posted', posted({ type: 'JournalEntry', id: 9, created_by_reconciliation: true }, { reconciliation_status: 'matched' }), null],
    ['an invoice payment without its voucher', posted({ type: 'InvoicePayment', id: 3, created_by_reconciliation: true }), null],
  ])('%s', (_n, line, want) => expect(tallyRecordOf(line)).toEqual(want));

  test.each([
    ['split_ledgers', null, null, true, true],
    ['assigned', null, null, true, true],
    ['assigned', null, { id: 3 }, true, false],
    ['matched', 'SalesInvoice', null, true, false],
    ['manual_match', 'PurchaseInvoice', null, true, false],
    ['matched', 'JournalEntry', null, false, false],
    ['open', null, null, false, false],
  ])('%s %s party %j: send after post %s, a voucher %s', (status, candidate, party, send, voucher) => {
    const line: BankLine = { id: 1, reconciliation_status: status, candidate_type: candidate, party };
    expect([canSendAfterPost(line), postsVoucher(line)]).toEqual([send, voucher]);
  });

  test.each([
    [posted({ type: 'JournalEntry', id: 7, created_by_reconciliation: true }), null, 'Not sent to Tally'],
    [posted({ type: 'JournalEntry', id: 7, created_by_reconciliation: true }), 'sending', 'Sending to Tally'],
    [posted({ type: 'JournalEntry', id: 7, created_by_reconciliation: true }), 'sent', 'In Tally'],
    [posted({ type: 'PaymentVoucher', id: 7, created_by_reconciliation: true }), 'sent', 'Not sent to Tally'],
    [posted({ type: 'PaymentVoucher', id: 7, created_by_reconciliation: true, in_tally: true }), null, 'In Tally'],
  ] as const)('chip %#', (line, send, label) => expect(bankLineTallyChip(line, send)?.label).toBe(label));
  test('a line that only matched an existing voucher has no chip', () =>
    expect(bankLineTallyChip(posted({ type: 'JournalEntry', id: 7 }), null)).toBeNull());
});

describe('words', () => {
  test.each([
    ['payment', false, 'Payment voucher sent to Tally.'],
    ['RECEIPT', false, 'Receipt voucher sent to Tally.'],
    ['Contra', false, 'Contra voucher sent to Tally.'],
    [null, false, 'Journal entry sent to Tally.'],
    ['payment', true, 'This journal entry is already in Tally. It is linked, and no new voucher was made.'],
  ])('%s', (type, already, want) => expect(voucherSentText(type, already)).toBe(want));
  test.each([
    [5, 5, 0, null, '5 of 5 sent to Tally.', 'success'],
    [
      5,
      2,
      0,
      'Tally is closed.',
      '2 of 5 sent to Tally. Stopped with 3 to go: Tally is closed. Open each of those lines and use Send to Tally.',
      'error',
    ],
    [3, 2, 1, null, '2 of 3 sent to Tally. 1 not sent. Open each of those lines and use Send to Tally.', 'error'],
  ])('batch %i/%i', (n, sent, notSent, stopped, text, tone) => expect(batchSummary(n, sent, notSent, stopped)).toEqual({ text, tone }));
});

describe('Tally ledgers', () => {
  test('a remembered ledger is taken only when Tally holds exactly one of its name', () => {
    const tally = ['Bank A/c', 'bank  a/c', 'HDFC Bank', 'Rent'];
    const r = resolveTallyLedgers(['Bank A/c', 'hdfc   bank', 'Office rent'], tally, { 'Bank A/c': 'Bank A/c', 'Office Rent': 'Rent' });
    expect(r).toEqual({ choices: { 'hdfc bank': 'HDFC Bank', 'office rent': 'Rent' }, unresolved: 1 });
    expect(resolveTallyLedgers(['Bank A/c'], tally, {}, { 'bank a/c': 'Bank A/c' }).unresolved).toBe(0);
  });
  test('names compare trimmed, one space, lower case', () => expect(normaliseName('  HDFC \t Bank ')).toBe('hdfc bank'));
  test('the advance party and whether Tally lacks it', () => {
    const v = { on_account: { amount: 500, in_tally: false }, party_type: 'Vendor', party_id: 4, party_name: ' Bharat Supplies ' };
    const party = advancePartyOf(v)!;
    expect(party).toEqual({ kind: 'vendor', id: 4, name: 'Bharat Supplies' });
    expect([missingIn(party, ['bharat  supplies']), missingIn(party, ['Cash'])]).toEqual([false, true]);
    expect(advancePartyOf({ ...v, on_account: { amount: 500, in_tally: true } })).toBeNull();
    expect(advancePartyOf({ ...v, party_type: 'employee' })).toBeNull();
  });
  test('a bulk step asks for the bank and split ledgers of the lines that make vouchers', () => {
    const lines: BankLine[] = [
      { id: 1, reconciliation_status: 'split_ledgers', splits: [{ account_name: 'Rent' }, { account_name: 'Bank Charges' }] },
      { id: 2, reconciliation_status: 'assigned', account_name: 'Rent' },
      { id: 3, reconciliation_status: 'matched', candidate_type: 'SalesInvoice', account_name: 'Debtors' },
    ];
    expect(bulkRowLedgers(lines, () => 'HDFC Bank')).toEqual(['HDFC Bank', 'Rent', 'Bank Charges']);
  });
  test('sends run one at a time and a refused send leaves the key as it was', async () => {
    const order: string[] = [];
    let release!: () => void;
    const first = runTallySend('bank-line:1', () => new Promise<void>((r) => (release = r)).then(() => void order.push('first')));
    const second = runTallySend('bank-line:2', async () => void order.push('second'));
    await Promise.resolve();
    expect(useTallySends.getState().sends['bank-line:1']).toBe('sending');
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['first', 'second']);
    await expect(runTallySend('bank-line:3', () => Promise.reject(new Error('Tally is closed.')))).rejects.toThrow('Tally is closed.');
    expect(useTallySends.getState().sends).toEqual({ 'bank-line:1': 'sent', 'bank-line:2': 'sent' });
  });
});

import { bankInitials, bankLogoKey, bankNameKey } from '../core/bankLogos';
describe('bank logos', () => {
  test.each([
    ['HDFC BANK LIMITED.', null, 'hdfc'],
    ['Jammu and Kashmir Bank Ltd', null, 'jaka'],
    ['The Federal Bank Ltd.', null, null],
    ['The Federal Bank Ltd.', 'fdrl0001234', 'fdrl'],
    ['Axis Bank', 'SBIN0001234', 'utib'],
    ['Citibank', 'CITI0000001', null],
    [null, 'KKBK0000123', 'kkbk'],
    ['', 'KKBK000012', null],
  ])('%s / %s', (name, ifsc, want) => expect(bankLogoKey(name, ifsc)).toBe(want));
  test.each([
    ['Citibank', null, 'CI'],
    ['new  bank of x', null, 'NB'],
    [null, 'Operating account', 'OA'],
    ['  ', null, '?'],
  ])('initials of %s', (name, fallback, want) => expect(bankInitials(name, fallback)).toBe(want));
  test('names key alike', () => expect(bankNameKey(' Punjab and Sind Bank, Limited ')).toBe('punjab & sind bank'));
});

describe('a voucher sent with chosen ledgers', () => {
  const line = (index: number, side: 'debit' | 'credit', account: string, party: string | null, suggested: string | null) =>
    ({
      index,
      side,
      amount: 100,
      amount_paise: 10000,
      account_name: account,
      party: party ? { kind: 'vendor' as const, id: 3, name: party } : null,
      description: null,
      suggested_ledger: suggested,
      remembered: false,
      account_group: null,
      account_type: null,
      group_hint: '',
    }) as JournalPlan['lines'][number];
  const plan = (over: Partial<JournalPlan>): JournalPlan =>
    ({ journal_entry_id: 5, postable: true, balanced: true, lines: [], ...over }) as JournalPlan;
  test.each<[string, Partial<JournalPlan>, Record<string, string>, Array<[number, string]> | null]>([
    [
      'the party before the account, the suggestion when nothing was chosen',
      { lines: [line(0, 'debit', 'Bank Charges', null, 'Bank Charges A/c'), line(1, 'credit', 'Sundry', 'Mehta  Traders', null)] },
      { 'mehta traders': 'Mehta Traders (Tally)' },
      [
        [0, 'Bank Charges A/c'],
        [1, 'Mehta Traders (Tally)'],
      ],
    ],
    ['a line without a ledger sends nothing', { lines: [line(0, 'debit', 'Rent', null, null)] }, {}, null],
    ['not balanced sends nothing', { balanced: false, lines: [line(0, 'debit', 'Rent', null, 'Rent')] }, {}, null],
    ['not postable sends nothing', { postable: false, lines: [line(0, 'debit', 'Rent', null, 'Rent')] }, {}, null],
  ])('%s', (_, p, ledgers, sent) => {
    const lines = pushLinesFor(plan(p), ledgers);
    expect(lines && lines.map((l) => [l.index, l.ledger])).toEqual(sent);
  });
});

describe("the bulk post's Tally step", () => {
  test.each<[string, number, number, boolean, string | null, { loading: boolean; unresolved: number }, boolean, string | null, string]>([
    ['one line', 1, 1, true, null, { loading: false, unresolved: 0 }, true, null, 'Send to Tally after posting (1 of 1 line)'],
    [
      'ledgers loading',
      2,
      3,
      true,
      null,
      { loading: true, unresolved: 1 },
      true,
      'Reading the ledgers from Tally.',
      'Send to Tally after posting (2 of 3 lines)',
    ],
    [
      'a ledger unresolved',
      2,
      3,
      true,
      null,
      { loading: false, unresolved: 1 },
      true,
      'Choose a Tally ledger for each ledger below, or untick Send to Tally.',
      'Send to Tally after posting (2 of 3 lines)',
    ],
    [
      'the gate closed never sends',
      2,
      3,
      true,
      'Tally is not open.',
      { loading: false, unresolved: 0 },
      false,
      null,
      'Send to Tally after posting (2 of 3 lines)',
    ],
    ['unticked', 2, 3, false, null, { loading: false, unresolved: 2 }, false, null, 'Send to Tally after posting (2 of 3 lines)'],
  ])('%s', (_, candidates, lines, ticked, gate, plan, send, blocked, label) => {
    expect(bulkStep(candidates, lines, ticked, gate, plan)).toEqual({ send, blocked, label });
  });
});

describe('"Create and send to Tally" in a post confirmation', () => {
  const off = { active: false, loading: true, unresolved: 3 };
  test.each<[string, string | null, { active: boolean; loading: boolean; unresolved: number }, string | null]>([
    [
      'the gate speaks first, even over a loading plan',
      'Tally is not open.',
      { active: true, loading: true, unresolved: 2 },
      'Tally is not open.',
    ],
    ['a payment (plan off) goes as soon as Tally can take it', null, off, null],
    ['ledgers still being read', null, { active: true, loading: true, unresolved: 0 }, 'Reading the ledgers from Tally.'],
    ['a row without a Tally ledger', null, { active: true, loading: false, unresolved: 1 }, 'Choose a Tally ledger for each line above.'],
    ['every row chosen', null, { active: true, loading: false, unresolved: 0 }, null],
  ])('%s', (_, gate, plan, want) => {
    expect(createAndSendBlock(gate, plan)).toBe(want);
  });
});
