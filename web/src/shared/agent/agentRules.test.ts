import { beforeEach, expect, test } from 'vitest';
import type { JournalPlanLine, RecordTallyState } from '../lib/agentRecords';
import { baseRow } from '../../testing/draftRows';
import type { TallyState } from '../tally/tallyState';
import {
  CHECK_DIGIT_TEXT,
  MASKED_ACCOUNT,
  bankAccountErrors,
  clientGstinError,
  emailError,
  nameError,
  panError,
  phoneError,
  pinError,
  transporterIdError,
  vendorGstinError,
} from './draftChecks';
import {
  alsoCreates,
  alsoCreatesText,
  cardNote,
  cardPill,
  clearDrafts,
  describeChanges,
  getDraft,
  moveDraft,
  rowName,
  setDraft,
  supersededByBlock,
  type CardFacts,
  type DraftBlock,
} from './draftState';
import { badgeWord, createdRowsOf, gateOf, refsOf, shownStateOf } from './legCore';
import { matchLedgerName, quotedNames, rowNounOf, supportOf, titleOf, webPathOf } from './recordKinds';
import {
  inFullPaise,
  journalApproveBlock,
  journalTotals,
  parseSplit,
  paymentApproveBlock,
  paymentSendGaps,
  picksForPlan,
  splitTotals,
  writeSplit,
  type TallyLinePick,
} from './voucherMath';

const server = (state: RecordTallyState['state'], over: Partial<RecordTallyState> = {}): RecordTallyState => ({
  kind: 'journal_entry',
  resource_id: 7,
  state,
  reason: null,
  fix: null,
  tally_voucher_number: null,
  pushed_at: null,
  ...over,
});

test('the shown state of a row, first match winning', () => {
  const cases: Array<[string, Parameters<typeof shownStateOf>, string]> = [
    ['a running send', [server('in_tally'), true, 'x', false], 'Sending...'],
    [
      'the server in Tally outranks a kept failure',
      [server('in_tally', { tally_voucher_number: '12' }), false, 'Tally closed', false],
      'In Tally · 12',
    ],
    ['sent here, before the server agrees', [server('not_sent'), false, null, true], 'In Tally'],
    ['a kept failure outranks the server', [server('not_sent'), false, 'Tally closed', false], "Couldn't send"],
    ['a server failure without a reason', [server('failed'), false, null, false], "Couldn't send"],
    ['blocked', [server('blocked'), false, null, false], 'Blocked'],
    ['no answer', [undefined, false, null, false], 'Not sent'],
  ];
  for (const [name, args, word] of cases) expect({ name, word: badgeWord(shownStateOf(...args)) }).toEqual({ name, word });
  expect(shownStateOf(server('failed'), false, null, false)).toEqual({ state: 'failed', reason: 'Tally did not take it. Try again.' });
  expect(shownStateOf(server('blocked'), false, null, false)).toMatchObject({ reason: 'This cannot be sent yet.' });
});

const tally = (ready: boolean): TallyState => ({
  key: ready ? 'ready' : 'tally_closed',
  ready,
  tone: 'ok',
  label: '',
  sentence: ready ? 'Tally is open.' : 'Tally Prime is not running on this computer.',
  checking: false,
  tallyCompany: null,
});

test('the gate, first reason winning; tallyReady ignores another run', () => {
  const cases: Array<[number | null, boolean, boolean, string | null, boolean]> = [
    [null, true, false, 'The company is not known yet. Open this file again.', false],
    [2, true, false, 'The company changed. Open this file again.', false],
    [1, false, false, 'Tally Prime is not running on this computer.', false],
    [1, true, true, 'Another Tally run is in progress. Wait for it to finish, then try again.', true],
    [1, true, false, null, true],
  ];
  for (const [active, ready, other, reason, tallyReady] of cases) {
    const g = gateOf(active, 1, tally(ready), other);
    expect({ active, ready, other, reason: g.reason, ok: g.ready, tallyReady: g.tallyReady }).toEqual({
      active,
      ready,
      other,
      reason,
      ok: reason === null,
      tallyReady,
    });
  }
});

