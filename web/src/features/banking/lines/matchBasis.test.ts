import { describe, expect, test } from 'vitest';
import { becauseSentence, checkClauses, decidedBy, headerFigures, matchBasis, readReasons } from './matchBasis';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';
import type { BasisRelation } from './lineRecord';

const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 2,
  reconciliation_status: 'matched',
  transaction_amount: '1180',
  bank_transaction: { debit: null },
  ...over,
});
const because = (text: string, word = 'invoice number') => becauseSentence(readReasons(text, word, 'INR').clauses);

describe('the matcher’s reasons', () => {
  test.each([
    [
      "Amount matches exactly | Invoice number 'A/12' found in description | Customer name 'Acme' detected in description | Date within tolerance (3 days)",
      'because the amount is equal, the invoice number A/12 is in the narration, the customer is named, and they are 3 days apart, within tolerance',
    ],
    // Reasons in any order are read in the clauses' own order; a later amount reason is dropped.
    [
      'Date matches exactly|Amount matches the balance due|Amount matches exactly',
      'because the amount equals the balance still due and the dates are the same',
    ],
    ["Vendor name 'Bharat' detected in description", 'because the vendor is named in the narration'],
    ['Date mismatched (1 day apart)', 'because they are 1 day apart'],
    ['', null],
  ])('%s', (text, want) => expect(because(text)).toBe(want));

  test('only an amount mismatch: although, by the absolute amount, one red chip', () => {
    const read = readReasons('Amount mismatched (diff: -1,250.50)', 'invoice number', 'INR');
    expect(becauseSentence(read.clauses)).toMatch(/^although the amounts differ by .*1,250\.50$/);
    expect(read.clauses.map((c) => c.state)).toEqual(['differ']);
    expect(read.clauses[0].chip).not.toContain('-');
  });

  test('words that fit no pattern are kept aside, never dropped', () => {
    const read = readReasons('Paid the same week | Amount matches exactly', 'invoice number', 'INR');
    expect(read.aside).toEqual(['Paid the same week']);
    expect(read.clauses).toHaveLength(1);
  });

  test('the checks, when no reason fits: what goes against follows but', () => {
    expect(becauseSentence(checkClauses({ amount: false, reference: true }, 'invoice number'))).toBe(
      'because its invoice number is in the narration, but the amounts differ',
    );
  });
});

describe('who decided', () => {
  test.each([
    [{ matched_by_rule: { name: 'Rent', deleted: true } }, 'the rule “Rent” (since deleted)'],
    [{ metadata: { matching_method: 'ai' } }, 'the AI'],
    [{ reconciliation_status: 'manual_match' }, 'a person'],
    [{ metadata: { matching_method: 'fuzzy' } }, 'the matcher'],
    [{ reconciliation_status: 'split_ledgers' }, 'a person'],
    [{ reconciliation_status: 'unmatched' }, null],
  ] as const)('%o', (over, want) => expect(decidedBy(line(over as Partial<BankReconciliationEntry>))).toBe(want));
});

