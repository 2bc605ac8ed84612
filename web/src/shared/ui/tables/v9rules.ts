// Layout and arithmetic of the list table that do not need a DOM: frozen columns, page
// totals, grouping, loading bones and the one motion curve.
import { isFilterActive, type FilterValue } from './core';

export const V9_MOTION = { fast: 120, base: 180, slow: 240 } as const;
export const V9_EASING = 'cubic-bezier(0.22, 1, 0.36, 1)';
/** A transition on the table's only curve; pair it with NO_MOTION for reduced motion. */
export const motion = (prop: string, ms: number) => `${prop} ${ms}ms ${V9_EASING}`;
export const NO_MOTION = { '@media (prefers-reduced-motion: reduce)': { transition: 'none', animation: 'none' } } as const;

export const SELECTION_COLUMN_WIDTH = 44;
export const EXPAND_COLUMN_WIDTH = 36;
export const QUICK_ACTIONS_WIDTH = 40;
/** Frozen columns must leave at least this much of the table scrolling. */
export const MIN_SCROLL_WIDTH = 420;
export const DEFAULT_COLUMN_WIDTH = 140;

export interface PinInput {
  key: string;
  width: number;
  pin?: 'left' | 'right';
}

export interface PinLayout {
  /** Sticky offsets from the left edge (leading columns and left-pinned ones). */
  left: Record<string, number>;
  /** Sticky offsets from the right edge; empty when the right side scrolls with the row. */
  right: Record<string, number>;
  rightFrozen: boolean;
  /** The last left-frozen and first right-frozen column, which draw the edge shadow. */
  leftEdge: string | null;
  rightEdge: string | null;
}

/**
 * Frozen columns of a table `available` pixels wide. `lead` columns (selection, expand) freeze
 * with the left-pinned ones, `trail` columns (quick actions) with the right-pinned ones. Left
 * pins always hold; the right side stays frozen only while everything frozen leaves at least
 * MIN_SCROLL_WIDTH, otherwise it scrolls with the row.
 */
export function pinLayout(columns: PinInput[], available: number, lead: PinInput[] = [], trail: PinInput[] = []): PinLayout {
  const leftCols = columns.filter((c) => c.pin === 'left');
  const rightCols = columns.filter((c) => c.pin === 'right');
  const leftSet = leftCols.length ? [...lead, ...leftCols] : [];
  const rightSet = [...rightCols, ...(rightCols.length ? trail : [])];
  const width = (cs: PinInput[]) => cs.reduce((a, c) => a + c.width, 0);
  const rightFrozen = rightSet.length > 0 && available - width(leftSet) - width(rightSet) >= MIN_SCROLL_WIDTH;
  const left: Record<string, number> = {};
  let x = 0;
  for (const c of leftSet) {
    left[c.key] = x;
    x += c.width;
  }
  const right: Record<string, number> = {};
  if (rightFrozen) {
    let r = 0;
    for (const c of [...rightSet].reverse()) {
      right[c.key] = r;
      r += c.width;
    }
  }
  return {
    left,
    right,
    rightFrozen,
    leftEdge: leftSet.length ? leftSet[leftSet.length - 1].key : null,
    rightEdge: rightFrozen ? rightSet[0].key : null,
  };
}

const decimals = (n: number) => {
  const s = String(n);
  if (s.includes('e')) return 0;
  const dot = s.indexOf('.');
  return dot < 0 ? 0 : Math.min(6, s.length - dot - 1);
};

/**
 * The sum of a column over the rows of a page, exact to the decimals the values carry
 * (0.1 + 0.2 is 0.3). Numeric text counts; empty and non-numeric values are skipped.
 * Null when no row has a number.
 */
export function pageTotal<R>(rows: R[], value: (r: R) => unknown): number | null {
  const nums: number[] = [];
  for (const r of rows) {
    const v = value(r);
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v.replace(/,/g, '')) : NaN;
    if (Number.isFinite(n)) nums.push(n);
  }
  if (nums.length === 0) return null;
  const d = Math.max(...nums.map(decimals));
  const scale = 10 ** d;
  return nums.reduce((a, n) => a + Math.round(n * scale), 0) / scale;
}

/** Rows ordered group by group (groups in order of first appearance, rows keeping their
 *  order inside a group) with each group's row count. */
export function groupRows<R>(rows: R[], groupOf: (r: R) => string): { rows: R[]; counts: Map<string, number> } {
  const buckets = new Map<string, R[]>();
  for (const r of rows) {
    const g = groupOf(r);
    const b = buckets.get(g);
    if (b) b.push(r);
    else buckets.set(g, [r]);
  }
  const counts = new Map<string, number>();
  const out: R[] = [];
  for (const [g, b] of buckets) {
    counts.set(g, b.length);
    out.push(...b);
  }
  return { rows: out, counts };
}

export type BoneKind = 'text' | 'money' | 'pill' | 'circle';

/** The width of a loading bar: its kind's usual width, varied a little from row to row. */
export function boneWidth(kind: BoneKind, row: number, column: number): string {
  // A small fixed hash so the same cell keeps its width between renders.
  const h = ((row + 1) * 2654435761 + (column + 1) * 40503) >>> 0;
  const jitter = (h % 1000) / 1000; // 0 … 1
  switch (kind) {
    case 'money':
      return `${Math.round(56 + jitter * 32)}px`;
    case 'pill':
      return `${Math.round(56 + jitter * 20)}px`;
    case 'circle':
      return '24px';
    case 'text':
      return `${Math.round(48 + jitter * 36)}%`;
  }
}

/** Whether a row's value passes a filter of the list. */
export function matchesFilter(value: unknown, f: FilterValue): boolean {
  if (!isFilterActive(f)) return true;
  switch (f.kind) {
    case 'multi':
      return Array.isArray(value) ? value.some((v) => f.values.includes(String(v))) : f.values.includes(String(value ?? ''));
    case 'range': {
      const n = typeof value === 'number' ? value : Number(String(value ?? '').replace(/,/g, ''));
      if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return false;
      return (f.min == null || n >= f.min) && (f.max == null || n <= f.max);
    }
    case 'dateRange': {
      const d = String(value ?? '').slice(0, 10);
      if (!d) return false;
      return (!f.from || d >= f.from) && (!f.to || d <= f.to);
    }
    case 'toggle':
      return !!value;
  }
}
