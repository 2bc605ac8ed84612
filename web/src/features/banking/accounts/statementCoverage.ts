// An account's statement coverage: the months of this financial year, up to the last full one,
// that no statement of the account covers, read from the service's answer; and those months
// said as runs ("Apr–Jun 2026 and Sep 2026").
import { bankingClient } from '../core/bankingClient';
import { MONTHS } from '../../../shared/lib/format';

export interface StatementCoverage {
  financialYear: { label: string | null; start: string | null; end: string | null } | null;
  through: string | null;
  missingMonths: string[];
}

type Obj = Record<string, unknown>;
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export function readCoverage(reply: unknown): StatementCoverage {
  const data = reply && typeof reply === 'object' ? ((reply as Obj).data as Obj | undefined) : undefined;
  const year = data && typeof data.financial_year === 'object' && data.financial_year ? (data.financial_year as Obj) : null;
  const months = Array.isArray(data?.missing_months)
    ? (data.missing_months as unknown[]).filter((m): m is string => typeof m === 'string')
    : [];
  return {
    financialYear: year ? { label: text(year.label), start: text(year.start), end: text(year.end) } : null,
    through: text(data?.through),
    missingMonths: months,
  };
}

export async function fetchStatementCoverage(id: number): Promise<StatementCoverage> {
  const { data } = await bankingClient.get<unknown>(`/bank_details/${id}/statement_coverage`);
  return readCoverage(data);
}

/** The months as runs of months that follow each other, December to January included. */
export function monthRuns(keys: string[]): string {
  const months = [...new Set(keys)]
    .map((k) => /^(\d{4})-(\d{2})$/.exec(k))
    .filter((m): m is RegExpExecArray => m != null)
    .map((m) => Number(m[1]) * 12 + Number(m[2]) - 1)
    .sort((a, b) => a - b);
  const runs: Array<[number, number]> = [];
  for (const m of months) {
    const last = runs[runs.length - 1];
    if (last && m === last[1] + 1) last[1] = m;
    else runs.push([m, m]);
  }
  const name = (m: number) => MONTHS[m % 12];
  const year = (m: number) => Math.floor(m / 12);
  const said = runs.map(([a, b]) =>
    a === b
      ? `${name(a)} ${year(a)}`
      : year(a) === year(b)
        ? `${name(a)}–${name(b)} ${year(a)}`
        : `${name(a)} ${year(a)}–${name(b)} ${year(b)}`,
  );
  return said.length <= 1 ? (said[0] ?? '') : `${said.slice(0, -1).join(', ')} and ${said[said.length - 1]}`;
}
