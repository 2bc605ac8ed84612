// The list table of every register: views, search, filters, density and columns, bulk bar,
// grouped and expandable rows, quick actions, frozen columns, a page total and the pager.
import { Fragment, useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { Box, Checkbox, IconButton, Menu, MenuItem, useMediaQuery, Fade } from '@mui/material';
import { DENSITY, isFilterActive, nextSort, sortDirection, V9_CONTROL, type FilterValue } from './core';
import { useLocalTableState, useTablePrefs, useTableSelection } from './hooks';
import { ActiveFilterChips, FilterButton, MoreFiltersButton, ViewTabs } from './filters';
import {
  BulkBar,
  BULK_BAR_EXIT_MS,
  ColumnsMenu,
  DensityToggle,
  TableFiltersBar,
  TableFooter,
  useLingering,
  usePopupMotion,
} from './v9parts';
import { SoftBadge } from './badges';
import {
  boneWidth,
  DEFAULT_COLUMN_WIDTH,
  EXPAND_COLUMN_WIDTH,
  motion,
  NO_MOTION,
  pinLayout,
  QUICK_ACTIONS_WIDTH,
  SELECTION_COLUMN_WIDTH,
  V9_EASING,
  V9_MOTION,
  type BoneKind,
  type PinInput,
} from './v9rules';
import { isPlaceholderVisible, useLoadingPhase } from '../loading';
import { useClientWidth } from '../elementHooks';
import { visuallyHidden } from '../../config/theme';
import { isInteractive, listModel, NO_ROWS, withSeenOptions, type DataTableV9Props, type V9Column } from './v9model';
import { HoverActions, TextButton } from './v9cells';
import { ScrollRegion } from '../scrollRegion';

export { QxaiStatusPill, SoftBadge, StatusBadge, StatusDotPill } from './badges';
export { BULK_BAR_EXIT_MS, useLingering } from './v9parts';
export type { DataTableV9Props, QuickAction, V9Column, V9Filter, V9Server } from './v9model';

const IN = new Intl.NumberFormat('en-IN');

const HOVER_ACTIONS_SHOWN = {
  '&:hover [data-part="hover-actions"], &:focus-within [data-part="hover-actions"]': { opacity: 1, pointerEvents: 'auto' },
} as const;

const ROWS_IN = {
  '@keyframes qx-v9-rows-in': { from: { opacity: 0 }, to: { opacity: 1 } },
  '@keyframes qx-v9-open': { from: { opacity: 0, transform: 'translateY(-4px)' }, to: { opacity: 1, transform: 'none' } },
  '@keyframes qx-v9-refetch': { from: { transform: 'translateX(-100%)' }, to: { transform: 'translateX(250%)' } },
} as const;

export function DataTableV9<R>(p: DataTableV9Props<R>) {
  const filterValue = useCallback(
    (r: R, key: string) => {
      const f = p.filters?.find((x) => x.key === key);
      return f?.value ? f.value(r) : (r as Record<string, unknown>)[key];
    },
    [p.filters],
  );
  const local = useLocalTableState({
    rows: p.server ? NO_ROWS : (p.rows ?? NO_ROWS),
    listKey: p.tableKey,
    searchKeys: p.searchKeys ?? [],
    defaultSort: p.defaultSort ?? null,
    views: p.views,
    filterValue,
    groupOf: p.groupBy?.of,
  });
  const m = listModel(p, local);

  const prefs = useTablePrefs(p.tableKey, p.columns);
  const sel = useTableSelection<string | number>({ page: m.page, pageSize: m.pageSize, query: m.query, total: m.total });
  const searchBox = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  // Only frozen columns and expanded rows depend on the box's width.
  // The scroll box's width, followed as the window changes.
  const available = useClientWidth(scroller, { enabled: p.columns.some((c) => c.pin) || !!p.renderExpanded });
  const [scroll, setScroll] = useState({ atStart: true, atEnd: true });
  const [focusRow, setFocusRow] = useState(0);
  const [expanded, setExpanded] = useState<Set<string | number>>(() => new Set());
  const [actionsFor, setActionsFor] = useState<{ el: HTMLElement; row: R } | null>(null);
  const touch = useMediaQuery('(pointer: coarse)', { noSsr: true });
  const pm = usePopupMotion();
  const uid = useId();
  const d = DENSITY[prefs.density];
  const cols = p.columns.filter((c) => prefs.visible.includes(c.key));
  const sort = sortDirection(m.sort);
  const expandable = !!p.renderExpanded;
  const canExpand = (r: R) => expandable && (p.canExpand ? p.canExpand(r) : true);
  const quick = (p.quickActions ?? []).length > 0;
  const quickColumn = quick && touch;

  // Frozen columns.
  const lead: PinInput[] = [
    ...(p.selectable ? [{ key: '__select', width: SELECTION_COLUMN_WIDTH }] : []),
    ...(expandable ? [{ key: '__expand', width: EXPAND_COLUMN_WIDTH }] : []),
  ];
  const trail: PinInput[] = quickColumn ? [{ key: '__quick', width: QUICK_ACTIONS_WIDTH }] : [];
  const widthOf = (c: V9Column<R>) => c.width ?? DEFAULT_COLUMN_WIDTH;
  const pins = pinLayout(
    cols.map((c) => ({ key: c.key, width: widthOf(c), pin: c.pin })),
    available,
    lead,
    trail,
  );
  const minWidth = [...lead, ...trail].reduce((a, c) => a + c.width, 0) + cols.reduce((a, c) => a + widthOf(c), 0);
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const atStart = el.scrollLeft <= 0;
    const atEnd = el.scrollLeft + el.clientWidth >= el.scrollWidth - 1;
    if (atStart !== scroll.atStart || atEnd !== scroll.atEnd) setScroll({ atStart, atEnd });
  };
  const pinSx = (key: string, width: number | undefined, head: boolean) => {
    const l = pins.left[key];
    const r = pins.right[key];
    if (l === undefined && r === undefined) return width ? { width, minWidth: width } : {};
    // A frozen column is as wide as its offsets assume.
    width ??= DEFAULT_COLUMN_WIDTH;
    const shadow =
      key === pins.leftEdge && !scroll.atStart
        ? '4px 0 6px -4px rgba(25, 39, 95, 0.25)'
        : key === pins.rightEdge && !scroll.atEnd
          ? '-4px 0 6px -4px rgba(25, 39, 95, 0.25)'
          : 'none';
    return {
      position: 'sticky',
      ...(l !== undefined ? { left: l } : { right: r }),
      zIndex: head ? 3 : 1,
      bgcolor: 'inherit',
      width,
      minWidth: width,
      maxWidth: width,
      boxShadow: shadow,
      transition: motion('box-shadow', V9_MOTION.fast),
      ...NO_MOTION,
    } as const;
  };
  const pinAttr = (key: string) => (pins.left[key] !== undefined ? 'left' : pins.right[key] !== undefined ? 'right' : undefined);

  // "/" focuses the search box unless the user is typing or a dialog is open.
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

  const toggleExpanded = (id: string | number, open?: boolean) =>
    setExpanded((s) => {
      const on = open ?? !s.has(id);
      if (on === s.has(id)) return s;
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });

  const rowEls = () => [...(body.current?.querySelectorAll<HTMLTableRowElement>('tr[data-row]') ?? [])];
  const onRowKey = (e: React.KeyboardEvent, r: R, i: number) => {
    if (e.target !== e.currentTarget && isInteractive(e.target, e.currentTarget)) return;
    const go = (j: number) => {
      e.preventDefault();
      const k = Math.max(0, Math.min(j, m.pageRows.length - 1));
      setFocusRow(k);
      const el = rowEls()[k];
      el?.focus();
      el?.scrollIntoView?.({ block: 'nearest' });
    };
    const id = p.getRowId(r);
    if (e.key === 'ArrowDown' || e.key === 'j') go(i + 1);
    else if (e.key === 'ArrowUp' || e.key === 'k') go(i - 1);
    else if ((e.key === 'ArrowRight' || e.key === 'ArrowLeft') && canExpand(r)) {
      e.preventDefault();
      toggleExpanded(id, e.key === 'ArrowRight');
    } else if (e.key === 'Enter') p.onOpenRow?.(r);
    else if ((e.key === ' ' || e.key === 'x') && p.selectable) {
      e.preventDefault();
      sel.toggle(id);
    } else if (e.key === 'Escape' && sel.count > 0) sel.clear();
  };

  const pageIds = m.pageRows.map(p.getRowId);
  const bulkShown = useLingering(sel.count > 0, BULK_BAR_EXIT_MS);
  const allOnPage = pageIds.length > 0 && pageIds.every((id) => sel.isSelected(id));

  // Loading: bones after the policy's delay (held invisible until then), kept their minimum time.
  const phase = useLoadingPhase(!!p.loading);
  const bonesVisible = isPlaceholderVisible(phase);
  const showBones = !p.error && (bonesVisible || (!!p.loading && phase === 'waiting'));
  const refetching = !!p.fetching && !showBones && !p.error && m.pageRows.length > 0;

  // Rows of a newly listed page fade in; the same page fetched again stays as it is.
  const pageKey = `${m.query}#${m.page}#${m.pageSize}`;
  const arrival = useRef({ key: '', seq: 0 });
  if (!showBones && !p.error && m.pageRows.length > 0 && arrival.current.key !== pageKey) {
    arrival.current = { key: pageKey, seq: arrival.current.seq + 1 };
  }

  const filterDefs = withSeenOptions(p.filters, m.optionRows);
  const anyFilter = Object.values(m.filters).some((f) => isFilterActive(f as FilterValue));
  const firstView = m.views[0]?.id;
  const clearAll = () => {
    m.setSearchText('');
    m.clearFilters();
  };

  const leadCount = lead.length;
  const span = leadCount + cols.length + (quickColumn ? 1 : 0);
  const hasTotals = cols.some((c) => c.total);
  const groupOf = p.groupBy?.of;

  const cell = (c: V9Column<R>, r: R, last: boolean) => (
    <Box
      component="td"
      key={c.key}
      data-pinned={pinAttr(c.key)}
      sx={{
        px: `${d.padX}px`,
        textAlign: c.align ?? 'left',
        ...pinSx(c.key, c.width, false),
        ...(last && quick && !quickColumn ? { position: pinAttr(c.key) ? 'sticky' : 'relative', bgcolor: 'inherit' } : {}),
      }}
    >
      {c.render ? c.render(r) : String((r as Record<string, unknown>)[c.key] ?? '—')}
      {d.secondary && c.secondary && <Box sx={{ fontSize: 12, color: '#57657a' }}>{c.secondary(r)}</Box>}
      {last && quick && !quickColumn && <HoverActions actions={p.quickActions ?? []} row={r} />}
    </Box>
  );

  const leadCells = (r: R | null, id: string | number | null, i: number) => (
    <>
      {p.selectable && (
        <Box
          component="td"
          data-pinned={pinAttr('__select')}
          sx={{ ...pinSx('__select', SELECTION_COLUMN_WIDTH, false), textAlign: 'center' }}
        >
          {r && id !== null && (
            <Checkbox
              size="small"
              checked={sel.isSelected(id)}
              onChange={() => sel.toggle(id)}
              inputProps={{ 'aria-label': 'Select row' }}
            />
          )}
        </Box>
      )}
      {expandable && (
        <Box
          component="td"
          data-pinned={pinAttr('__expand')}
          sx={{ ...pinSx('__expand', EXPAND_COLUMN_WIDTH, false), textAlign: 'center' }}
        >
          {r && id !== null && canExpand(r) && (
            <IconButton
              size="small"
              aria-label={expanded.has(id) ? 'Collapse row' : 'Expand row'}
              aria-expanded={expanded.has(id)}
              aria-controls={expanded.has(id) ? `${uid}-x-${i}` : undefined}
              onClick={() => toggleExpanded(id)}
              sx={{
                width: 28,
                height: 28,
                '& svg': { transition: motion('transform', V9_MOTION.fast), transform: expanded.has(id) ? 'rotate(90deg)' : 'none' },
                ...NO_MOTION,
                '@media (prefers-reduced-motion: reduce)': { '& svg': { transition: 'none' } },
              }}
            >
              <svg
                width="14"
                height="14"
                viewBox="0 0 24 24"
                aria-hidden="true"
                fill="none"
                stroke="currentColor"
                strokeWidth="2.5"
                strokeLinecap="round"
              >
                <path d="M9 6l6 6-6 6" />
              </svg>
            </IconButton>
          )}
        </Box>
      )}
    </>
  );

  const boneRows = () => {
    const n = Math.min(m.pageSize, 10);
    return Array.from({ length: n }, (_, i) => (
      <Box component="tr" key={i} data-bone-row="" sx={{ height: d.row, bgcolor: '#fff', visibility: bonesVisible ? 'visible' : 'hidden' }}>
        {leadCells(null, null, i)}
        {cols.map((c, j) => {
          const kind: BoneKind = c.bone ?? (c.align === 'right' ? 'money' : 'text');
          return (
            <Box component="td" key={c.key} data-pinned={pinAttr(c.key)} sx={{ px: `${d.padX}px`, ...pinSx(c.key, c.width, false) }}>
              <Box
                component="span"
                className="qx-bone"
                data-bone={kind}
                aria-hidden="true"
                sx={{
                  display: 'block',
                  width: boneWidth(kind, i, j),
                  height: kind === 'pill' ? 20 : kind === 'circle' ? 24 : 12,
                  borderRadius: kind === 'pill' || kind === 'circle' ? 999 : '2px',
                  ml: kind === 'money' ? 'auto' : undefined,
                }}
              />
              {d.secondary && c.secondary && (
                <Box
                  component="span"
                  className="qx-bone"
                  aria-hidden="true"
                  sx={{ display: 'block', mt: 0.75, width: boneWidth('text', i + 7, j), maxWidth: '60%', height: 10, borderRadius: '2px' }}
                />
              )}
            </Box>
          );
        })}
        {quickColumn && <Box component="td" data-pinned={pinAttr('__quick')} sx={pinSx('__quick', QUICK_ACTIONS_WIDTH, false)} />}
      </Box>
    ));
  };

  let lastGroup: string | null = null;
  const dataRows = () =>
    m.pageRows.map((r, i) => {
      const id = p.getRowId(r);
      const open = canExpand(r) && expanded.has(id);
      const selected = p.selectable && sel.isSelected(id);
      let header: ReactNode = null;
      if (groupOf) {
        const g = groupOf(r);
        if (g !== lastGroup) {
          lastGroup = g;
          const count = m.groupCount(g) ?? m.pageRows.filter((x) => groupOf(x) === g).length;
          header = (
            <Box component="tr" data-group={g} sx={{ height: 32, bgcolor: '#F3F5FA' }}>
              <Box
                component="th"
                scope="colgroup"
                colSpan={span}
                sx={{ textAlign: 'left', p: 0, fontSize: 12, fontWeight: 700, color: '#19275F' }}
              >
                <Box
                  component="span"
                  sx={{ position: 'sticky', left: 0, display: 'inline-flex', alignItems: 'center', gap: 1, px: `${d.padX}px` }}
                >
                  {p.groupBy?.label ? p.groupBy.label(g) : g}
                  <SoftBadge tone="gray">{IN.format(count)}</SoftBadge>
                </Box>
              </Box>
            </Box>
          );
        }
      }
      return (
        <Fragment key={id}>
          {header}
          <Box
            component="tr"
            data-row=""
            tabIndex={i === Math.min(focusRow, m.pageRows.length - 1) ? 0 : -1}
            aria-selected={p.selectable ? selected : undefined}
            onKeyDown={(e) => onRowKey(e, r, i)}
            onFocus={() => setFocusRow(i)}
            onClick={(e) => {
              if (isInteractive(e.target, e.currentTarget) || (window.getSelection()?.toString() ?? '') !== '') return;
              p.onOpenRow?.(r);
            }}
            sx={{
              height: d.row,
              bgcolor: open ? '#F8F9FC' : selected ? '#F5F7FF' : '#fff',
              cursor: p.onOpenRow ? 'pointer' : 'default',
              '&:hover': { bgcolor: '#eef1ff' },
              ...(quick && !quickColumn ? HOVER_ACTIONS_SHOWN : {}),
              '&:focus-visible': { outline: '2px solid #19275F', outlineOffset: -2 },
              ...(open ? { '& > td:first-of-type': { boxShadow: 'inset 3px 0 0 #19275F' } } : {}),
            }}
          >
            {leadCells(r, id, i)}
            {cols.map((c, j) => cell(c, r, j === cols.length - 1))}
            {quickColumn && (
              <Box
                component="td"
                data-pinned={pinAttr('__quick')}
                sx={{ ...pinSx('__quick', QUICK_ACTIONS_WIDTH, false), p: 0, textAlign: 'center' }}
              >
                {p.quickActions!.length === 1 ? (
                  <IconButton
                    aria-label={p.quickActions![0].label}
                    onClick={() => p.quickActions![0].onRun(r)}
                    sx={{ width: QUICK_ACTIONS_WIDTH, height: QUICK_ACTIONS_WIDTH }}
                  >
                    <span aria-hidden="true">›</span>
                  </IconButton>
                ) : (
                  <IconButton
                    aria-label="Quick actions"
                    aria-haspopup="menu"
                    onClick={(e) => setActionsFor({ el: e.currentTarget, row: r })}
                    sx={{ width: QUICK_ACTIONS_WIDTH, height: QUICK_ACTIONS_WIDTH }}
                  >
                    <span aria-hidden="true">⋯</span>
                  </IconButton>
                )}
              </Box>
            )}
          </Box>
          {open && (
            <Box component="tr" id={`${uid}-x-${i}`} data-expansion="" sx={{ bgcolor: '#F8F9FC' }}>
              <Box
                component="td"
                colSpan={span}
                sx={{ p: 0, boxShadow: 'inset 3px 0 0 #19275F', borderBottom: '1px solid #e3e7ef', '&&': { borderTop: 0 } }}
              >
                <Box
                  sx={{
                    position: 'sticky',
                    left: 0,
                    maxWidth: available || undefined,
                    px: `${d.padX + leadCount * 8}px`,
                    py: 1.5,
                    fontSize: 13,
                    animation: `qx-v9-open ${V9_MOTION.slow}ms ${V9_EASING}`,
                    ...NO_MOTION,
                  }}
                >
                  {p.renderExpanded!(r)}
                </Box>
              </Box>
            </Box>
          )}
        </Fragment>
      );
    });

  const emptyOrFailed = () => (
    <tr>
      <td colSpan={span}>
        {p.error ? (
          <Box role="alert" sx={{ p: 4, textAlign: 'center' }}>
            <Box sx={{ fontWeight: 700, color: '#19275F', mb: 0.5 }}>The list couldn’t be loaded</Box>
            {p.onRetry && <TextButton onClick={p.onRetry}>Retry</TextButton>}
          </Box>
        ) : (
          <Box sx={{ p: 4, textAlign: 'center' }}>
            <Box sx={{ fontWeight: 700, color: '#19275F' }}>{`No ${p.noun.plural} match these filters`}</Box>
            <Box sx={{ fontSize: 13, color: '#4A4A4A', mb: 1 }}>Try a broader search, or clear a filter.</Box>
            {m.searchText || anyFilter ? (
              <TextButton onClick={clearAll}>Clear filters</TextButton>
            ) : firstView !== undefined && m.view !== firstView ? (
              <TextButton onClick={() => m.setView(firstView)}>{`Show all ${p.noun.plural}`}</TextButton>
            ) : null}
          </Box>
        )}
      </td>
    </tr>
  );

  const mainFilters = filterDefs.filter((f) => !f.more);
  const moreFilters = filterDefs.filter((f) => f.more);

  return (
    <Box sx={{ border: '1px solid #D2D5DA', borderRadius: '2px', bgcolor: '#fff', ...ROWS_IN }}>
      {m.views.length > 0 && (
        <Box sx={{ px: 1.5, borderBottom: '1px solid #eef1f5' }}>
          <ViewTabs views={m.views} value={m.view} onChange={m.setView} />
        </Box>
      )}
      <Box sx={{ p: 1.5, minHeight: V9_CONTROL + 24, display: 'flex', flexDirection: 'column', gap: 1 }}>
        {bulkShown ? (
          <BulkBar
            count={sel.count}
            leaving={sel.count === 0}
            actions={p.bulkActions ?? []}
            onRun={(a) =>
              a.onRun(sel.allMatching ? [] : m.pageRows.map(p.getRowId).filter((id) => sel.isSelected(id)), sel.allMatching, [
                ...sel.except,
              ])
            }
            selectAll={
              !sel.allMatching && allOnPage && m.total > pageIds.length ? { total: m.total, onSelect: sel.selectAllMatching } : null
            }
            onClear={sel.clear}
          />
        ) : (
          <TableFiltersBar
            end={
              <>
                <Box sx={{ position: 'relative' }}>
                  <Box
                    sx={{
                      display: 'flex',
                      alignItems: 'center',
                      border: '1px solid #D2D5DA',
                      borderRadius: '2px',
                      height: V9_CONTROL,
                      px: 1,
                      width: 280,
                      boxSizing: 'border-box',
                      '&:focus-within': { borderColor: '#19275F' },
                      '& input::-webkit-search-cancel-button': { display: 'none' },
                    }}
                  >
                    <input
                      ref={searchBox}
                      type="search"
                      aria-label={`Search ${p.noun.plural}`}
                      placeholder="Search through all your data"
                      value={m.searchText}
                      onChange={(e) => m.setSearchText(e.target.value)}
                      style={{ border: 0, outline: 'none', flex: 1, fontSize: 14, minWidth: 0, background: 'transparent' }}
                    />
                    {m.searchText && (
                      <IconButton
                        size="small"
                        aria-label="Clear search"
                        onClick={() => {
                          m.setSearchText('');
                          searchBox.current?.focus();
                        }}
                      >
                        ×
                      </IconButton>
                    )}
                  </Box>
                  {m.hint && (
                    <Box
                      component="span"
                      role="status"
                      sx={{ position: 'absolute', top: '100%', left: 0, mt: 0.25, fontSize: 12, color: '#57657a', whiteSpace: 'nowrap' }}
                    >
                      {m.hint}
                    </Box>
                  )}
                </Box>
                <DensityToggle value={prefs.density} onChange={prefs.setDensity} />
                <ColumnsMenu columns={p.columns} visible={prefs.visible} onToggle={prefs.toggle} onReset={prefs.reset} />
              </>
            }
          >
            {mainFilters.map((f) => (
              <FilterButton key={f.key} def={f} value={m.filters[f.key]} onChange={(v) => m.setFilter(f.key, v)} />
            ))}
            <MoreFiltersButton defs={moreFilters} values={m.filters} onChange={m.setFilter} />
          </TableFiltersBar>
        )}
        {anyFilter && <ActiveFilterChips defs={filterDefs} values={m.filters} onChange={m.setFilter} onClearAll={m.clearFilters} />}
      </Box>
      <Box sx={{ position: 'relative' }}>
        {refetching && (
          <Box
            role="progressbar"
            aria-label={`Refreshing ${p.noun.plural}`}
            sx={{ position: 'absolute', top: 0, left: 0, right: 0, height: 2, overflow: 'hidden', zIndex: 4, bgcolor: '#E3E7F5' }}
          >
            <Box
              sx={{
                width: '40%',
                height: '100%',
                bgcolor: '#19275F',
                animation: `qx-v9-refetch 1200ms ${V9_EASING} infinite`,
                '@media (prefers-reduced-motion: reduce)': { animation: 'none', width: '100%', opacity: 0.5 },
              }}
            />
          </Box>
        )}
        <ScrollRegion ref={scroller} onScroll={onScroll} label={`${p.noun.plural.charAt(0).toUpperCase()}${p.noun.plural.slice(1)} table`}>
          <Box
            component="table"
            sx={{
              width: '100%',
              minWidth,
              borderCollapse: 'separate',
              borderSpacing: 0,
              fontSize: 14,
              '& tbody > tr > td, & tbody > tr > th': { borderTop: '1px solid #eef1f5' },
            }}
            aria-rowcount={m.total}
            aria-busy={showBones || refetching || undefined}
          >
            <thead>
              <Box component="tr" sx={{ height: d.head, bgcolor: '#f7f8fa' }}>
                {p.selectable && (
                  <Box
                    component="th"
                    data-pinned={pinAttr('__select')}
                    sx={{ ...pinSx('__select', SELECTION_COLUMN_WIDTH, true), textAlign: 'center' }}
                  >
                    <Checkbox
                      size="small"
                      checked={allOnPage}
                      inputProps={{ 'aria-label': 'Select all rows' }}
                      onChange={() => (allOnPage ? sel.clear() : sel.selectPage(pageIds))}
                    />
                  </Box>
                )}
                {expandable && (
                  <Box component="th" data-pinned={pinAttr('__expand')} sx={pinSx('__expand', EXPAND_COLUMN_WIDTH, true)}>
                    <Box component="span" sx={visuallyHidden}>
                      Details
                    </Box>
                  </Box>
                )}
                {cols.map((c) => (
                  <Box
                    component="th"
                    key={c.key}
                    scope="col"
                    data-pinned={pinAttr(c.key)}
                    aria-sort={sort?.key === c.key ? (sort.dir === 'asc' ? 'ascending' : 'descending') : undefined}
                    sx={{
                      px: `${d.padX}px`,
                      textAlign: c.align ?? 'left',
                      fontSize: 12,
                      color: '#4A4A4A',
                      fontWeight: 600,
                      whiteSpace: 'nowrap',
                      ...pinSx(c.key, c.width, true),
                    }}
                  >
                    {c.sortable === false ? (
                      c.header
                    ) : (
                      <Box
                        component="button"
                        type="button"
                        onClick={() => m.setSort(nextSort(m.sort, c.key))}
                        sx={{ all: 'unset', cursor: 'pointer', '&:focus-visible': { outline: '2px solid #19275F' } }}
                      >
                        {c.header}
                        {sort?.key === c.key ? (sort.dir === 'asc' ? ' ↑' : ' ↓') : ''}
                      </Box>
                    )}
                  </Box>
                ))}
                {quickColumn && (
                  <Box component="th" data-pinned={pinAttr('__quick')} sx={pinSx('__quick', QUICK_ACTIONS_WIDTH, true)}>
                    <Box component="span" sx={visuallyHidden}>
                      Quick actions
                    </Box>
                  </Box>
                )}
              </Box>
            </thead>
            {showBones ? (
              <tbody key="bones">{boneRows()}</tbody>
            ) : (
              <Box
                component="tbody"
                ref={body}
                key={`rows-${arrival.current.seq}`}
                data-page-key={arrival.current.key}
                sx={{ animation: `qx-v9-rows-in ${V9_MOTION.base}ms ${V9_EASING}`, ...NO_MOTION }}
              >
                {p.error || m.pageRows.length === 0 ? emptyOrFailed() : dataRows()}
              </Box>
            )}
            {hasTotals && !showBones && !p.error && m.pageRows.length > 0 && (
              <tfoot>
                <Box
                  component="tr"
                  data-totals=""
                  sx={{ height: d.row, bgcolor: '#f7f8fa', fontWeight: 700, '& td': { borderTop: '1px solid #D2D5DA' } }}
                >
                  {leadCells(null, null, -1)}
                  {cols.map((c, j) => (
                    <Box
                      component="td"
                      key={c.key}
                      data-pinned={pinAttr(c.key)}
                      sx={{ px: `${d.padX}px`, textAlign: c.align ?? 'left', whiteSpace: 'nowrap', ...pinSx(c.key, c.width, false) }}
                    >
                      {j === 0 && !c.total ? 'Page total' : c.total ? c.total(m.pageRows) : null}
                    </Box>
                  ))}
                  {quickColumn && <Box component="td" data-pinned={pinAttr('__quick')} sx={pinSx('__quick', QUICK_ACTIONS_WIDTH, false)} />}
                </Box>
              </tfoot>
            )}
          </Box>
        </ScrollRegion>
      </Box>
      {!showBones && !p.error && (
        <TableFooter page={m.page} pageSize={m.pageSize} total={m.total} noun={p.noun} onPage={m.setPage} onPageSize={m.setPageSize} />
      )}
      <Menu
        anchorEl={actionsFor?.el}
        open={!!actionsFor}
        onClose={() => setActionsFor(null)}
        transitionDuration={pm.duration}
        slots={{ transition: Fade }}
        slotProps={{ transition: pm.transition }}
      >
        {(p.quickActions ?? []).map((a) => (
          <MenuItem
            key={a.label}
            onClick={() => {
              const r = actionsFor!.row;
              setActionsFor(null);
              a.onRun(r);
            }}
          >
            {a.label}
          </MenuItem>
        ))}
      </Menu>
    </Box>
  );
}
