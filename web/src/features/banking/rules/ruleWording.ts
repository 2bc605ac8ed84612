// How every screen says what a matching rule does: the one-sentence summary (as tokens a view
// draws), the conditions in parts for the rules table, the "Then" text, and why matching skips a
// rule. Pure functions of the rule record and the company's currency.
import { isLedgerOutcome } from './matchingRules';
import { moneyShort } from '../core/bankingFormat';
import type { MatchingRule } from '../core/ruleRecord';

export type SummaryToken = { kind: 'text' | 'strong' | 'em' | 'warn' | 'keyword'; text: string };

const trimZeros = (n: number, places: number) => String(Math.round(n * 10 ** places) / 10 ** places);
export const confidenceText = (fraction: number) => `${trimZeros(fraction * 100, 1)}%`;

export function ruleAccountLabel(rule: Pick<MatchingRule, 'bank_detail'>): string | null {
  const a = rule.bank_detail;
  if (!a) return null;
  let label = a.bank_name?.trim() || a.account_name?.trim() || 'Account';
  if (a.last4) label += ` ••${a.last4}`;
  if (a.deleted) label += ' (deleted)';
  else if (a.archived) label += ' (archived)';
  return label;
}

export const DIRECTION_LABELS = { debit: 'Debit (money out)', credit: 'Credit (money in)' } as const;

/** Joins neighbouring text tokens and drops empty non-text ones. */
function tidy(tokens: SummaryToken[]): SummaryToken[] {
  const out: SummaryToken[] = [];
  for (const t of tokens) {
    if (t.text === '') continue;
    const last = out[out.length - 1];
    if (t.kind === 'text' && last?.kind === 'text') last.text += t.text;
    else out.push({ ...t });
  }
  return out;
}

const text = (t: string): SummaryToken => ({ kind: 'text', text: t });
const strong = (t: string): SummaryToken => ({ kind: 'strong', text: t });

function amountWords(rule: MatchingRule, currency: string | null): string | null {
  const { amount_min: min, amount_max: max } = rule;
  if (min != null && max != null)
    return min === max ? `of exactly ${moneyShort(currency, min)}` : `of ${moneyShort(currency, min)} to ${moneyShort(currency, max)}`;
  if (max != null) return `of ${moneyShort(currency, max)} or less`;
  if (min != null) return `of ${moneyShort(currency, min)} or more`;
  return null;
}

function linePart(rule: MatchingRule, currency: string | null, keywordVerb: string, closingVerb: string | null): SummaryToken[] {
  const out: SummaryToken[] = [];
  if (rule.match_all)
    out.push(strong(rule.direction === 'debit' ? 'any debit' : rule.direction === 'credit' ? 'any credit' : 'any'), text(' line'));
  else if (rule.direction)
    out.push(text('a '), strong(rule.direction), text(rule.direction === 'debit' ? ' (money out) line' : ' (money in) line'));
  else out.push(text('a line'));
  const qualifiers = [amountWords(rule, currency), ruleAccountLabel(rule) ? `from ${ruleAccountLabel(rule)}` : null].filter(Boolean);
  if (qualifiers.length) out.push(text(` ${qualifiers.join(' ')}`));
  const keywords = rule.match_all ? [] : rule.keywords;
  if (keywords.length) {
    out.push(text(` ${keywordVerb} `));
    keywords.forEach((k, i) => {
      if (i > 0) out.push(text(' '), { kind: 'em', text: 'or' }, text(' '));
      out.push({ kind: 'keyword', text: k });
    });
  } else if (closingVerb) out.push(text(` ${closingVerb}`));
  return out;
}

