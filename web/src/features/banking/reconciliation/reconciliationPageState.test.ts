import { describe, expect, it } from 'vitest';
import { amountBound, matchingPlan } from './reconciliationPageState';

describe('reconciliation page state', () => {
  it('reads a typed amount bound, commas dropped, nothing for empty or unreadable text', () => {
    const cases: Array<[string, number | undefined]> = [
      ['', undefined],
      ['  ', undefined],
      ['abc', undefined],
      ['1,00,000', 100000],
      [' 12.5 ', 12.5],
      ['0', 0],
    ];
    for (const [typed, bound] of cases) expect([typed, amountBound(typed)]).toEqual([typed, bound]);
  });

  it('refuses Run matching with nothing in the year, and names the older accounts it leaves out', () => {
    const year = { start: '1 Apr 2026', end: '31 Mar 2027' };
    const covers = 'matching covers the current financial year, 1 Apr 2026 to 31 Mar 2027.';
    const cases: Array<[number, string[], { refusal: string | null; note: string | null }]> = [
      [0, [], { refusal: 'There are no bank lines to match yet. Import a statement first.', note: null }],
      [0, ['HDFC ••12'], { refusal: `Nothing to match: HDFC ••12 only has lines from before 1 Apr 2026, and ${covers}`, note: null }],
      [
        0,
        ['HDFC ••12', 'SBI ••34'],
        { refusal: `Nothing to match: HDFC ••12, SBI ••34 have lines from before 1 Apr 2026, and ${covers}`, note: null },
      ],
      [2, [], { refusal: null, note: null }],
      [1, ['SBI ••34'], { refusal: null, note: `SBI ••34 skipped: its lines are older, and ${covers}` }],
      [1, ['A', 'B'], { refusal: null, note: `A, B skipped: their lines are older, and ${covers}` }],
    ];
    for (const [matchable, older, plan] of cases) expect(matchingPlan(matchable, older, year)).toEqual(plan);
  });
});
