import { describe, expect, it } from 'vitest';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { gapWords, pairBadge, pairTimeline } from './returnedPair';

const sent: BankReconciliationEntry = {
  id: 1,
  bank_detail_id: 1,
  reconciliation_status: 'unmatched',
  transaction_amount: 5000,
  bank_transaction: { description: 'NEFT DR RAVI STEEL', transaction_date: '2026-06-10', debit: 5000 },
  returned_pair: { role: 'original', entry_id: 2, date: '2026-06-13', amount: 5000 },
};
const back: BankReconciliationEntry = {
  id: 2,
  bank_detail_id: 1,
  reconciliation_status: 'unmatched',
  transaction_amount: 5000,
  bank_transaction: { description: 'NEFT RETURN RAVI STEEL', transaction_date: '2026-06-13', debit: 0 },
  returned_pair: { role: 'reversal', entry_id: 1, date: '2026-06-10', amount: 5000 },
};

describe('returned pair', () => {
  it('words the badge and the gap', () => {
    expect(pairBadge(sent, 'INR')).toEqual({
      label: 'Reversed',
      title: 'Reversed on 13 Jun 2026: ₹ 5,000.00 came back with the same bank reference. Click to see both lines.',
    });
    expect(pairBadge(back, 'INR').label).toBe('Reversal');
    expect(pairBadge(back, 'INR').title).toMatch(/^Reverses the 10 Jun 2026 line of ₹ 5,000.00, with the same bank reference\./);
    const cases: Array<[string | null, string | null, string]> = [
      ['2026-06-10', '2026-06-13', 'Came back 3 days later'],
      ['2026-06-13', '2026-06-12', 'Came back 1 day later'],
      ['2026-06-10', '2026-06-10', 'Came back the same day'],
      [null, '2026-06-10', 'Came back'],
    ];
    for (const [a, b, out] of cases) expect(gapWords(a, b)).toBe(out);
  });

  it('puts the original first and fills the other line from what is known', () => {
    const both = pairTimeline(back, sent, true);
    expect(both.cards.map((c) => [c.label, c.mine, c.narration, c.side])).toEqual([
      ['Sent', false, 'NEFT DR RAVI STEEL', 'Dr'],
      ['Came back', true, 'NEFT RETURN RAVI STEEL', 'Cr'],
    ]);
    expect(both.gap).toBe('Came back 3 days later');
    // The other line not on the page and not read: the pair's own date and amount, the opposite side.
    const alone = pairTimeline(
      { ...sent, returned_pair: { role: 'original', entry_id: null, date: '2026-06-13', amount: 4999 } },
      null,
      true,
    );
    expect(alone.cards[1]).toMatchObject({
      label: 'Came back',
      narration: 'The other line of the pair',
      day: '2026-06-13',
      amount: 4999,
      side: 'Cr',
    });
  });
});
