// Number and currency formatters of the web screens (the desktop's own screens use
// shared/lib/format.ts, whose rounding and compact rules differ on purpose).
import { dateNumeric } from './format';

const SYMBOLS: Record<string, string> = { usd: '$', eur: '€', gbp: '£', aed: 'د.إ', sar: 'SAR' };

export function getCurrencySymbol(code?: string | null): string {
  return SYMBOLS[(code ?? '').toLowerCase()] ?? '₹';
}

const toNumber = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};

export function formatIndianCurrencyAbbr(value: unknown, symbol = '₹'): string {
  const n = toNumber(value);
  const sign = n < 0 ? '-' : '';
  const a = Math.abs(n);
  let body: string;
  if (a >= 1e7) body = `${(a / 1e7).toFixed(2)} Cr`;
  else if (a >= 1e5) body = `${(a / 1e5).toFixed(2)} L`;
  else if (a >= 1e3) body = `${(a / 1e3).toFixed(2)} K`;
  else body = a.toFixed(2);
  return `${sign}${symbol} ${body}`;
}

const inrWhole = new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR', maximumFractionDigits: 0, minimumFractionDigits: 0 });
export function formatIndianCurrency(value: unknown): string {
  return inrWhole.format(toNumber(value));
}

const two = (locale: string) => new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const IN2 = two('en-IN');
const US2 = two('en-US');

export function formatIndianNumber<T>(value: T): string | T {
  if (value === '' || value === null || value === undefined || Number(value) === 0) return value;
  return IN2.format(toNumber(value));
}

export function formatUsdNumber<T>(value: T): string | T {
  if (value === '' || value === null || value === undefined || Number(value) === 0) return value;
  return US2.format(toNumber(value));
}

const WESTERN = new Set(['usd', 'eur', 'gbp', 'aed', 'sar']);

export function renderCurrencyBoundNumericValueWithoutSymbol(currency: string | null | undefined, value: unknown): string {
  return (WESTERN.has((currency ?? '').toLowerCase()) ? US2 : IN2).format(toNumber(value));
}

export function renderCurrencyBoundNumericValue(currency: string | null | undefined, value: unknown): string {
  return `${getCurrencySymbol(currency)} ${renderCurrencyBoundNumericValueWithoutSymbol(currency, value)}`;
}

export function replaceUnderscoreWithSpace(text: string | null | undefined): string {
  return (text ?? '').replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());
}

export function getStringIntials(first?: string | null, last?: string | null): string {
  const f = /[a-z]/i.exec(first ?? '')?.[0] ?? '';
  const l = (last ?? '').charAt(0);
  return `${f}${l}`.toUpperCase();
}

// Sort keys: "key" ascending, "-key" descending.
export function getDirectionBySortKey(key?: string | null): 'asc' | 'desc' {
  return !key || key.startsWith('-') ? 'desc' : 'asc';
}
export function sanitizeSortString(key?: string | null): string {
  return key ? key.replace(/-/g, '') : 'created_at';
}
export function getSortKeyAndDirection(key?: string | null) {
  return { key: sanitizeSortString(key), direction: getDirectionBySortKey(key) };
}

export function formatDateRange(sel?: { startDate: Date; endDate: Date } | null) {
  if (!sel) return undefined;
  return { start_date: dateNumeric(sel.startDate), end_date: dateNumeric(sel.endDate) };
}

// Web-style compact money of the KPI strip.
export function compactMoney(value: number, currency = 'inr'): string {
  const sym = getCurrencySymbol(currency);
  return compactAmount(value, sym, currency.toLowerCase() === 'inr' || sym === '₹');
}

// compactAmount: the same compact form after any symbol (none for a bare number); lakh and crore
// for rupees and for bare numbers, million and billion after any other symbol.
export function compactAmount(value: number, sym: string, inr = sym === '₹' || sym === ''): string {
  const sign = value < 0 ? '−' : '';
  const a = Math.abs(value);
  const units: Array<[number, string]> = inr
    ? [
        [1e7, 'Cr'],
        [1e5, 'L'],
      ]
    : [
        [1e9, 'B'],
        [1e6, 'M'],
      ];
  for (const [size, unit] of units) {
    if (a >= size) {
      const n = a / size;
      const text =
        n >= 100
          ? n.toFixed(0)
          : n
              .toFixed(2)
              .replace(/\.00$/, '')
              .replace(/(\.\d)0$/, '$1');
      return `${sign}${sym}${text} ${unit}`;
    }
  }
  const whole = new Intl.NumberFormat(inr ? 'en-IN' : 'en-US', { maximumFractionDigits: 0 }).format(a);
  return `${sign}${sym}${whole}`;
}

export function fullMoney(value: number, currency = 'inr'): string {
  const inr = getCurrencySymbol(currency) === '₹';
  return `${getCurrencySymbol(currency)}${(inr ? IN2 : US2).format(value)}`;
}

export function plural(n: number, word: string): string {
  return `${new Intl.NumberFormat('en-IN').format(n)} ${word}${n === 1 ? '' : 's'}`;
}
