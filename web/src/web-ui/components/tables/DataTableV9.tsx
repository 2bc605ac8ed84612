import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Box, Button, Checkbox, IconButton, Menu, MenuItem } from '@mui/material';
import { DENSITY, footerText, nextSort, pageWindow, ROWS_PER_PAGE_OPTIONS, sortDirection, statusTone, V9_CONTROL, type StatusTone } from './core';
import { useLocalTableState, useTablePrefs, useTableSelection } from './hooks';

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
}

export interface DataTableV9Props<R> {
  rows: R[];
  columns: V9Column<R>[];
  tableKey: string;
  noun: { singular: string; plural: string };
  getRowId: (r: R) => string | number;
  searchKeys: Array<keyof R & string>;
  defaultSort?: string;
  onOpenRow?: (r: R) => void;
  selectable?: boolean;
  loading?: boolean;
  error?: unknown;
  onRetry?: () => void;
  /** Bulk actions for the selected rows; at most one is primary (orange). */
  bulkActions?: Array<{ label: string; primary?: boolean; onRun: (ids: Array<string | number>, allMatching: boolean) => void }>;
}

export const BULK_BAR_EXIT_MS = 180;

/** True while `on`, and for `ms` after it turns off (the bar's exit). */
export function useLingering(on: boolean, ms: number): boolean {
  const [shown, setShown] = useState(on);
  useEffect(() => {
    if (on) {
      setShown(true);
      return;
    }
    const t = setTimeout(() => setShown(false), ms);
    return () => clearTimeout(t);
  }, [on, ms]);
  return on || shown;
}

const TONE_BG: Record<StatusTone, [string, string]> = {
  green: ['#E7F6EE', '#0f7040'], amber: ['#FFF4E0', '#a8490a'], red: ['#FDECEE', '#be123c'],
  blue: ['#E6F2FB', '#0369a1'], purple: ['#F1ECFB', '#5b3fb0'], gray: ['#F1F5F9', '#475569'],
};

export function QxaiStatusPill({ tone, children }: { tone?: string | null; children: ReactNode }) {
  const [bg, fg] = TONE_BG[statusTone(tone)];
  return <Box component="span" data-tone={statusTone(tone)} sx={{ px: 1, py: 0.25, borderRadius: 999, bgcolor: bg, color: fg, fontSize: 12, fontWeight: 600 }}>{children}</Box>;
}

function isInteractive(el: EventTarget | null): boolean {
  return el instanceof Element && !!el.closest('button, a, input, select, textarea, [role="checkbox"]');
}

