// The web screens' feedback kit: inline toasts, toast callbacks, stats, small buttons.
import { useEffect, useState, type ReactNode } from 'react';
import { Alert, Box, Button, CircularProgress, IconButton, Tooltip, type SxProps, type Theme } from '@mui/material';
import { getCurrencySymbol, renderCurrencyBoundNumericValueWithoutSymbol } from '../lib/numbers';
import { Bone, FEEDBACK_EASING } from './loading';
import { liveEventsCompany } from '../lib/liveEvents';

export type InlineSeverity = 'error' | 'warning' | 'success' | 'info';
export const INLINE_TOAST_MIN_ALERT_MS = 6000;

/** A toast inside a form; errors and warnings stay at least 6 s; a new text shows it again. */
export function InlineToastHost({
  message,
  severity = 'info',
  autoHideMs,
}: {
  message?: string | null;
  severity?: InlineSeverity;
  autoHideMs?: number;
}) {
  const [open, setOpen] = useState(!!message);
  useEffect(() => {
    setOpen(!!message);
    if (!message || autoHideMs === undefined) return;
    const ms = severity === 'error' || severity === 'warning' ? Math.max(autoHideMs, INLINE_TOAST_MIN_ALERT_MS) : autoHideMs;
    const t = setTimeout(() => setOpen(false), ms);
    return () => clearTimeout(t);
  }, [message, severity, autoHideMs]);
  if (!open || !message) return null;
  return (
    <Alert
      severity={severity}
      role={severity === 'error' || severity === 'warning' ? 'alert' : 'status'}
      action={
        <IconButton aria-label="Dismiss message" size="small" onClick={() => setOpen(false)}>
          ×
        </IconButton>
      }
    >
      {message}
    </Alert>
  );
}

// Toast callbacks: a toast button that runs a function while the toast stays plain data.
interface Kept {
  fn: () => void;
  company: number | null;
  key?: string;
  owner?: string;
}
const MAX_CALLBACKS = 20;
const callbacks = new Map<string, Kept>();
let callbackSeq = 0;
// The page's active company is the one the live events are kept to: a function made under one
// company never runs after a switch to another.
let companyOfCallbacks: () => number | null = liveEventsCompany;

/** Another way to read the active company (tests give their own). */
export function setToastCallbackCompanySource(fn: () => number | null): void {
  companyOfCallbacks = fn;
}

export function toastCallback(fn: () => void, opts: { key?: string; owner?: string } = {}): string {
  if (opts.key) for (const [id, k] of callbacks) if (k.key === opts.key) callbacks.delete(id);
  const id = `cb-${++callbackSeq}`;
  callbacks.set(id, { fn, company: companyOfCallbacks(), ...opts });
  while (callbacks.size > MAX_CALLBACKS) callbacks.delete(callbacks.keys().next().value as string);
  return id;
}

/** Runs a kept function once, and only under the company it was made for. */
export function runToastCallback(id: string): boolean {
  const k = callbacks.get(id);
  if (!k) return false;
  callbacks.delete(id);
  if (k.company !== companyOfCallbacks()) return false;
  k.fn();
  return true;
}

export function forgetToastCallbacks(owner: string): void {
  for (const [id, k] of callbacks) if (k.owner === owner) callbacks.delete(id);
}

export function showStat(v: unknown): string {
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : '—';
  if (typeof v === 'string' && v.trim() !== '') return v;
  return '—';
}

export function showCurrencyStat(v: unknown, currency = 'inr'): string {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return '—';
  return `${getCurrencySymbol(currency)} ${renderCurrencyBoundNumericValueWithoutSymbol(currency, n)}`;
}

export interface StatItem {
  title: string;
  value: ReactNode;
  caption?: ReactNode;
  loading?: boolean;
  onClick?: () => void;
  explain?: string;
}

