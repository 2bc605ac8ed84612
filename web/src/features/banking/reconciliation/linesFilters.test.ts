import { describe, expect, it } from 'vitest';
import type { DateRangeValue } from '../../../shared/ui/dates/ranges';
import type { MatchingRule } from '../core/ruleRecord';
import {
  emptyLines,
  keepStatementsOf,
  lineViews,
  periodHint,
  periodQuery,
  pickStatements,
  ruleOptions,
  rulePickLabel,
  statementOptions,
  statementPickName,
  toggleRulePick,
} from './linesFilters';

const rule = (id: number, name: string, enabled = true) => ({ id, name, enabled, hits_count: id * 2 }) as MatchingRule;

describe('bank lines filters', () => {
  it('keeps Any rule and named rules apart, the newest pick winning', () => {
    const steps: Array<[string[], string, string[]]> = [
      [[], 'any', ['any']],
      [['any'], '4', ['4']],
      [['4'], '5', ['4', '5']],
      [['4', '5'], 'any', ['any']],
      [['4', '5'], '4', ['5']],
    ];
    for (const [before, value, after] of steps) expect(toggleRulePick(before, value)).toEqual(after);
    const rules = [rule(1, 'Rent'), rule(2, 'Salaries', false)];
    expect(ruleOptions(rules).map((o) => [o.label, o.count ?? null])).toEqual([
      ['Any rule', null],
      ['Rent', 2],
      ['Salaries (paused)', 4],
    ]);
    expect(['any', '1', '9'].map((v) => rulePickLabel(v, rules))).toEqual(['Any rule', 'Rent', 'Rule #9']);
  });

  it('offers the statements of the picked accounts and names a pick it does not list', () => {
    const statements = [
      { id: 1, fileName: 'hdfc-apr.pdf', accountId: 3 },
      { id: 2, fileName: 'icici-apr.pdf', accountId: 4 },
    ];
    const label = (id: number) => (id === 3 ? 'HDFC Bank ••5678' : null);
    expect(statementOptions(statements, [], [], label).map((o) => o.label)).toEqual(['hdfc-apr.pdf · HDFC Bank ••5678', 'icici-apr.pdf']);
    const picked = [
      { id: 7, fileName: null, accountId: null },
      { id: 8, fileName: 'may.pdf', accountId: 3 },
    ];
    expect(statementOptions(statements, [3], picked, label).map((o) => o.label)).toEqual([
      'hdfc-apr.pdf · HDFC Bank ••5678',
      'Statement #7',
      'may.pdf',
    ]);
    // A pick made by its id alone (a deep link, a run's Review) takes its file's name from the
    // statements listed, though another account's filter leaves it out of the options.
    expect(statementOptions(statements, [3], [{ id: 2, fileName: null, accountId: null }], label).map((o) => o.label)).toEqual([
      'hdfc-apr.pdf · HDFC Bank ••5678',
      'icici-apr.pdf',
    ]);
    expect(
      [
        { id: 2, fileName: null, accountId: null },
        { id: 8, fileName: ' may.pdf ', accountId: 3 },
        { id: 7, fileName: '', accountId: null },
      ].map((p) => statementPickName(p, statements)),
    ).toEqual(['icici-apr.pdf', 'may.pdf', 'Statement #7']);
    // A pick takes its name and account from the list, else from the pick before.
    expect(pickStatements([1, 8], statements, picked)).toEqual([
      { id: 1, fileName: 'hdfc-apr.pdf', accountId: 3 },
      { id: 8, fileName: 'may.pdf', accountId: 3 },
    ]);
    // Unticking an account drops its statements, but keeps one whose account is unknown.
    expect(keepStatementsOf([...picked, { id: 2, fileName: 'icici-apr.pdf', accountId: 4 }], [4]).map((p) => p.id)).toEqual([7, 2]);
    expect(keepStatementsOf(picked, []).map((p) => p.id)).toEqual([7, 8]);
  });

  it('sends the period as its first and last day, and nothing for All Time', () => {
    expect(periodQuery({ startDate: new Date(2026, 3, 1), endDate: new Date(2027, 2, 31, 23, 59, 59) })).toEqual({
      start_date: '01/04/2026',
      end_date: '31/03/2027',
    });
    expect(periodQuery(null)).toEqual({});
  });
});