describe('the readout', () => {
  test('a Search books find is neutral and says it is not matched yet', () => {
    const b = matchBasis(line({ reconciliation_status: 'ambiguous' }), 'candidate', 'INR', {
      record_type: 'SalesInvoice',
      record_id: 3,
      record_number: 'INV/3',
      checks: { reference: true },
    });
    expect(b).toMatchObject({ tone: 'neutral', headline: 'Suggested: Sales invoice INV/3', by: 'Found by Search books. Not matched yet.' });
    expect(b.because).toBe('because its invoice number is in the narration');
  });

  test('a posted split names the voucher, the amount and both ledgers', () => {
    const b = matchBasis(
      line({
        reconciliation_status: 'posted',
        transaction_amount: '-6000',
        splits: [{ account_name: 'Travel' }, { account_name: 'Meals' }],
        matched_by_rule: { name: 'Trips', outcome: 'auto_assign' },
        posted_record: { type: 'JournalEntry', id: 4, number: 'JV/4', voucher_type: 'payment' },
      }),
      'posted',
      'INR',
    );
    expect(b.headline).toMatch(/^Posted as Payment voucher JV\/4 · .*6,000\.00 to 2 ledgers \(Travel, Meals\)$/);
    expect(b.because).toBe('because the rule “Trips” books matching lines to its ledger');
    expect(b.by).toBe('Then posted from Reconciliation.');
  });

  test('a posting that only linked a record already in the books says so', () => {
    const b = matchBasis(
      line({
        reconciliation_status: 'posted',
        candidate_type: 'SalesInvoice',
        candidate_id: 9,
        candidate_details: { record_number: 'INV/9' },
        posted_record: { type: 'InvoicePayment', id: 5, created_by_reconciliation: false },
      }),
      'posted',
      'INR',
    );
    expect(b.headline).toBe('Confirmed against Sales invoice INV/9');
    expect(b.notes[0]).toBe('It was already in your books, so posting only linked this line to it.');
  });
});

