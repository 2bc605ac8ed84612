import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Box, Button, Dialog, CircularProgress } from '@mui/material';
import { nextIndex, revealOffset } from '../navigation';

export { revealOffset };
import { TABLE_EASING, TABLE_MOTION_MS } from '../tables/core';

/** The keyboard of every tab strip; revealing a tab scrolls only its own strip, never the page. */
export function useRovingTablist(ids: string[], value: string, onChange: (id: string) => void, disabled: boolean[] = []) {
  const strip = useRef<HTMLDivElement>(null);
  const refs = useRef<Record<string, HTMLElement | null>>({});
  const enabled = ids.map((_, i) => !disabled[i]);
  const reveal = (id: string) => {
    const s = strip.current;
    const t = refs.current[id];
    if (!s || !t) return;
    const d = revealOffset(t.getBoundingClientRect(), s.getBoundingClientRect());
    if (d !== 0) s.scrollLeft += d;
  };
  useLayoutEffect(() => reveal(value));
  const onKeyDown = (e: KeyboardEvent) => {
    const i = ids.indexOf(value);
    const j = nextIndex(e.key, i < 0 ? 0 : i, enabled);
    if (j === null) return;
    e.preventDefault();
    onChange(ids[j]);
    refs.current[ids[j]]?.focus({ preventScroll: true });
  };
  const tabProps = (id: string) => ({
    ref: (el: HTMLElement | null) => {
      refs.current[id] = el;
    },
    role: 'tab' as const,
    'aria-selected': id === value,
    tabIndex: id === value ? 0 : -1,
    onKeyDown,
    onClick: () => onChange(id),
  });
  return { strip, tabProps };
}

export interface RegularTab {
  id: string;
  label: string;
  content?: ReactNode;
  disabled?: boolean;
}

export function RegularTabs({
  tabs,
  value,
  defaultTab,
  onChange,
}: {
  tabs: RegularTab[];
  value?: string;
  defaultTab?: string;
  onChange?: (id: string) => void;
}) {
  const [own, setOwn] = useState(defaultTab ?? tabs[0]?.id ?? '');
  const current = value ?? own;
  const change = (id: string) => {
    if (value === undefined) setOwn(id);
    onChange?.(id);
  };
  const { strip, tabProps } = useRovingTablist(
    tabs.map((t) => t.id),
    current,
    change,
    tabs.map((t) => !!t.disabled),
  );
  const active = tabs.find((t) => t.id === current);
  return (
    <Box>
      <Box ref={strip} role="tablist" sx={{ display: 'flex', gap: 2, overflowX: 'auto', borderBottom: '1px solid #D8DEF0' }}>
        {tabs.map((t) => (
          <Box
            key={t.id}
            component="button"
            type="button"
            disabled={t.disabled}
            {...tabProps(t.id)}
            sx={{
              all: 'unset',
              cursor: 'pointer',
              py: 1,
              fontSize: 14,
              whiteSpace: 'nowrap',
              fontWeight: t.id === current ? 700 : 500,
              color: '#19275F',
              borderBottom: t.id === current ? '2px solid #19275F' : '2px solid transparent',
            }}
          >
            {t.label}
          </Box>
        ))}
      </Box>
      {active?.content !== undefined && (
        <Box role="tabpanel" sx={{ pt: 2 }}>
          {active.content}
        </Box>
      )}
    </Box>
  );
}

export interface SegmentOption {
  value: string;
  label: string;
  pill?: ReactNode;
  /** A leading marker (a dot, an icon) before the label. */
  marker?: ReactNode;
}

/** A segmented control: a grey trough with the chosen segment lifted. `stretch` gives equal
 *  columns (stacked on phone widths); `sliding` moves one highlight to the chosen segment,
 *  measured from it, without animating its first placement. */
