import { describe, expect, test } from 'vitest';
import { becauseSentence, checkClauses, decidedBy, headerFigures, matchBasis, readReasons } from './matchBasis';
import type { BankReconciliationEntry } from './reconciliationDisplay';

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

describe('the figures beside the title', () => {
  const matched = (over: Partial<BankReconciliationEntry>) =>
    line({ candidate_type: 'SalesInvoice', candidate_id: 9, candidate_amount: 1180, ...over });
  test.each([
    [0.89, 'navy'],
    [0.9, 'green'],
  ])('a rate of %s is %s', (rate, tone) => {
    const rateFig = headerFigures(matched({ match_confidence: rate }), 'matched', 'INR').find((f) => f.key === 'rate');
    expect(rateFig).toMatchObject({ value: `${Math.round(rate * 100)}%`, tone });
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