export function ruleSummary(rule: MatchingRule, currency: string | null = 'INR'): SummaryToken[] {
  let tokens: SummaryToken[];
  const ledger = rule.ledger?.name ? strong(rule.ledger.name) : text('a ledger (none set)');
  if (isLedgerOutcome(rule.outcome)) {
    tokens = [text('When '), ...linePart(rule, currency, 'has', 'comes in')];
    if (rule.outcome === 'auto_post')
      tokens.push(text(', book it to '), ledger, text(' '), { kind: 'warn', text: 'and post it' }, text('.'));
    else if (rule.outcome === 'suggest') tokens.push(text(', suggest '), ledger, text('; it waits in Needs review for you to accept.'));
    else tokens.push(text(', book it to '), ledger, text(', ready to post.'));
  } else {
    tokens = [text('When the AI suggests a document')];
    const hasCondition =
      rule.match_all ||
      rule.keywords.length > 0 ||
      rule.direction != null ||
      rule.bank_detail != null ||
      rule.amount_min != null ||
      rule.amount_max != null;
    if (hasCondition) tokens.push(text(' for '), ...linePart(rule, currency, 'that has', null));
    const withKeywords = !rule.match_all && rule.keywords.length > 0;
    if (withKeywords && rule.min_ai_confidence != null) tokens.push(text(','));
    if (rule.min_ai_confidence != null)
      tokens.push(text(' with at least '), strong(confidenceText(rule.min_ai_confidence)), text(' confidence'));
    tokens.push(text(', accept it.'));
  }
  if (!rule.enabled) {
    const first = tokens[0];
    tokens = [
      strong('Off:'),
      text(' this rule is skipped. Once on: '),
      { ...first, text: first.text[0].toLowerCase() + first.text.slice(1) },
      ...tokens.slice(1),
    ];
  }
  return tidy(tokens);
}

/** The summary as plain text (for tooltips and readers). */
export const summaryText = (tokens: SummaryToken[]) => tokens.map((t) => t.text).join('');

export interface RuleConditions {
  direction: MatchingRule['direction'];
  allEntries: boolean;
  keywords: string[];
  amount: string | null;
  account: string | null;
  ai: string | null;
}

export function ruleConditions(rule: MatchingRule, currency: string | null = 'INR'): RuleConditions {
  const { amount_min: min, amount_max: max } = rule;
  let amount: string | null = null;
  if (min != null && max != null)
    amount = min === max ? `= ${moneyShort(currency, min)}` : `${moneyShort(currency, min)}–${moneyShort(currency, max)}`;
  else if (max != null) amount = `≤ ${moneyShort(currency, max)}`;
  else if (min != null) amount = `≥ ${moneyShort(currency, min)}`;
  return {
    direction: rule.direction,
    allEntries: rule.match_all,
    keywords: rule.match_all ? [] : rule.keywords,
    amount,
    account: ruleAccountLabel(rule),
    ai: rule.outcome === 'confirm_ai' && rule.min_ai_confidence != null ? `AI ≥ ${confidenceText(rule.min_ai_confidence)}` : null,
  };
}

export function thenText(rule: MatchingRule): string {
  const ledger = rule.ledger?.name || 'a ledger';
  if (rule.outcome === 'confirm_ai')
    return rule.min_ai_confidence != null
      ? `Confirm AI suggestion at ${confidenceText(rule.min_ai_confidence)} or more`
      : 'Confirm AI suggestion';
  if (rule.outcome === 'suggest') return `Suggest ${ledger}`;
  if (rule.outcome === 'auto_post') return `Assign ${ledger} and post`;
  return `Assign ${ledger}`;
}

export function thenTarget(rule: MatchingRule): string {
  if (rule.outcome === 'confirm_ai')
    return rule.min_ai_confidence != null ? `${confidenceText(rule.min_ai_confidence)} or more` : 'No percentage set';
  return rule.ledger?.name || 'No ledger';
}

export function ruleProblems(rule: MatchingRule): Array<{ code: string; message: string }> {
  const listed = [...(rule.problems ?? [])];
  if (rule.ledger_inactive && rule.outcome !== 'confirm_ai' && !listed.some((p) => p.code.startsWith('ledger')))
    listed.unshift({ code: 'ledger_inactive', message: `Ledger “${rule.ledger?.name || 'deleted'}” is inactive.` });
  if (rule.bank_detail?.deleted && !listed.some((p) => p.code.includes('bank') || p.code.includes('account')))
    listed.push({
      code: 'bank_account_deleted',
      message: `Bank account ${ruleAccountLabel({ bank_detail: { ...rule.bank_detail, deleted: false, archived: false } })} was deleted.`,
    });
  return listed;
}

export function problemSentence(message: string): string {
  let s = message.trim();
  if (!/[.!?]$/.test(s)) s += '.';
  return /skip/i.test(s) ? s : `${s} Skipped until fixed.`;
}
