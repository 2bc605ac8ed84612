import { describe, expect, it } from 'vitest';
import { highlightSegments, previewWords, readPreview, type MatchingRulePreview } from './rulePreview';

const span = (start: number, end: number, keyword = 'K') => ({ start, end, keyword });
const show = (text: string, spans: Array<{ start: number; end: number; keyword: string }>) =>
  highlightSegments(text, spans).map((s) => (s.keywords ? `[${s.text}|${s.keywords.join(',')}]` : s.text));

describe('rule preview', () => {
  it('cuts a narration into highlighted runs by code points', () => {
    const cases: Array<[string, Array<{ start: number; end: number; keyword: string }>, string[]]> = [
      ['NEFT RENT APRIL', [], ['NEFT RENT APRIL']],
      ['NEFT RENT APRIL', [span(5, 9, 'RENT')], ['NEFT ', '[RENT|RENT]', ' APRIL']],
      // An emoji before the word counts once.
      ['😀 RENT', [span(2, 6, 'RENT')], ['😀 ', '[RENT|RENT]']],
      // Overlapping and touching spans join, their keywords gathered once each in order.
      [
        'ACME TRADERS',
        [span(0, 4, 'ACME'), span(2, 8, 'ME TR'), span(8, 12, 'ADERS'), span(0, 4, 'ACME')],
        ['[ACME TRADERS|ACME,ME TR,ADERS]'],
      ],
      // Out of range is held in; empty, reversed and fractional spans are dropped.
      [
        'RENT',
        [span(-3, 2, 'RE'), span(3, 3), span(4, 2), { start: 1.5, end: 3, keyword: 'x' }, span(3, 99, 'T')],
        ['[RE|RE]', 'N', '[T|T]'],
      ],
    ];
    for (const [text, spans, out] of cases) expect(show(text, spans), text).toEqual(out);
  });

  it('words the counts', () => {
    const p = (over: Partial<MatchingRulePreview>): MatchingRulePreview => ({
      would_act_count: 3,
      open_lines_count: 12,
      taken_by_earlier_rule_count: 0,
      fits_count: 3,
      sample_lines: [],
      ...over,
    });
    const line = {
      entry_id: 1,
      transaction_date: '2026-07-01',
      bank_detail_id: 1,
      direction: 'debit',
      amount: 5,
      description: 'x',
      reference: null,
    };
    expect(previewWords(p({ open_lines_count: 0 }), false)).toBeNull();
    expect(previewWords(p({}), false)).toEqual({
      headline: 'Would act on 3 of 12 open lines',
      sub: '',
      empty: 'No open line fits this rule as it is written.',
    });
    expect(previewWords(p({ sample_lines: [line], taken_by_earlier_rule_count: 2 }), false)).toEqual({
      headline: 'Would act on 3 of 12 open lines',
      sub: 'Showing 1 · 2 more already taken by an earlier rule',
      empty: null,
    });
    expect(previewWords(p({ open_lines_count: 1, taken_by_earlier_rule_count: 1, errors: ['Pick a ledger.'] }), true)).toEqual({
      headline: 'Would act on 3 of 1 suggested line',
      sub: '1 already taken by an earlier rule',
      empty: null,
    });
  });

  it('reads a preview only from a reply that holds one whole', () => {
    const whole = { would_act_count: 1, open_lines_count: 3, taken_by_earlier_rule_count: 0, fits_count: 1, sample_lines: [] };
    const cases: Array<[unknown, boolean]> = [
      [{ data: whole }, true],
      [{ data: { ...whole, errors: ['x'] } }, true],
      [{ data: [] }, false],
      [{ data: null }, false],
      [{}, false],
      [null, false],
      [{ data: { ...whole, sample_lines: undefined } }, false],
      [{ data: { ...whole, open_lines_count: '3' } }, false],
      [{ data: { ...whole, errors: 'x' } }, false],
    ];
    for (const [reply, ok] of cases) expect(readPreview(reply) !== null, JSON.stringify(reply)).toBe(ok);
  });
});
