import { describe, expect, test } from 'vitest';
import { matchCellView, type MatchCellView } from './lineCells';
import type { BankReconciliationEntry } from './reconciliationDisplay';

const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 2,
  reconciliation_status: 'unmatched',
  transaction_amount: '1180',
  bank_transaction: { debit: null },
  ...over,
});

describe('the Account / Match cell', () => {
  const inv = { candidate_type: 'SalesInvoice', candidate_id: 9, candidate_details: { record_number: '0009', client_name: 'Acme' } };
  test.each<[string, Partial<BankReconciliationEntry>, Partial<MatchCellView> & { second?: unknown }]>([
    [
      'a matched invoice names its party under it',
      { reconciliation_status: 'matched', ...inv },
      { heading: { text: 'INV-0009' }, second: { text: 'Acme' } },
    ],
    [
      'a rule that could not post comes before the party, in amber',
      { reconciliation_status: 'matched', ...inv, matched_by_rule: { name: 'Acme' }, rule_post_error: 'Tally is closed' },
      {
        second: { text: 'Not posted: Tally is closed', tone: 'amber', title: 'The rule “Acme” could not post this line: Tally is closed' },
      },
    ],
    [
      'money already held elsewhere',
      {
        reconciliation_status: 'manual_match',
        ...inv,
        settlement: { kind: 'move', payments: [{ account_name: 'Suspense', number: 'RV/7' }] },
      },
      { second: { text: 'Paid into Suspense (RV/7)' } },
    ],
    [
      'a matched journal by its voucher title, its other ledgers under it',
      {
        reconciliation_status: 'matched',
        candidate_type: 'JournalEntry',
        candidate_id: 4,
        candidates: [
          {
            record_type: 'JournalEntry',
            record_id: 4,
            record_number: 'JV/4',
            voucher_type: 'payment',
            voucher: { lines: [{ bank: true, account_name: 'HDFC' }, { account_name: 'Rent' }] },
          },
        ],
      },
      { heading: { text: 'Payment voucher JV/4' }, second: { text: 'Rent' } },
    ],
    [
      'a split, with the rule that booked it',
      {
        reconciliation_status: 'split_ledgers',
        splits: [{ account_name: 'Travel' }, { account_name: 'Meals' }],
        matched_by_rule: { name: 'Trips', deleted: true },
      },
      { heading: { text: 'Split · 2 ledgers' }, second: { text: 'Rule: Trips', title: 'Trips (deleted rule)' } },
    ],
    [
      'a ledger booking without a rule shows its narration',
      { reconciliation_status: 'assigned', account_name: 'Rent', narration: 'July rent' },
      { second: { text: 'July rent' } },
    ],
    [
      'posted by the rule: the voucher and the rule under the ledger',
      {
        reconciliation_status: 'posted',
        account_name: 'Rent',
        matched_by_rule: { name: 'Rent', posted_by_rule: true },
        posted_record: { type: 'JournalEntry', id: 5, number: 'JV/5', voucher_type: 'payment' },
      },
      {
        heading: { text: 'Rent' },
        second: { text: 'Payment voucher JV/5 · by rule Rent', title: 'Payment voucher JV/5, posted by the rule “Rent”' },
      },
    ],
    [
      'the AI’s pick with its own confidence',
      {
        reconciliation_status: 'ambiguous',
        candidates: [
          { record_type: 'SalesInvoice', record_id: 1, record_number: '0001', confidence: 0.5 },
          {
            record_type: 'SalesInvoice',
            record_id: 2,
            record_number: '0002',
            confidence: 0.6,
            llm_recommended: true,
            llm_confidence: 0.9,
            party_name: 'Acme',
          },
        ],
      },
      {
        heading: { text: 'INV-0002' },
        second: { text: 'AI recommended · Acme' },
        badge: { text: '90%', tone: 'green', title: "The AI's own confidence in this document." },
      },
    ],
    [
      'suggestions without an AI pick: the first, and how many',
      {
        reconciliation_status: 'ambiguous',
        candidates: [
          { record_type: 'PurchaseInvoice', record_id: 1, record_number: '0001', confidence: 0.894 },
          { record_type: 'SalesInvoice', record_id: 2 },
        ],
      },
      {
        second: { text: '2 to choose from' },
        badge: { text: '89%', tone: 'navy', title: 'How closely this document matches the bank line.' },
      },
    ],
    [
      'a suggestion with no candidates',
      { reconciliation_status: 'ambiguous' },
      { heading: { text: 'Suggestions to review' }, second: null, badge: null },
    ],
    [
      'ignored, with its reason and note',
      { reconciliation_status: 'ignored', ignored_reason: 'internal_transfer', ignored_note: 'to savings' },
      { heading: { text: 'Ignored · internal transfer', title: 'to savings' } },
    ],
    ['failed without a reason', { reconciliation_status: 'failed' }, { heading: { text: 'Matching did not finish', tone: 'danger' } }],
    ['waiting for matching', { reconciliation_status: 'awaiting_matching' }, { heading: { text: 'Waiting for matching', tone: 'muted' } }],
    [
      'an unmatched half of a returned pair',
      { returned_pair: { role: 'outgoing' } },
      { heading: { text: 'Money came back: decide the pair' }, second: null },
    ],
    ['an unmatched line reads its suggested ledger', { suggested_ledger: { name: 'Bank charges' } }, { heading: { text: 'Bank charges' } }],
  ])('%s', (_name, over, want) => expect(matchCellView(line(over))).toMatchObject(want));
});
