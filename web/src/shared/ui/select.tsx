import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../lib/cn';
import { useOverlay } from './overlayStack';

export interface SelectOption {
  value: string | number;
  label: string;
  hint?: string;
  disabled?: boolean;
  group?: string;
}

export const TYPE_AHEAD_MS = 700;

/** Type-ahead: repeated letters cycle through options starting with that letter; a longer
 *  text searches from the current option itself. */
export function typeAheadIndex(options: SelectOption[], typed: string, current: number): number {
  const n = options.length;
  if (n === 0 || typed === '') return -1;
  const same = [...typed].every((c) => c === typed[0]);
  const text = same ? typed[0] : typed;
  const from = text.length === 1 ? current + 1 : Math.max(current, 0);
  for (let i = 0; i < n; i++) {
    const j = (((from + i) % n) + n) % n;
    const o = options[j];
    if (!o.disabled && o.label.toLowerCase().startsWith(text)) return j;
  }
  return -1;
}

export function selectTriggerCls(opts: { open?: boolean; chosen?: boolean; size?: 'compact' | 'field' | 'large' }) {
  return cn(
    'flex w-full items-center justify-between gap-2 rounded-control border bg-white px-3 text-left text-body-sm text-qx-navy outline-none',
    'border-border hover:border-qx-orange hover:bg-orange-50/40 focus-visible:border-qx-navy',
    opts.open && 'border-qx-orange bg-orange-50/40',
    !opts.open && opts.chosen && 'border-qx-navy',
    { compact: 'h-[30px]', field: 'h-9', large: 'h-[45px]' }[opts.size ?? 'large'],
  );
}

function step(options: SelectOption[], from: number, dir: 1 | -1): number {
  const n = options.length;
  for (let i = 1; i <= n; i++) {
    const j = (((from + dir * i) % n) + n) % n;
    if (!options[j].disabled) return j;
  }
  return from;
}

export interface SelectProps {
  options: SelectOption[];
  value: string | number | null | undefined;
  onChange: (value: string | number) => void;
  placeholder?: string;
  name?: string;
  searchable?: boolean;
  /** The search box's own words ("Search…" by default). */
  searchPlaceholder?: string;
  onQueryChange?: (q: string) => void;
  onClose?: () => void;
  defaultOpen?: boolean;
  compact?: boolean;
  field?: boolean;
  'aria-label'?: string;
  disabled?: boolean;
  /** Marks the choice as wanting a value (announced, and drawn in the error colour). */
  invalid?: boolean;
}