describe('the readout, case by case', () => {
  // A sales invoice for 1,200 matched to a receipt of 1,180; each case changes what it needs.
  const inv = (over: Partial<BankReconciliationEntry>) =>
    line({
      candidate_type: 'SalesInvoice',
      candidate_id: 9,
      candidate_amount: 1200,
      candidate_details: { record_number: 'INV/9', client_name: 'Acme' },
      ...over,
    });
  const bill = (over: Partial<BankReconciliationEntry>) =>
    line({
      transaction_amount: '-1180',
      bank_transaction: { debit: 1180 },
      candidate_type: 'PurchaseInvoice',
      candidate_id: 3,
      candidate_amount: 1200,
      candidate_details: { record_number: 'BILL/3', vendor_name: 'Bharat' },
      ...over,
    });
  const INV = 'Sales invoice INV/9 · Acme · ₹ 1,200.00';
  const BILL = 'Purchase invoice BILL/3 · Bharat · ₹ 1,200.00';
  const aiPick: ReconciliationCandidate = {
    record_type: 'SalesInvoice',
    record_id: 9,
    record_number: 'INV/9',
    amount: 1200,
    llm_recommended: true,
    llm_confidence: 0.934,
    confidence: 0.7,
    reason: 'Paid the week it fell due',
    linked_entry: { transaction_date: '2026-07-28' },
  };
  const offered: ReconciliationCandidate = { record_type: 'SalesInvoice', record_id: 9, confidence: 0.6 };
  test.each<[string, BankReconciliationEntry, BasisRelation, ReconciliationCandidate | null, Record<string, unknown>]>([
    [
      'a part payment on a bill',
      bill({ part_payment: { left_open: 500 } }),
      'matched',
      null,
      { headline: `Matched to ${BILL}`, notes: ['A part payment: ₹ 500.00 is still open on the bill.'] },
    ],
    [
      'a shortfall booked as TDS, by the AI',
      inv({ amount_variation: -20, difference_treatment: 'tds', match_confidence: 0.88, metadata: { matching_method: 'ai' } }),
      'matched',
      null,
      {
        by: 'Matched by the AI.',
        notes: ['The ₹ 20.00 difference is booked as TDS.'],
        rate: '88%',
        rateNote: 'The AI’s confidence',
      },
    ],
    [
      'a shortfall booked as bank charges',
      inv({ amount_variation: -20, difference_treatment: 'bank_charges', match_confidence: 0.9 }),
      'matched',
      null,
      { notes: ['The ₹ 20.00 difference is booked as bank charges.'], rate: '90%', rateNote: 'The matcher’s score' },
    ],
    [
      'a bank over the invoice with no treatment is matched anyway',
      inv({ amount_variation: 15 }),
      'matched',
      null,
      { notes: ['The bank amount is ₹ 15.00 more than the invoice; it was matched anyway.'], rate: null, rateNote: null },
    ],
    [
      'a gap the reasons already hold against it adds no note',
      inv({ amount_variation: -20, metadata: { reasoning: 'Amount mismatched (diff: -20)' } }),
      'matched',
      null,
      { because: 'although the amounts differ by ₹ 20.00', notes: [] },
    ],
    ['a variance under half a paisa is no difference', inv({ amount_variation: -0.004 }), 'matched', null, { notes: [] }],
    [
      'already paid into a holding ledger, and the last posting refused',
      inv({
        candidate_amount: 1180,
        settlement: { kind: 'move', payments: [{ account_name: 'Suspense', number: 'RV/7' }] },
        post_failure_reason: 'Tally is not running.',
      }),
      'matched',
      null,
      {
        tone: 'green',
        notes: [
          'Already paid into Suspense (RV/7): posting moves that money into the bank.',
          'The last posting was refused: Tally is not running.',
        ],
      },
    ],
    [
      'posted as a receipt, the rule matched and posted it',
      inv({
        reconciliation_status: 'posted',
        matched_by_rule: { name: 'Acme receipts', posted_by_rule: true, outcome: 'confirm_ai' },
        posted_record: { type: 'InvoicePayment', id: 5, number: 'RV/12', document_type: 'SalesInvoice' },
      }),
      'posted',
      null,
      {
        tone: 'green',
        headline: `Posted as receipt RV/12 on ${INV}`,
        by: 'Matched by the rule “Acme receipts”; posted by the rule “Acme receipts”.',
        facts: [{ key: 'rule', label: 'Rule: Acme receipts', state: 'fact' }],
      },
    ],
    [
      'posted as a payment on a bill',
      bill({
        reconciliation_status: 'posted',
        metadata: { matching_method: 'exact' },
        posted_record: { type: 'InvoicePayment', id: 6, number: 'PP/3', document_type: 'PurchaseInvoice' },
      }),
      'posted',
      null,
      { headline: `Posted as payment PP/3 on ${BILL}`, by: 'Matched by the matcher.' },
    ],
    [
      'a recorded payment for a bill, money out',
      bill({ reconciliation_status: 'posted', posted_record: { type: 'PaymentVoucher', id: 2, number: 'PV/2' } }),
      'posted',
      null,
      { headline: `Posted as payment voucher PV/2 for ${BILL}` },
    ],
    [
      'a draft voucher for a matched journal',
      line({
        reconciliation_status: 'drafted',
        transaction_amount: '-400',
        candidate_type: 'JournalEntry',
        candidate_id: 2,
        candidate_details: { record_number: 'JV/2', voucher_type: 'journal' },
        posted_record: { type: 'JournalEntry', id: 7, number: 'PV/7', voucher_type: 'payment', draft: true },
      }),
      'posted',
      null,
      { tone: 'neutral', headline: 'Drafted as draft payment voucher PV/7 for Journal voucher JV/2' },
    ],
    [
      'money held elsewhere moved to the bank: the contra voucher for the invoice',
      inv({
        reconciliation_status: 'posted',
        candidate_amount: 1180,
        settlement: { kind: 'move', payments: [{ account_name: 'Suspense', number: 'RV/7' }] },
        posted_record: { type: 'JournalEntry', id: 11, number: 'CV/11', voucher_type: 'contra' },
      }),
      'posted',
      null,
      { headline: 'Posted as Contra voucher CV/11 for Sales invoice INV/9 · Acme · ₹ 1,180.00', notes: [] },
    ],
    [
      'a drafted booking to one ledger, by a person',
      line({
        reconciliation_status: 'drafted',
        transaction_amount: '-6000',
        account_name: 'Rent',
        posted_record: { type: 'JournalEntry', id: 8, number: 'JV/8', voucher_type: 'payment', draft: true },
      }),
      'posted',
      null,
      {
        tone: 'neutral',
        headline: 'Drafted as draft payment voucher JV/8 · ₹ 6,000.00 to Rent',
        because: null,
        rate: null,
      },
    ],
    [
      'the AI’s pick: its own confidence, its words, and the other line that holds it',
      inv({ reconciliation_status: 'ambiguous', candidates: [aiPick] }),
      'candidate',
      aiPick,
      {
        tone: 'neutral',
        by: 'Suggested by the AI. Not matched yet.',
        rate: '93%',
        rateNote: 'The AI’s confidence',
        notes: ['The AI’s reasoning: Paid the week it fell due.', 'Another bank line, dated 28 Jul 2026, is already matched to it.'],
      },
    ],
    [
      'a suggestion the matcher offered',
      inv({ reconciliation_status: 'ambiguous', candidates: [offered] }),
      'candidate',
      offered,
      { by: 'Suggested by the matcher. Not matched yet.', rate: '60%', rateNote: 'The matcher’s score', notes: [] },
    ],
  ])('%s', (_name, l, relation, candidate, want) => expect(matchBasis(l, relation, 'INR', candidate)).toMatchObject(want));

  test('a held document without a date says only that another line holds it', () => {
    const c = { ...offered, linked_entry: {} };
    expect(matchBasis(inv({ candidates: [c] }), 'candidate', 'INR', c).notes).toEqual(['Another bank line is already matched to it.']);
  });
});

