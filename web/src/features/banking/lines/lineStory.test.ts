import { describe, expect, test } from 'vitest';
import { historyLines, lineStory } from './lineStory';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 1000,
  bank_transaction: { description: 'NEFT', transaction_date: '2026-07-28', debit: 0 },
  ...over,
});

describe('the story of a line', () => {
  test.each([
    [
      'an unmatched line before the matching year',
      line({ bank_transaction: { transaction_date: '2024-05-01', debit: 0 } }),
      'Dated before this financial year, which matching does not cover.',
      'Match it to a document or book it to a ledger by hand',
    ],
    [
      'an unmatched line the server marks as before the matching year',
      line({ metadata: { reason: 'before_matching_year' } }),
      'Dated before this financial year, which matching does not cover.',
      'Match it to a document or book it to a ledger by hand',
    ],
    [
      'a suggested line with no candidates',
      line({ reconciliation_status: 'ambiguous', candidates: [] }),
      'Matching found 0 documents that may be what this line pays, and left the choice to you.',
      'Pick the right document (Resolve)',
    ],
    [
      'a New line',
      line({ reconciliation_status: 'awaiting_matching' }),
      'New: no matching run has taken this line yet.',
      'Run matching on it',
    ],
    [
      'a line given a ledger',
      line({ reconciliation_status: 'assigned', account_name: 'Rent', metadata: { matching_method: 'manual' } }),
      'Booked to Rent by a person. Not in your books yet.',
      'Create receipt voucher',
    ],
  ])('%s', (_, l, headline, last) => {
    const story = lineStory(l, 'HDFC Bank ••5678', 'inr');
    expect(story.headline).toBe(headline);
    expect(story.steps[story.steps.length - 1].title).toBe(last);
  });

  test('a suggested line with no candidates has no suggestions step', () => {
    expect(lineStory(line({ reconciliation_status: 'ambiguous', candidates: [] }), null, 'inr').steps.map((s) => s.title)).toContain(
      'Matched: 0 suggestions',
    );
  });

  test.each([
    [
      'a money-out split over two ledgers',
      line({
        reconciliation_status: 'split_ledgers',
        bank_transaction: { debit: 1000 },
        splits: [
          { account_name: 'Rent', amount: 600 },
          { account_name: 'Power', amount: 400 },
        ],
      }),
      [
        ['Debit', 'Rent', '₹ 600.00'],
        ['Debit', 'Power', '₹ 400.00'],
        ['Credit', 'HDFC Bank ••5678', '₹ 1,000.00'],
      ],
    ],
    [
      'a line matched to a client’s sales invoice',
      line({ reconciliation_status: 'matched', candidate_type: 'SalesInvoice', candidate_details: { client_name: 'Acme' } }),
      [
        ['Debit', 'HDFC Bank ••5678', '₹ 1,000.00'],
        ['Credit', 'Accounts receivable (Acme)', '₹ 1,000.00'],
      ],
    ],
    ['an open line', line({}), []],
  ])('books rows: %s', (_, l, rows) =>
    expect(lineStory(l, 'HDFC Bank ••5678', 'inr').books.map((r) => [r.side, r.account, r.amount])).toEqual(rows),
  );

  test('history lines word statuses, clearings and who made them', () => {
    expect(
      historyLines([
        { id: 1, action: 'Update', field: 'reconciliation_status', from: 'matched', to: null, actor: 'system' },
        { id: 2, action: 'Update', field: 'match_confidence', from: null, to: 0.873, by: 'Asha Rao' },
        { id: 3, action: 'Create' },
      ]).map(({ what, change, who }) => [what, change, who]),
    ).toEqual([
      ['Status', 'Matched → cleared', 'Quorvane (matching or a rule)'],
      ['Match rate', '87%', 'Asha Rao'],
      ['Line added', null, 'Quorvane (matching or a rule)'],
    ]);
  });
});