export function Select(p: SelectProps) {
  const { options, value, onChange, placeholder = 'Select…', searchable } = p;
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const [query, setQuery] = useState('');
  const trigger = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const typed = useRef({ text: '', at: 0 });
  const chosen = options.findIndex((o) => o.value === value && o.value !== '');
  const current = chosen >= 0 ? options[chosen] : null;

  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    if (!searchable || q === '') return options;
    return options.filter((o) => o.label.toLowerCase().includes(q) || (o.hint ?? '').toLowerCase().includes(q));
  }, [options, query, searchable]);

  const openList = (at = chosen) => {
    setOpen(true);
    setQuery('');
    p.onQueryChange?.('');
    setHighlight(at);
  };
  const close = (refocus = true) => {
    setOpen(false);
    p.onClose?.();
    if (refocus) trigger.current?.focus();
  };
  const pick = (i: number) => {
    const o = shown[i];
    if (!o || o.disabled) return;
    onChange(o.value);
    close();
  };
  useEffect(() => {
    if (p.defaultOpen) openList();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const typeAhead = (key: string, base: number) => {
    const now = Date.now();
    const t = now - typed.current.at <= TYPE_AHEAD_MS ? typed.current.text + key.toLowerCase() : key.toLowerCase();
    typed.current = { text: t, at: now };
    return typeAheadIndex(options, t, base);
  };
  const printable = (e: KeyboardEvent) => e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey;

  const onTriggerKey = (e: KeyboardEvent) => {
    if (open) return onListKey(e);
    if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(e.key)) {
      e.preventDefault();
      openList();
    } else if (!searchable && printable(e)) {
      e.preventDefault();
      const j = typeAhead(e.key, chosen);
      openList(j >= 0 ? j : chosen);
    }
  };

  const onListKey = (e: KeyboardEvent) => {
    const inTypeAhead = Date.now() - typed.current.at <= TYPE_AHEAD_MS && typed.current.text !== '';
    switch (e.key) {
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        close();
        return;
      case 'Tab':
        close();
        return;
      case 'ArrowDown':
      case 'ArrowUp':
        e.preventDefault();
        if (shown.length) setHighlight((h) => step(shown, h < 0 ? (e.key === 'ArrowDown' ? -1 : 0) : h, e.key === 'ArrowDown' ? 1 : -1));
        return;
      case 'Enter':
        e.preventDefault();
        if (highlight >= 0) pick(highlight);
        else close();
        return;
      case 'Home':
      case 'End':
        if (searchable) return;
        e.preventDefault();
        setHighlight(e.key === 'Home' ? step(shown, -1, 1) : step(shown, 0, -1));
        return;
      case ' ':
        if (searchable) return;
        e.preventDefault();
        if (inTypeAhead) {
          const j = typeAhead(' ', highlight);
          if (j >= 0) setHighlight(j);
        } else pick(highlight);
        return;
      default:
        if (!searchable && printable(e)) {
          e.preventDefault();
          const j = typeAhead(e.key, highlight);
          if (j >= 0) setHighlight(j);
        }
    }
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        role="combobox"
        aria-expanded={open}
        aria-haspopup="listbox"
        aria-controls={open ? listId : undefined}
        aria-label={p['aria-label']}
        aria-invalid={p.invalid ? true : undefined}
        disabled={p.disabled}
        onClick={() => (open ? close() : openList())}
        onKeyDown={onTriggerKey}
        className={cn(
          selectTriggerCls({ open, chosen: !!current, size: p.compact ? 'compact' : p.field ? 'field' : 'large' }),
          p.invalid && !open && 'border-danger',
        )}
      >
        <span className={cn('truncate', !current && 'text-ink-dim')}>{current ? current.label : placeholder}</span>
        <span className="flex items-center gap-2">
          {current?.hint && <span className="text-ink-dim">{current.hint}</span>}
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M3 4.5l3 3 3-3" stroke="currentColor" fill="none" strokeWidth="1.5" />
          </svg>
        </span>
      </button>
      {p.name && <input type="hidden" name={p.name} value={current ? String(current.value) : ''} />}
      {open && (
        <SelectList
          id={listId}
          label={p['aria-label'] ?? placeholder}
          trigger={trigger}
          options={shown}
          chosen={current}
          highlight={highlight}
          setHighlight={setHighlight}
          pick={pick}
          onClose={() => close(false)}
          searchable={!!searchable}
          searchPlaceholder={p.searchPlaceholder}
          query={query}
          setQuery={(q) => {
            setQuery(q);
            setHighlight(0);
            p.onQueryChange?.(q);
          }}
          onKeyDown={onListKey}
        />
      )}
    </>
  );
}

