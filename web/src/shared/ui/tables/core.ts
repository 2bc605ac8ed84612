// Shared rules of every list table: sort cycle, page window, filter summaries, remembered prefs.
import { STORAGE_PREFIX } from '../../config/constants';
import { compactAmount } from '../../lib/numbers';
import { date } from '../../lib/format';

export const ROWS_PER_PAGE_OPTIONS = [10, 25, 50, 100] as const;
export const V9_CONTROL = 38;
export const V9_CONTROL_SM = 30;
export const CONTROL_HEIGHT = 38;
export const REPORT_CONTROL_HEIGHT = 32;
export const REPORT_FILTER_MIN_WIDTH = 120;
export const SEARCH_COMMIT_MS = 300;
export const SEARCH_MIN_CHARS = 3;
export const DENSITY = {
  standard: { row: 52, head: 40, padX: 12, secondary: true },
  compact: { row: 36, head: 34, padX: 10, secondary: false },
} as const;
export type Density = keyof typeof DENSITY;

/** Clicking a column: a new key sorts descending, then ascending, then descending again. */
export function nextSort(current: string | null | undefined, key: string): string {
  if (!current || current.replace(/^-/, '') !== key) return `-${key}`;
  return current.startsWith('-') ? key : `-${key}`;
}

/** The legacy cycle: after any descending sort the next click sorts ascending, else descending. */
export function qxaiNextSort(current: string | null | undefined, key: string): string {
  return current?.startsWith('-') ? key : `-${key}`;
}

export function sortDirection(sort: string | null | undefined): { key: string; dir: 'asc' | 'desc' } | null {
  if (!sort) return null;
  return sort.startsWith('-') ? { key: sort.slice(1), dir: 'desc' } : { key: sort, dir: 'asc' };
}

export type PageItem = number | 'gap';

export function pageWindow(page: number, count: number): PageItem[] {
  if (count <= 7) return Array.from({ length: count }, (_, i) => i + 1);
  const set = new Set<number>([1, count, page - 1, page, page + 1]);
  if (page <= 3) [2, 3, 4].forEach((p) => set.add(p));
  if (page >= count - 2) [count - 3, count - 2, count - 1].forEach((p) => set.add(p));
  const pages = [...set].filter((p) => p >= 1 && p <= count).sort((a, b) => a - b);
  const out: PageItem[] = [];
  pages.forEach((p, i) => {
    if (i > 0 && p - pages[i - 1] > 1) out.push('gap');
    out.push(p);
  });
  return out;
}

export function searchHint(term: string, min = SEARCH_MIN_CHARS): string | null {
  const t = term.trim();
  if (t === '' || t.length >= min) return null;
  const n = min - t.length;
  return `${n} more character${n === 1 ? '' : 's'} to search`;
}

export type FilterValue =
  | { kind: 'multi'; values: string[]; labels?: Record<string, string> }
  | { kind: 'range'; min?: number | null; max?: number | null; prefix?: string }
  | { kind: 'dateRange'; from?: string | null; to?: string | null }
  | { kind: 'toggle'; on: boolean };

export function isFilterActive(f: FilterValue): boolean {
  switch (f.kind) {
    case 'multi':
      return f.values.length > 0;
    case 'range':
      return f.min != null || f.max != null;
    case 'dateRange':
      return !!f.from || !!f.to;
    case 'toggle':
      return f.on;
  }
}

export function filterSummary(f: FilterValue): string {
  switch (f.kind) {
    case 'multi': {
      const l = f.values.map((v) => f.labels?.[v] ?? v);
      return l.length <= 2 ? l.join(', ') : `${l.slice(0, 2).join(', ')} +${l.length - 2}`;
    }
    case 'range': {
      const fmt = (n: number) => compactAmount(n, f.prefix ?? '');
      if (f.min != null && f.max != null) return `${fmt(f.min)} – ${fmt(f.max)}`;
      if (f.min != null) return `≥ ${fmt(f.min)}`;
      if (f.max != null) return `≤ ${fmt(f.max)}`;
      return '';
    }
    case 'dateRange':
      if (f.from && f.to) return f.from === f.to ? date(f.from) : `${date(f.from)} – ${date(f.to)}`;
      if (f.from) return `from ${date(f.from)}`;
      if (f.to) return `until ${date(f.to)}`;
      return '';
    case 'toggle':
      return f.on ? 'Yes' : '';
  }
}