test('record kinds: nouns, Tally support, titles, routes and ledger matching', () => {
  expect(rowNounOf({ kind: 'journal_entry', voucher_type: ' Receipt ' })).toBe('Receipt voucher');
  expect(rowNounOf({ kind: 'stock_transfer', voucher_type: null })).toBe('Stock transfer');
  expect([supportOf('quote'), supportOf('debit_note'), supportOf('client'), supportOf('journal_entry')]).toEqual([
    'none',
    'note',
    'party',
    'journal',
  ]);
  expect(titleOf(baseRow({ created: { resource_type: 'JournalEntry', id: 7, slug: 's', number: ' ' }, title: ' Rent ' }))).toBe('Rent');
  expect(titleOf(baseRow())).toBe('Journal entry');
  const routes: Array<[string, string | null]> = [
    ['sales_invoice', '/sales-invoices/inv-7'],
    ['credit_note', '/credit-notes/7'],
    ['journal', '/vouchers/7/edit'],
    ['journal_entry', '/vouchers/entries/inv-7'],
    ['bank_account', null],
  ];
  for (const [kind, path] of routes) expect({ kind, path: webPathOf(kind, { id: 7, slug: 'inv-7' }) }).toEqual({ kind, path });
  expect(matchLedgerName('office  RENT', ['Office Rent', 'Cash'])).toBe('Office Rent');
  expect(matchLedgerName('office rent', ['Office Rent', 'office  rent'])).toBeNull();
  expect(matchLedgerName(' ', ['Office Rent'])).toBeNull();
  expect(quotedNames('Tally has no ledger "Rent" or “Bank Charges”.')).toEqual(['Rent', 'Bank Charges']);
});

test('a file asks about each created record once, and never about an unsupported kind or another file', () => {
  const made = (id: number, kind = 'journal_entry', upload: number | null = 9) =>
    baseRow({ draft_id: id, kind, vasp_upload_id: upload, created: { resource_type: null, id: 70, slug: null, number: null } });
  const rows = createdRowsOf([made(1), made(2), made(3, 'quote'), made(4, 'journal_entry', 10), baseRow({ draft_id: 5 })], 9);
  expect(rows.map((r) => r.draft_id)).toEqual([1, 2, 3]);
  expect(refsOf(rows)).toEqual([{ kind: 'journal_entry', resourceId: 70 }]);
});

test('card rules: names, what approving also creates, superseded cards, pill and note', () => {
  expect(rowName(baseRow({ kind: 'purchase_invoice' }), 2)).toBe('Bill 3');
  expect(rowName(baseRow({ kind: 'vendor' }), 0)).toBe('New vendor');
  const hinted = (names: string[]) =>
    baseRow({
      hints: {
        new_ledgers: names.map((name) => ({ name, kind: null, possible_duplicate: name === 'Dup' })),
        new_parties: [{ name: 'Acme', kind: 'vendor', possible_duplicate: false }],
        document_number_taken: false,
        possible_duplicate_id: null,
        seller_state_missing: false,
      },
    });
  const groups = alsoCreates([hinted(['Office Rent', 'Dup']), hinted(['office  rent', ' '])]);
  expect(groups.map(alsoCreatesText)).toEqual([
    'New ledger “Office Rent” will be created when you approve.',
    'New vendor “Acme” will be created when you approve.',
  ]);
  expect(describeChanges(['party', 'document_date', 'party', 'odd_key'], 'Vendor')).toEqual(['vendor', 'date', 'odd key']);

  const block = (ids: number[]): DraftBlock => ({
    kind: 'vendor',
    action: 'created',
    batch_id: null,
    count: ids.length,
    summary: null,
    noun_one: null,
    noun_many: null,
    new_parties: [],
    group: null,
    drafts: ids.map((id) => baseRow({ draft_id: id })),
  });
  const sup = supersededByBlock([block([1, 2]), block([2]), block([3])]);
  expect(sup.map((s) => [...s])).toEqual([[2], [], []]);

  const facts = (over: Partial<CardFacts>): CardFacts => ({
    rows: [baseRow({ draft_id: 1 }), baseRow({ draft_id: 2 })],
    superseded: new Set(),
    queued: new Set(),
    action: 'created',
    group: null,
    groupDone: null,
    outcome: null,
    ...over,
  });
  const cases: Array<[string, Partial<CardFacts>, string, string | null]> = [
    [
      'group outcome with failures',
      { group: { group_key: 'g', total: 28 }, outcome: { approved: 26, failed: 2, queued: 0, failedIds: [3, 4] }, groupDone: 'approve' },
      'Some failed',
      '26 approved, 2 failed.',
    ],
    ['group approved clean', { group: { group_key: 'g', total: 120 }, groupDone: 'approve' }, 'Approved', 'Approved all 120.'],
    [
      'all superseded',
      { superseded: new Set([1, 2]) },
      'Edited later',
      'How this read before a later edit. The current version is further down.',
    ],
    [
      'one failed',
      { rows: [baseRow({ status: 'failed' }), baseRow({ draft_id: 2 })] },
      '1 failed',
      'Review to see exactly what approving will do.',
    ],
    ['all approved', { rows: [baseRow({ status: 'approved' }), baseRow({ draft_id: 2, status: 'approved' })] }, 'Approved', '2 created.'],
    ['open', {}, 'Draft', 'Review to see exactly what approving will do.'],
  ];
  for (const [name, over, pill, note] of cases) {
    const f = facts(over);
    expect({ name, pill: cardPill(f).label, note: cardNote(f) }).toEqual({ name, pill, note });
  }
});

