import { describe, expect, it } from 'vitest';
import type { MatchingRule } from '../core/ruleRecord';
import { committedTerm, rulesPage, runBlockedReason, searchHint } from './rulesPageState';

const rule = (id: number, outcome: MatchingRule['outcome'], enabled = true) =>
  ({ id, position: id, name: `R${id}`, outcome, enabled }) as MatchingRule;

describe('matching rules page state', () => {
  it('commits a search from 3 characters and hints before that', () => {
    expect(['', ' r', 're', 'ren', ' rent '].map(committedTerm)).toEqual(['', '', '', 'ren', 'rent']);
    expect(['', 'r', 're', 'ren'].map((t) => searchHint(t))).toEqual([
      null,
      '2 more characters to search',
      '1 more character to search',
      null,
    ]);
  });

  it('counts outcomes over the search, views over the outcome filter, and pages what the view keeps', () => {
    const rules = [
      rule(1, 'auto_assign'),
      rule(2, 'auto_post', false),
      rule(3, 'auto_assign'),
      rule(4, 'confirm_ai', false),
      rule(5, 'suggest'),
    ];
    const base = { rules, outcomes: [] as string[], view: 'all' as const, page: 1, perPage: 2, attention: (r: MatchingRule) => r.id === 3 };
    const all = rulesPage(base);
    expect(all.outcomeCounts.map((o) => `${o.label} ${o.count}`)).toEqual([
      'Auto-assign 2',
      'Auto-assign and post 1',
      'Suggest ledger 1',
      'Confirm AI suggestion 1',
    ]);
    expect(all.viewCounts).toEqual({ all: 5, on: 3, off: 2, attention: 1 });
    expect([all.rows.map((r) => r.id), all.pageCount]).toEqual([[1, 2], 3]);
    // A page past the end is held to the last page.
    expect(rulesPage({ ...base, page: 9 }).rows.map((r) => r.id)).toEqual([5]);
    const assigned = rulesPage({ ...base, outcomes: ['auto_assign'], view: 'on' });
    expect(assigned.viewCounts).toEqual({ all: 2, on: 2, off: 0, attention: 1 });
    expect(assigned.outcomeCounts[0].count).toBe(2);
    expect(rulesPage({ ...base, view: 'off', perPage: 25 }).rows.map((r) => r.id)).toEqual([2, 4]);
  });

  it('says why Run matching cannot start, first the pass under way, else nothing', () => {
    const on = [rule(1, 'auto_assign')];
    const paused = [rule(1, 'auto_assign', false)];
    const open = { needs_review_count: 3, held_posts_count: 0 };
    const held = { needs_review_count: 0, held_posts_count: 2 };
    const cases: Array<[Parameters<typeof runBlockedReason>[0], string | null]> = [
      [{ applying: true, rules: [], stats: undefined }, 'The rules are being applied. This takes a moment.'],
      [{ applying: false, rules: [], stats: open }, 'Add a rule first, then run matching.'],
      [{ applying: false, rules: paused, stats: open }, 'All rules are paused. Turn one on to run matching.'],
      [{ applying: false, rules: on, stats: undefined }, 'Nothing is open to match.'],
      [{ applying: false, rules: on, stats: { needs_review_count: 0, held_posts_count: 0 } }, 'Nothing is open to match.'],
      [{ applying: false, rules: on, stats: open }, null],
      [{ applying: false, rules: on, stats: held }, null],
    ];
    for (const [given, said] of cases) expect(runBlockedReason(given)).toBe(said);
  });
});
