// The Matching Rules page's views, Outcome filter and paging, worked out on the client over the
// rules in hand. Pure, so one table tests it.
import { normalizeApiTableSearch, shouldCommitApiTableSearch } from '../../../shared/lib/tableSearch';
import { RULE_OUTCOMES } from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';
import { orderRuleOf, partlyShadowedRules, shadowedRules } from './ruleOrder';
import { problemSentence, ruleProblems } from './ruleWording';

export type RulesView = 'all' | 'on' | 'off' | 'attention';

/** The search term by the kit's table search rule: trimmed, and kept only when empty or at
 *  least 3 characters long. */
export function committedTerm(typed: string): string {
  return shouldCommitApiTableSearch(typed) ? normalizeApiTableSearch(typed) : '';
}

/** "2 more characters to search" while 1 or 2 characters are typed: the kit's table search hint. */
export { searchHint } from '../../../shared/ui/tables/core';

export interface RulesPage {
  outcomeCounts: Array<{ value: string; label: string; count: number }>;
  viewCounts: Record<RulesView, number>;
  rows: MatchingRule[];
  pageCount: number;
  page: number;
  total: number;
}

export function rulesPage(o: {
  rules: readonly MatchingRule[];
  outcomes: readonly string[];
  view: RulesView;
  page: number;
  perPage: number;
  attention: (r: MatchingRule) => boolean;
}): RulesPage {
  const outcomeCounts = RULE_OUTCOMES.map((x) => ({
    value: x.value,
    label: x.label,
    count: o.rules.filter((r) => r.outcome === x.value).length,
  }));
  const kept = o.outcomes.length ? o.rules.filter((r) => o.outcomes.includes(r.outcome)) : [...o.rules];
  const inView = (v: RulesView) => (r: MatchingRule) =>
    v === 'on' ? r.enabled : v === 'off' ? !r.enabled : v === 'attention' ? o.attention(r) : true;
  const viewCounts = {
    all: kept.length,
    on: kept.filter(inView('on')).length,
    off: kept.filter(inView('off')).length,
    attention: kept.filter(inView('attention')).length,
  };
  const viewed = kept.filter(inView(o.view));
  const pageCount = Math.max(1, Math.ceil(viewed.length / o.perPage));
  const page = Math.min(Math.max(1, o.page), pageCount);
  return { outcomeCounts, viewCounts, rows: viewed.slice((page - 1) * o.perPage, page * o.perPage), pageCount, page, total: viewed.length };
}

export const VIEW_EMPTY: Record<RulesView, [string, string] | null> = {
  all: null,
  on: ['No rule is on', 'Every rule is paused, so matching leaves the open lines to you. Turn one on to use it.'],
  off: ['No rule is paused', 'Every rule is on, and tried in this order on each open line.'],
  attention: [
    'Every rule that is on can run',
    'None is skipped for a missing ledger or account, and none is always beaten by a rule above it.',
  ],
};

export interface Warning {
  tone: 'danger' | 'amber';
  text: string;
  above: number | null;
}

/** A rule's warnings, first the one to act on. */
export function ruleWarnings(rule: MatchingRule, all: MatchingRule[]): Warning[] {
  const problems = ruleProblems(rule);
  if (problems.length) return problems.map((p) => ({ tone: 'danger' as const, text: problemSentence(p.message), above: null }));
  if (!rule.enabled) return [];
  const views = all.map(orderRuleOf);
  const by = shadowedRules(views).get(rule.id);
  if (by) return [{ tone: 'amber', text: `Never runs — rule #${by.position} takes all its lines first.`, above: by.position }];
  const part = partlyShadowedRules(views).get(rule.id);
  if (part)
    return [
      {
        tone: 'amber',
        text:
          part.direction === 'credit'
            ? `Only money-out lines reach it — rule #${part.rule.position} takes the money-in ones first.`
            : `Only money-in lines reach it — rule #${part.rule.position} takes the money-out ones first.`,
        above: part.rule.position,
      },
    ];
  return [];
}

export const needsAttention = (rule: MatchingRule, all: MatchingRule[]) =>
  rule.enabled && (ruleProblems(rule).length > 0 || shadowedRules(all.map(orderRuleOf)).has(rule.id));

/** Why Run matching cannot start now, or null when it can. */
export function runBlockedReason(o: {
  applying: boolean;
  rules: MatchingRule[];
  stats: { needs_review_count?: number; held_posts_count?: number } | undefined;
}): string | null {
  return o.applying
    ? 'The rules are being applied. This takes a moment.'
    : o.rules.length === 0
      ? 'Add a rule first, then run matching.'
      : !o.rules.some((r) => r.enabled)
        ? 'All rules are paused. Turn one on to run matching.'
        : (o.stats?.needs_review_count ?? 0) === 0 && (o.stats?.held_posts_count ?? 0) === 0
          ? 'Nothing is open to match.'
          : null;
}
