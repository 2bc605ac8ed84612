import { describe, expect, test } from 'vitest';
import {
  allLinesCount,
  booksAction,
  confirmableCandidate,
  confirmFollowOn,
  documentLabel,
  isLinkOnlyPosting,
  isMatchableLine,
  isUnconfirmableRecommendation,
  lineDirection,
  manualMatchTooltip,
  parseStatusParam,
  postedRecordLink,
  reasonText,
  signedVariance,
  statusDisplay,
  unlinkWords,
  type BankReconciliationEntry,
} from './reconciliationDisplay';

const line = (over: Partial<BankReconciliationEntry> = {}): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 1000,
  bank_transaction: { debit: '0.00', description: 'NEFT ACME' },
  ...over,
});
const pick = { record_type: 'SalesInvoice', record_id: 9, llm_recommended: true };
const pair = { role: 'original', entry_id: 2 };

describe('a line read by the display rules', () => {
  test.each([
    ['a zero debit is money in', line({ bank_transaction: { debit: '0.00' } }), 'Cr'],
    ['no statement line is money in', line({ bank_transaction: null }), 'Cr'],
    ['a debit is money out', line({ bank_transaction: { debit: '250.00' } }), 'Dr'],
  ])('%s', (_, l, want) => expect(lineDirection(l)).toBe(want));

  test.each([
    ['confirmable absent with a pick', line({ reconciliation_status: 'ambiguous', candidates: [pick] }), true, false],
    ['confirmable false', line({ reconciliation_status: 'ambiguous', confirmable: false, candidates: [pick] }), false, true],
    ['half of a returned pair', line({ reconciliation_status: 'ambiguous', candidates: [pick], returned_pair: pair }), false, false],
    ['no recommendation', line({ reconciliation_status: 'ambiguous', candidates: [{ ...pick, llm_recommended: false }] }), false, false],
  ])('one-click Confirm: %s', (_, l, confirmable, unconfirmable) => {
    expect(confirmableCandidate(l) !== null).toBe(confirmable);
    expect(isUnconfirmableRecommendation(l)).toBe(unconfirmable);
    expect(statusDisplay(l).label).toBe('Suggested');
  });

  test('a returned half is never matchable, an open line is', () => {
    expect(isMatchableLine(line({ reconciliation_status: 'ambiguous', returned_pair: pair }))).toBe(false);
    expect(isMatchableLine(line({ reconciliation_status: 'awaiting_matching' }))).toBe(true);
    expect(isMatchableLine(line({ reconciliation_status: 'matched' }))).toBe(false);
  });

  test.each([
    [
      'drafted by someone else',
      line({ reconciliation_status: 'drafted', posted_record: { created_by_reconciliation: false } }),
      null,
      true,
    ],
    ['drafted here', line({ reconciliation_status: 'drafted', posted_record: { created_by_reconciliation: true } }), 'post_draft', false],
    ['posted, older flag false', line({ reconciliation_status: 'posted', metadata: { posted_by_reconciliation: false } }), null, true],
    ['posted, both flags absent', line({ reconciliation_status: 'posted', posted_record: {} }), null, false],
    ['ledger on a money-out line', line({ reconciliation_status: 'assigned', bank_transaction: { debit: 10 } }), 'create_journal', false],
    [
      'a supplier on account',
      line({ reconciliation_status: 'assigned', party: { type: 'vendor', name: 'Ravi Steel' } }),
      'record_payment',
      false,
    ],
    ['matched to a sales invoice', line({ reconciliation_status: 'matched', candidate_type: 'SalesInvoice' }), 'record_receipt', false],
    ['matched to a journal', line({ reconciliation_status: 'manual_match', candidate_type: 'JournalEntry' }), 'confirm', false],
    [
      'money held elsewhere',
      line({ reconciliation_status: 'matched', candidate_type: 'SalesInvoice', settlement: { kind: 'move' } }),
      'move_to_bank',
      false,
    ],
    [
      'matched half of a pair',
      line({ reconciliation_status: 'matched', candidate_type: 'SalesInvoice', returned_pair: pair }),
      null,
      false,
    ],
  ])('books action: %s', (_, l, kind, linkOnly) => {
    expect(booksAction(l)?.kind ?? null).toBe(kind);
    expect(isLinkOnlyPosting(l)).toBe(linkOnly);
  });

  test('the books action and unlink words name the party', () => {
    const l = line({ reconciliation_status: 'assigned', party: { type: 'client', name: 'Mehta Foods' } });
    expect(booksAction(l)).toEqual({
      kind: 'record_receipt',
      label: 'Create receipt voucher',
      hint: 'Record it from Mehta Foods, on account',
    });
    expect(unlinkWords(l)).toEqual({
      label: 'Remove customer',
      title: 'Remove the customer from this line?',
      what: 'Mehta Foods',
      done: 'Customer removed. The line is back in Needs review.',
    });
    expect(statusDisplay(l)).toMatchObject({
      label: 'Customer set',
      tooltip: 'Booked to Mehta Foods, on account. Record the receipt to finish.',
    });
    expect(
      booksAction(
        line({
          reconciliation_status: 'matched',
          settlement: {
            kind: 'move',
            payments: [{ account_name: 'Undeposited Funds', number: '2026-27/RCP/0004' }, { account_name: 'Undeposited Funds' }],
          },
        }),
      )?.hint,
    ).toBe('Already paid into Undeposited Funds (2026-27/RCP/0004): move it to the bank');
  });

  test.each([
    ['failed with a reason', line({ reconciliation_status: 'failed', failure_reason: 'The AI timed out.' }), 'Failed', 'The AI timed out.'],
    [
      'before the matching year',
      line({ metadata: { reason: 'before_matching_year' } }),
      'Unmatched',
      'Before this financial year, which matching does not cover. Match, assign or ignore it by hand.',
    ],
    [
      'ignored with a note',
      line({ reconciliation_status: 'ignored', ignored_reason: 'internal_transfer', ignored_note: 'To savings.' }),
      'Ignored',
      'Ignored: internal transfer. To savings.',
    ],
    ['ignored for an unknown reason', line({ reconciliation_status: 'ignored', ignored_reason: 'gift' }), 'Ignored', 'Ignored: gift.'],
    [
      'a refused post',
      line({ reconciliation_status: 'matched', post_failure_reason: 'Period locked' }),
      'Matched',
      'Last attempt was refused: Period locked',
    ],
    ['an unknown status', line({ reconciliation_status: 'queued' }), 'queued', null],
  ])('status words: %s', (_, l, label, tooltip) => expect(statusDisplay(l)).toMatchObject({ label, tooltip }));

  test.each([
    ['SalesInvoice', 'TLY/PMT/001', 'TLY/PMT/001'],
    ['SalesInvoice', 42, 'INV-42'],
    ['SalesInvoice', '2026/INV/0003', 'INV-2026/INV/0003'],
    [null, null, 'DOC'],
    ['Cheque', '7', 'DOC-7'],
  ])('document label of %s %s', (kind, number, want) => expect(documentLabel(kind, number)).toBe(want));

  test.each([
    ['ignored with a variation', line({ reconciliation_status: 'ignored', amount_variation: -10 }), null],
    ['a part payment', line({ reconciliation_status: 'matched', amount_variation: -10, part_payment: { left_open: 90 } }), null],
    ['the server figure, rounded half up', line({ reconciliation_status: 'matched', amount_variation: -10.125 }), -10.12],
    ['worked out from the amounts', line({ reconciliation_status: 'posted', transaction_amount: '900.10', candidate_amount: 1000 }), -99.9],
    ['no document amount', line({ reconciliation_status: 'manual_match' }), null],
  ])('signed variance: %s', (_, l, want) => expect(signedVariance(l)).toBe(want));

  test('the manual match tooltip says who matched and how the amounts differ', () => {
    const l = line({
      reconciliation_status: 'manual_match',
      amount_variation: -1500,
      metadata: { matching_method: 'rule' },
      matched_by_rule: { name: 'Rent' },
    });
    expect(manualMatchTooltip(l)).toBe('Rule: Rent. The bank amount is ₹ 1,500.00 less than the document.');
    expect(manualMatchTooltip(line({ reconciliation_status: 'manual_match', metadata: { matching_method: 'ai' } }))).toBe(
      'Confirmed from the AI’s suggestion. The amounts do not agree.',
    );
  });

  test('counts, the status deep link and small words', () => {
    expect(allLinesCount({ all: 12, new: 4, needs_review: 8 })).toBe(12);
    expect(allLinesCount({ new: 4, needs_review: 8 })).toBe(12);
    expect(parseStatusParam('new,bogus, ,posted')).toEqual(['new', 'posted']);
    expect(reasonText(' amount | | date ')).toBe('amount · date');
    expect(confirmFollowOn(line({ reconciliation_status: 'ambiguous', candidates: [pick] }))).toBe('record receipt');
    expect(postedRecordLink({ type: 'JournalEntry', id: 5, number: 'JV/1', voucher_type: 'Payment', draft: true }, 'acme')).toEqual({
      label: 'Draft payment voucher JV/1',
      link: '/acme/vouchers/entries/5',
    });
    expect(postedRecordLink({ type: 'PaymentVoucher', number: null }, 'acme')).toEqual({ label: 'Recorded payment', link: null });
  });
});
