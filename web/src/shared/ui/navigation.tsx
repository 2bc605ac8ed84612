import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { cn } from '../lib/cn';
import { CloseIcon } from './overlays';
import { Kbd } from './controls';

/** How far to scroll a strip so a tab is fully visible: its clip plus 12 px; the left edge wins. */
export function revealOffset(tab: { left: number; right: number }, strip: { left: number; right: number }): number {
  if (tab.left < strip.left) return tab.left - strip.left - 12;
  if (tab.right > strip.right) {
    const d = tab.right - strip.right + 12;
    return Math.min(d, tab.left - strip.left);
  }
  return 0;
}

/** Keyboard step through entries: arrows wrap to the next enabled one; Home/End jump. */
export function nextIndex(key: string, current: number, enabled: boolean[]): number | null {
  const n = enabled.length;
  if (!enabled.some(Boolean)) return null;
  const step = (dir: 1 | -1) => {
    for (let i = 1; i <= n; i++) {
      const j = (((current + dir * i) % n) + n) % n;
      if (enabled[j]) return j;
    }
    return null;
  };
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return step(1);
    case 'ArrowLeft':
    case 'ArrowUp':
      return step(-1);
    case 'Home':
      return enabled.indexOf(true);
    case 'End':
      return enabled.lastIndexOf(true);
    default:
      return null;
  }
}

export interface TabItem {
  id: string;
  label: string;
  count?: number;
  icon?: ReactNode;
  disabled?: boolean;
  panelId?: string;
  /** "alert": the tab holds something that needs attention; its count is drawn in the error tone. */
  tone?: 'alert';
}

function useRoving(ids: string[], enabled: boolean[], value: string, onChange: (id: string) => void) {
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const selected = ids.indexOf(value);
  const stop = selected >= 0 && enabled[selected] ? selected : enabled.indexOf(true);
  const onKeyDown = (e: KeyboardEvent, i: number) => {
    const j = nextIndex(e.key, i, enabled);
    if (j === null) return;
    e.preventDefault();
    onChange(ids[j]);
    refs.current[j]?.focus({ preventScroll: true });
  };
  return { refs, stop, onKeyDown };
}

export function Tabs({
  items,
  value,
  onChange,
  label,
}: {
  items: TabItem[];
  value: string;
  onChange: (id: string) => void;
  label?: string;
}) {
  const { refs, stop, onKeyDown } = useRoving(
    items.map((t) => t.id),
    items.map((t) => !t.disabled),
    value,
    onChange,
  );
  // The chosen tab is revealed inside the strip's own scroller, never by scrolling the page.
  const strip = useRef<HTMLDivElement>(null);
  const selected = items.findIndex((t) => t.id === value);
  useLayoutEffect(() => {
    const s = strip.current;
    const t = refs.current[selected];
    if (!s || !t) return;
    const d = revealOffset(t.getBoundingClientRect(), s.getBoundingClientRect());
    if (d !== 0) s.scrollLeft += d;
  }, [selected, refs]);
  return (
    <div ref={strip} role="tablist" aria-label={label} className="flex gap-4 overflow-x-auto border-b border-border">
      {items.map((t, i) => (
        <button
          key={t.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          aria-selected={t.id === value}
          aria-controls={t.panelId}
          disabled={t.disabled}
          data-tone={t.tone}
          tabIndex={i === stop ? 0 : -1}
          onKeyDown={(e) => onKeyDown(e, i)}
          onClick={() => onChange(t.id)}
          className={cn(
            'flex h-9 shrink-0 items-center gap-1.5 whitespace-nowrap border-b-2 text-body-sm font-semibold',
            t.id === value ? 'border-qx-navy text-qx-navy' : 'border-transparent text-ink-muted hover:text-qx-navy',
            t.disabled && 'opacity-50',
          )}
        >
          {t.icon && <span className="size-4">{t.icon}</span>}
          {t.label}
          {t.count !== undefined && (
            <span className={cn('rounded-full px-1.5 text-[11px]', t.tone === 'alert' ? 'bg-qx-error text-white' : 'bg-canvas-muted')}>
              {t.count}
            </span>
          )}
        </button>
      ))}
    </div>
  );
}

export interface SegmentOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export function SegmentedControl({
  options,
  value,
  onChange,
  size = 'md',
  label,
}: {
  options: SegmentOption[];
  value: string;
  onChange: (v: string) => void;
  size?: 'sm' | 'md';
  label?: string;
}) {
  const { refs, stop, onKeyDown } = useRoving(
    options.map((o) => o.value),
    options.map((o) => !o.disabled),
    value,
    onChange,
  );
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-control border border-border bg-white p-0.5">
      {options.map((o, i) => (
        <button
          key={o.value}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          disabled={o.disabled}
          tabIndex={i === stop ? 0 : -1}
          onKeyDown={(e) => onKeyDown(e, i)}
          onClick={() => onChange(o.value)}
          className={cn(
            'rounded-control px-3 text-[12px] font-semibold',
            size === 'sm' ? 'h-6' : 'h-[30px]',
            o.value === value ? 'bg-qx-navy text-white' : 'text-qx-navy',
          )}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export const SEARCH_DEBOUNCE_MS = 250;
export const searchPlaceholder = (what: string) => `Search ${what}…`;

export function SearchField({
  'aria-label': ariaLabel,
  value,
  onValueChange,
  onSearch,
  placeholder,
  shortcut,
  count,
  size = 'md',
}: {
  'aria-label': string;
  value: string;
  onValueChange: (v: string) => void;
  onSearch?: (v: string) => void;
  placeholder?: string;
  shortcut?: string;
  count?: ReactNode;
  size?: 'sm' | 'md';
}) {
  const input = useRef<HTMLInputElement>(null);
  const mounted = useRef(false);
  const searchRef = useRef(onSearch);
  searchRef.current = onSearch;
  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    const t = setTimeout(() => searchRef.current?.(value), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [value]);
  return (
    <div className={cn('flex items-center gap-2 rounded-control border border-border bg-white px-2', size === 'sm' ? 'h-[30px]' : 'h-9')}>
      <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
        <circle cx="7" cy="7" r="5" stroke="currentColor" fill="none" strokeWidth="1.6" />
        <path d="M11 11l3.5 3.5" stroke="currentColor" strokeWidth="1.6" />
      </svg>
      <input
        ref={input}
        type="search"
        aria-label={ariaLabel}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onValueChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Escape') return;
          if (value === '') {
            input.current?.blur(); // and the key goes on: a dialog around the box may close
            return;
          }
          e.preventDefault();
          e.stopPropagation();
          onValueChange('');
        }}
        className="min-w-0 flex-1 bg-transparent text-body-sm outline-none"
      />
      {count}
      {value === '' && shortcut && <Kbd>{shortcut}</Kbd>}
      {value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          onClick={() => {
            onValueChange('');
            input.current?.focus();
          }}
        >
          <CloseIcon />
        </button>
      )}
    </div>
  );
}

export function PageFrame({ children, width = 'data', scroll = true }: { children: ReactNode; width?: 'data' | 'form'; scroll?: boolean }) {
  return (
    <div className={cn('h-full', scroll && 'overflow-auto')}>
      <div className="mx-auto px-4 py-4" style={{ maxWidth: width === 'data' ? 1600 : 1100 }}>
        {children}
      </div>
    </div>
  );
}

export function useDisclosure(initial = false) {
  const [open, setOpen] = useState(initial);
  return { open, setOpen, toggle: () => setOpen((o) => !o), close: () => setOpen(false) };
}
