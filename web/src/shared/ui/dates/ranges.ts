// The period picker's named ranges, quick ranges and typed-date reader. Every range runs from
// the start of its first day to the end of its last; financial years run 1 April to 31 March.
import { financialYearLabel, financialYearStart, FULL_MONTHS, MONTHS } from '../../lib/format';

export interface DateRangeValue {
  startDate: Date;
  endDate: Date;
}
export interface QuickRange extends DateRangeValue {
  label: string;
  hint?: string;
  group: number;
}
export type PeriodEdge = 'start' | 'end';

export const THIS_FINANCIAL_YEAR_LABEL = 'This Financial Year';
export const CUSTOM_DATE_LABEL = 'Custom Date';
export const ALL_TIME_LABEL = 'All Time';
export const MENU_LABELS = [
  'Today',
  'Last 7 Days',
  'Last 30 Days',
  'This Week ',
  'This Month',
  'This Quarter',
  'Last Financial Year',
  THIS_FINANCIAL_YEAR_LABEL,
  ALL_TIME_LABEL,
  CUSTOM_DATE_LABEL,
] as const;

const sod = (y: number, m: number, d: number) => new Date(y, m, d, 0, 0, 0, 0);
const eod = (y: number, m: number, d: number) => new Date(y, m, d, 23, 59, 59, 999);
const days = (today: Date, back: number): DateRangeValue => ({
  startDate: sod(today.getFullYear(), today.getMonth(), today.getDate() - back),
  endDate: eod(today.getFullYear(), today.getMonth(), today.getDate()),
});
const fy = (y: number): DateRangeValue => ({ startDate: sod(y, 3, 1), endDate: eod(y + 1, 2, 31) });

export function resolveStaticRange(label: string, now: Date = new Date()): DateRangeValue | null {
  const y = now.getFullYear();
  const m = now.getMonth();
  const upToToday = (start: Date): DateRangeValue => ({ startDate: start, endDate: eod(y, m, now.getDate()) });
  switch (label) {
    case 'Today':
      return days(now, 0);
    case 'Last 7 Days':
      return days(now, 6);
    case 'Last 30 Days':
      return days(now, 29);
    case 'This Week ':
      return upToToday(sod(y, m, now.getDate() - ((now.getDay() + 6) % 7)));
    case 'This Month':
      return upToToday(sod(y, m, 1));
    case 'This Quarter':
      return upToToday(sod(y, m - (m % 3), 1));
    case 'Last Financial Year':
      return fy(financialYearStart(now) - 1);
    case THIS_FINANCIAL_YEAR_LABEL:
      return fy(financialYearStart(now));
    default:
      return null;
  }
}

export const THIS_FINANCIAL_YEAR_RANGE = (now: Date = new Date()) => resolveStaticRange(THIS_FINANCIAL_YEAR_LABEL, now)!;

export function sameRange(a?: DateRangeValue | null, b?: DateRangeValue | null): boolean {
  if (!a || !b) return !a && !b;
  return a.startDate.getTime() === b.startDate.getTime() && a.endDate.getTime() === b.endDate.getTime();
}

/** The dialog's quick ranges for a picker's menu presets. */
export function quickRangesFor(presets: readonly string[], today: Date = new Date()): QuickRange[] {
  const has = (start: string) => presets.some((p) => p.trim().startsWith(start));
  const menu = (label: string) => resolveStaticRange(label, today);
  const y = today.getFullYear();
  const m = today.getMonth();
  const out: QuickRange[] = [];
  const add = (label: string, r: DateRangeValue | null, group: number, hint?: string) => {
    if (r) out.push({ label, ...r, group, ...(hint ? { hint } : {}) });
  };
  if (has('Last 7 Days')) add('Last 7 days', menu('Last 7 Days'), 0);
  if (has('Last 30 Days')) add('Last 30 days', menu('Last 30 Days'), 0);
  add('Last 90 days', days(today, 89), 0);
  if (has('This Month')) add('Month to date', menu('This Month'), 1, MONTHS[m]);
  add('Last month', { startDate: sod(y, m - 1, 1), endDate: eod(y, m, 0) }, 1, MONTHS[(m + 11) % 12]);
  const q0 = m - (m % 3);
  if (has('This Quarter')) add('Quarter to date', menu('This Quarter'), 1, q0 === m ? MONTHS[m] : `${MONTHS[q0]}–${MONTHS[m]}`);
  const lq = q0 - 3;
  add('Last quarter', { startDate: sod(y, lq, 1), endDate: eod(y, lq + 3, 0) }, 1, `${MONTHS[(lq + 12) % 12]}–${MONTHS[(lq + 14) % 12]}`);
  const f = financialYearStart(today);
  if (has('This Financial Year')) add('This financial year', menu(THIS_FINANCIAL_YEAR_LABEL), 2, financialYearLabel(sod(f, 3, 1)));
  if (has('Last Financial Year')) add('Last financial year', menu('Last Financial Year'), 2, financialYearLabel(sod(f - 1, 3, 1)));
  return out;
}

