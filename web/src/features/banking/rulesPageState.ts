// The Matching Rules page's views, Outcome filter and paging, worked out on the client over the
// rules in hand. Pure, so one table tests it.
import { RULE_OUTCOMES, type MatchingRule } from './matchingRules';

export type RulesView = 'all' | 'on' | 'off' | 'attention';

/** The search term: trimmed, and kept only when empty or at least 3 characters long. */
export function committedTerm(typed: string): string {
  const t = typed.trim();
  return t.length >= 3 ? t : '';
}

/** "2 more characters to search" while 1 or 2 characters are typed. */
export function searchHint(typed: string): string | null {
  const n = typed.trim().length;
  if (n === 0 || n >= 3) return null;
  return `${3 - n} more character${3 - n === 1 ? '' : 's'} to search`;
}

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
