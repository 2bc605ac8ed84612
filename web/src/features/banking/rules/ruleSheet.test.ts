import { describe, expect, it } from 'vitest';
import type { MatchingRule } from '../core/ruleRecord';
import type { MatchingRulePreview } from './rulePreview';
import { duplicateDraft, editUndo, readTestResult, sheetActs, sheetUsage, testVerdict, verdictText } from './ruleSheet';

const rule = (over: Partial<MatchingRule> = {}): MatchingRule => ({
  id: 4,
  name: 'Rent',
  position: 2,
  enabled: true,
  outcome: 'auto_assign',
  keywords: ['RENT'],
  match_all: false,
  direction: 'debit',
  bank_detail: null,
  amount_min: null,
  amount_max: 50000,
  min_ai_confidence: null,
  ledger: { id: 9, name: 'Office Rent' },
  created_at: '2026-04-01T10:00:00.000Z',
  updated_at: '2026-04-01T10:00:00.500Z',
  ...over,
});
const preview = (over: Partial<MatchingRulePreview> = {}): MatchingRulePreview => ({
  would_act_count: 3,
  open_lines_count: 12,
  taken_by_earlier_rule_count: 0,
  fits_count: 3,
  sample_lines: [],
  ...over,
});

describe('rule sheet', () => {
  it('says how much the rule is used and when it was last edited', () => {
    const when = () => '14:02';
    expect(sheetUsage(rule(), when)).toBe('Not used yet');
    expect(sheetUsage(rule({ hits_count: 1, updated_at: '2026-04-01T10:00:02.000Z' }), when)).toBe('Used on 1 line · Edited 14:02');
  });

  it('words what the saved rule acts on, paused or not, and the empty pools', () => {
    const cases: Array<[Partial<MatchingRule>, Partial<MatchingRulePreview>, string, string | null]> = [
      [{}, { sample_lines: [{} as never] }, 'Acts on 3 of 12 open lines.', null],
      [{ enabled: false }, { sample_lines: [{} as never] }, 'Would act on 3 of 12 open lines once on.', null],
      [
        {},
        { taken_by_earlier_rule_count: 2, would_act_count: 0 },
        'Acts on 0 of 12 open lines. 2 already taken by an earlier rule.',
        'Every line it fits is taken by an earlier rule first.',
      ],
      [{}, { would_act_count: 0, fits_count: 0 }, 'Acts on 0 of 12 open lines.', 'No open line fits this rule right now.'],
      [
        { outcome: 'confirm_ai' },
        { open_lines_count: 1, would_act_count: 1, sample_lines: [{} as never] },
        'Acts on 1 of 1 suggested line.',
        null,
      ],
      [{}, { open_lines_count: 0 }, 'No open lines right now. The counts fill in once statements are imported.', null],
      [
        { outcome: 'confirm_ai' },
        { open_lines_count: 0 },
        'No suggested lines right now. The counts fill in as statements are matched.',
        null,
      ],
    ];
    for (const [r, p, text, none] of cases) {
      const words = sheetActs(preview(p), rule(r));
      expect(words.text).toBe(text);
      expect(words.none).toBe(none);
    }
  });

  it('copies a rule as a draft: its name prefixed and cut, All entries as a lone star, no ledger for Confirm AI', () => {
    expect(duplicateDraft(rule())).toMatchObject({
      name: 'Copy of Rent',
      keywords: ['RENT'],
      account_id: 9,
      account_name: 'Office Rent',
      position: 2,
    });
    expect(duplicateDraft(rule({ match_all: true, keywords: [] })).keywords).toEqual(['*']);
    const ai = duplicateDraft(rule({ outcome: 'confirm_ai', min_ai_confidence: 0.9, name: 'x'.repeat(120) }));
    expect(ai).toMatchObject({ account_id: null, account_name: null, min_ai_confidence: 0.9 });
    expect(ai.name).toHaveLength(120);
  });

  it('undoes an edit by putting back only the fields it changed', () => {
    const before = rule();
    const saved = rule({ name: 'Rent and rates', amount_max: null, updated_at: '2026-04-02T10:00:00.000Z' });
    const undo = editUndo(before, saved);
    expect(undo.fields).toEqual({ name: 'Rent', amount_max: 50000 });
    expect(undo.postsAgain).toBe(false);
    expect(editUndo(rule({ outcome: 'auto_post' }), rule()).postsAgain).toBe(true);
  });

  it('reads a test answer leniently and words its verdict', () => {
    expect(readTestResult({ data: { fits: true } })).toEqual({
      fits: true,
      taken_by: null,
      matches: [],
      matched_keywords: [],
      all_entries: false,
      failed: [],
    });
    expect(readTestResult({ fits: true, all_entries: true }).all_entries).toBe(true);
    const fit = readTestResult({ fits: true });
    const cases: Array<[Partial<MatchingRule>, ReturnType<typeof readTestResult>, string]> = [
      [{}, fit, 'Fits. This rule would book it to Office Rent, ready to post.'],
      [{ outcome: 'auto_post' }, fit, 'Fits. This rule would book it to Office Rent and post it.'],
      [{ outcome: 'suggest', ledger: null }, fit, 'Fits. This rule would suggest its ledger; the line waits in Needs review.'],
      [
        { outcome: 'confirm_ai' },
        { ...fit, all_entries: true },
        "Fits. This rule would accept the AI's suggestion. All entries matches any narration.",
      ],
      [
        {},
        { ...fit, taken_by: { id: 1, position: 1, name: 'Bills', untested: true } },
        'Fits, but rule #1 “Bills” above it may take this line first.',
      ],
      [{}, { ...fit, taken_by: { id: 1, position: 1, name: 'Bills' } }, 'Fits, but rule #1 “Bills” above it takes this line first.'],
      [{}, { ...fit, fits: false }, "Doesn't fit."],
    ];
    for (const [r, result, text] of cases) expect(verdictText(testVerdict(result, rule(r)))).toBe(text);
  });
});
