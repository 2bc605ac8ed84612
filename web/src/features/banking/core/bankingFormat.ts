// The banking screens' shared forms of money, days, counts and the financial year matching covers.
// A "YYYY-MM-DD" text is a calendar day in local time, never an instant read as UTC.
import { financialYearStart, MONTHS } from '../../../shared/lib/format';
import { bankingSymbol, formatMoney, type FigureInput } from '../../../shared/lib/money';

/** The currency's symbol, "₹" when it has none here. */
export const currencySymbol = bankingSymbol;

/** "₹ 4,25,000.00" (Indian grouping for inr and unknown codes), "$ 1,234.50", "-₹ 59,407.08"; "-" for none. */
export const money = (code: string | null | undefined, value: unknown) =>
  formatMoney(value as FigureInput, { style: 'banking', currency: code });

/** "₹ 4.25 Cr", "₹ 47.33 L", "$ 1.20 K"; "-" for none. */
export const moneyCompact = (code: string | null | undefined, value: unknown) =>
  formatMoney(value as FigureInput, { style: 'banking', currency: code, compact: true });

/** "+₹ 10.00", "-₹ 10.00", zero as "₹ 0.00"; "-" for none. */
export const moneySigned = (code: string | null | undefined, value: unknown) =>
  formatMoney(value as FigureInput, { style: 'banking', currency: code, sign: 'plusMinus' });

/** A matching rule's amount: "₹5,000", "₹5,000.50", "$1,234.50"; "-" for none. */
export const moneyShort = (code: string | null | undefined, value: unknown) =>
  formatMoney(value as FigureInput, { style: 'banking', currency: code, short: true });

/** An amount with its side: "₹ 2,44,458.09 Dr" for a debit, "₹ 1,180.00 Cr" for a credit; "-" for none. */
export const moneySide = (code: string | null | undefined, value: unknown, side: 'Dr' | 'Cr') =>
  formatMoney(value as FigureInput, { style: 'banking', currency: code, side });

function finite(value: unknown): number | null {
  if (value === undefined || value === null || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

const DAY_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A day text as a local calendar day, any other text as an instant; null when unreadable. */
export function readDay(value: string | null | undefined): Date | null {
  if (!value) return null;
  const d = DAY_ONLY.exec(value);
  const date = d ? new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3])) : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const two = (n: number) => String(n).padStart(2, '0');
const time = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;

/** "28 Jul 2026". */
export function formatDay(value: string | null | undefined): string {
  const d = readDay(value);
  return d ? `${two(d.getDate())} ${MONTHS[d.getMonth()]} ${d.getFullYear()}` : '-';
}
/** "28 Jul 26". */
export function formatDayShort(value: string | null | undefined): string {
  const d = readDay(value);
  return d ? `${two(d.getDate())} ${MONTHS[d.getMonth()]} ${two(d.getFullYear() % 100)}` : '-';
}
/** "28 Jul 2026, 14:02". */
export function formatInstant(value: string | null | undefined): string {
  const d = readDay(value);
  return d ? `${formatDay(value)}, ${time(d)}` : '-';
}
/** "14:02" today, else "28 Jul, 14:02". */
export function formatWhen(value: string | null | undefined, now: Date = new Date()): string {
  const d = readDay(value);
  if (!d) return '-';
  if (d.toDateString() === now.toDateString()) return time(d);
  return `${two(d.getDate())} ${MONTHS[d.getMonth()]}, ${time(d)}`;
}
/** "01 Apr 2026 to 30 Apr 2026", the one day present, or "-". */
export function formatPeriod(start: string | null | undefined, end: string | null | undefined): string {
  if (start && end) return `${formatDay(start)} to ${formatDay(end)}`;
  if (start) return formatDay(start);
  if (end) return formatDay(end);
  return '-';
}
/** "2026-07" as "Jul 2026"; any other text unchanged. */
export function formatMonth(value: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(value);
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return value;
  return `${MONTHS[Number(m[2]) - 1]} ${m[1]}`;
}

const counts = new Intl.NumberFormat('en-IN');
/** "1 line", "12 lines" (Indian grouping). */
export function plural(count: number, one: string, many = `${one}s`): string {
  return `${counts.format(count)} ${count === 1 ? one : many}`;
}

/** "••5678": only the display is masked. */
export function last4(accountNumber: string | null | undefined): string {
  const t = (accountNumber ?? '').trim();
  return t === '' ? '' : `••${t.slice(-4)}`;
}

/** 0.85 as "85%". */
export function percent(fraction: unknown, digits = 0): string {
  const n = finite(fraction);
  return n === null ? '-' : `${(n * 100).toFixed(digits)}%`;
}

const dayText = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

/** The financial year (1 April to 31 March) that holds today. */
export function matchingFinancialYear(today: Date = new Date()): { start: string; end: string } {
  const y = financialYearStart(today);
  return { start: `${y}-04-01`, end: `${y + 1}-03-31` };
}

/** Every line of the account is older than the matching year. */
export function isBeforeMatchingYear(account: { last_transaction_date?: string | null }, today: Date = new Date()): boolean {
  const last = account.last_transaction_date;
  return !!last && last.slice(0, 10) < matchingFinancialYear(today).start;
}

/** Whether a period (none = all time) touches the matching year. */
export function periodTouchesMatchingYear(
  period: { start?: string | null; end?: string | null } | null | undefined,
  today: Date = new Date(),
): boolean {
  if (!period) return true;
  const year = matchingFinancialYear(today);
  const start = readDay(period.start ?? null);
  const end = readDay(period.end ?? null);
  if (start && dayText(start) > year.end) return false;
  if (end && dayText(end) < year.start) return false;
  return true;
}
