import { describe, expect, it } from 'vitest';
import type { MatchingRule } from './matchingRules';
import {
  keepStatementsOf,
  periodQuery,
  pickStatements,
  ruleOptions,
  rulePickLabel,
  statementOptions,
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
