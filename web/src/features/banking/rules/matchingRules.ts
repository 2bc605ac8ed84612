// The matching rule as the banking screens read and write it: its outcomes, the keyword language
// and its checks, the editor's form values with their conversions, and the body a save sends.
// The service judges everything again; these only keep a rule that cannot work from being sent.
import type { MatchingRule, RuleDirection, RuleOutcome } from '../core/ruleRecord';

export interface MatchingRuleInput {
  name: string;
  outcome: RuleOutcome;
  keywords: string[];
  match_all: boolean;
  direction: RuleDirection | null;
  bank_detail_id: number | null;
  amount_min: number | null;
  amount_max: number | null;
  min_ai_confidence: number | null;
  account_id: number | null;
}

export interface MatchingRuleDraft {
  name?: string | null;
  outcome?: RuleOutcome | null;
  keywords?: string[] | null;
  direction?: RuleDirection | null;
  bank_detail_id?: number | null;
  account_id?: number | null;
  account_name?: string | null;
  amount_min?: number | null;
  amount_max?: number | null;
  min_ai_confidence?: number | null;
  position?: number | null;
}

export const RULE_OUTCOMES: Array<{
  value: RuleOutcome;
  label: string;
  choice: string;
  badge: string;
  tone: 'green' | 'amber' | 'navy' | 'orange';
  help: string;
}> = [
  {
    value: 'auto_assign',
    label: 'Auto-assign',
    choice: 'Auto-assign (post-ready)',
    badge: 'Auto-assign',
    tone: 'green',
    help: 'The line gets the ledger and is ready to post. It is never posted by itself.',
  },
  {
    value: 'auto_post',
    label: 'Auto-assign and post',
    choice: 'Auto-assign and post',
    badge: 'Auto-post',
    tone: 'amber',
    help: 'Gets the ledger and is posted to your books straight away, without review. Use only for lines you never check.',
  },
  {
    value: 'suggest',
    label: 'Suggest ledger',
    choice: 'Suggest ledger',
    badge: 'Suggest',
    tone: 'navy',
    help: 'The ledger is proposed on the line; it stays in Needs review for you to accept.',
  },
  {
    value: 'confirm_ai',
    label: 'Confirm AI suggestion',
    choice: 'Confirm AI suggestion',
    badge: 'Confirm AI',
    tone: 'orange',
    help: "Accepts the AI's recommended document on a suggested line when its confidence reaches your percentage.",
  },
];
export const outcomeInfo = (o: string) => RULE_OUTCOMES.find((x) => x.value === o) ?? RULE_OUTCOMES[0];
export const isLedgerOutcome = (o: string) => o !== 'confirm_ai';

export const MAX_KEYWORDS = 20;
export const MAX_NAME = 120;
const MAX_KEYWORD = 100;
const MAX_STARS = 4;

// ---- Keywords

/** Trimmed, each inner run of white space closed up to one space. */
export const normalKeyword = (k: string) => k.trim().replace(/\s+/g, ' ');
/** The normal form with each * taking the spaces beside it. */
const starForm = (k: string) => normalKeyword(k).replace(/\s*\*\s*/g, '*');
const isLoneStar = (k: string) => normalKeyword(k) === '*';

export function keywordProblem(keyword: string): string | null {
  const k = starForm(keyword);
  if (k === '' || k === '*') return null;
  if (!/[\p{L}\p{N}]/u.test(k)) return 'Needs a letter or digit.';
  if ((k.match(/\*/g) ?? []).length > MAX_STARS) return 'Use up to 4 * in a keyword.';
  if (normalKeyword(keyword).length > MAX_KEYWORD) return 'Keep it to 100 characters.';
  return null;
}

export function splitKeywords(text: string): string[] {
  return text
    .split(/[,;\r\n]+/)
    .map(normalKeyword)
    .filter(Boolean);
}

export function mergeKeywords(
  list: string[],
  incoming: string[],
  limit = MAX_KEYWORDS,
): { keywords: string[]; repeats: string[]; dropped: number } {
  const keywords = [...list];
  const repeats: string[] = [];
  let dropped = 0;
  for (const raw of incoming) {
    const k = normalKeyword(raw);
    if (!k) continue;
    if (keywords.some((x) => x.toLowerCase() === k.toLowerCase())) repeats.push(k);
    else if (keywords.length >= limit) dropped += 1;
    else keywords.push(k);
  }
  return { keywords, repeats, dropped };
}

export function describeKeyword(keyword: string): { text: string; example: string | null; error: boolean } {
  if (isLoneStar(keyword)) return { text: 'Turns on All entries.', example: null, error: false };
  const problem = keywordProblem(keyword);
  if (problem) return { text: problem, example: null, error: true };
  const k = starForm(keyword);
  const core = k.replace(/^\*+|\*+$/g, '');
  if (core !== k) return { text: `Same as "${core}": a * at the start or end adds nothing.`, example: null, error: false };
  const parts = core.split(/\*+/);
  if (parts.length === 1) return { text: `Contains "${core}" anywhere`, example: `…${core}…`, error: false };
  return { text: parts.map((p) => `"${p}"`).join(', then anything, then '), example: parts.join('…'), error: false };
}

