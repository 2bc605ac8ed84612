import { describe, expect, test } from 'vitest';
import { matchCellView, statusTooltip, type MatchCellView } from './lineCells';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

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

describe('the status pill’s tooltip', () => {
  const today = new Date(2026, 5, 15);
  const file = {
    id: 4,
    file_name: 'hdfc-apr.pdf',
    period_start: '2026-04-01',
    period_end: '2026-04-30',
    uploaded_at: '2026-05-02T10:15:00',
    approved_at: '2026-05-03T09:00:00',
  };
  const tx = { description: 'NEFT CR ACME', transaction_date: '2026-04-12', debit: 0 };
  test.each<[string, Partial<BankReconciliationEntry>, string | null]>([
    [
      'a matched line: where it came from, what it is matched to and how, then the state’s hint',
      {
        reconciliation_status: 'matched',
        bank_transaction: tx,
        source_statement: file,
        candidate_type: 'SalesInvoice',
        candidate_id: 9,
        candidate_details: { record_number: '0009', client_name: 'Acme' },
        metadata: { matching_method: 'rule' },
        matched_by_rule: { name: 'Acme receipts' },
      },
      [
        'Line: 12 Apr 2026 · NEFT CR ACME · ₹ 1,180.00 Cr',
        'Account: HDFC Bank ••5678',
        'Statement: hdfc-apr.pdf',
        'Covers: 01 Apr 2026 to 30 Apr 2026',
        'Imported: 02 May 2026, 10:15',
        'In books: 03 May 2026, 09:00',
        'Matched to: INV-0009 · Acme · by a matching rule (Acme receipts)',
        '',
        'Linked to a document in your books.',
      ].join('\n'),
    ],
    [
      'a ledger booking from a deleted file, no description',
      {
        reconciliation_status: 'assigned',
        bank_transaction: { transaction_date: '2026-04-12', debit: 1180 },
        source_statement: { id: 8, deleted: true },
      },
      [
        'Line: 12 Apr 2026 · Bank line · ₹ 1,180.00 Dr',
        'Account: HDFC Bank ••5678',
        'Statement: Statement #8 (since deleted)',
        '',
        'Given a ledger. Create its payment or receipt voucher to finish.',
      ].join('\n'),
    ],
    [
      'a line from before statements were kept',
      { reconciliation_status: 'split_ledgers', bank_transaction: tx },
      expect.stringContaining('Statement: Imported before statements were kept') as unknown as string,
    ],
    [
      'a New line older than the matching year',
      { reconciliation_status: 'awaiting_matching', bank_transaction: { ...tx, transaction_date: '2026-03-31' } },
      'Dated before 01 Apr 2026. Matching covers the current financial year only.',
    ],
    [
      'an open line shows its state’s own tooltip',
      { reconciliation_status: 'unmatched', bank_transaction: tx },
      expect.stringMatching(/^Nothing is linked yet/) as unknown as string,
    ],
  ])('%s', (_name, over, want) => {
    expect(statusTooltip(line(over), 'HDFC Bank ••5678', 'inr', today)).toEqual(want);
  });
});
