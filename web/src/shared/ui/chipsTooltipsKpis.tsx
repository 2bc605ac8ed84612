// Small pieces of the web screens: tooltips, chips, KPI strip, header controls.
import { cloneElement, useEffect, useState, type ReactNode } from 'react';
import { Box, Button, Chip, Tooltip, type SxProps, type Theme } from '@mui/material';
import { invoiceStatusDisplay } from '../lib/domain';
import { compactMoney, fullMoney } from '../lib/numbers';
import { Bone } from './loading';

export const HEADER_CONTROL_SX: SxProps<Theme> = {
  height: 38,
  fontSize: 13,
  fontWeight: 700,
  borderRadius: '2px',
  border: '1px solid #D2D5DA',
  bgcolor: '#fff',
  color: '#19275F',
  '&:hover': { borderColor: '#19275F', bgcolor: '#F5F7FF' },
};
export const OUTLINE_CONTROL_SX = HEADER_CONTROL_SX;
export const DATE_FILTER_WRAP_SX: SxProps<Theme> = { display: 'inline-flex', '& .MuiButton-root': HEADER_CONTROL_SX as object };
export const TOP_CHROME = { topBar: 52, topBarControl: 38, appFooter: 40 } as const;

export function DropdownChevronIcon() {
  return (
    <svg width="1em" height="1em" viewBox="0 0 16 16" aria-hidden="true" style={{ fontSize: '1em' }}>
      <path d="M4 6l4 4 4-4" stroke="currentColor" strokeWidth="1.6" fill="none" strokeLinecap="round" />
    </svg>
  );
}

/**
 * The tooltip of these screens. `closeOnClick` closes it when the trigger is clicked and
 * `closeOnScroll` when anything on the page scrolls; either way it stays closed until the
 * pointer leaves the trigger, so it does not pop back under a pointer that never moved.
 * `tapHoldMs` opens it on a tap (not only a long press) and keeps it up that long after.
 */
export function QxaiBasicTooltip({
  title,
  children,
  placement = 'bottom',
  offset,
  closeOnClick,
  closeOnScroll,
  tapHoldMs,
}: {
  title: ReactNode;
  children: React.ReactElement<Record<string, unknown>>;
  placement?: 'bottom' | 'top' | 'left' | 'right';
  offset?: number;
  closeOnClick?: boolean;
  closeOnScroll?: boolean;
  tapHoldMs?: number;
}) {
  const [open, setOpen] = useState(false);
  const [held, setHeld] = useState(false);
  useEffect(() => {
    if (!closeOnScroll || !open) return;
    const onScroll = () => {
      setOpen(false);
      setHeld(true);
    };
    window.addEventListener('scroll', onScroll, { capture: true, passive: true });
    return () => window.removeEventListener('scroll', onScroll, { capture: true });
  }, [closeOnScroll, open]);
  if (title === null || title === undefined || title === '') return children;
  const own = children.props as { onClick?: (e: React.MouseEvent) => void; onMouseLeave?: (e: React.MouseEvent) => void };
  const trigger = cloneElement(children, {
    onClick: (e: React.MouseEvent) => {
      own.onClick?.(e);
      if (closeOnClick) {
        setOpen(false);
        setHeld(true);
      }
    },
    onMouseLeave: (e: React.MouseEvent) => {
      own.onMouseLeave?.(e);
      setHeld(false);
    },
  });
  return (
    <Tooltip
      title={title}
      placement={placement}
      describeChild
      {...(tapHoldMs != null ? { enterTouchDelay: 0, leaveTouchDelay: tapHoldMs } : {})}
      open={open && !held}
      onOpen={() => setOpen(true)}
      onClose={() => setOpen(false)}
      slotProps={{ popper: { modifiers: offset ? [{ name: 'offset', options: { offset: [0, offset] } }] : [] } }}
    >
      {trigger}
    </Tooltip>
  );
}

export function QxaiTooltip({ title, color = '#57657a' }: { title: ReactNode; color?: string }) {
  return (
    <QxaiBasicTooltip title={title}>
      <Box component="span" tabIndex={0} aria-label="More information" sx={{ color, cursor: 'help', fontSize: 14 }}>
        ⓘ
      </Box>
    </QxaiBasicTooltip>
  );
}

export function PaidStatusChip(s: Parameters<typeof invoiceStatusDisplay>[0]) {
  const d = invoiceStatusDisplay(s);
  const word = (s.status ?? '').toLowerCase();
  const label = word === 'draft' ? 'Draft' : d.label.toUpperCase();
  const red = d.overdue || label === 'CANCELLED' || word === 'unpaid';
  const tone =
    word === 'draft'
      ? ['#F1F5F9', '#475569']
      : word === 'paid'
        ? ['#E7F6EE', '#0f7040']
        : red
          ? ['#FDECEE', '#be123c']
          : ['#F1F5F9', '#475569'];
  const chip = (
    <Chip
      size="small"
      label={label}
      data-tone={red ? 'red' : word === 'paid' ? 'green' : 'gray'}
      sx={{ bgcolor: tone[0], color: tone[1], fontWeight: 700 }}
    />
  );
  return d.tooltip ? (
    <Tooltip title={d.tooltip} describeChild>
      {chip}
    </Tooltip>
  ) : (
    chip
  );
}

