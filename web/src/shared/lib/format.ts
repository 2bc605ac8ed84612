// Shared formatting: dates, money and counts the same way on every screen.
import { readFigure, writeFigure, type FigureInput } from './figures';
import { formatMoney } from './money';

export const NO_DATE = '—';
export const EMPTY = '—';
export type DateInput = string | number | Date | null | undefined;
export type { FigureInput };

export const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const FULL_MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** The calendar year in which the Indian financial year holding `day` began (years run 1 April to 31 March). */
export function financialYearStart(day: Date): number {
  return day.getMonth() >= 3 ? day.getFullYear() : day.getFullYear() - 1;
}

/** "FY 26–27": the financial year holding `day`. */
export function financialYearLabel(day = new Date()): string {
  const start = financialYearStart(day);
  const yy = (y: number) => String(y % 100).padStart(2, '0');
  return `FY ${yy(start)}–${yy(start + 1)}`;
}

const CALENDAR_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const TALLY_DAY = /^(\d{4})(\d{2})(\d{2})$/; // Tally's own "20261223"

function localDay(y: number, m: number, d: number): Date {
  const dt = new Date(2000, m - 1, d);
  dt.setFullYear(y); // keeps years below 100 as they are
  if (dt.getFullYear() !== y || dt.getMonth() !== m - 1 || dt.getDate() !== d) return new Date(NaN);
  return dt;
}

/** A display date: "YYYY-MM-DD" (or Tally's "YYYYMMDD") as a local calendar day; otherwise the platform's parser after
 *  the first ordinal suffix ("26th") is removed. The result may be invalid. */
export function parseDisplayDate(text: string): Date {
  const t = text.trim();
  const m = CALENDAR_DAY.exec(t) ?? TALLY_DAY.exec(t);
  if (m) return localDay(Number(m[1]), Number(m[2]), Number(m[3]));
  return new Date(t.replace(/(^|[^\d])(\d{1,2})(st|nd|rd|th)\b/i, '$1$2'));
}

export function toDateOrNull(v: DateInput): Date | null {
  let d: Date;
  if (v instanceof Date) d = v;
  else if (typeof v === 'number') d = new Date(v);
  else if (typeof v === 'string') {
    if (v.trim() === '') return null;
    d = parseDisplayDate(v);
  } else return null;
  return Number.isNaN(d.getTime()) ? null : d;
}

export const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

const two = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of a calendar day (month 1-12). */
export function toYmd(y: number, m: number, d: number): string {
  return `${String(y).padStart(4, '0')}-${two(m)}-${two(d)}`;
}

/** "YYYY-MM-DD" of a local day. */
export const dayYmd = (d: Date) => toYmd(d.getFullYear(), d.getMonth() + 1, d.getDate());

/** "05/11/2026", the day-first numeric form the cloud's date filters take. */
export const dateNumeric = (d: Date) => `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}`;

/** "Thursday, 5 November 2026", the long form read out for a calendar day. */
export const dateLong = (d: Date) => `${WEEKDAYS[d.getDay()]}, ${d.getDate()} ${FULL_MONTHS[d.getMonth()]} ${d.getFullYear()}`;

/** "05 Nov 2026". */
export function date(v: DateInput): string {
  const d = toDateOrNull(v);
  return d ? `${two(d.getDate())} ${MONTHS[d.getMonth()]} ${d.getFullYear()}` : NO_DATE;
}

export function dateShort(v: DateInput): string {
  const d = toDateOrNull(v);
  return d ? `${two(d.getDate())} ${MONTHS[d.getMonth()]}` : NO_DATE;
}

/** "05 Nov 2026, 10:14 AM" in local time; `none` for a missing or unreadable time. */
export function dateTime(v: DateInput, none = NO_DATE): string {
  const d = toDateOrNull(v);
  if (!d) return none;
  const h = d.getHours();
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return `${date(d)}, ${two(h12)}:${two(d.getMinutes())} ${h < 12 ? 'AM' : 'PM'}`;
}