export function DataTableV9<R>(p: DataTableV9Props<R>) {
  const t = useLocalTableState({ rows: p.rows, listKey: p.tableKey, searchKeys: p.searchKeys, defaultSort: p.defaultSort ?? null });
  const prefs = useTablePrefs(p.tableKey, p.columns);
  const sel = useTableSelection<string | number>({ page: t.page, pageSize: t.pageSize, query: t.query, total: t.total });
  const searchBox = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const [colMenu, setColMenu] = useState<HTMLElement | null>(null);
  const [focusRow, setFocusRow] = useState(0);
  const d = DENSITY[prefs.density];
  const cols = p.columns.filter((c) => prefs.visible.includes(c.key));
  const sort = sortDirection(t.sort);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== '/' || e.defaultPrevented) return;
      const a = document.activeElement;
      if (a && a.closest('input, textarea, select, [contenteditable="true"]')) return;
      if (document.querySelector('[role="dialog"][aria-modal="true"], .MuiDialog-root')) return;
      e.preventDefault();
      searchBox.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const rowEls = () => [...(body.current?.querySelectorAll<HTMLTableRowElement>('tr[data-row]') ?? [])];
  const onRowKey = (e: React.KeyboardEvent, r: R, i: number) => {
    if (isInteractive(e.target) && e.target !== e.currentTarget) return;
    const go = (j: number) => {
      e.preventDefault();
      const k = Math.max(0, Math.min(j, t.pageRows.length - 1));
      setFocusRow(k);
      const el = rowEls()[k];
      el?.focus();
      el?.scrollIntoView?.({ block: 'nearest' });
    };
    if (e.key === 'ArrowDown' || e.key === 'j') go(i + 1);
    else if (e.key === 'ArrowUp' || e.key === 'k') go(i - 1);
    else if (e.key === 'Enter') p.onOpenRow?.(r);
    else if ((e.key === ' ' || e.key === 'x') && p.selectable) {
      e.preventDefault();
      sel.toggle(p.getRowId(r));
    } else if (e.key === 'Escape' && sel.count > 0) sel.clear();
  };

  const pageIds = t.pageRows.map(p.getRowId);
  const bulkShown = useLingering(sel.count > 0, BULK_BAR_EXIT_MS);
  const allOnPage = pageIds.length > 0 && pageIds.every((id) => sel.isSelected(id));
  const footerHidden = t.total <= t.pageSize && t.total <= ROWS_PER_PAGE_OPTIONS[0];

  return (
    <Box sx={{ border: '1px solid #D2D5DA', borderRadius: '2px', bgcolor: '#fff' }}>
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1, p: 1.5, minHeight: V9_CONTROL + 24 }}>
        {bulkShown ? (
          <Box role="region" aria-label="Bulk actions" data-leaving={sel.count === 0 || undefined}
            sx={{ display: 'flex', alignItems: 'center', gap: 1, flex: 1, transition: `opacity ${BULK_BAR_EXIT_MS}ms cubic-bezier(0.22, 1, 0.36, 1)`, opacity: sel.count === 0 ? 0 : 1, '@media (prefers-reduced-motion: reduce)': { transition: 'none' } }}>
            <strong>{sel.count} selected</strong>
            {(p.bulkActions ?? []).map((a, i) => {
              const primary = a.primary && (p.bulkActions ?? []).findIndex((x) => x.primary) === i;
              return (
                <Button key={a.label} size="small" variant={primary ? 'contained' : 'outlined'} color={primary ? 'primary' : 'secondary'}
                  onClick={() => a.onRun(sel.allMatching ? [] : p.rows.map(p.getRowId).filter((id) => sel.isSelected(id)), sel.allMatching)}>
                  {a.label}
                </Button>
              );
            })}
            {!sel.allMatching && allOnPage && t.total > pageIds.length && (
              <Button size="small" onClick={sel.selectAllMatching}>{`Select all ${t.total} matching`}</Button>
            )}
            <Button size="small" onClick={sel.clear}>Clear selection</Button>
          </Box>
        ) : (
          <Box sx={{ display: 'flex', alignItems: 'center', gap: 1, flex: 1 }}>
            <Box sx={{ display: 'flex', alignItems: 'center', border: '1px solid #D2D5DA', borderRadius: '2px', height: V9_CONTROL, px: 1, width: 320 }}>
              <input
                ref={searchBox}
                type="search"
                aria-label={`Search ${p.noun.plural}`}
                placeholder="Search through all your data"
                value={t.search.text}
                onChange={(e) => t.search.setText(e.target.value)}
                style={{ border: 0, outline: 'none', flex: 1, fontSize: 14 }}
              />
              {t.search.text && (
                <IconButton size="small" aria-label="Clear search" onClick={() => { t.search.setText(''); searchBox.current?.focus(); }}>×</IconButton>
              )}
            </Box>
            {t.search.hint && <Box component="span" role="status" sx={{ fontSize: 12, color: '#64748b' }}>{t.search.hint}</Box>}
          </Box>
        )}
        <Button size="small" variant="outlined" color="secondary" aria-label="Row density" onClick={() => prefs.setDensity(prefs.density === 'standard' ? 'compact' : 'standard')}>
          {prefs.density === 'standard' ? 'Standard rows' : 'Compact rows'}
        </Button>
        <Button size="small" variant="outlined" color="secondary" onClick={(e) => setColMenu(e.currentTarget)}>Choose columns</Button>
        <Menu anchorEl={colMenu} open={!!colMenu} onClose={() => setColMenu(null)}>
          {p.columns.map((c) => (
            <MenuItem key={c.key} disabled={c.locked} onClick={() => prefs.toggle(c.key)}>
              <Checkbox size="small" checked={prefs.visible.includes(c.key)} disabled={c.locked} inputProps={{ 'aria-label': c.header }} />
              {c.header}
            </MenuItem>
          ))}
          <MenuItem onClick={prefs.reset}>Reset columns</MenuItem>
        </Menu>
      </Box>
      <Box sx={{ overflow: 'auto' }}>
        <Box component="table" sx={{ width: '100%', borderCollapse: 'collapse', fontSize: 14 }} aria-rowcount={t.total}>
          <thead>
            <Box component="tr" sx={{ height: d.head, bgcolor: '#f7f8fa' }}>
              {p.selectable && (
                <Box component="th" sx={{ width: 44 }}>
                  <Checkbox size="small" checked={allOnPage} inputProps={{ 'aria-label': 'Select all rows' }}
                    onChange={() => (allOnPage ? sel.clear() : sel.selectPage(pageIds))} />
                </Box>
              )}
              {cols.map((c) => (
                <Box component="th" key={c.key} scope="col" aria-sort={sort?.key === c.key ? (sort.dir === 'asc' ? 'ascending' : 'descending') : undefined}
                  sx={{ px: `${d.padX}px`, textAlign: c.align ?? 'left', fontSize: 12, color: '#4A4A4A', fontWeight: 600 }}>
                  {c.sortable === false ? c.header : (
                    <Box component="button" type="button" onClick={() => t.setSort(nextSort(t.sort, c.key))}
                      sx={{ all: 'unset', cursor: 'pointer', '&:focus-visible': { outline: '2px solid #19275F' } }}>
                      {c.header}{sort?.key === c.key ? (sort.dir === 'asc' ? ' ↑' : ' ↓') : ''}
                    </Box>
                  )}
                </Box>
              ))}
            </Box>
          </thead>
          <tbody ref={body}>
            {p.error ? (
              <tr><td colSpan={cols.length + 1}>
                <Box sx={{ p: 4, textAlign: 'center' }}>The list couldn’t be loaded {p.onRetry && <Button onClick={p.onRetry}>Retry</Button>}</Box>
              </td></tr>
            ) : t.pageRows.length === 0 ? (
              <tr><td colSpan={cols.length + 1}>
                <Box sx={{ p: 4, textAlign: 'center' }}>
                  <Box sx={{ fontWeight: 700, color: '#19275F' }}>{`No ${p.noun.plural} match these filters`}</Box>
                  <Box sx={{ fontSize: 13, color: '#4A4A4A' }}>Try a broader search, or clear a filter.</Box>
                  <Button size="small" onClick={() => t.search.setText('')}>Clear filters</Button>
                </Box>
              </td></tr>
            ) : (
              t.pageRows.map((r, i) => {
                const id = p.getRowId(r);
                return (
                  <Box component="tr" key={id} data-row="" tabIndex={i === focusRow ? 0 : -1}
                    aria-selected={p.selectable ? sel.isSelected(id) : undefined}
                    onKeyDown={(e) => onRowKey(e, r, i)}
                    onFocus={() => setFocusRow(i)}
                    onClick={(e) => {
                      if (isInteractive(e.target) || (window.getSelection()?.toString() ?? '') !== '') return;
                      p.onOpenRow?.(r);
                    }}
                    sx={{ height: d.row, borderTop: '1px solid #eef1f5', cursor: p.onOpenRow ? 'pointer' : 'default', '&:hover': { bgcolor: '#eef1ff' }, '&:focus-visible': { outline: '2px solid #19275F', outlineOffset: -2 } }}>
                    {p.selectable && (
                      <td><Checkbox size="small" checked={sel.isSelected(id)} onChange={() => sel.toggle(id)} inputProps={{ 'aria-label': 'Select row' }} /></td>
                    )}
                    {cols.map((c) => (
                      <Box component="td" key={c.key} sx={{ px: `${d.padX}px`, textAlign: c.align ?? 'left' }}>
                        {c.render ? c.render(r) : String((r as Record<string, unknown>)[c.key] ?? '—')}
                        {d.secondary && c.secondary && <Box sx={{ fontSize: 12, color: '#64748b' }}>{c.secondary(r)}</Box>}
                      </Box>
                    ))}
                  </Box>
                );
              })
            )}
          </tbody>
        </Box>
      </Box>
      {!footerHidden && (
        <Box component="nav" aria-label="Pagination" sx={{ display: 'flex', alignItems: 'center', gap: 1, p: 1.5, fontSize: 13, borderTop: '1px solid #eef1f5' }}>
          <Box component="span" role="status" sx={{ flex: 1 }}>{footerText(t.page, t.pageSize, t.total, p.noun.singular, p.noun.plural)}</Box>
          <label style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
            Rows per page
            <select aria-label="Rows per page" value={t.pageSize} onChange={(e) => t.setPageSize(Number(e.target.value))}>
              {ROWS_PER_PAGE_OPTIONS.map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          <IconButton size="small" aria-label="Previous page" disabled={t.page <= 1} onClick={() => t.setPage(t.page - 1)}>‹</IconButton>
          {pageWindow(t.page, t.pageCount).map((n, i) =>
            n === 'gap' ? <span key={`g${i}`}>…</span> : (
              <Button key={n} size="small" variant={n === t.page ? 'contained' : 'text'} color="secondary" aria-current={n === t.page ? 'page' : undefined}
                aria-label={`Page ${n}`} sx={{ minWidth: 32 }} onClick={() => t.setPage(n)}>{n}</Button>
            ),
          )}
          <IconButton size="small" aria-label="Next page" disabled={t.page >= t.pageCount} onClick={() => t.setPage(t.page + 1)}>›</IconButton>
        </Box>
      )}
    </Box>
  );
}
