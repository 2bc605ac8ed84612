// The bank lines table's views, and its Matching rule, Statement and period filters: their options, what a
// pick holds, and how each goes into the list's query. Pure, so one table tests them.
import type { DateRangeValue } from '../../../shared/ui/dates/ranges';
import type { TabItem } from '../../../shared/ui/navigation';
import type { MatchingRule } from '../core/ruleRecord';
import type { PickOption } from '../core/PickFilter';
import { allLinesCount, type ReconciliationStatusGroup } from '../core/reconciliationDisplay';

export const ANY_RULE = 'any';

export function ruleOptions(rules: readonly MatchingRule[]): PickOption[] {
  return [
    { value: ANY_RULE, label: 'Any rule' },
    ...rules.map((r) => ({ value: String(r.id), label: r.enabled ? r.name : `${r.name} (paused)`, count: r.hits_count ?? null })),
  ];
}

/** "Any rule" and named rules exclude each other: the newest pick wins. */
export function toggleRulePick(picked: readonly string[], value: string): string[] {
  if (picked.includes(value)) return picked.filter((v) => v !== value);
  if (value === ANY_RULE) return [ANY_RULE];
  return [...picked.filter((v) => v !== ANY_RULE), value];
}

export function rulePickLabel(value: string, rules: readonly MatchingRule[]): string {
  if (value === ANY_RULE) return 'Any rule';
  return rules.find((r) => String(r.id) === value)?.name ?? `Rule #${value}`;
}

/** A picked statement: its file name and account, either of which may be unknown. */
export interface StatementPick {
  id: number;
  fileName: string | null;
  accountId: number | null;
}

export interface StatementOption {
  id: number;
  fileName: string | null;
  accountId: number | null;
}

/**
 * The Statement filter's options: the approved statements, limited to the picked accounts when
 * any are, each labelled with its account; a pick missing from them is added by its name.
 */
export function statementOptions(
  statements: readonly StatementOption[],
  pickedAccounts: readonly number[],
  picked: readonly StatementPick[],
  accountLabel: (id: number) => string | null,
): PickOption[] {
  const kept = statements.filter((s) => pickedAccounts.length === 0 || (s.accountId != null && pickedAccounts.includes(s.accountId)));
  const label = (name: string | null, accountId: number | null, id: number) => {
    const file = name?.trim() || `Statement #${id}`;
    const account = accountId != null ? accountLabel(accountId) : null;
    return account ? `${file} · ${account}` : file;
  };
  const out = kept.map((s) => ({ value: String(s.id), label: label(s.fileName, s.accountId, s.id) }));
  for (const p of picked)
    if (!out.some((o) => o.value === String(p.id))) out.push({ value: String(p.id), label: statementPickName(p, statements) });
  return out;
}

/** A picked statement's name: its file's, from the pick or else from the statements listed;
 *  "Statement #{id}" only when neither knows it. */
export function statementPickName(pick: StatementPick, statements: readonly StatementOption[]): string {
  return pick.fileName?.trim() || statements.find((s) => s.id === pick.id)?.fileName?.trim() || `Statement #${pick.id}`;
}

/** A pick records each statement's name and account from the list, else from the earlier pick. */
export function pickStatements(
  ids: readonly number[],
  statements: readonly StatementOption[],
  before: readonly StatementPick[],
): StatementPick[] {
  return ids.map((id) => {
    const s = statements.find((x) => x.id === id);
    const was = before.find((x) => x.id === id);
    return { id, fileName: s?.fileName ?? was?.fileName ?? null, accountId: s?.accountId ?? was?.accountId ?? null };
  });
}

/** Unticking accounts drops the picked statements of an account no longer picked; none left keeps all. */
export function keepStatementsOf(picked: readonly StatementPick[], accounts: readonly number[]): StatementPick[] {
  if (accounts.length === 0) return [...picked];
  return picked.filter((p) => p.accountId == null || accounts.includes(p.accountId));
}