export function StatsOverview({ items }: { items: StatItem[] }) {
  return (
    <Box
      sx={{
        display: 'grid',
        gap: '10px',
        gridTemplateColumns: { xs: 'repeat(2, 1fr)', sm: 'repeat(3, 1fr)', md: `repeat(${Math.max(items.length, 1)}, 1fr)` },
      }}
    >
      {items.map((s) => {
        const card = (
          <Box
            key={s.title}
            role={s.onClick ? 'button' : undefined}
            tabIndex={s.onClick ? 0 : undefined}
            onClick={s.onClick}
            onKeyDown={(e) => {
              if (s.onClick && (e.key === 'Enter' || e.key === ' ')) {
                e.preventDefault();
                s.onClick();
              }
            }}
            sx={{ p: 2, bgcolor: '#fff', border: '1px solid #D2D5DA', borderRadius: '2px', cursor: s.onClick ? 'pointer' : 'default' }}
          >
            <Box sx={{ fontSize: 13, color: '#4A4A4A' }}>{s.title}</Box>
            <Box sx={{ fontSize: 28, fontWeight: 700, color: '#19275F' }}>{s.loading ? <Bone shape="money" /> : s.value}</Box>
            {s.caption && <Box sx={{ fontSize: 12, color: '#4A4A4A' }}>{s.caption}</Box>}
          </Box>
        );
        return s.explain ? (
          <Tooltip key={s.title} title={s.explain}>
            {card}
          </Tooltip>
        ) : (
          card
        );
      })}
    </Box>
  );
}

export function riseFadeSx(index = 0): SxProps<Theme> {
  return {
    '@keyframes qx-rise-fade': { from: { opacity: 0, transform: 'translateY(14px)' }, to: { opacity: 1, transform: 'none' } },
    animation: `qx-rise-fade 460ms ${FEEDBACK_EASING} ${40 + 70 * index}ms both`,
    '@media (prefers-reduced-motion: reduce)': { animation: 'none' },
  };
}

export function RiseFade({ index = 0, children }: { index?: number; children: ReactNode }) {
  return <Box sx={riseFadeSx(index)}>{children}</Box>;
}

export function ComingSoonPanel() {
  return (
    <Box sx={{ height: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 1 }}>
      <Box sx={{ ...riseFadeSx(0), width: 56, height: 56, borderRadius: '8px', bgcolor: '#EEF1FF', display: 'grid', placeItems: 'center' }}>
        <svg width="28" height="28" viewBox="0 0 24 24" aria-hidden="true">
          <circle cx="12" cy="12" r="9" stroke="#19275F" strokeWidth="2" fill="none" />
          <path d="M12 7v5l3 2" stroke="#19275F" strokeWidth="2" fill="none" strokeLinecap="round" />
        </svg>
      </Box>
      <Box component="h2" sx={{ m: 0, fontSize: 18, fontWeight: 700, color: '#19275F' }}>
        Coming soon
      </Box>
      <Box sx={{ fontSize: 13, color: '#4A4A4A' }}>This feature is under development and will be available soon.</Box>
    </Box>
  );
}

export function QxBackLink({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <Box
      component="button"
      type="button"
      onClick={onClick}
      sx={{
        border: 0,
        bgcolor: 'transparent',
        cursor: 'pointer',
        fontSize: 13,
        fontWeight: 700,
        color: '#57657a',
        '&:hover': { color: '#19275F' },
      }}
    >
      ‹ {label}
    </Box>
  );
}

function SaveIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M2 2h9l3 3v9H2zM5 2v4h5V2M4.5 9h7v5h-7z" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
    </svg>
  );
}

export function SaveButton({
  children = 'Save',
  loading,
  ...rest
}: {
  children?: ReactNode;
  loading?: boolean;
  onClick?: () => void;
  disabled?: boolean;
  type?: 'submit' | 'button';
}) {
  return (
    <Button
      type={rest.type ?? 'submit'}
      variant="contained"
      color="secondary"
      fullWidth
      startIcon={<SaveIcon />}
      sx={{ minWidth: 120 }}
      disabled={rest.disabled || loading}
      onClick={rest.onClick}
    >
      {children}
    </Button>
  );
}

export function RightArrowButton({
  children,
  loading,
  ...rest
}: {
  children: ReactNode;
  loading?: boolean;
  onClick?: () => void;
  disabled?: boolean;
  type?: 'submit' | 'button';
}) {
  return (
    <Button
      type={rest.type ?? 'button'}
      variant="contained"
      color="secondary"
      fullWidth
      disabled={rest.disabled || loading}
      onClick={rest.onClick}
      endIcon={
        loading ? (
          <CircularProgress
            size={14}
            color="inherit"
            aria-label={typeof children === 'string' ? `${children} in progress` : 'In progress'}
          />
        ) : (
          <Box component="span" aria-hidden="true">
            →
          </Box>
        )
      }
    >
      {children}
    </Button>
  );
}

/** Only a spacer: the desktop's breadcrumb lives in the top bar. */
export function BasicQxBreadcrumbs() {
  return <Box aria-hidden="true" sx={{ height: { xs: 12, md: 16 } }} />;
}
