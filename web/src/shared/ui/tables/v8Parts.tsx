// Parts of the older table: header funnels, the expanding row's slide, the empty cell's viewport.
import { useEffect, useState, type ReactNode, type RefObject } from 'react';
import { Box, IconButton, Popover } from '@mui/material';
import { FilterOptionsList, type FilterOption } from '../forms/selects';
import { TABLE_EASING, TABLE_MOTION_MS } from './core';
import { useClientWidth } from '../elementHooks';

function FunnelIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M2 3h12l-4.5 5.5V13l-3 1.5V8.5z" stroke="currentColor" strokeWidth="1.4" fill="none" strokeLinejoin="round" />
    </svg>
  );
}

/** A column header's funnel: the column's values as a checkbox list. */
export function ColumnFilterMenu({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: FilterOption[];
  value: string[];
  onChange: (v: string[]) => void;
}) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const active = value.length > 0;
  // The menu is portalled, but React still bubbles its events up to the header: stop them at
  // the menu so that closing it by a click outside (on its backdrop) never sorts the column.
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <>
      <IconButton
        size="small"
        aria-label={`Filter ${label}`}
        aria-haspopup="dialog"
        aria-expanded={!!anchor}
        data-active={active || undefined}
        onClick={(e) => {
          e.stopPropagation();
          setAnchor(e.currentTarget);
        }}
        sx={{ p: 0.5, borderRadius: '2px', color: active ? '#19275F' : '#94a3b8', bgcolor: active ? '#EEF1FF' : 'transparent' }}
      >
        <FunnelIcon />
      </IconButton>
      <Popover
        open={!!anchor}
        anchorEl={anchor}
        onClose={() => setAnchor(null)}
        onClick={stop}
        onMouseDown={stop}
        onKeyDown={stop}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'left' }}
        slotProps={{ paper: { sx: { width: 250, maxWidth: 'calc(100vw - 32px)', p: 1 } } }}
      >
        <FilterOptionsList label={label} options={options} value={value} onChange={onChange} />
      </Popover>
    </>
  );
}

/** Content that slides open. It mounts closed and opens on the next frame, so the closed
 *  state is painted first and the height change animates instead of snapping. */
export function SlideCollapse({ open = true, children }: { open?: boolean; children: ReactNode }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!open) {
      setShown(false);
      return;
    }
    const frame = requestAnimationFrame(() => setShown(true));
    return () => cancelAnimationFrame(frame);
  }, [open]);
  return (
    <Box
      data-state={shown ? 'open' : 'closed'}
      aria-hidden={open ? undefined : true}
      sx={{
        display: 'grid',
        gridTemplateRows: shown ? '1fr' : '0fr',
        transition: `grid-template-rows ${TABLE_MOTION_MS.slow}ms ${TABLE_EASING}`,
        '@media (prefers-reduced-motion: reduce)': { transition: 'none' },
      }}
    >
      <Box sx={{ overflow: 'hidden', minHeight: 0 }}>{children}</Box>
    </Box>
  );
}

/** Holds an empty-table message to the visible width of the table's horizontal scroller, so a
 *  wide table does not push it off screen. */
export function EmptyCellViewport({ scroller, children }: { scroller: RefObject<HTMLElement | null>; children: ReactNode }) {
  // Passive: the scroller is an ancestor, its ref not yet set during this cell's layout effects.
  const measured = useClientWidth(scroller, { passive: true });
  const width = measured > 0 ? measured : null;
  return (
    <Box className="qx-empty-viewport" style={{ width: width ?? '100%' }} sx={{ position: 'sticky', left: 0, boxSizing: 'border-box' }}>
      {children}
    </Box>
  );
}
