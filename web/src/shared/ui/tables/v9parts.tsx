// The list table's toolbar and footer parts.
import { useEffect, useState, type ReactNode } from 'react';
import { Box, Button, Checkbox, IconButton, ListItemText, Menu, MenuItem, useMediaQuery, Fade } from '@mui/material';
import { footerText, pageWindow, ROWS_PER_PAGE_OPTIONS, V9_CONTROL, type Density } from './core';
import { motion, NO_MOTION, V9_EASING, V9_MOTION } from './v9rules';

export const BULK_BAR_EXIT_MS = V9_MOTION.base;

/** Menus and popovers of the table open on its own curve, and at once under reduced motion. */
export function usePopupMotion() {
  const still = useMediaQuery('(prefers-reduced-motion: reduce)', { noSsr: true });
  return { duration: still ? 0 : V9_MOTION.base, transition: { easing: V9_EASING } };
}

/** True while `on`, and for `ms` after it turns off (an exit animation). */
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

const ICON_BUTTON_SX = {
  width: V9_CONTROL,
  height: V9_CONTROL,
  borderRadius: '2px',
  border: '1px solid #D2D5DA',
  color: '#19275F',
  bgcolor: '#fff',
  '&:hover': { borderColor: '#19275F', bgcolor: '#F5F7FF' },
} as const;

function Glyph({ d }: { d: string }) {
  return (
    <svg
      width="18"
      height="18"
      viewBox="0 0 24 24"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
    >
      <path d={d} />
    </svg>
  );
}

