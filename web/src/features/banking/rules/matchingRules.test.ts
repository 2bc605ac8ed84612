import { describe, expect, test } from 'vitest';
import {
  NEW_RULE_VALUES,
  changedRuleFields,
  coveredBy,
  keywordLines,
  describeKeyword,
  formFromDraft,
  fractionToPercent,
  keywordProblem,
  mergeKeywords,
  percentToFraction,
  ruleFieldErrors,
  ruleInputFromForm,
  sanitizeDecimal,
  splitKeywords,
  staleRuleOf,
  switchOutcome,
  type RuleFormValues,
} from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';
import {
  autoRuleName,
  checkRuleOrder,
  duplicateOf,
  followLedgerName,
  newRulePlace,
  orderRuleOf,
  orderRuleOfInput,
  partlyShadowedRules,
  shadowedRules,
  type OrderRule,
} from './ruleOrder';
import { lastRunDisplay, passRunning, passSummary } from './rulePasses';
import { problemSentence, ruleConditions, ruleProblems, ruleSummary, summaryText, thenTarget } from './ruleWording';

const rule = (over: Partial<MatchingRule> = {}): MatchingRule => ({
  id: 1,
  name: 'Rule',
  position: 1,
  enabled: true,
  outcome: 'auto_assign',
  keywords: [],
  match_all: false,
  direction: null,
  bank_detail: null,
  amount_min: null,
  amount_max: null,
  min_ai_confidence: null,
  ledger: { id: 50, name: 'Salaries & Wages' },
  updated_at: '2026-04-01T10:00:00Z',
  ...over,
});
const values = (over: Partial<RuleFormValues> = {}): RuleFormValues => ({ ...NEW_RULE_VALUES, ledgerId: 50, ...over });

describe('keywords', () => {
  test.each<[string, string[], string, boolean, { lines: string[]; total: number; hiddenErrors: number }]>([
    ['one keyword, described', ['RENT'], '', false, { lines: ['RENT: Contains "RENT" anywhere, e.g. …RENT…'], total: 1, hiddenErrors: 0 }],
    [
      'a later keyword another already catches',
      ['rent', 'office rent'],
      '',
      true,
      {
        lines: ['rent: Contains "rent" anywhere, e.g. …rent…', 'Already covered by “rent”: you can remove this one.'],
        total: 2,
        hiddenErrors: 0,
      },
    ],
    [
      'folded: the keyword still typed stands for them all',
      ['SAL', 'RENT'],
      'BESCOM',
      false,
      { lines: ['BESCOM: Contains "BESCOM" anywhere, e.g. …BESCOM…'], total: 3, hiddenErrors: 0 },
    ],
    [
      'folded: the first error, the others counted',
      ['**', 'RENT', '***'],
      '',
      false,
      { lines: ['**: Needs a letter or digit.'], total: 3, hiddenErrors: 1 },
    ],
    [
      'a typed keyword is compared with the entered ones',
      ['rent'],
      'RENT*APR',
      true,
      {
        lines: ['rent: Contains "rent" anywhere, e.g. …rent…', 'Already covered by “rent”: you can remove this one.'],
        total: 2,
        hiddenErrors: 0,
      },
    ],
  ])('the lines under the field: %s', (_n, entered, typed, all, want) => {
    const got = keywordLines(entered, typed, all);
    expect({ lines: got.shown.map((l) => l.text), total: got.total, hiddenErrors: got.hiddenErrors }).toEqual(want);
  });

  test.each([
    ['NEFT * SALARY', null, '"NEFT", then anything, then "SALARY"', 'NEFT…SALARY'],
    ['**', 'Needs a letter or digit.', 'Needs a letter or digit.', null],
    ['A*B*C*D*E*F', 'Use up to 4 * in a keyword.', 'Use up to 4 * in a keyword.', null],
    ['x'.repeat(101), 'Keep it to 100 characters.', 'Keep it to 100 characters.', null],
    ['RENT', null, 'Contains "RENT" anywhere', '…RENT…'],
    ['AMZN*', null, 'Same as "AMZN": a * at the start or end adds nothing.', null],
    ['*', null, 'Turns on All entries.', null],
  ])('%s', (keyword, problem, text, example) => {
    expect(keywordProblem(keyword)).toBe(problem);
    expect(describeKeyword(keyword)).toMatchObject({ text, example });
  });

  test('pasted keywords that differ in case enter once, the first spelling kept', () => {
    const pieces = splitKeywords('Rent;RENT\nrent,  office   rent ');
    expect(pieces).toEqual(['Rent', 'RENT', 'rent', 'office rent']);
    expect(mergeKeywords([], pieces)).toEqual({ keywords: ['Rent', 'office rent'], repeats: ['RENT', 'rent'], dropped: 0 });
    const full = Array.from({ length: 20 }, (_, i) => `k${i}`);
    expect(mergeKeywords(full, ['more']).dropped).toBe(1);
  });

  test.each([
    ['office rent', ['rent', 'office rent'], 1, 'rent'],
    ['RENT*APR', ['rent', 'RENT*APR'], 1, 'rent'],
    ['the later repeat', ['SAL', 'sal'], 1, 'SAL'],
    ['the earlier one is not covered by a repeat', ['SAL', 'sal'], 0, null],
    ['a starred keyword covers nothing', ['NEFT*SAL', 'NEFT SALARY'], 1, null],
  ])('covered: %s', (_, list, index, want) => expect(coveredBy(list[index], index, list)).toBe(want));
});