export function QxSegmentedTabs({
  options,
  value,
  onChange,
  stretch,
  sliding,
}: {
  options: SegmentOption[];
  value: string;
  onChange: (v: string) => void;
  stretch?: boolean;
  sliding?: boolean;
}) {
  const { strip, tabProps } = useRovingTablist(
    options.map((o) => o.value),
    value,
    onChange,
  );
  const [box, setBox] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const [placed, setPlaced] = useState(false);
  useLayoutEffect(() => {
    if (!sliding) return;
    const measure = () => {
      const el = [...(strip.current?.querySelectorAll<HTMLElement>('[data-segment]') ?? [])].find((e) => e.dataset.segment === value);
      if (el) setBox({ left: el.offsetLeft, top: el.offsetTop, width: el.offsetWidth, height: el.offsetHeight });
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [sliding, value, options, strip]);
  useEffect(() => {
    if (box && !placed) setPlaced(true);
  }, [box, placed]);
  const lifted = { bgcolor: '#fff', boxShadow: '0 1px 2px rgb(0 0 0 / 0.1)' };
  return (
    <Box
      ref={strip}
      role="tablist"
      sx={{
        position: 'relative',
        display: stretch ? 'grid' : 'inline-flex',
        gridTemplateColumns: stretch ? `repeat(${options.length}, 1fr)` : undefined,
        ...(stretch ? { '@media (max-width:599px)': { gridTemplateColumns: '1fr' } } : {}),
        gap: 0.5,
        p: 0.5,
        bgcolor: '#EEF1F5',
        borderRadius: '4px',
      }}
    >
      {sliding && box && (
        <Box
          data-highlight
          aria-hidden="true"
          style={{
            left: box.left,
            top: box.top,
            width: box.width,
            height: box.height,
            transition: placed
              ? `left ${TABLE_MOTION_MS.base}ms ${TABLE_EASING}, top ${TABLE_MOTION_MS.base}ms ${TABLE_EASING}, width ${TABLE_MOTION_MS.base}ms ${TABLE_EASING}`
              : 'none',
          }}
          sx={{
            position: 'absolute',
            borderRadius: '2px',
            ...lifted,
            '@media (prefers-reduced-motion: reduce)': { transition: 'none !important' },
          }}
        />
      )}
      {options.map((o) => (
        <Box
          key={o.value}
          component="button"
          type="button"
          data-segment={o.value}
          {...tabProps(o.value)}
          sx={{
            all: 'unset',
            position: 'relative',
            cursor: 'pointer',
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            gap: 0.75,
            px: 1.5,
            py: 0.5,
            fontSize: 13,
            fontWeight: 600,
            borderRadius: '2px',
            color: '#19275F',
            ...(o.value === value && !sliding ? lifted : { bgcolor: 'transparent', boxShadow: 'none' }),
          }}
        >
          {o.marker}
          {o.label}
          {o.pill}
        </Box>
      ))}
    </Box>
  );
}

/** A settings-style page: only the chosen tab's view is built; an unknown tab falls back to the first. */
export function UrlSectionTabs({
  tabs,
  tab,
  onTab,
}: {
  tabs: Array<{ id: string; label: string; render: () => ReactNode }>;
  tab?: string | null;
  onTab: (id: string) => void;
}) {
  const current = tabs.find((t) => t.id === tab) ?? tabs[0];
  return (
    <Box>
      <RegularTabs tabs={tabs.map((t) => ({ id: t.id, label: t.label }))} value={current?.id} onChange={onTab} />
      <Box role="tabpanel" sx={{ pt: 2 }}>
        {current?.render()}
      </Box>
    </Box>
  );
}

type ModalVariant = 'restore' | 'delete' | 'info' | 'opening_balances' | 'closing_edit' | 'update' | 'no_delete' | 'warning';
const HALO: Record<ModalVariant, [string, string, string]> = {
  restore: ['#E7F6EE', '#02754A', '↺'],
  delete: ['#FDECEE', '#df2f4a', '🗑'],
  info: ['#E6F2FB', '#0288d1', 'i'],
  opening_balances: ['#EEF1FF', '#19275F', '₹'],
  closing_edit: ['#FFF4E0', '#ed6c02', '✎'],
  update: ['#EEF1FF', '#19275F', '⟳'],
  no_delete: ['#F1F5F9', '#475569', '⊘'],
  warning: ['#FFF4E0', '#ed6c02', '!'],
};

export function QxaiConfirmationModal({
  open,
  onClose,
  variant = 'info',
  title,
  body = 'Are you sure?',
  actionLabel,
  onAction,
  actionDisabled,
  secondAction,
  dismissLabel = 'Cancel',
  closeOnOutside = true,
  halo,
}: {
  open: boolean;
  onClose: () => void;
  variant?: ModalVariant;
  title: string;
  body?: ReactNode;
  actionLabel: string;
  onAction: () => Promise<void> | void;
  actionDisabled?: boolean;
  secondAction?: { label: string; onClick: () => void };
  dismissLabel?: string;
  closeOnOutside?: boolean;
  halo?: { bg: string; fg: string };
}) {
  const [running, setRunning] = useState(false);
  const [bg, fg, icon] = HALO[variant];
  useEffect(() => {
    if (!open) setRunning(false);
  }, [open]);
  return (
    <Dialog
      open={open}
      onClose={(_e, reason) => (reason === 'backdropClick' && !closeOnOutside ? undefined : onClose())}
      aria-labelledby="qx-confirm-title"
    >
      <Box sx={{ p: 3, width: 400, textAlign: 'center' }}>
        <Box
          data-variant={variant}
          sx={{
            mx: 'auto',
            width: 56,
            height: 56,
            borderRadius: '50%',
            display: 'grid',
            placeItems: 'center',
            bgcolor: halo?.bg ?? bg,
            color: halo?.fg ?? fg,
            fontSize: 22,
          }}
          aria-hidden="true"
        >
          {icon}
        </Box>
        <Box component="h2" id="qx-confirm-title" sx={{ fontSize: 18, color: '#19275F' }}>
          {title}
        </Box>
        <Box sx={{ fontSize: 14, color: '#4A4A4A' }}>{body}</Box>
        <Box sx={{ display: 'flex', gap: 1, justifyContent: 'center', mt: 3 }}>
          <Button color="secondary" onClick={onClose}>
            {dismissLabel}
          </Button>
          {secondAction && (
            <Button variant="outlined" color="secondary" onClick={secondAction.onClick}>
              {secondAction.label}
            </Button>
          )}
          <Button
            variant="contained"
            color={variant === 'delete' ? 'error' : 'secondary'}
            disabled={actionDisabled || running}
            onClick={async () => {
              setRunning(true);
              try {
                await onAction();
              } finally {
                setRunning(false);
              }
            }}
          >
            {running ? <CircularProgress size={16} aria-label={`${actionLabel} in progress`} /> : actionLabel}
          </Button>
        </Box>
      </Box>
    </Dialog>
  );
}
