// The home date filter's named ranges (financial years run 1 April to 31 March).
import { STORAGE_PREFIX } from '../config/constants';
import { financialYearStart } from './format';

export interface DateSelection {
  startDate: Date;
  endDate: Date;
}

export const DATE_PICKER_LABELS = [
  'Today',
  'Last 7 Days',
  'Last 30 Days',
  'This Week (to Date)',
  'This Month (to Date)',
  'This Quarter (to Date)',
  'Last Financial Year',
  'This Financial Year',
  'All Time',
] as const;
export const DEFAULT_DATE_LABEL = 'This Financial Year';
export const CUSTOM_DATE = 'Custom Date';
const FY_CUSHION_DAYS = 40;

const startOf = (y: number, m: number, d: number) => new Date(y, m, d, 0, 0, 0, 0);
const endOf = (y: number, m: number, d: number) => new Date(y, m, d, 23, 59, 59, 999);
const dayStart = (t: Date, back = 0) => startOf(t.getFullYear(), t.getMonth(), t.getDate() - back);
const dayEnd = (t: Date) => endOf(t.getFullYear(), t.getMonth(), t.getDate());

function wholeDaysSince(from: Date, to: Date): number {
  const a = Date.UTC(from.getFullYear(), from.getMonth(), from.getDate());
  const b = Date.UTC(to.getFullYear(), to.getMonth(), to.getDate());
  return Math.floor((b - a) / 86_400_000);
}

export function getThisFinancialYearRange(today: Date = new Date()): DateSelection {
  const fy = financialYearStart(today);
  const april = startOf(fy, 3, 1);
  if (wholeDaysSince(april, today) < FY_CUSHION_DAYS) {
    return { startDate: startOf(fy - 1, 3, 1), endDate: new Date(today) };
  }
  return { startDate: april, endDate: endOf(fy + 1, 2, 31) };
}

/** The home filter's label a period picker's menu entry stands for: the picker names the three
 *  "to date" ranges shorter, and a page stores the label its picker reports. */
const PICKER_LABELS: Record<string, string> = {
  'This Week ': 'This Week (to Date)',
  'This Month': 'This Month (to Date)',
  'This Quarter': 'This Quarter (to Date)',
};

export function getDateSelectionForPeriod(label: string, now: Date = new Date()): DateSelection | null {
  label = PICKER_LABELS[label] ?? label;
  const y = now.getFullYear();
  const m = now.getMonth();
  switch (label) {
    case 'Today':
      return { startDate: dayStart(now), endDate: new Date(now) };
    case 'Last 7 Days':
      return { startDate: dayStart(now, 6), endDate: dayEnd(now) };
    case 'Last 30 Days':
      return { startDate: dayStart(now, 29), endDate: dayEnd(now) };
    case 'This Week (to Date)': {
      const back = (now.getDay() + 6) % 7; // Monday 0 … Sunday 6
      return { startDate: dayStart(now, back), endDate: new Date(now) };
    }
    case 'This Month (to Date)':
      return { startDate: startOf(y, m, 1), endDate: new Date(now) };
    case 'This Quarter (to Date)':
      return { startDate: startOf(y, m - (m % 3), 1), endDate: new Date(now) };
    case 'Last Financial Year': {
      const fy = financialYearStart(now) - 1;
      return { startDate: startOf(fy, 3, 1), endDate: endOf(fy + 1, 2, 31) };
    }
    case 'This Financial Year':
      return getThisFinancialYearRange(now);
    default:
      return null;
  }
}

export function areDateSelectionsEqual(a?: DateSelection | null, b?: DateSelection | null): boolean {
  if (!a || !b) return !a && !b;
  return a.startDate.getTime() === b.startDate.getTime() && a.endDate.getTime() === b.endDate.getTime();
}

const LABEL_KEY = `${STORAGE_PREFIX}dateSelectionHome`;
const CUSTOM_KEY = `${STORAGE_PREFIX}customDateSelectionHome`;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  const s = storage();
  if (!s) return undefined;
  const raw = s.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

export function getHomeDateSelectionInitialState(persistDefault = false, now: Date = new Date()) {
  const stored = readJson(LABEL_KEY);
  const label = typeof stored === 'string' ? stored : DEFAULT_DATE_LABEL;
  if (typeof stored !== 'string' && persistDefault) storage()?.setItem(LABEL_KEY, JSON.stringify(label));
  let selection: DateSelection | null;
  if (label === 'All Time') selection = null;
  else if (label === CUSTOM_DATE) {
    const c = readJson(CUSTOM_KEY) as { startDate?: string; endDate?: string } | undefined;
    const s = c?.startDate ? new Date(c.startDate) : null;
    const e = c?.endDate ? new Date(c.endDate) : null;
    selection =
      s && e && !Number.isNaN(s.getTime()) && !Number.isNaN(e.getTime())
        ? { startDate: s, endDate: e }
        : { startDate: dayStart(now), endDate: dayEnd(now) };
  } else selection = getDateSelectionForPeriod(label, now);
  return { label, selection };
}

/** Stores the user's own choice (never called at start). */
export function persistHomeDateSelection(label: string, custom?: DateSelection | null): void {
  const s = storage();
  if (!s) return;
  s.setItem(LABEL_KEY, JSON.stringify(label));
  if (label === CUSTOM_DATE && custom) {
    s.setItem(CUSTOM_KEY, JSON.stringify({ startDate: custom.startDate.toISOString(), endDate: custom.endDate.toISOString() }));
  }
}