describe('the form and its body', () => {
  test.each([
    ['85', 0.85],
    ['33.3', 0.333],
    [' ', null],
    ['abc', null],
  ])('percent %s is the fraction %s', (text, fraction) => expect(percentToFraction(text)).toBe(fraction));

  test('fractions, amounts and the switch of outcome', () => {
    expect(fractionToPercent(0.855)).toBe('85.5');
    expect(fractionToPercent(0.85)).toBe('85');
    expect(sanitizeDecimal('1,000.5.0x')).toBe('1000.50');
    const ai = switchOutcome(values(), 'confirm_ai', 0.9);
    expect(ai).toMatchObject({ outcome: 'confirm_ai', ledgerId: null, confidence: '90' });
    expect(switchOutcome(ai, 'auto_assign', 0.9).confidence).toBe('');
  });

  test('a typed keyword counts in the body; a typed lone * turns All entries on', () => {
    expect(ruleInputFromForm(values({ keywords: ['SALARY'] }), 'BONUS, **')).toMatchObject({
      keywords: ['SALARY', 'BONUS'],
      match_all: false,
    });
    expect(ruleInputFromForm(values({ keywords: ['SALARY'] }), '*')).toMatchObject({ keywords: [], match_all: true });
    expect(ruleInputFromForm(values({ outcome: 'confirm_ai', confidence: '33.3', ledgerId: 50 }))).toMatchObject({
      min_ai_confidence: 0.333,
      account_id: null,
    });
  });

  test('a draft with a lone * starts on All entries; a Confirm AI draft takes the threshold', () => {
    expect(formFromDraft({ keywords: ['*', 'UPI', 'upi'], account_id: 7 }, 0.9)).toMatchObject({
      matchAll: true,
      keywords: ['UPI'],
      ledgerId: 7,
    });
    expect(formFromDraft({ outcome: 'confirm_ai', account_id: 7 }, 0.9)).toMatchObject({ ledgerId: null, confidence: '90' });
  });

  test('an edit of the name alone sends only the name', () => {
    const saved = rule({ keywords: ['SALARY'], direction: 'debit' });
    const body = ruleInputFromForm({ ...values(), name: 'Wages', keywords: ['SALARY'], direction: 'debit' });
    expect(changedRuleFields(body, saved)).toEqual({ name: 'Wages' });
  });

  test.each([
    ['a typed keyword with a problem', values({ keywords: ['RENT'] }), '**', { keywords: 'Fix or clear “**”: Needs a letter or digit.' }],
    [
      'money in alone',
      values({ direction: 'credit' }),
      '',
      {
        keywords:
          'Money in alone does not pick out lines. Add a keyword or an amount range, or choose All entries to book every money-in line.',
      },
    ],
    ['money in with an amount bound', values({ direction: 'credit', amountMax: '5000' }), '', {}],
    [
      'nothing at all',
      values(),
      '',
      { keywords: 'Say which lines this rule catches: add a keyword or an amount range, or choose All entries.' },
    ],
    ['bounds the wrong way round', values({ amountMin: '10', amountMax: '5' }), '', { amounts: 'Min amount is more than max amount.' }],
    ['a ledger rule without a ledger', values({ keywords: ['RENT'], ledgerId: null }), '', { ledger: 'Pick a ledger.' }],
    ['Confirm AI over 100', values({ outcome: 'confirm_ai', confidence: '101' }), '', { confidence: 'Enter a percentage from 1 to 100.' }],
    ['Confirm AI needs no condition', values({ outcome: 'confirm_ai', confidence: '90' }), '', {}],
  ])('checks: %s', (_, v, typed, want) => expect(ruleFieldErrors(v, typed)).toEqual(want));
});