export function DensityToggle({ value, onChange }: { value: Density; onChange: (d: Density) => void }) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const pm = usePopupMotion();
  const pick = (d: Density) => {
    onChange(d);
    setEl(null);
  };
  return (
    <>
      <IconButton
        title="Row density"
        aria-label="Row density"
        aria-haspopup="menu"
        sx={ICON_BUTTON_SX}
        onClick={(e) => setEl(e.currentTarget)}
      >
        <Glyph d={value === 'standard' ? 'M4 6h16M4 12h16M4 18h16' : 'M4 5h16M4 9h16M4 13h16M4 17h16'} />
      </IconButton>
      <Menu
        anchorEl={el}
        open={!!el}
        onClose={() => setEl(null)}
        transitionDuration={pm.duration}
        slots={{ transition: Fade }}
        slotProps={{ list: { 'aria-label': 'Row density' }, transition: pm.transition }}
      >
        {(['standard', 'compact'] as const).map((d) => (
          <MenuItem key={d} role="menuitemradio" aria-checked={value === d} selected={value === d} onClick={() => pick(d)}>
            {d === 'standard' ? 'Standard rows' : 'Compact rows'}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

export interface MenuColumn {
  key: string;
  header: string;
  locked?: boolean;
}

export function ColumnsMenu({
  columns,
  visible,
  onToggle,
  onReset,
}: {
  columns: MenuColumn[];
  visible: string[];
  onToggle: (key: string) => void;
  onReset: () => void;
}) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const pm = usePopupMotion();
  return (
    <>
      <IconButton
        title="Choose columns"
        aria-label="Choose columns"
        aria-haspopup="menu"
        sx={ICON_BUTTON_SX}
        onClick={(e) => setEl(e.currentTarget)}
      >
        <Glyph d="M4 5h4v14H4zM10 5h4v14h-4zM16 5h4v14h-4z" />
      </IconButton>
      <Menu
        anchorEl={el}
        open={!!el}
        onClose={() => setEl(null)}
        transitionDuration={pm.duration}
        slots={{ transition: Fade }}
        slotProps={{ list: { 'aria-label': 'Choose columns' }, transition: pm.transition }}
      >
        {columns.map((c) => (
          <MenuItem key={c.key} disabled={c.locked} onClick={() => onToggle(c.key)} sx={{ py: 0.25 }}>
            <Checkbox size="small" checked={visible.includes(c.key)} disabled={c.locked} inputProps={{ 'aria-label': c.header }} />
            <ListItemText>{c.header}</ListItemText>
          </MenuItem>
        ))}
        <MenuItem onClick={onReset}>Reset columns</MenuItem>
      </Menu>
    </>
  );
}

/** Filter buttons wrap onto more lines on narrow windows; the search and the icon buttons
 *  stay together on the right of the first line. */
export function TableFiltersBar({ children, end }: { children?: ReactNode; end?: ReactNode }) {
  return (
    <Box data-part="filters-bar" sx={{ display: 'flex', alignItems: 'flex-start', gap: 1, width: '100%', minWidth: 0 }}>
      <Box data-part="filters" sx={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 1, flex: '1 1 auto', minWidth: 0 }}>
        {children}
      </Box>
      <Box data-part="end" sx={{ display: 'flex', flexWrap: 'nowrap', alignItems: 'center', gap: 1, flex: '0 0 auto', ml: 'auto' }}>
        {end}
      </Box>
    </Box>
  );
}

export interface BulkAction {
  label: string;
  primary?: boolean;
  /** The ticked rows; or, after "Select all N matching", every row the query lists except the
   *  ones un-ticked since (`ids` is then empty). */
  onRun: (ids: Array<string | number>, allMatching: boolean, except: Array<string | number>) => void;
}

/** Stands in the filter row's box while rows are selected, and leaves over 180 ms. */
export function BulkBar({
  count,
  leaving,
  actions,
  onRun,
  selectAll,
  onClear,
}: {
  count: number;
  leaving: boolean;
  actions: BulkAction[];
  onRun: (a: BulkAction) => void;
  selectAll?: { total: number; onSelect: () => void } | null;
  onClear: () => void;
}) {
  const primaryAt = actions.findIndex((x) => x.primary);
  return (
    <Box
      role="region"
      aria-label="Bulk actions"
      data-leaving={leaving || undefined}
      sx={{
        display: 'flex',
        alignItems: 'center',
        gap: 1,
        flex: 1,
        minHeight: V9_CONTROL,
        transition: motion('opacity', BULK_BAR_EXIT_MS),
        opacity: leaving ? 0 : 1,
        ...NO_MOTION,
      }}
    >
      <strong>{count} selected</strong>
      {actions.map((a, i) => (
        <Button
          key={a.label}
          size="small"
          variant={i === primaryAt ? 'contained' : 'outlined'}
          color={i === primaryAt ? 'primary' : 'secondary'}
          onClick={() => onRun(a)}
        >
          {a.label}
        </Button>
      ))}
      {selectAll && <Button size="small" onClick={selectAll.onSelect}>{`Select all ${selectAll.total} matching`}</Button>}
      <Button size="small" onClick={onClear}>
        Clear selection
      </Button>
    </Box>
  );
}

/** Hidden when every row fits both the page size and the smallest page size. */
export const footerHidden = (total: number, pageSize: number) => total <= pageSize && total <= ROWS_PER_PAGE_OPTIONS[0];

export function TableFooter({
  page,
  pageSize,
  total,
  noun,
  onPage,
  onPageSize,
}: {
  page: number;
  pageSize: number;
  total: number;
  noun: { singular: string; plural: string };
  onPage: (p: number) => void;
  onPageSize: (n: number) => void;
}) {
  if (footerHidden(total, pageSize)) return null;
  const pageCount = Math.max(1, Math.ceil(total / pageSize));
  return (
    <Box
      component="nav"
      aria-label={`Pages of ${noun.plural}`}
      sx={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 1, p: 1.5, fontSize: 13, borderTop: '1px solid #eef1f5' }}
    >
      <Box component="span" role="status" sx={{ flex: 1, color: '#4A4A4A' }}>
        {footerText(page, pageSize, total, noun.singular, noun.plural)}
      </Box>
      <label style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        Rows per page
        <select aria-label="Rows per page" value={pageSize} onChange={(e) => onPageSize(Number(e.target.value))} style={{ height: 30 }}>
          {ROWS_PER_PAGE_OPTIONS.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <IconButton size="small" aria-label="Previous page" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        ‹
      </IconButton>
      {pageWindow(page, pageCount).map((n, i) =>
        n === 'gap' ? (
          <span key={`g${i}`} aria-hidden="true">
            …
          </span>
        ) : (
          <Button
            key={n}
            size="small"
            variant={n === page ? 'contained' : 'text'}
            color="secondary"
            aria-current={n === page ? 'page' : undefined}
            aria-label={`Page ${n}`}
            sx={{ minWidth: 32 }}
            onClick={() => onPage(n)}
          >
            {n}
          </Button>
        ),
      )}
      <IconButton size="small" aria-label="Next page" disabled={page >= pageCount} onClick={() => onPage(page + 1)}>
        ›
      </IconButton>
    </Box>
  );
}