export function fmtVoucherDate(text: string | null | undefined): string {
  if (!text) return '';
  const d = toDateOrNull(text);
  return d ? date(d) : text;
}

export function formatDate(text: string | null | undefined): string {
  if (!text) return NO_DATE;
  const d = toDateOrNull(text);
  return d ? date(d) : text;
}

// Month words a typed date may use: short and full names, and "sept".
const MONTH_WORDS: Record<string, number> = Object.fromEntries([
  ...MONTHS.map((m, i) => [m.toLowerCase(), i + 1]),
  ...FULL_MONTHS.map((m, i) => [m.toLowerCase(), i + 1]),
  ['sept', 9],
]);

export function daysInMonth(y: number, m: number): number {
  return [31, isLeap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];
}

function isLeap(y: number): boolean {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
}

function tallyYear(y: number): number {
  if (y >= 100) return y;
  return y >= 70 ? 1900 + y : 2000 + y;
}

function clampDay(y: number, m: number, d: number): string | null {
  if (m < 1 || m > 12) return null;
  const last = daysInMonth(y, m);
  return toYmd(y, m, Math.min(Math.max(d, 1), last));
}

export type Anchor = 'start' | 'end';

/** A typed date, day first as Tally reads it, to "YYYY-MM-DD"; null when it does not read. */
export function parseVaspDate(text: string, anchor: Anchor = 'start', now: Date = new Date()): string | null {
  const t = text.trim().toLowerCase();
  if (t === '') return null;
  const snap = (y: number, m: number, d: number | null) =>
    d === null ? (m < 1 || m > 12 ? null : toYmd(y, m, anchor === 'start' ? 1 : daysInMonth(y, m))) : clampDay(y, m, d);

  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t);
  if (m) return clampDay(Number(m[1]), Number(m[2]), Number(m[3]));

  m = /^(?:(\d{1,2})[\s\-/.]+)?([a-z]+)\.?(?:[\s\-/.]+(\d+))?$/.exec(t);
  if (m && MONTH_WORDS[m[2]] !== undefined) {
    const y = m[3] !== undefined ? tallyYear(Number(m[3])) : now.getFullYear();
    return snap(y, MONTH_WORDS[m[2]], m[1] !== undefined ? Number(m[1]) : null);
  }

  if (/^\d+([\s\-/.]+\d+){0,2}$/.test(t)) {
    const g = t.split(/[\s\-/.]+/);
    if (g.length === 3) {
      const [a, b, c] = g;
      if (a.length === 4) return clampDay(Number(a), Number(b), Number(c));
      return clampDay(tallyYear(Number(c)), Number(b), Number(a));
    }
    if (g.length === 2) {
      const [a, b] = g;
      const an = Number(a);
      const bn = Number(b);
      if (b.length === 4 || bn > 31) return snap(tallyYear(bn), an, null);
      if (a.length === 4 || an > 31) return snap(tallyYear(an), bn, null);
      return snap(tallyYear(bn), an, null);
    }
    if (g[0].length === 4) {
      const y = Number(g[0]);
      return anchor === 'start' ? toYmd(y, 1, 1) : toYmd(y, 12, 31);
    }
  }
  return null;
}

// Money and counts. Money goes through the one money helper (money.ts) in the kit's own form.

function figures(v: FigureInput, min: number, max: number): string {
  const f = readFigure(v);
  return f ? writeFigure(f, { min, max }) : EMPTY;
}

export const amount = (v: FigureInput) => formatMoney(v, { symbol: false });
export const rupees = (v: FigureInput) => formatMoney(v);
export const rupeesWhole = (v: FigureInput) => formatMoney(v, { decimals: 0 });
export const trimmed = (v: FigureInput, maxDecimals = 2) => figures(v, 0, maxDecimals);
export const count = (v: FigureInput) => figures(v, 0, 0);
export const compact = (v: FigureInput) => formatMoney(v, { compact: true });
export const foreign = (v: FigureInput, code?: string | null) => formatMoney(v, { currency: code });