describe('rule wording', () => {
  test.each([
    [
      'a debit rule with keywords',
      rule({ direction: 'debit', keywords: ['SALARY', 'SAL*BATCH'] }),
      'When a debit (money out) line has SALARY or SAL*BATCH, book it to Salaries & Wages, ready to post.',
    ],
    [
      'an All entries debit rule',
      rule({ match_all: true, direction: 'debit', ledger: { id: 2, name: 'Suspense' } }),
      'When any debit line comes in, book it to Suspense, ready to post.',
    ],
    [
      'equal bounds',
      rule({ amount_min: 500, amount_max: 500, outcome: 'suggest' }),
      'When a line of exactly ₹500 comes in, suggest Salaries & Wages; it waits in Needs review for you to accept.',
    ],
    [
      'a maximum and an account',
      rule({ amount_max: 5000.5, bank_detail: { id: 3, bank_name: 'HDFC Bank', last4: '5678', archived: true }, outcome: 'auto_post' }),
      'When a line of ₹5,000.50 or less from HDFC Bank ••5678 (archived) comes in, book it to Salaries & Wages and post it.',
    ],
    [
      'Confirm AI with keywords and a confidence',
      rule({ outcome: 'confirm_ai', keywords: ['UPI'], min_ai_confidence: 0.9, ledger: null }),
      'When the AI suggests a document for a line that has UPI, with at least 90% confidence, accept it.',
    ],
    ['Confirm AI with nothing', rule({ outcome: 'confirm_ai', ledger: null }), 'When the AI suggests a document, accept it.'],
    [
      'a paused All entries rule',
      rule({ enabled: false, match_all: true }),
      'Off: this rule is skipped. Once on: when any line comes in, book it to Salaries & Wages, ready to post.',
    ],
    ['no ledger', rule({ keywords: ['RENT'], ledger: null }), 'When a line has RENT, book it to a ledger (none set), ready to post.'],
  ])('summary: %s', (_, r, want) => expect(summaryText(ruleSummary(r))).toBe(want));

  test('the summary marks keywords, the or between them and what cannot be taken back', () => {
    const tokens = ruleSummary(rule({ outcome: 'auto_post', keywords: ['A', 'B'] }));
    expect(tokens.filter((t) => t.kind !== 'text')).toEqual([
      { kind: 'keyword', text: 'A' },
      { kind: 'em', text: 'or' },
      { kind: 'keyword', text: 'B' },
      { kind: 'strong', text: 'Salaries & Wages' },
      { kind: 'warn', text: 'and post it' },
    ]);
  });

  // The company's currency sets the symbol and the grouping; a code without its own symbol is rupees.
  test.each<[MatchingRule, string | null, string]>([
    [rule({ amount_min: 500, amount_max: 500 }), 'INR', '= ₹500'],
    [rule({ amount_min: 1000, amount_max: 5000 }), 'INR', '₹1,000–₹5,000'],
    [rule({ amount_max: 5000 }), 'INR', '≤ ₹5,000'],
    [rule({ amount_min: 100000 }), 'INR', '≥ ₹1,00,000'],
    [rule({ amount_max: 5000.5 }), null, '≤ ₹5,000.50'],
    [rule({ amount_min: 250000 }), 'xyz', '≥ ₹2,50,000'],
    [rule({ amount_min: 250000 }), 'aed', '≥ د.إ250,000'],
    [rule({ amount_min: 1234.5, amount_max: 250000 }), 'usd', '$1,234.50–$250,000'],
  ])('table amount %#', (r, currency, want) => expect(ruleConditions(r, currency).amount).toBe(want));

  test('problems: the listed ones win over the older flags', () => {
    expect(ruleProblems(rule({ ledger_inactive: true, problems: [{ code: 'ledger_archived', message: 'Ledger archived' }] }))).toHaveLength(
      1,
    );
    expect(
      ruleProblems(rule({ ledger_inactive: true, bank_detail: { id: 3, bank_name: 'HDFC Bank', last4: '5678', deleted: true } })),
    ).toEqual([
      { code: 'ledger_inactive', message: 'Ledger “Salaries & Wages” is inactive.' },
      { code: 'bank_account_deleted', message: 'Bank account HDFC Bank ••5678 was deleted.' },
    ]);
    expect(problemSentence(' Its ledger is archived ')).toBe('Its ledger is archived. Skipped until fixed.');
    expect(problemSentence('Matching skips it for now')).toBe('Matching skips it for now.');
    expect(thenTarget(rule({ outcome: 'confirm_ai', min_ai_confidence: 0.855 }))).toBe('85.5% or more');
  });
});