describe('the figures beside the title', () => {
  const matched = (over: Partial<BankReconciliationEntry>) =>
    line({ candidate_type: 'SalesInvoice', candidate_id: 9, candidate_amount: 1180, ...over });
  test.each([
    [0.89, 'navy'],
    [0.9, 'green'],
  ])('a rate of %s is %s', (rate, tone) => {
    const rateFig = headerFigures(matched({ match_confidence: rate }), 'matched', 'INR').find((f) => f.key === 'rate');
    expect(rateFig).toMatchObject({ value: `${Math.round(rate * 100)}%`, tone, hint: 'The matcher’s score' });
  });

  test.each([
    [{ amount_variation: -0.004 }, 'Same as the bank', 'green'],
    [{ amount_variation: -20 }, /^Bank .*20\.00 less$/, 'amber'],
    [{ part_payment: { left_open: 500 } }, /^Part payment · .*500\.00 left open$/, 'amber'],
  ])('the document against the bank: %o', (over, hint, hintTone) => {
    const doc = headerFigures(matched(over), 'matched', 'INR').find((f) => f.key === 'document');
    expect(doc?.hint).toMatch(hint);
    expect(doc?.hintTone).toBe(hintTone);
  });

  test('a line amount that cannot be read gives no line figure and no difference against a candidate', () => {
    const c = { record_type: 'SalesInvoice', record_id: 9, record_number: 'A/12', amount: 1180, confidence: 0.6 };
    const figs = headerFigures(line({ transaction_amount: 'n/a', candidates: [c] }), 'candidate', 'INR', c);
    expect(figs.map((f) => f.key)).toEqual(['document', 'rate']);
    expect(figs[0].hint).toBeUndefined();
  });

  test('a posted split: Booked to its ledgers, then Booked by, and no rate', () => {
    const figs = headerFigures(
      line({
        reconciliation_status: 'posted',
        transaction_amount: '-6000',
        bank_transaction: { debit: 6000 },
        splits: [{ account_name: 'Travel' }, { account_name: 'Meals' }],
        matched_by_rule: { name: 'Trips' },
        posted_record: { type: 'JournalEntry', id: 4 },
      }),
      'posted',
      'INR',
    );
    expect(figs.map((f) => f.key)).toEqual(['line', 'booked', 'decided']);
    expect(figs[0]).toMatchObject({ label: 'Money out', unit: 'Dr', tone: 'danger' });
    expect(figs[2]).toMatchObject({ label: 'Booked by', value: 'Trips', hint: 'Matching rule' });
  });
});