function SelectList(props: {
  id: string;
  label: string;
  trigger: React.RefObject<HTMLButtonElement | null>;
  options: SelectOption[];
  chosen: SelectOption | null;
  highlight: number;
  setHighlight: (i: number) => void;
  pick: (i: number) => void;
  onClose: () => void;
  searchable: boolean;
  searchPlaceholder?: string;
  query: string;
  setQuery: (q: string) => void;
  onKeyDown: (e: KeyboardEvent) => void;
}) {
  const { options, highlight } = props;
  const { panelRef, z } = useOverlay({ open: true, onClose: props.onClose, modal: false, takeFocus: false });
  const search = useRef<HTMLInputElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number; width: number; maxWidth: number; maxHeight: number } | null>(null);
  useLayoutEffect(() => {
    const place = (e?: Event) => {
      if (e && e.target instanceof Node && panelRef.current?.contains(e.target)) return;
      const a = props.trigger.current?.getBoundingClientRect();
      if (!a) return;
      const below = window.innerHeight - a.bottom - 12;
      const above = a.top - 12;
      const up = below < 180 && above > below;
      const maxHeight = Math.max(120, Math.min(320, up ? above : below));
      const width = Math.min(Math.max(a.width, 120), window.innerWidth - 16);
      const left = Math.max(8, Math.min(a.left, window.innerWidth - width - 8));
      // It grows to its longest label, up to 420 px and never past the window's margin.
      const maxWidth = Math.max(width, Math.min(420, window.innerWidth - left - 8));
      const h = Math.min(panelRef.current?.scrollHeight ?? maxHeight, maxHeight);
      setPos({ left, top: up ? a.top - 4 - h : a.bottom + 4, width, maxWidth, maxHeight });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [props.trigger, panelRef]);
  useLayoutEffect(() => {
    if (props.searchable) search.current?.focus();
  }, [props.searchable]);
  useLayoutEffect(() => {
    const down = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!panelRef.current?.contains(t) && !props.trigger.current?.contains(t)) props.onClose();
    };
    document.addEventListener('mousedown', down);
    return () => document.removeEventListener('mousedown', down);
  }, [panelRef, props]);
  // On opening the chosen row sits in the middle of the list; later the highlight is kept in view.
  const opened = useRef(false);
  useEffect(() => {
    const row = panelRef.current?.querySelector(`[data-index="${highlight}"]`);
    row?.scrollIntoView?.({ block: opened.current ? 'nearest' : 'center' });
    opened.current = true;
  }, [highlight, panelRef]);
  let lastGroup: string | undefined;
  return createPortal(
    <div
      ref={panelRef}
      className="fixed flex flex-col overflow-hidden rounded-panel border border-border bg-white shadow-qx-popover"
      style={{
        zIndex: z,
        left: pos?.left ?? 0,
        top: pos?.top ?? 0,
        minWidth: pos?.width,
        maxWidth: pos?.maxWidth ?? 420,
        maxHeight: pos?.maxHeight,
        visibility: pos ? 'visible' : 'hidden',
      }}
    >
      {props.searchable && (
        <input
          ref={search}
          aria-label="Filter options"
          placeholder={props.searchPlaceholder ?? 'Search…'}
          value={props.query}
          onChange={(e) => props.setQuery(e.target.value)}
          onKeyDown={props.onKeyDown}
          className="m-2 h-8 rounded-control border border-border px-2 text-body-sm outline-none"
        />
      )}
      {/* The list scrolls on its own, so it takes the keyboard too (arrows, Enter, Escape). */}
      <ul
        id={props.id}
        role="listbox"
        aria-label={props.label}
        tabIndex={0}
        onKeyDown={props.onKeyDown}
        className="min-h-0 flex-1 overflow-auto py-1 outline-none focus-visible:ring-2 focus-visible:ring-qx-navy/30"
      >
        {options.length === 0 && <li className="px-3 py-2 text-body-sm text-ink-muted">No matches</li>}
        {options.map((o, i) => {
          const heading = o.group && o.group !== lastGroup ? o.group : null;
          lastGroup = o.group;
          return (
            <li key={`${o.value}`} role="presentation">
              {heading && <div className="px-3 pt-2 pb-1 text-[11px] font-bold uppercase text-ink-muted">{heading}</div>}
              <div
                role="option"
                data-index={i}
                aria-selected={o === props.chosen}
                aria-disabled={o.disabled || undefined}
                onMouseDown={(e) => e.preventDefault()}
                onMouseEnter={() => !o.disabled && props.setHighlight(i)}
                onClick={() => props.pick(i)}
                className={cn(
                  'flex cursor-pointer items-center justify-between gap-3 px-3 py-1.5 text-[12.5px] font-semibold text-qx-navy',
                  o === props.chosen && 'font-extrabold',
                  (i === highlight || o === props.chosen) && 'bg-canvas-muted',
                  o.disabled && 'cursor-not-allowed opacity-50',
                )}
              >
                <span className="truncate">{o.label}</span>
                {o.hint && <span className="text-ink-dim">{o.hint}</span>}
              </div>
            </li>
          );
        })}
      </ul>
    </div>,
    document.body,
  );
}