describe('rule order checks', () => {
  const allCredits = rule({ id: 1, position: 1, name: 'All credits', match_all: true, direction: 'credit' });
  const below = (over: Partial<MatchingRule>) => rule({ id: 2, position: 2, name: 'SAL, RENT', keywords: ['SAL', 'RENT'], ...over });
  const views = (...rs: MatchingRule[]) => rs.map(orderRuleOf);

  test.each([
    ['no direction under All credits', allCredits, below({}), false, 'credit'],
    ['money out under All credits', allCredits, below({ direction: 'debit' }), false, null],
    ['money in under All credits', allCredits, below({ direction: 'credit' }), true, null],
    [
      'a catch-all for one account over any account',
      rule({ ...allCredits, direction: null, bank_detail: { id: 7 } }),
      below({}),
      false,
      null,
    ],
    [
      'a catch-all for any account over one account',
      rule({ ...allCredits, direction: null }),
      below({ bank_detail: { id: 7 } }),
      true,
      null,
    ],
    [
      'a catch-all up to 5,000 over a rule up to 1,000',
      rule({ ...allCredits, direction: null, amount_max: 5000 }),
      below({ amount_max: 1000 }),
      true,
      null,
    ],
    [
      'a catch-all up to 5,000 over a rule with no maximum',
      rule({ ...allCredits, direction: null, amount_max: 5000 }),
      below({}),
      false,
      null,
    ],
    ['a paused catch-all', rule({ ...allCredits, direction: null, enabled: false }), below({}), false, null],
    [
      'a broken catch-all',
      rule({ ...allCredits, direction: null, problems: [{ code: 'ledger_archived', message: 'x' }] }),
      below({}),
      false,
      null,
    ],
    ['a Confirm AI rule below', rule({ ...allCredits, direction: null }), below({ outcome: 'confirm_ai', ledger: null }), false, null],
  ])('%s', (_, top, second, shadowed, side) => {
    const list = views(top, second);
    expect(shadowedRules(list).has(2)).toBe(shadowed);
    expect(partlyShadowedRules(list).get(2)?.direction ?? null).toBe(side);
  });

  test('duplicates compare keywords in any order and case, and the ledger', () => {
    const a = orderRuleOf(rule({ id: 1, keywords: ['Rent', 'OFFICE'] }));
    const b = orderRuleOf(rule({ id: 2, keywords: ['office', 'rent '], name: 'Other name', position: 2 }));
    const c = orderRuleOf(rule({ id: 3, keywords: ['office', 'rent'], ledger: { id: 9, name: 'Rent' } }));
    expect(duplicateOf(b, [a, b, c])?.id).toBe(1);
    expect(duplicateOf(c, [a, b])).toBeNull();
  });

  test('a new rule goes above the first enabled All entries rule; an All entries rule to the bottom', () => {
    const saved = views(
      rule({ id: 1, position: 1, keywords: ['A'] }),
      rule({ id: 2, position: 2, keywords: ['B'] }),
      rule({ id: 3, position: 3, match_all: true }),
    );
    expect(newRulePlace({ matchAll: false }, saved)).toMatchObject({ position: 3, above: { id: 3 } });
    expect(newRulePlace({ matchAll: true }, saved)).toMatchObject({ position: 4, above: null });
  });

  test('the editor check: an edit into a catch-all blocks the rules under it', () => {
    const saved = [
      rule({ id: 1, position: 1, keywords: ['A'] }),
      rule({ id: 2, position: 2, keywords: ['B'] }),
      rule({ id: 3, position: 3, keywords: ['C'] }),
    ];
    const written: OrderRule = orderRuleOfInput(ruleInputFromForm(values({ matchAll: true })), 2, 2);
    const check = checkRuleOrder(saved, written);
    expect(check).toMatchObject({ position: 2, bottom: false, shadowedBy: null });
    expect(check.blocks.map((r) => r.id)).toEqual([3]);
    const fresh = checkRuleOrder(saved, orderRuleOfInput(ruleInputFromForm(values({ keywords: ['A'] })), null, 0));
    expect(fresh).toMatchObject({ position: 4, bottom: true, duplicate: { id: 1 } });
  });

  test.each([
    ['keywords', rule({ keywords: ['NEFT*SAL/ARY'] }), 'Salaries', [], 'NEFT SAL ARY -> Salaries'],
    [
      'a name taken in another case',
      rule({ keywords: ['NEFT*SAL/ARY'] }),
      'Salaries',
      ['neft sal ary -> salaries '],
      'NEFT SAL ARY -> Salaries (2)',
    ],
    ['All debits', rule({ match_all: true, direction: 'debit' }), 'Suspense', [], 'All debits -> Suspense'],
    ['an amount range', rule({ amount_min: 10 }), 'Bank Fees', [], 'Amount range -> Bank Fees'],
    ['Confirm AI', rule({ outcome: 'confirm_ai', min_ai_confidence: 0.9 }), null, [], 'Confirm AI -> ≥ 90%'],
    ['a ledger not known yet', rule({ keywords: ['RENT'] }), null, [], 'RENT'],
  ])('automatic name: %s', (_, r, ledger, others, want) => expect(autoRuleName(orderRuleOf(r), ledger, others)).toBe(want));

  test('a name that ends with its ledger follows it', () => {
    expect(followLedgerName('Rent -> Rent Paid', 'Rent Paid', 'Office Rent')).toBe('Rent -> Office Rent');
    expect(followLedgerName('Rent → rent paid', 'Rent Paid', 'Office Rent')).toBe('Rent → Office Rent');
    expect(followLedgerName('My rent rule', 'Rent Paid', 'Office Rent')).toBe('My rent rule');
  });
});

