import { describe, expect, it } from 'vitest';
import type { MatchingRule } from '../core/ruleRecord';
import {
  changeTitle,
  changeWords,
  impactLines,
  impactRequest,
  noChangeText,
  orderWarnings,
  postedNow,
  readImpact,
  staysText,
} from './ruleChange';

const rule = (id: number, position: number, over: Partial<MatchingRule> = {}): MatchingRule =>
  ({
    id,
    name: `R${id}`,
    position,
    enabled: true,
    outcome: 'auto_assign',
    keywords: [`K${id}`],
    match_all: false,
    direction: null,
    bank_detail: null,
    amount_min: null,
    amount_max: null,
    min_ai_confidence: null,
    ledger: { id: 50 + id, name: `L${id}` },
    problems: [],
    updated_at: 'x',
    ...over,
  }) as MatchingRule;
const words = (parts: Array<{ text: string }>) => parts.map((p) => p.text).join('');

describe('rule change', () => {
  const rules = [rule(1, 1), rule(2, 2), rule(3, 3)];

  it('words the change and its request', () => {
    expect(words(changeWords({ kind: 'move', rule: rules[2], to: 2 }, rules))).toBe('R3 moves from #3 to #2, so it is tried before “R2”.');
    expect(words(changeWords({ kind: 'move', rule: rules[0], to: 3 }, rules))).toBe('R1 moves from #1 to #3, so it is tried after “R3”.');
    expect(words(changeWords({ kind: 'disable', rule: rules[0] }, rules))).toBe('Pause R1. Matching skips it until you turn it on again.');
    expect(changeTitle({ kind: 'delete', rule: rules[0] })).toEqual({ title: 'Delete this rule?', button: 'Delete', danger: true });
    expect(impactRequest({ kind: 'move', rule: rules[2], to: 2 })).toEqual({ kind: 'move', id: 3, position: 2 });
    expect(impactRequest({ kind: 'enable', rule: rules[1] })).toEqual({ kind: 'enable', id: 2 });
    const restore = impactRequest({ kind: 'restore', rule: rules[1] });
    expect(restore).toMatchObject({ kind: 'save', position: 2 });
    expect(restore).not.toHaveProperty('id');
    expect(noChangeText({ kind: 'disable', rule: rules[0] })).toBe('No open line changes now. Future lines skip it.');
  });

  it('says what happens to lines', () => {
    const cases: Array<[Record<string, unknown>, string[]]> = [
      [
        { moves: [{ from_rule_id: 4, from_rule_name: 'Rent', to_rule_id: 4, to_rule_name: 'Rent', count: 3 }] },
        ['3 lines are redone by “Rent” as changed'],
      ],
      [
        {
          moves: [
            { from_rule_id: 1, from_rule_name: 'A', to_rule_id: 2, to_rule_name: null, count: 1 },
            { from_rule_id: 1, from_rule_name: 'A', to_rule_id: null, to_rule_name: null, count: 2 },
          ],
        },
        ['1 line moves from “A” to “another rule”', '2 lines go back to Needs review'],
      ],
      // An auto-post take said once, as posted.
      [
        {
          takes: [{ rule_id: 9, rule_name: 'Fees', outcome: 'auto_post', count: 6 }],
          posts: [{ rule_id: 9, rule_name: 'Fees', count: 6 }],
        },
        ['6 lines are posted to your books by “Fees”'],
      ],
      [{ takes: [{ rule_id: 9, rule_name: 'AI', outcome: 'confirm_ai', count: 1 }] }, ['1 AI suggestion is accepted by “AI”']],
      // Only totals.
      [
        { counts: { assigned: 1, released: 2, posted: 1 } },
        ['1 line gets a ledger', '2 lines go back to Needs review', '1 line is posted to your books'],
      ],
    ];
    for (const [raw, out] of cases) expect(impactLines(readImpact(raw)).map((l) => l.text)).toEqual(out);
    expect(impactLines(readImpact({ counts: { posted: 2 } }))[0].warn).toBe(true);
    expect(postedNow(readImpact({ counts: { posted: 4 } }))).toBe(4);
    expect(staysText(readImpact({ untouched: { posted: 3, manual: 0 } }))).toBe(
      'Posted lines and lines you changed by hand stay as they are (3 posted).',
    );
    expect(staysText(readImpact({}))).toBe('Posted lines and lines you changed by hand stay as they are.');
  });

  it('warns of a rule the change leaves never running', () => {
    const all = rule(4, 3, { name: 'Everything', match_all: true, keywords: [] });
    const list = [rule(1, 1), rule(2, 2), all];
    expect(orderWarnings({ kind: 'move', rule: all, to: 1 }, list)).toEqual([
      'This stops #1 “R1” from ever running.',
      'This stops #2 “R2” from ever running.',
    ]);
    expect(orderWarnings({ kind: 'move', rule: list[0], to: 3 }, list)).toEqual([
      'Rule #3 “Everything” takes all its lines first, so it would never run.',
    ]);
    expect(orderWarnings({ kind: 'disable', rule: all }, list)).toEqual([]);
    const broken = rule(5, 2, { enabled: false, problems: [{ code: 'ledger_missing', message: 'Its ledger was deleted.' }] });
    expect(orderWarnings({ kind: 'enable', rule: broken }, [rule(1, 1), broken])).toEqual([
      'It stays skipped until fixed: Its ledger was deleted.',
    ]);
  });
});
