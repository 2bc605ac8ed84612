// The list table's model: its props, and the one shape it reads whether the rows are in memory
// or fetched page by page.
import type { ReactNode } from 'react';
import type { BoneKind } from './v9rules';
import type { FilterDef } from './filters';
import type { LocalView, useLocalTableState } from './hooks';
import type { useServerTableState } from './serverState';
import type { BulkAction } from './v9parts';

export interface V9Column<R> {
  key: string;
  header: string;
  render?: (row: R) => ReactNode;
  secondary?: (row: R) => ReactNode;
  align?: 'left' | 'right';
  sortable?: boolean;
  locked?: boolean;
  hiddenByDefault?: boolean;
  width?: number;
  /** Frozen at the left or right edge while the row scrolls. */
  pin?: 'left' | 'right';
  /** The loading bar's shape (money for right-aligned columns unless told). */
  bone?: BoneKind;
  /** The column's cell of the "Page total" row, from the rows of the page. */
  total?: (rows: R[]) => ReactNode;
}

export interface V9Filter<R> extends FilterDef {
  /** The row's value this filter tests (the field of the filter's key by default). */
  value?: (row: R) => unknown;
  /** Listed under "More filters" instead of as its own button. */
  more?: boolean;
}

export interface QuickAction<R> {
  label: string;
  onRun: (row: R) => void;
}

type ServerState = ReturnType<typeof useServerTableState>;

/** A list fetched page by page: the query state, the page's rows and the total. */
export interface V9Server<R> {
  state: ServerState;
  rows: R[];
  total: number;
  views?: Array<{ id: string; label: string; count?: number }>;
  groupCounts?: Record<string, number>;
}

export interface DataTableV9Props<R> {
  /** Rows in memory (searched, filtered, sorted and paged here) … */
  rows?: R[];
  /** … or a server-driven list. */
  server?: V9Server<R>;
  columns: V9Column<R>[];
  tableKey: string;
  noun: { singular: string; plural: string };
  getRowId: (r: R) => string | number;
  searchKeys?: Array<keyof R & string>;
  defaultSort?: string;
  views?: LocalView<R>[];
  filters?: V9Filter<R>[];
  groupBy?: { of: (r: R) => string; label?: (group: string) => ReactNode };
  renderExpanded?: (r: R) => ReactNode;
  canExpand?: (r: R) => boolean;
  quickActions?: QuickAction<R>[];
  onOpenRow?: (r: R) => void;
  selectable?: boolean;
  /** No rows of this page yet: cells are drawn as bones. */
  loading?: boolean;
  /** The same page is being fetched again: a bar runs above the rows, which stay. */
  fetching?: boolean;
  error?: unknown;
  onRetry?: () => void;
  /** Bulk actions for the selected rows; at most one is primary (orange). */
  bulkActions?: BulkAction[];
}

export const NO_ROWS: never[] = [];

// Controls keep their own clicks and keys, the widgets drawn as divs (selects, chips) included.
const INTERACTIVE =
  'button, a, input, select, textarea, label, [contenteditable="true"], ' +
  '[role="button"], [role="checkbox"], [role="switch"], [role="combobox"], [role="textbox"], [role="menuitem"], [role="option"], [role="link"], [role="tab"]';

/** Whether an event inside `row` landed on one of its controls. */
export function isInteractive(el: EventTarget | null, row: Element): boolean {
  const hit = el instanceof Element ? el.closest(INTERACTIVE) : null;
  return !!hit && row.contains(hit);
}

/** The search, sort, page, views and filters of the table, from its own state or the server's. */
export function listModel<R>(p: DataTableV9Props<R>, local: ReturnType<typeof useLocalTableState<R>>) {
  if (!p.server) {
    return {
      searchText: local.search.text,
      setSearchText: local.search.setText,
      hint: local.search.hint,
      sort: local.sort,
      setSort: local.setSort,
      page: local.page,
      setPage: local.setPage,
      pageSize: local.pageSize,
      setPageSize: local.setPageSize,
      total: local.total,
      pageRows: local.pageRows,
      query: local.listed,
      view: local.view,
      setView: local.setView,
      views: (p.views ?? []).map((v) => ({ id: v.id, label: v.label, count: local.viewCounts[v.id] })),
      filters: local.filters,
      setFilter: local.setFilter,
      clearFilters: local.clearFilters,
      optionRows: local.viewRows,
      groupCount: (g: string) => local.groupCounts.get(g),
    };
  }
  const s = p.server.state;
  const { page: _page, per_page: _size, ...rest } = s.params;
  return {
    searchText: s.searchText,
    setSearchText: s.setSearchText,
    hint: s.hint,
    sort: s.sort,
    setSort: s.setSort,
    page: s.page,
    setPage: s.setPage,
    pageSize: s.pageSize,
    setPageSize: s.setPageSize,
    total: p.server.total,
    pageRows: p.server.rows,
    query: JSON.stringify(rest),
    view: s.view,
    setView: s.setView,
    views: p.server.views ?? [],
    filters: s.filters,
    setFilter: s.setFilter,
    clearFilters: () => Object.keys(s.filters).forEach((k) => s.setFilter(k, null)),
    optionRows: p.server.rows,
    groupCount: (g: string) => p.server?.groupCounts?.[g],
  };
}

/** The filters, a multi-choice one without options offering the values its rows hold. */
export function withSeenOptions<R>(filters: V9Filter<R>[] | undefined, rows: R[]): V9Filter<R>[] {
  return (filters ?? []).map((f) => {
    if (f.kind !== 'multi' || f.options) return f;
    const seen = new Map<string, string>();
    for (const r of rows) {
      const v = f.value ? f.value(r) : (r as Record<string, unknown>)[f.key];
      for (const x of Array.isArray(v) ? v : [v]) if (x !== null && x !== undefined && x !== '') seen.set(String(x), String(x));
    }
    return { ...f, options: [...seen.keys()].sort((a, b) => a.localeCompare(b)).map((v) => ({ value: v, label: v })) };
  });
}