const core = (k: string) =>
  starForm(k)
    .toLowerCase()
    .replace(/^\*+|\*+$/g, '');

/** The earlier or shorter keyword that already catches every line this one does, or null. */
export function coveredBy(keyword: string, index: number, list: string[]): string | null {
  if (isLoneStar(keyword) || keywordProblem(keyword)) return null;
  const mine = core(keyword);
  const parts = mine.split(/\*+/);
  for (let i = 0; i < list.length; i += 1) {
    if (i === index) continue;
    const other = core(list[i]);
    if (other === '' || other.includes('*')) continue;
    if (other === mine ? i < index : parts.some((p) => p.includes(other))) return list[i];
  }
  return null;
}

export interface KeywordLine {
  keyword: string;
  text: string;
  error: boolean;
}

/** The lines under the keywords field: what each keyword catches, or that another already does.
 *  Two or more fold into one until all are asked for; hidden errors are counted after it. */
export function keywordLines(
  entered: readonly string[],
  typed: string,
  all: boolean,
): { shown: KeywordLine[]; total: number; hiddenErrors: number; typedLine: boolean } {
  const draft = normalKeyword(typed);
  const lines: KeywordLine[] = [...entered, ...(draft ? [draft] : [])].map((k, i) => {
    const d = describeKeyword(k);
    const list = i < entered.length ? [...entered] : [...entered, k];
    const other = d.error ? null : coveredBy(k, i, list);
    return {
      keyword: k,
      error: d.error,
      text: other ? `Already covered by “${other}”: you can remove this one.` : `${k}: ${d.text}${d.example ? `, e.g. ${d.example}` : ''}`,
    };
  });
  if (lines.length < 2 || all) return { shown: lines, total: lines.length, hiddenErrors: 0, typedLine: !!draft };
  // The line still typed, else the first error, else the last keyword.
  const firstError = lines.findIndex((l) => l.error);
  const at = draft ? lines.length - 1 : firstError >= 0 ? firstError : lines.length - 1;
  return {
    shown: [lines[at]],
    total: lines.length,
    hiddenErrors: lines.filter((l, i) => i !== at && l.error).length,
    typedLine: !!draft,
  };
}

// ---- Form values

export interface RuleFormValues {
  name: string;
  outcome: RuleOutcome;
  keywords: string[];
  matchAll: boolean;
  direction: RuleDirection | '';
  bankDetailId: number | null;
  amountMin: string;
  amountMax: string;
  ledgerId: number | null;
  confidence: string;
}

export const NEW_RULE_VALUES: RuleFormValues = {
  name: '',
  outcome: 'auto_assign',
  keywords: [],
  matchAll: false,
  direction: '',
  bankDetailId: null,
  amountMin: '',
  amountMax: '',
  ledgerId: null,
  confidence: '',
};

const round = (n: number, places: number) => Math.round(n * 10 ** places) / 10 ** places;

export function percentToFraction(text: string): number | null {
  const t = text.trim();
  if (t === '' || !Number.isFinite(Number(t))) return null;
  return round(Number(t) / 100, 4);
}

export function fractionToPercent(fraction: number | null | undefined): string {
  if (fraction == null) return '';
  return String(round(fraction * 100, 2));
}

export function sanitizeDecimal(text: string): string {
  let seenPoint = false;
  let out = '';
  for (const ch of text) {
    if (ch >= '0' && ch <= '9') out += ch;
    else if (ch === '.' && !seenPoint) {
      seenPoint = true;
      out += ch;
    }
  }
  return out;
}

export function amountValue(text: string): number | null {
  const t = text.trim();
  if (t === '' || !Number.isFinite(Number(t))) return null;
  return Number(t);
}

const amountText = (n: number | null | undefined) => (n == null ? '' : String(n));

export function formFromRule(rule: MatchingRule): RuleFormValues {
  return {
    name: rule.name,
    outcome: rule.outcome,
    keywords: [...rule.keywords],
    matchAll: rule.match_all,
    direction: rule.direction ?? '',
    bankDetailId: rule.bank_detail?.id ?? null,
    amountMin: amountText(rule.amount_min),
    amountMax: amountText(rule.amount_max),
    ledgerId: rule.outcome === 'confirm_ai' ? null : (rule.ledger?.id ?? null),
    confidence: fractionToPercent(rule.min_ai_confidence),
  };
}