const ddmmyyyy = (d: Date) => `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;

/** The period's first and last day as the list reads them; none for All Time. */
export function periodQuery(range: DateRangeValue | null): { start_date?: string; end_date?: string } {
  if (!range) return {};
  return { start_date: ddmmyyyy(range.startDate), end_date: ddmmyyyy(range.endDate) };
}

// ---- Why a list or chart is empty when a period is picked

export type EmptyAction = 'this_year' | 'change_dates' | 'clear';
export interface EmptyWords {
  title: string;
  description: string;
  actions: EmptyAction[];
}

export interface PeriodFacts {
  label: string;
  range: DateRangeValue | null;
  /** The period's days as "01 Apr 2026", when a range is picked. */
  startDay: string | null;
  endDay: string | null;
  summary: { lines_count?: number | null; needs_review_count?: number | null } | null;
  /** The open view: a status group, or null for All lines. */
  view: string | null;
  /** The search or any of type, amount, ledger, rule or statement is set. */
  filtered: boolean;
}

const THIS_YEAR = 'This Financial Year';

/** The period hint: the period's name, what lies outside it, and the way out; none when it cannot help. */
export function periodHint(f: PeriodFacts): { name: string; description: string; actions: EmptyAction[] } | null {
  if (!f.range || !f.summary || !(Number(f.summary.lines_count) > 0)) return null;
  const name = f.label === 'Custom Date' ? `${f.startDay} to ${f.endDay}` : f.label;
  const thisYear = f.label === THIS_YEAR;
  let outside: string;
  if (f.filtered) outside = `Nothing for ${name} matches the search and filters, and lines on other dates aren’t shown.`;
  else if (f.view === null) {
    const n = Number(f.summary.lines_count);
    outside = n === 1 ? '1 line is on other dates.' : `${n} lines are on other dates.`;
  } else if (f.view === 'needs_review') {
    const n = Number(f.summary.needs_review_count ?? 0);
    if (n <= 0) return null;
    outside = n === 1 ? '1 line needs review on other dates.' : `${n} lines need review on other dates.`;
  } else outside = `This view has nothing for ${name}, and lines on other dates aren’t shown.`;
  const way =
    thisYear && f.filtered
      ? 'Clear the filters, or change the dates.'
      : thisYear
        ? 'Change the dates to see them.'
        : f.filtered
          ? 'Clear the filters, show this financial year, or change the dates.'
          : 'Show this financial year, or change the dates.';
  return { name, description: `${outside} ${way}`, actions: thisYear ? ['change_dates'] : ['this_year', 'change_dates'] };
}

/** What an empty lines table says, first that applies. */
export function emptyLines(
  f: PeriodFacts & {
    activeQuery: boolean;
    allLinesCount: number;
    touchesYear: boolean;
    year: { startDay: string; endDay: string };
    outOfYearAccounts: string[];
  },
): EmptyWords {
  const hint = periodHint(f);
  if (f.activeQuery) {
    if (hint)
      return {
        title: f.filtered ? `Nothing for ${hint.name} matches` : `No lines for ${hint.name}`,
        description: hint.description,
        actions: [...hint.actions, ...(f.filtered || f.allLinesCount > 0 ? (['clear'] as const) : [])],
      };
    return {
      title: 'No lines match',
      description: 'Nothing in this view matches the search and filters. Clear them to see every line.',
      actions: ['clear'],
    };
  }
  if (f.range && !f.touchesYear)
    return {
      title: `No lines from ${f.startDay} to ${f.endDay}`,
      description: `Matching covers the current financial year, ${f.year.startDay} to ${f.year.endDay}. Show it to see the lines waiting to be matched.`,
      actions: ['this_year', 'change_dates'],
    };
  if (hint) return { title: `No lines for ${hint.name}`, description: hint.description, actions: hint.actions };
  if (f.outOfYearAccounts.length && !f.filtered)
    return {
      title: 'Nothing to reconcile this financial year',
      description: `The open lines on ${f.outOfYearAccounts.join(', ')} are dated before ${f.year.startDay}, and matching covers the current financial year only. Import a statement from this year to reconcile it.`,
      actions: [],
    };
  return {
    title: 'No bank lines to reconcile',
    description: 'Import a bank statement to match its lines against your invoices and journal vouchers.',
    actions: [],
  };
}

// The list's views: All lines, then the status groups in the order a line moves through them.
// "Ready to post" holds the matched lines not yet in the books; the Reconciled card counts only
// posted lines, so the two never share a name.
const LINE_VIEWS: ReadonlyArray<{ id: ReconciliationStatusGroup; label: string; always: boolean }> = [
  { id: 'needs_review', label: 'Needs review', always: true },
  { id: 'new', label: 'New', always: false },
  { id: 'reconciled', label: 'Ready to post', always: true },
  { id: 'drafted', label: 'Draft entry', always: false },
  { id: 'posted', label: 'Posted', always: true },
  { id: 'failed', label: 'Failed', always: false },
  { id: 'processing', label: 'Processing', always: false },
  { id: 'ignored', label: 'Ignored', always: false },
];

/** The view tabs with their counts; a group not always shown appears when it holds lines or is open.
 *  Failed lines need someone to look at them: that tab is an alert while it holds any. */
export function lineViews(counts: Partial<Record<string, number>> | null | undefined, open: string, total: number | undefined): TabItem[] {
  const all = open === 'all' && total != null ? total : counts ? allLinesCount(counts) : undefined;
  return [
    { id: 'all', label: 'All lines', count: all },
    ...LINE_VIEWS.filter((v) => v.always || v.id === open || (counts?.[v.id] ?? 0) > 0).map((v) => ({
      id: v.id,
      label: v.label,
      count: counts?.[v.id],
      ...(v.id === 'failed' && (counts?.failed ?? 0) > 0 ? { tone: 'alert' as const } : {}),
    })),
  ];
}