/** The menu entry whose range is exactly this one (the current label first), else Custom Date. */
export function labelForRange(range: DateRangeValue, current: string | null, now: Date = new Date()): string {
  const order = [current, ...MENU_LABELS].filter((l): l is string => !!l);
  for (const l of order) if (sameRange(resolveStaticRange(l, now), range)) return l;
  return CUSTOM_DATE_LABEL;
}

const MONTH_NAMES = FULL_MONTHS.map((m) => m.toLowerCase());

function monthWord(w: string): number | null {
  if (!/^[a-z]{3,}$/.test(w)) return null;
  const i = MONTH_NAMES.findIndex((n) => n.startsWith(w));
  return i < 0 ? null : i + 1;
}

const year = (t: string) => (t.length <= 2 ? 2000 + Number(t) : Number(t));
const lastDay = (y: number, m: number) => new Date(y, m, 0).getDate();

function day(y: number, m: number, d: number): Date | null {
  if (m < 1 || m > 12 || d < 1 || d > lastDay(y, m)) return null;
  const dt = new Date(2000, m - 1, d);
  dt.setFullYear(y);
  return dt;
}

const monthEdge = (y: number, m: number, edge: PeriodEdge) => day(y, m, edge === 'start' ? 1 : lastDay(y, m));
/** A month without a year is in the financial year of today. */
const fyYearOf = (m: number, now: Date) => (m >= 4 ? financialYearStart(now) : financialYearStart(now) + 1);

/** A typed date at the start of its day, or null. */
export function parseTypedDate(text: string, edge: PeriodEdge, now: Date = new Date()): Date | null {
  const t = text.trim().toLowerCase();
  if (t === '') return null;
  if (t === 'today' || t === 't') return sod(now.getFullYear(), now.getMonth(), now.getDate());

  const f = /^(?:fy\s*(\d{2}|\d{4})\s*-\s*(\d{2}|\d{4})|(\d{4})-(\d{2}))$/.exec(t);
  if (f) {
    const a = f[1] ?? f[3];
    const b = f[2] ?? f[4];
    const first = year(a);
    if (Number(b) % 100 !== (first + 1) % 100) return null;
    return edge === 'start' ? day(first, 4, 1) : day(first + 1, 3, 31);
  }

  const parts = t.split(/[\s\-/.,]+/).filter(Boolean);
  const num = (p: string) => /^\d+$/.test(p);
  if (parts.length === 1) {
    const [p] = parts;
    const mw = monthWord(p);
    if (mw) return monthEdge(fyYearOf(mw, now), mw, edge);
    if (/^\d{1,2}$/.test(p)) return day(now.getFullYear(), now.getMonth() + 1, Number(p));
    return null;
  }
  if (parts.length === 2) {
    const [a, b] = parts;
    const ma = monthWord(a);
    const mb = monthWord(b);
    if (ma && num(b)) return monthEdge(year(b), ma, edge);
    if (num(a) && mb) return day(fyYearOf(mb, now), mb, Number(a));
    if (num(a) && num(b)) {
      if (b.length === 4) return monthEdge(Number(b), Number(a), edge);
      const m = Number(b);
      return m >= 1 && m <= 12 ? day(fyYearOf(m, now), m, Number(a)) : null;
    }
    return null;
  }
  if (parts.length === 3) {
    const [a, b, c] = parts;
    const ma = monthWord(a);
    if (ma && num(b) && num(c)) return day(year(c), ma, Number(b));
    if (num(a) && a.length === 4 && num(b) && num(c)) return day(Number(a), Number(b), Number(c));
    if (num(a) && num(c)) {
      const m = num(b) ? Number(b) : monthWord(b);
      return m ? day(year(c), m, Number(a)) : null;
    }
  }
  return null;
}
