// The bank lines table's columns and the layout it remembers: which hideable columns are shown,
// carried forward once from the layouts older versions of the page kept.
import { readPref, v9Key, writePref } from '../../../shared/ui/tables/core';
import { EXPORT_COLUMNS_BY_TABLE_COLUMN } from '../core/reconciliationDisplay';

export interface LineColumn {
  key: string;
  heading: string;
  sortKey: string | null;
  locked?: boolean;
  hidden?: boolean;
  tooltip?: string;
}

export const LINE_COLUMNS: readonly LineColumn[] = [
  { key: 'date', heading: 'Date', sortKey: 'transaction_date', locked: true },
  { key: 'description', heading: 'Description', sortKey: 'description' },
  { key: 'bank', heading: 'Bank', sortKey: null },
  { key: 'amount', heading: 'Amount', sortKey: 'transaction_amount' },
  { key: 'match', heading: 'Account / Match', sortKey: null },
  {
    key: 'variance',
    heading: 'Variance',
    sortKey: 'signed_variance',
    hidden: true,
    tooltip: 'Bank amount minus the matched document: minus when the bank is short, plus when it is over.',
  },
  { key: 'document_amount', heading: 'Document amount', sortKey: 'candidate_amount', hidden: true },
  { key: 'confidence', heading: 'Match rate', sortKey: 'match_confidence' },
  { key: 'status', heading: 'Status', sortKey: 'reconciliation_status' },
  { key: 'actions', heading: 'Action', sortKey: null, locked: true },
];

export const LINES_TABLE_KEY = 'bank-reconciliation-lines-v9';
const COLUMNS_KEY = v9Key(LINES_TABLE_KEY, 'columns');
const DENSITY_KEY = v9Key(LINES_TABLE_KEY, 'density');
const V2_KEY = 'bank-reconciliation-entries-columns-v2';
const V3_KEY = 'bank-reconciliation-entries-columns-v3';

const hideable = LINE_COLUMNS.filter((c) => !c.locked).map((c) => c.key);
const DEFAULT_SHOWN = LINE_COLUMNS.filter((c) => !c.hidden).map((c) => c.key);

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readList(s: Storage, key: string): string[] | null {
  try {
    const raw = s.getItem(key);
    if (raw == null) return null;
    const v: unknown = JSON.parse(raw);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null;
  } catch {
    return null;
  }
}

/**
 * Carries an older layout forward once, before the table first reads its own: a v2 list becomes
 * the v3 list (its variance and confidence dropped, confidence put last), and a v3 list, less the
 * locked columns, becomes the table's columns entry. Any storage failure leaves the defaults.
 */
export function carryLayoutForward(s: Storage | null = storage()): void {
  if (!s) return;
  try {
    const v2 = readList(s, V2_KEY);
    if (v2 && s.getItem(V3_KEY) == null) {
      s.setItem(V3_KEY, JSON.stringify([...v2.filter((k) => k !== 'variance' && k !== 'confidence'), 'confidence']));
      s.removeItem(V2_KEY);
    }
    const v3 = readList(s, V3_KEY);
    if (v3 && s.getItem(COLUMNS_KEY) == null) s.setItem(COLUMNS_KEY, JSON.stringify(v3.filter((k) => k !== 'date' && k !== 'actions')));
  } catch {
    // The defaults stand.
  }
}

/** The columns on screen: the locked ones and the saved hideable ones, else the defaults. */
export function shownColumns(): string[] {
  const saved = readPref<unknown>(COLUMNS_KEY);
  if (!Array.isArray(saved)) return DEFAULT_SHOWN;
  return LINE_COLUMNS.filter((c) => c.locked || saved.includes(c.key)).map((c) => c.key);
}

/** Remembers the shown columns; only the hideable ones are stored. */
export function saveShownColumns(shown: readonly string[]): void {
  writePref(
    COLUMNS_KEY,
    hideable.filter((k) => shown.includes(k)),
  );
}

export function toggleColumn(shown: readonly string[], key: string): string[] {
  const col = LINE_COLUMNS.find((c) => c.key === key);
  if (!col || col.locked) return [...shown];
  const on = shown.includes(key);
  return LINE_COLUMNS.filter((c) => (c.key === key ? !on : shown.includes(c.key))).map((c) => c.key);
}

/** The export keys of the columns on screen, joined by commas; empty when none carries a key. */
export function exportColumnKeys(shown: readonly string[]): string {
  return LINE_COLUMNS.filter((c) => shown.includes(c.key))
    .flatMap((c) => EXPORT_COLUMNS_BY_TABLE_COLUMN[c.key] ?? [])
    .join(',');
}

export type LinesDensity = 'standard' | 'compact';

/** The remembered row density; anything but compact reads as standard. */
export function savedDensity(): LinesDensity {
  return readPref<unknown>(DENSITY_KEY) === 'compact' ? 'compact' : 'standard';
}

export function saveDensity(d: LinesDensity): void {
  writePref(DENSITY_KEY, d);
}

export const CHART_VISIBLE_KEY = 'bank-reconciliation-chart-visible';

/** The chart shows unless it was hidden: any stored value but "false", or no store, means shown. */
export function chartVisible(s: Storage | null = storage()): boolean {
  try {
    return s?.getItem(CHART_VISIBLE_KEY) !== 'false';
  } catch {
    return true;
  }
}

export function saveChartVisible(visible: boolean, s: Storage | null = storage()): void {
  try {
    s?.setItem(CHART_VISIBLE_KEY, visible ? 'true' : 'false');
  } catch {
    // The choice holds for this visit.
  }
}