beforeEach(() => clearDrafts());

test('unsent chat text: at most 50 kept; a move never overwrites', () => {
  for (let i = 0; i <= 50; i++) setDraft(`1:9:c${i}`, `text ${i}`);
  expect(getDraft('1:9:c0')).toBe('');
  expect(getDraft('1:9:c50')).toBe('text 50');
  setDraft('1:9:new', 'fresh');
  moveDraft('1:9:new', '1:9:c50');
  expect([getDraft('1:9:new'), getDraft('1:9:c50')]).toEqual(['fresh', 'text 50']);
  moveDraft('1:9:new', '1:9:c99');
  expect([getDraft('1:9:new'), getDraft('1:9:c99')]).toEqual(['', 'fresh']);
});

test('format checks of the party and bank forms', () => {
  const cases: Array<[string, string, string]> = [
    ['vendor GSTIN, good', vendorGstinError('27AAPFU0939F1ZV', false), ''],
    ['vendor GSTIN, bad check digit', vendorGstinError('27AAPFU0939F1ZA', false), CHECK_DIGIT_TEXT],
    [
      'vendor GSTIN, shape',
      vendorGstinError('27AAPFU0939F1Z', false),
      'The GSTIN must be 15 digits and in the format. Eg: 27AAPFU0939F1ZV',
    ],
    [
      'international vendor needs OIDAR',
      vendorGstinError('27AAPFU0939F1ZV', true),
      'A non-resident (OIDAR) GSTIN starts with 99 and ends in OS plus a check character. Eg: 9924USA29003OSI',
    ],
    ['client tax deductor TAN form', clientGstinError('27ABCD12345E1DZ', 'tax_deductor'), ''],
    ['client regular refuses TAN form', clientGstinError('27ABCD12345E1DZ', 'registered_regular'), 'Enter a valid 15-character GSTIN'],
    ['PAN lower case', panError(' abcde1234f '), ''],
    ['PAN bad', panError('ABCD1234F'), 'Invalid PAN format. e.g. ABCDE1234F'],
    ['email two at signs', emailError('a@b@c.in'), 'Enter a valid email address'],
    ['email without a dot after', emailError('a@b'), 'Enter a valid email address'],
    ['bare dial code is empty', phoneError('+91'), ''],
    ['phone too short', phoneError('12345'), 'Enter a valid phone number'],
    ['PIN in India', pinError('4110', 'India'), 'Enter a 6-digit PIN code'],
    ['postal code abroad', pinError('SW1A 1AA', 'United Kingdom'), ''],
    ['transporter id', transporterIdError('27ABCDE1234F1Z'), 'A transporter ID is a GSTIN or a 15-character TRANSIN'],
    ['name too long', nameError('x'.repeat(101), 'client'), 'Client name must be 100 characters or less'],
  ];
  for (const [name, got, want] of cases) expect({ name, got }).toEqual({ name, got: want });
  expect(bankAccountErrors({ bank_name: 'HDFC', account_number: 'XXXX1234', ifsc: 'HDFC0001234' })).toEqual({
    account_number: MASKED_ACCOUNT,
  });
  expect(bankAccountErrors({ account_number: '12', ifsc: 'HDFC1001234' })).toEqual({
    bank_name: 'Enter the bank name',
    account_number: 'Enter a valid account number',
    ifsc: 'An IFSC is 4 letters, a zero, then 6 letters or digits',
  });
});