describe('an empty lines table in a period', () => {
  const base = {
    label: 'Last Financial Year',
    range: { startDate: new Date(2025, 3, 1), endDate: new Date(2026, 2, 31) } as DateRangeValue | null,
    startDay: '01 Apr 2025',
    endDay: '31 Mar 2026',
    summary: { lines_count: 6, needs_review_count: 2 } as { lines_count: number; needs_review_count?: number },
    view: null as string | null,
    filtered: false,
    activeQuery: false,
    allLinesCount: 6,
    touchesYear: true,
    year: { startDay: '01 Apr 2026', endDay: '31 Mar 2027' },
    outOfYearAccounts: [] as string[],
  };

  it('says what lies outside the period and the way out', () => {
    const cases: Array<[Partial<typeof base>, string | null, string[] | null]> = [
      [{}, '6 lines are on other dates. Show this financial year, or change the dates.', ['this_year', 'change_dates']],
      [{ label: 'This Financial Year' }, '6 lines are on other dates. Change the dates to see them.', ['change_dates']],
      [
        { label: 'This Financial Year', filtered: true },
        'Nothing for This Financial Year matches the search and filters, and lines on other dates aren’t shown. Clear the filters, or change the dates.',
        ['change_dates'],
      ],
      [
        { view: 'needs_review' },
        '2 lines need review on other dates. Show this financial year, or change the dates.',
        ['this_year', 'change_dates'],
      ],
      [{ view: 'needs_review', summary: { lines_count: 6, needs_review_count: 0 } }, null, null],
      [
        { view: 'posted', label: 'Custom Date' },
        'This view has nothing for 01 Apr 2025 to 31 Mar 2026, and lines on other dates aren’t shown. Show this financial year, or change the dates.',
        ['this_year', 'change_dates'],
      ],
      [{ range: null }, null, null],
      [{ summary: { lines_count: 0 } }, null, null],
    ];
    for (const [over, description, actions] of cases) {
      const hint = periodHint({ ...base, ...over });
      expect(hint?.description ?? null, JSON.stringify(over)).toBe(description);
      expect(hint?.actions ?? null).toEqual(actions);
    }
  });

  it('words the empty table, first that applies', () => {
    const cases: Array<[Partial<typeof base>, string, string[]]> = [
      [{ touchesYear: false }, 'No lines from 01 Apr 2025 to 31 Mar 2026', ['this_year', 'change_dates']],
      [{}, 'No lines for Last Financial Year', ['this_year', 'change_dates']],
      [{ range: null, outOfYearAccounts: ['HDFC Bank ••5678'] }, 'Nothing to reconcile this financial year', []],
      [{ range: null }, 'No bank lines to reconcile', []],
      [{ activeQuery: true, filtered: true }, 'Nothing for Last Financial Year matches', ['this_year', 'change_dates', 'clear']],
      [{ activeQuery: true, view: 'posted', allLinesCount: 0 }, 'No lines for Last Financial Year', ['this_year', 'change_dates']],
      [{ activeQuery: true, range: null }, 'No lines match', ['clear']],
    ];
    for (const [over, title, actions] of cases) {
      const words = emptyLines({ ...base, ...over });
      expect(words.title, JSON.stringify(over)).toBe(title);
      expect(words.actions).toEqual(actions);
    }
  });
});

describe('the list views', () => {
  const label = (v: { label: string; count?: number }) => (v.count == null ? v.label : `${v.label} ${v.count}`);
  // 27 lines: one posted, 23 matched and waiting to be posted, three to review.
  const counts = { all: 27, needs_review: 3, new: 0, reconciled: 23, posted: 1, failed: 0 };
  it.each<[string, string, number | undefined, string[]]>([
    ['all lines open', 'all', 27, ['All lines 27', 'Needs review 3', 'Ready to post 23', 'Posted 1']],
    ['an empty group open', 'failed', 0, ['All lines 27', 'Needs review 3', 'Ready to post 23', 'Posted 1', 'Failed 0']],
    ['a view open, the total its own', 'reconciled', 23, ['All lines 27', 'Needs review 3', 'Ready to post 23', 'Posted 1']],
  ])('%s', (_, open, total, shown) => {
    expect(lineViews(counts, open, total).map(label)).toEqual(shown);
  });
  it('shows the groups that hold lines in their order, and the always-shown ones before any count', () => {
    expect(lineViews({ all: 5, ignored: 1, drafted: 2, new: 2 }, 'all', 5).map((v) => v.id)).toEqual([
      'all',
      'needs_review',
      'new',
      'reconciled',
      'drafted',
      'posted',
      'ignored',
    ]);
    expect(lineViews(undefined, 'all', undefined).map(label)).toEqual(['All lines', 'Needs review', 'Ready to post', 'Posted']);
  });
});