describe('rules passes', () => {
  const when = (iso: string) => iso.slice(11, 16);
  test.each([
    [{ counts: { scanned: 0 } }, 'No open lines to check'],
    [{ counts: { scanned: 40 } }, 'Checked 40 open lines, nothing to do'],
    [
      { counts: { scanned: 40, assigned: 9, confirmed: 3, suggested: 3, post_failed: 1 } },
      '12 matched · 3 suggested · 1 could not be posted',
    ],
  ])('summary %#', (pass, want) => expect(passSummary(pass)).toBe(want));

  test.each([
    [{ manual_running: true }, 'Applying rules…', true],
    [{ rules_change_pending: true }, 'Applying your rule changes…', true],
    [null, 'Last run never', false],
    [
      { latest: { status: 'failed', error: 'Ledger archived', finished_at: '2026-12-16T14:02:00Z' } },
      'Last run 14:02 · Ledger archived',
      false,
    ],
    [
      {
        latest: {
          status: 'finished',
          trigger: 'manual',
          counts: { scanned: 12, assigned: 2, suggested: 1, posted: 1 },
          finished_at: '2026-12-16T14:02:00Z',
        },
      },
      'Last run 14:02 · 2 matched · 1 suggested · 1 posted · by hand',
      false,
      'Checked 12 open lines: 2 given a ledger, 1 posted to your books, 0 AI suggestions confirmed, 1 ledgers suggested. Run by hand from this page.',
    ],
    [
      {
        latest: {
          status: 'finished',
          trigger: 'rules_changed',
          counts: { scanned: 1, assigned: 0, post_failed: 1, confirmed: 1 },
          started_at: '2026-12-16T09:30:00Z',
        },
      },
      'Last run 09:30 · 1 matched · 0 suggested · after a rule change',
      false,
      'Checked 1 open line: 0 given a ledger, 1 could not be posted, 1 AI suggestions confirmed, 0 ledgers suggested. Run after a change to the rules.',
    ],
  ])('last run %#', (application, text, running, tooltip?: string) => {
    expect(lastRunDisplay(application, when)).toMatchObject({ text, running, ...(tooltip ? { tooltip } : {}) });
    expect(passRunning(application)).toBe(running);
  });
});

describe('a write against a changed rule', () => {
  const theirs = { id: 4, name: 'Rent', updated_at: '2026-07-02T10:00:00Z' };
  test.each([
    [
      { status: 409, data: { code: 'stale_rule', error: 'Asha changed it.', data: theirs } },
      { message: 'Asha changed it.', rule: theirs },
    ],
    [
      { status: 409, data: { code: 'stale_rule' } },
      { message: 'Someone else changed this rule. Reload to see their version.', rule: null },
    ],
    // A 409 of another kind (a pass already running) is no conflict with someone's edit.
    [{ status: 409, data: { code: 'in_progress', error: 'Busy' } }, null],
    [{ status: 404, data: { error: 'Not found' } }, null],
    [new Error('network'), null],
  ])('%#', (e, want) => {
    expect(staleRuleOf(e)).toEqual(want);
  });
});