test('journal money in paise and its approve block', () => {
  expect(journalTotals([{ debit_amount: 0.1 }, { debit_amount: '0.2' }, { credit_amount: '0.3' }]).difference).toBe(0);
  const line = (d: string | null, c: string | null, account: number | null = 1) => ({
    debit_amount: d,
    credit_amount: c,
    account_id: account,
  });
  const cases: Array<[Record<string, unknown>, Array<Record<string, unknown>>, string | null]> = [
    [{}, [], 'Set the journal date'],
    [{ journal_date: '2026-05-31' }, [line('10', null)], 'A journal entry needs at least two lines'],
    [{ journal_date: '2026-05-31' }, [line('1,000', null), line(null, '999.99')], 'Debits and credits must match'],
    [{ journal_date: '2026-05-31' }, [line(null, null), line(null, null)], 'Enter an amount'],
    [{ journal_date: '2026-05-31' }, [line('5', null), line(null, '5', null)], 'Choose a ledger for every line'],
    [{ journal_date: '2026-05-31' }, [line('5', null), { ...line(null, '5', null), new_account_name: 'Rent' }], null],
  ];
  for (const [doc, lines, want] of cases) expect(journalApproveBlock(doc, lines)).toBe(want);
});

test('the payment split: parse, write back, totals, In full and the approve block', () => {
  const split = parseSplit('4512:30000.00, 4513 ,0:5,x:1');
  expect([...split]).toEqual([
    [4512, 3000000],
    [4513, null],
  ]);
  expect(writeSplit(split)).toBe('4512:30000.00,4513');
  expect(parseSplit('AUTO').size).toBe(0);
  expect(writeSplit(new Map([[1, 0]]))).toBeNull();
  expect(splitTotals(1000, parseSplit('1:600'))).toEqual({ amount: 100000, allocated: 60000, onAccount: 40000, over: 0 });
  expect(splitTotals(1000, parseSplit('1:1200')).over).toBe(20000);
  // 300 of a 1000 amount on account, nothing settled on document 2 due 500: In full settles 300.
  expect(inFullPaise(50000, 1000, parseSplit('1:700'), 2)).toBe(30000);
  expect(inFullPaise(50000, 0, parseSplit(''), 2)).toBe(50000);
  const pay = { direction: 'payment_made', party_id: 4, account_id: 2, amount: 1000 };
  expect(paymentApproveBlock({ ...pay, party_id: null })).toBe('Choose the vendor.');
  expect(paymentApproveBlock({ ...pay, direction: 'payment_received', account_id: null })).toBe('Choose the account it was received into.');
  expect(paymentApproveBlock({ ...pay, allocations: '1:1200' })).toBe('The invoices settled add up to more than the amount.');
  expect(paymentApproveBlock(pay)).toBeNull();
});

test('the payment gaps sentence', () => {
  const r = { posted: [], waiting: [], failed: [], onAccount: false, out: true, notices: [] };
  expect(paymentSendGaps(r)).toBeNull();
  expect(paymentSendGaps({ ...r, waiting: ['B-1', 'B-2'] })).toBe('B-1, B-2 are not in Tally yet, so their payment waits for the bill.');
  expect(
    paymentSendGaps({ ...r, out: false, waiting: ['S-1'], failed: [{ number: 'S-2', reason: 'Tally refused.' }], onAccount: true }),
  ).toBe(
    'S-1 is not in Tally yet, so its payment waits for the invoice; S-2: Tally refused; the amount held on account is not in Tally yet.',
  );
});

test('picks meet the plan by name first, then by side and amount', () => {
  const plan = (index: number, side: 'debit' | 'credit', amount_paise: number, account_name: string): JournalPlanLine => ({
    index,
    side,
    amount: null,
    amount_paise,
    account_name,
    party: null,
    description: null,
    suggested_ledger: null,
    remembered: false,
    account_group: null,
    account_type: null,
    group_hint: '',
  });
  const pick = (side: 'debit' | 'credit', amountPaise: number, name: string): TallyLinePick => ({
    side,
    amountPaise,
    name,
    ledger: `T ${name}`,
  });
  const lines = [plan(0, 'debit', 500, 'Rent'), plan(1, 'debit', 500, 'Power'), plan(2, 'credit', 1000, 'Bank')];
  const picks = [pick('debit', 500, 'Power'), pick('debit', 500, 'rent'), pick('credit', 1000, 'HDFC')];
  expect(picksForPlan(lines, picks)?.map((p) => p.ledger)).toEqual(['T rent', 'T Power', 'T HDFC']);
  expect(picksForPlan(lines, picks.slice(0, 2))).toBeNull();
  expect(picksForPlan(lines, [pick('debit', 500, 'Rent'), pick('debit', 400, 'Power'), pick('credit', 1000, 'Bank')])).toBeNull();
});