export function SelectedFiltersChips({
  chips,
  onRemove,
  onClear,
  hideClear,
}: {
  chips: Array<{ key: string; label: string }>;
  onRemove: (key: string) => void;
  onClear: () => void;
  hideClear?: boolean;
}) {
  if (chips.length === 0) return null;
  return (
    <Box sx={{ display: 'flex', flexWrap: 'wrap', gap: 1, alignItems: 'center' }}>
      {chips.map((c) => (
        <Chip key={c.key} label={c.label} size="small" onDelete={() => onRemove(c.key)} />
      ))}
      {!hideClear && (
        <Button size="small" onClick={onClear}>
          Clear Filters
        </Button>
      )}
    </Box>
  );
}

export function AuthFooter({ mode, onAction }: { mode: 'sign-in' | 'sign-up'; onAction: () => void }) {
  return (
    <Box sx={{ textAlign: 'center', fontSize: 13, color: '#57657a' }}>
      {mode === 'sign-in' ? 'Already have an account?' : "Don't have an account yet?"}{' '}
      <Button size="small" onClick={onAction}>
        {mode === 'sign-in' ? 'Sign in' : 'Sign Up'}
      </Button>
    </Box>
  );
}

/** Splits a shown KPI value into sign, prefix, number and unit for separate styling. */
export function splitKpiFigure(text: string): { sign: string; prefix: string; number: string; unit: string } | null {
  const m = /^([-−]?)(\D*?)(\d[\d,]*(?:\.\d+)?)\s*([A-Za-z]+|%|×)?$/.exec(text.trim());
  if (!m) return null;
  return { sign: m[1], prefix: m[2], number: m[3], unit: m[4] ?? '' };
}

export const KPI_ICONS: Record<string, string> = { receivable: '↘', payable: '↗', overdue: '⏰', cash: '₹', revenue: '▲', expense: '▼' };

export interface Kpi {
  key: string;
  label: string;
  amount?: number | null;
  value?: string;
  caption?: ReactNode;
  tone?: 'danger' | 'amber' | 'green';
  meter?: number;
  loading?: boolean;
  onClick?: () => void;
}

export function KpiStrip({ items, currency = 'inr' }: { items: Kpi[]; currency?: string }) {
  return (
    <Box sx={{ display: 'flex', gap: 1.5, flexWrap: 'wrap' }}>
      {items.map((k) => {
        const shown = k.value ?? (k.amount != null ? compactMoney(k.amount, currency) : '—');
        const exact = k.amount != null ? fullMoney(k.amount, currency) : undefined;
        const parts = splitKpiFigure(shown);
        const color = { danger: '#be123c', amber: '#a8490a', green: '#0f7040' }[k.tone ?? 'green'];
        return (
          <Box
            key={k.key}
            component={k.onClick ? 'button' : 'div'}
            type={k.onClick ? 'button' : undefined}
            onClick={k.onClick}
            sx={{
              all: k.onClick ? 'unset' : undefined,
              cursor: k.onClick ? 'pointer' : 'default',
              flex: '1 1 180px',
              p: 1.5,
              border: '1px solid #D2D5DA',
              borderRadius: '2px',
              bgcolor: '#fff',
            }}
          >
            <Box sx={{ fontSize: 12, color: '#4A4A4A' }}>
              {KPI_ICONS[k.key] ?? '•'} {k.label}
            </Box>
            {k.loading ? (
              <Bone shape="money" />
            ) : (
              <Tooltip title={exact && exact !== shown ? exact : ''} describeChild>
                <Box sx={{ fontSize: 22, fontWeight: 700, color }}>
                  {parts ? (
                    <>
                      {parts.sign}
                      <Box component="span" sx={{ fontSize: 16 }}>
                        {parts.prefix}
                      </Box>
                      {parts.number}
                      {parts.unit && (
                        <Box component="span" sx={{ fontSize: 14, ml: 0.5 }}>
                          {parts.unit}
                        </Box>
                      )}
                    </>
                  ) : (
                    shown
                  )}
                </Box>
              </Tooltip>
            )}
            {k.caption && <Box sx={{ fontSize: 12, color: '#57657a' }}>{k.caption}</Box>}
            {k.meter !== undefined && (
              <Box sx={{ mt: 0.5, height: 4, bgcolor: '#ECEEF4', borderRadius: 2 }}>
                <Box sx={{ height: '100%', width: `${Math.max(0, Math.min(1, k.meter)) * 100}%`, bgcolor: color, borderRadius: 2 }} />
              </Box>
            )}
          </Box>
        );
      })}
    </Box>
  );
}

export function CurrencyDisplay({ symbol, amount, truncate }: { symbol: string; amount: string; truncate?: boolean }) {
  return (
    <Box component="span" sx={{ display: 'inline-flex', minWidth: 0, maxWidth: '100%' }}>
      <Box component="span" sx={{ flexShrink: 0 }}>
        {symbol}
      </Box>
      <Box component="span" sx={truncate ? { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } : undefined}>
        {amount}
      </Box>
    </Box>
  );
}

export { DataTableEmptyState } from './tables/EmptyState';
