// The bank lines table's Matching rule, Statement and period filters: their options, what a
// pick holds, and how each goes into the list's query. Pure, so one table tests them.
import type { DateRangeValue } from '../../shared/ui/dates/ranges';
import type { MatchingRule } from './matchingRules';

export interface PickOption {
  value: string;
  label: string;
  count?: number | null;
}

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
    if (!out.some((o) => o.value === String(p.id))) out.push({ value: String(p.id), label: p.fileName?.trim() || `Statement #${p.id}` });
  return out;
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