export function formFromDraft(draft: MatchingRuleDraft, autoAcceptThreshold: number | null): RuleFormValues {
  const raw = draft.keywords ?? [];
  const matchAll = raw.some(isLoneStar);
  const outcome = draft.outcome ?? 'auto_assign';
  const confidence =
    draft.min_ai_confidence != null
      ? fractionToPercent(draft.min_ai_confidence)
      : outcome === 'confirm_ai'
        ? fractionToPercent(autoAcceptThreshold)
        : '';
  return {
    name: draft.name ?? '',
    outcome,
    keywords: mergeKeywords(
      [],
      raw.filter((k) => !isLoneStar(k)),
    ).keywords,
    matchAll,
    direction: draft.direction ?? '',
    bankDetailId: draft.bank_detail_id ?? null,
    amountMin: amountText(draft.amount_min),
    amountMax: amountText(draft.amount_max),
    ledgerId: outcome === 'confirm_ai' ? null : (draft.account_id ?? null),
    confidence,
  };
}

export function switchOutcome(values: RuleFormValues, to: RuleOutcome, autoAcceptThreshold: number | null): RuleFormValues {
  if (values.outcome === to) return values;
  if (to === 'confirm_ai')
    return {
      ...values,
      outcome: to,
      ledgerId: null,
      confidence: values.confidence.trim() ? values.confidence : fractionToPercent(autoAcceptThreshold),
    };
  return { ...values, outcome: to, confidence: '' };
}

/** The body of a save, counting the text still typed in the keywords box. */
export function ruleInputFromForm(values: RuleFormValues, typed = ''): MatchingRuleInput {
  const pieces = splitKeywords(typed);
  const matchAll = values.matchAll || pieces.some(isLoneStar);
  const good = pieces.filter((k) => !isLoneStar(k) && !keywordProblem(k));
  const keywords = mergeKeywords(values.keywords, good, Number.POSITIVE_INFINITY).keywords;
  const ledger = isLedgerOutcome(values.outcome);
  return {
    name: values.name.trim(),
    outcome: values.outcome,
    keywords: matchAll ? [] : keywords,
    match_all: matchAll,
    direction: values.direction || null,
    bank_detail_id: values.bankDetailId,
    amount_min: amountValue(values.amountMin),
    amount_max: amountValue(values.amountMax),
    min_ai_confidence: ledger ? null : percentToFraction(values.confidence),
    account_id: ledger ? values.ledgerId : null,
  };
}

export function ruleInputFromRule(rule: MatchingRule): MatchingRuleInput {
  return ruleInputFromForm(formFromRule(rule));
}

/** The keys of `next` whose values differ from the rule as loaded (absent counts as null). */
export function changedRuleFields(next: MatchingRuleInput, loaded: MatchingRule): Partial<MatchingRuleInput> {
  const before = ruleInputFromRule(loaded) as unknown as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(next)) if (JSON.stringify(v ?? null) !== JSON.stringify(before[k] ?? null)) out[k] = v;
  return out as Partial<MatchingRuleInput>;
}

export interface RuleFieldErrors {
  keywords?: string;
  amounts?: string;
  confidence?: string;
  ledger?: string;
}

export function ruleFieldErrors(values: RuleFormValues, typed = ''): RuleFieldErrors {
  const errors: RuleFieldErrors = {};
  const typedBad = splitKeywords(typed).find((k) => !isLoneStar(k) && keywordProblem(k));
  const enteredBad = values.matchAll ? undefined : values.keywords.find((k) => keywordProblem(k));
  const body = ruleInputFromForm(values, typed);
  const ledger = isLedgerOutcome(values.outcome);
  if (typedBad) errors.keywords = `Fix or clear “${typedBad}”: ${keywordProblem(typedBad)}`;
  else if (enteredBad) errors.keywords = `Fix or remove “${enteredBad}”: ${keywordProblem(enteredBad)}`;
  else if (ledger && !body.match_all && body.keywords.length === 0 && values.amountMin.trim() === '' && values.amountMax.trim() === '') {
    if (values.direction === 'debit')
      errors.keywords =
        'Money out alone does not pick out lines. Add a keyword or an amount range, or choose All entries to book every money-out line.';
    else if (values.direction === 'credit')
      errors.keywords =
        'Money in alone does not pick out lines. Add a keyword or an amount range, or choose All entries to book every money-in line.';
    else errors.keywords = 'Say which lines this rule catches: add a keyword or an amount range, or choose All entries.';
  }
  const bad = (t: string) => t.trim() !== '' && amountValue(t) === null;
  const min = amountValue(values.amountMin);
  const max = amountValue(values.amountMax);
  if (bad(values.amountMin) || bad(values.amountMax)) errors.amounts = 'Enter amounts as numbers.';
  else if ((min ?? 0) < 0 || (max ?? 0) < 0) errors.amounts = "Amounts can't be negative.";
  else if (min !== null && max !== null && min > max) errors.amounts = 'Min amount is more than max amount.';
  if (!ledger) {
    const t = values.confidence.trim();
    const n = t === '' ? NaN : Number(t);
    if (!Number.isFinite(n) || n < 1 || n > 100) errors.confidence = 'Enter a percentage from 1 to 100.';
  }
  if (ledger && values.ledgerId == null) errors.ledger = 'Pick a ledger.';
  return errors;
}

// The stale-rule refusal, read as the banking operations read it.
export { STALE_RULE_SENTENCE, staleRuleOf } from '../core/rulesApi';
