// The older table still used by detail pages, drawers and report grids.
import { Fragment, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { Box, Button, Checkbox, Dialog, IconButton, TextField } from '@mui/material';
import {
  compareValues,
  CONTROL_HEIGHT,
  nextSort,
  pageWindow,
  readPref,
  ROWS_PER_PAGE_OPTIONS,
  sortDirection,
  TABLE_EASING,
  TABLE_MOTION_MS,
  writePref,
} from './core';
import { usePersistedRowsPerPage } from './hooks';
import { localTableSearchTerm } from '../../lib/tableSearch';
import { ColumnFilterMenu, EmptyCellViewport, SlideCollapse } from './v8Parts';
import { TableSearchField } from '../forms/selects';

export interface V8Column<R> {
  key: string;
  header: string;
  render?: (r: R) => ReactNode;
  locked?: boolean;
  action?: boolean; // a cell whose clicks never reach the row
  filterable?: boolean; // a funnel in the header over the column's values
}

const cellText = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** The distinct values of a column with their counts, for its header funnel. */
export function columnValueOptions<R>(rows: R[], key: string): Array<{ value: string; label: string; count: number }> {
  const counts = new Map<string, number>();
  for (const r of rows) {
    const v = cellText((r as Record<string, unknown>)[key]);
    counts.set(v, (counts.get(v) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => compareValues(a[0], b[0], 'asc')).map(([v, n]) => ({ value: v, label: v === '' ? '—' : v, count: n }));
}

export function useLocalTable<R>(rows: R[], o: { listKey: string; searchKeys: string[]; filters?: Record<string, string[]> }) {
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = usePersistedRowsPerPage(o.listKey, 10);
  const [columnFilters, setColumnFilters] = useState<Record<string, string[]>>({});
  const get = (r: R, k: string) => (r as Record<string, unknown>)[k];
  const out = useMemo(() => {
    const term = localTableSearchTerm(search).toLowerCase();
    let list = rows.filter(
      (r) =>
        !term ||
        o.searchKeys.some((k) =>
          String(get(r, k) ?? '')
            .toLowerCase()
            .includes(term),
        ),
    );
    for (const [k, vals] of [...Object.entries(o.filters ?? {}), ...Object.entries(columnFilters)]) {
      if (vals.length) list = list.filter((r) => vals.includes(cellText(get(r, k))));
    }
    const s = sortDirection(sort);
    if (s) list = [...list].sort((a, b) => compareValues(get(a, s.key), get(b, s.key), s.dir));
    return list;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, search, sort, o.filters, columnFilters]);
  const pageCount = Math.max(1, Math.ceil(out.length / pageSize));
  const current = Math.min(page, pageCount);
  return {
    search,
    setSearch: (s: string) => {
      setSearch(s);
      setPage(1);
    },
    sort,
    setSort: (s: string) => {
      setSort(s);
      setPage(1);
    },
    columnFilters,
    setColumnFilter: (key: string, values: string[]) => {
      setColumnFilters((f) => ({ ...f, [key]: values }));
      setPage(1);
    },
    clearFilters: () => {
      setSearch('');
      setColumnFilters({});
      setPage(1);
    },
    filtering: localTableSearchTerm(search) !== '' || Object.values(columnFilters).some((v) => v.length > 0),
    page: current,
    setPage,
    pageSize,
    setPageSize: (n: number) => {
      setPageSize(n);
      setPage(1);
    },
    pageCount,
    total: out.length,
    pageRows: out.slice((current - 1) * pageSize, current * pageSize),
  };
}

export function PaginationFooter({
  page,
  pageCount,
  pageSize,
  onPage,
  onPageSize,
}: {
  page: number;
  pageCount: number;
  pageSize: number;
  onPage: (p: number) => void;
  onPageSize: (n: number) => void;
}) {
  const [go, setGo] = useState('');
  const id = useId();
  // Both fields carry their names on screen beside them, not only for a screen reader.
  return (
    <Box component="nav" aria-label="Pagination" sx={{ display: 'flex', alignItems: 'center', gap: 1, p: 1, fontSize: 13 }}>
      <label htmlFor={`${id}-size`}>Rows per page</label>
      <select id={`${id}-size`} value={pageSize} onChange={(e) => onPageSize(Number(e.target.value))}>
        {ROWS_PER_PAGE_OPTIONS.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
      </select>
      <Box sx={{ flex: 1 }} />
      {pageWindow(page, pageCount).map((n, i) =>
        n === 'gap' ? (
          <span key={`g${i}`}>…</span>
        ) : (
          <Button
            key={n}
            size="small"
            sx={{ minWidth: 28 }}
            variant={n === page ? 'contained' : 'text'}
            color="secondary"
            aria-label={`Page ${n}`}
            aria-current={n === page ? 'page' : undefined}
            onClick={() => onPage(n)}
          >
            {n}
          </Button>
        ),
      )}
      <label htmlFor={`${id}-go`} style={{ marginLeft: 8, whiteSpace: 'nowrap' }}>
        Go to page
      </label>
      <TextField
        id={`${id}-go`}
        size="small"
        value={go}
        sx={{ width: 72 }}
        slotProps={{ htmlInput: { inputMode: 'numeric' } }}
        onChange={(e) => setGo(e.target.value.replace(/\D/g, ''))}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          const n = Number(go);
          if (n >= 1 && n <= pageCount) onPage(n);
          setGo('');
        }}
      />
    </Box>
  );
}

/** The visible columns under a table key, falling back to the older column dialog's key. */
export function readV8Columns(key: string, legacyKey?: string): string[] | null {
  return readPref<string[]>(key) ?? (legacyKey ? readPref<string[]>(legacyKey) : null);
}

export function ColumnManager({
  columns,
  visible,
  onChange,
  minVisible = 0,
}: {
  columns: Array<{ key: string; header: string; locked?: boolean }>;
  visible: string[];
  onChange: (v: string[]) => void;
  minVisible?: number;
}) {
  const [open, setOpen] = useState(false);
  const toggleable = columns.filter((c) => !c.locked);
  const shownToggleable = toggleable.filter((c) => visible.includes(c.key)).length;
  return (
    <>
      <Button
        size="small"
        variant="outlined"
        color="secondary"
        sx={{ height: CONTROL_HEIGHT, borderRadius: '2px', borderColor: '#D2D5DA' }}
        onClick={() => setOpen(true)}
      >
        Manage columns
      </Button>
      <Dialog open={open} onClose={() => setOpen(false)} aria-label="Manage columns">
        <Box sx={{ p: 2, minWidth: 260 }}>
          {columns.map((c) => {
            const on = c.locked || visible.includes(c.key);
            const atMin = on && !c.locked && shownToggleable <= minVisible;
            return (
              <Box component="label" key={c.key} sx={{ display: 'flex', alignItems: 'center' }}>
                <Checkbox
                  size="small"
                  checked={on}
                  disabled={c.locked || atMin}
                  onChange={() =>
                    onChange(
                      on
                        ? visible.filter((k) => k !== c.key)
                        : columns.filter((x) => x.key === c.key || visible.includes(x.key)).map((x) => x.key),
                    )
                  }
                />
                {c.header}
              </Box>
            );
          })}
        </Box>
      </Dialog>
    </>
  );
}

export function DataTableV8<R>({
  rows,
  columns,
  tableKey,
  legacyKey,
  getRowId,
  searchKeys,
  selectable,
  onRowClick,
  minVisible,
  renderExpanded,
  emptyState,
}: {
  rows: R[];
  columns: V8Column<R>[];
  tableKey: string;
  legacyKey?: string;
  getRowId: (r: R) => string | number;
  searchKeys: string[];
  selectable?: boolean;
  onRowClick?: (r: R) => void;
  minVisible?: number;
  /** The row's expanded content; null for a row that does not expand. */
  renderExpanded?: (r: R) => ReactNode | null;
  /** Shown instead of "No records found." when no row is shown; as a function it is told whether
   *  the search or a column filter hides the rows, and how to clear them. */
  emptyState?: ReactNode | ((q: { filtering: boolean; clearFilters: () => void }) => ReactNode);
}) {
  const t = useLocalTable(rows, { listKey: tableKey, searchKeys });
  const [visible, setVisible] = useState<string[]>(() => readV8Columns(`${tableKey}:columns`, legacyKey) ?? columns.map((c) => c.key));
  const [selected, setSelected] = useState<Set<string | number>>(new Set());
  const [expanded, setExpanded] = useState<Set<string | number>>(new Set());
  const scroller = useRef<HTMLDivElement>(null);
  const cols = columns.filter((c) => c.locked || visible.includes(c.key));
  const ids = t.pageRows.map(getRowId);
  const all = ids.length > 0 && ids.every((id) => selected.has(id));
  const span = cols.length + (selectable ? 1 : 0) + (renderExpanded ? 1 : 0);
  const sorted = sortDirection(t.sort);
  const toggle = (set: (f: (s: Set<string | number>) => Set<string | number>) => void, id: string | number) =>
    set((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });
  return (
    <Box>
      <Box sx={{ display: 'flex', gap: 1, alignItems: 'center', p: 1 }}>
        <TableSearchField value={t.search} onChange={t.setSearch} />
        <ColumnManager
          columns={columns}
          visible={visible}
          minVisible={minVisible}
          onChange={(v) => {
            setVisible(v);
            writePref(`${tableKey}:columns`, v);
          }}
        />
      </Box>
      <Box ref={scroller} sx={{ overflowX: 'auto' }}>
        <Box component="table" sx={{ minWidth: 1080, width: '100%', borderCollapse: 'collapse' }}>
          <thead>
            <tr>
              {renderExpanded && <Box component="th" sx={{ width: 40 }} />}
              {selectable && (
                <Box component="th" sx={{ width: 44 }}>
                  <Checkbox
                    size="small"
                    checked={all}
                    inputProps={{ 'aria-label': 'Select all rows' }}
                    onChange={() => setSelected(all ? new Set() : new Set(ids))}
                  />
                </Box>
              )}
              {cols.map((c) => (
                <th key={c.key} aria-sort={sorted?.key === c.key ? (sorted.dir === 'asc' ? 'ascending' : 'descending') : undefined}>
                  <Box sx={{ display: 'inline-flex', alignItems: 'center', gap: 0.25 }}>
                    {c.action ? (
                      c.header
                    ) : (
                      <Button size="small" onClick={() => t.setSort(nextSort(t.sort, c.key))}>
                        {c.header}
                      </Button>
                    )}
                    {c.filterable && (
                      <ColumnFilterMenu
                        label={c.header}
                        options={columnValueOptions(rows, c.key)}
                        value={t.columnFilters[c.key] ?? []}
                        onChange={(v) => t.setColumnFilter(c.key, v)}
                      />
                    )}
                  </Box>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {t.pageRows.length === 0 ? (
              <tr>
                <Box component="td" colSpan={span} sx={{ p: 0 }}>
                  <EmptyCellViewport scroller={scroller}>
                    {(typeof emptyState === 'function'
                      ? emptyState({ filtering: t.filtering, clearFilters: t.clearFilters })
                      : emptyState) ?? <Box sx={{ p: 3, textAlign: 'center' }}>No records found.</Box>}
                  </EmptyCellViewport>
                </Box>
              </tr>
            ) : (
              t.pageRows.map((r) => {
                const id = getRowId(r);
                const detail = renderExpanded?.(r) ?? null;
                const open = detail !== null && expanded.has(id);
                return (
                  <Fragment key={id}>
                    <Box
                      component="tr"
                      onClick={() => onRowClick?.(r)}
                      sx={{ cursor: onRowClick ? 'pointer' : 'default', borderTop: '1px solid #eef1f5' }}
                    >
                      {renderExpanded && (
                        <td onClick={(e) => e.stopPropagation()}>
                          {detail !== null && (
                            <IconButton
                              size="small"
                              aria-label={open ? 'Collapse row' : 'Expand row'}
                              aria-expanded={open}
                              onClick={() => toggle(setExpanded, id)}
                              sx={{
                                transform: open ? 'rotate(90deg)' : 'none',
                                transition: `transform ${TABLE_MOTION_MS.fast}ms ${TABLE_EASING}`,
                                '@media (prefers-reduced-motion: reduce)': { transition: 'none' },
                              }}
                            >
                              ›
                            </IconButton>
                          )}
                        </td>
                      )}
                      {selectable && (
                        <td onClick={(e) => e.stopPropagation()}>
                          <Checkbox
                            size="small"
                            checked={selected.has(id)}
                            inputProps={{ 'aria-label': 'Select row' }}
                            onChange={() => toggle(setSelected, id)}
                          />
                        </td>
                      )}
                      {cols.map((c) => (
                        <td key={c.key} onClick={c.action ? (e) => e.stopPropagation() : undefined}>
                          {c.render ? c.render(r) : String((r as Record<string, unknown>)[c.key] ?? '')}
                        </td>
                      ))}
                    </Box>
                    {open && (
                      <Box component="tr" sx={{ bgcolor: '#F7F8FC' }}>
                        <Box component="td" colSpan={span} sx={{ p: 0, borderBottom: '1px solid #eef1f5' }}>
                          <SlideCollapse>{detail}</SlideCollapse>
                        </Box>
                      </Box>
                    )}
                  </Fragment>
                );
              })
            )}
          </tbody>
        </Box>
      </Box>
      <PaginationFooter page={t.page} pageCount={t.pageCount} pageSize={t.pageSize} onPage={t.setPage} onPageSize={t.setPageSize} />
    </Box>
  );
}