export const rangeError = (min?: number | null, max?: number | null) =>
  min != null && max != null && min > max ? 'Min is above max.' : null;

// Remembered preferences (a full quota or private mode only means nothing is remembered).
function store(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
export function readPref<T>(key: string): T | null {
  try {
    const raw = store()?.getItem(key);
    return raw == null ? null : (JSON.parse(raw) as T);
  } catch {
    return null;
  }
}
export function writePref(key: string, value: unknown): void {
  try {
    store()?.setItem(key, JSON.stringify(value));
  } catch {
    // not remembered
  }
}

export const rowsPerPageKey = (listKey: string) => `${STORAGE_PREFIX}rowsPerPage_${listKey}`;
export const v9Key = (tableKey: string, part: 'density' | 'columns' | 'known') => `qx:v9:${tableKey}:${part}`;

export function readRowsPerPage(listKey: string, fallback: number): number {
  const v = readPref<number>(rowsPerPageKey(listKey));
  return (ROWS_PER_PAGE_OPTIONS as readonly number[]).includes(v as number) ? (v as number) : fallback;
}

export interface ColumnDef {
  key: string;
  locked?: boolean;
  hiddenByDefault?: boolean;
}

/** Visible columns: the saved choice, plus any column added since it was saved. */
export function visibleColumns(columns: ColumnDef[], saved: string[] | null, known: string[] | null): string[] {
  const defaults = columns.filter((c) => c.locked || !c.hiddenByDefault).map((c) => c.key);
  if (!saved) return defaults;
  const knownSet = new Set(known ?? []);
  return columns.filter((c) => c.locked || saved.includes(c.key) || (!knownSet.has(c.key) && !c.hiddenByDefault)).map((c) => c.key);
}

const NUMERIC = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/** Empty values sort last in either direction; numeric text sorts as numbers. */
export function compareValues(a: unknown, b: unknown, dir: 'asc' | 'desc'): number {
  const empty = (v: unknown) => v === null || v === undefined || v === '';
  if (empty(a) || empty(b)) return empty(a) === empty(b) ? 0 : empty(a) ? 1 : -1;
  const na = typeof a === 'number' ? a : typeof a === 'string' && NUMERIC.test(a.replace(/,/g, '')) ? Number(a.replace(/,/g, '')) : null;
  const nb = typeof b === 'number' ? b : typeof b === 'string' && NUMERIC.test(b.replace(/,/g, '')) ? Number(b.replace(/,/g, '')) : null;
  const c = na !== null && nb !== null ? na - nb : String(a).localeCompare(String(b), 'en', { numeric: true, sensitivity: 'base' });
  return dir === 'asc' ? c : -c;
}

export type StatusTone = 'green' | 'amber' | 'red' | 'blue' | 'purple' | 'gray';
const TONES: StatusTone[] = ['green', 'amber', 'red', 'blue', 'purple', 'gray'];
export const statusTone = (t: string | null | undefined): StatusTone => (TONES.includes(t as StatusTone) ? (t as StatusTone) : 'gray');

const IN = new Intl.NumberFormat('en-IN');
export function footerText(page: number, size: number, total: number, singular: string, plural: string): string {
  if (total === 0) return `Showing 0 of 0 ${plural}`;
  const first = (page - 1) * size + 1;
  const last = Math.min(page * size, total);
  return `Showing ${IN.format(first)}–${IN.format(last)} of ${IN.format(total)} ${total === 1 ? singular : plural}`;
}

// The only curve tables animate with (none under reduced motion), at three speeds.
export const TABLE_MOTION_MS = { fast: 120, base: 180, slow: 240 } as const;
export const TABLE_EASING = 'cubic-bezier(0.22, 1, 0.36, 1)';
