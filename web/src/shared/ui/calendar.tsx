import { useLayoutEffect, useRef, useState, type Ref, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../lib/cn';
import { dayYmd, formatDate, MONTHS, FULL_MONTHS, daysInMonth, parseVaspDate, toYmd, type Anchor } from '../lib/format';
import { useOverlay } from './overlayStack';

const todayYmd = () => dayYmd(new Date());

export interface CalendarProps {
  value?: string | null;
  onSelect: (ymd: string) => void;
  min?: string;
  max?: string;
}

export function Calendar({ value, onSelect, min, max }: CalendarProps) {
  const start = value && /^\d{4}-\d{2}-\d{2}$/.test(value) ? value : todayYmd();
  const [y0, m0] = start.split('-').map(Number);
  const [view, setView] = useState({ y: y0, m: m0, mode: 'days' as 'days' | 'months' });
  const today = todayYmd();
  const move = (dm: number) =>
    setView((v) => {
      const t = v.y * 12 + (v.m - 1) + dm;
      return { ...v, y: Math.floor(t / 12), m: (t % 12) + 1 };
    });
  if (view.mode === 'months') {
    return (
      <div className="w-64 p-2">
        <div className="mb-2 flex items-center justify-between">
          <button type="button" aria-label="Previous year" onClick={() => setView((v) => ({ ...v, y: v.y - 1 }))}>
            ‹
          </button>
          <span className="font-bold text-qx-navy">{view.y}</span>
          <button type="button" aria-label="Next year" onClick={() => setView((v) => ({ ...v, y: v.y + 1 }))}>
            ›
          </button>
        </div>
        <div className="grid grid-cols-3 gap-1">
          {MONTHS.map((name, i) => (
            <button
              key={name}
              type="button"
              className="h-8 rounded-control hover:bg-canvas-muted"
              onClick={() => setView((v) => ({ ...v, m: i + 1, mode: 'days' }))}
            >
              {name}
            </button>
          ))}
        </div>
      </div>
    );
  }
  const first = new Date(view.y, view.m - 1, 1).getDay();
  const days = daysInMonth(view.y, view.m);
  return (
    <div className="w-64 p-2">
      <div className="mb-2 flex items-center justify-between">
        <button type="button" aria-label="Previous month" onClick={() => move(-1)}>
          ‹
        </button>
        <button type="button" className="font-bold text-qx-navy" onClick={() => setView((v) => ({ ...v, mode: 'months' }))}>
          {FULL_MONTHS[view.m - 1]} {view.y}
        </button>
        <button type="button" aria-label="Next month" onClick={() => move(1)}>
          ›
        </button>
      </div>
      <div className="grid grid-cols-7 text-center text-[11px] text-ink-muted">
        {['S', 'M', 'T', 'W', 'T', 'F', 'S'].map((d, i) => (
          <span key={i}>{d}</span>
        ))}
      </div>
      <div className="grid grid-cols-7">
        {Array.from({ length: first }, (_, i) => (
          <span key={`b${i}`} />
        ))}
        {Array.from({ length: days }, (_, i) => {
          const ymd = toYmd(view.y, view.m, i + 1);
          const off = (min && ymd < min) || (max && ymd > max);
          const sel = ymd === value;
          return (
            <button
              key={ymd}
              type="button"
              disabled={!!off}
              aria-pressed={sel}
              aria-label={ymd}
              onClick={() => onSelect(ymd)}
              className={cn(
                'h-8 w-8 rounded-control text-[12px]',
                sel ? 'bg-qx-navy text-white' : 'hover:bg-canvas-muted',
                !sel && ymd === today && 'ring-1 ring-qx-navy',
                off && 'opacity-30',
              )}
            >
              {i + 1}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function CalendarPopup({ anchor, onClose, ...cal }: CalendarProps & { anchor: RefObject<HTMLElement | null>; onClose: () => void }) {
  const { panelRef, z } = useOverlay({ open: true, onClose, modal: false, takeFocus: false });
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const a = anchor.current?.getBoundingClientRect();
      if (!a) return;
      const below = window.innerHeight - a.bottom - 12;
      const up = below < 300 && a.top - 12 > below;
      setPos({ left: Math.max(8, a.right - 256), top: up ? Math.max(8, a.top - 4 - 300) : a.bottom + 4 });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    const down = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!panelRef.current?.contains(t) && !anchor.current?.contains(t)) onClose();
    };
    document.addEventListener('mousedown', down);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('mousedown', down);
    };
  }, [anchor, onClose, panelRef]);
  return createPortal(
    <div
      ref={panelRef}
      role="dialog"
      aria-label="Calendar"
      className="fixed rounded-panel border border-border bg-white shadow-qx-popover"
      style={{ zIndex: z, left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}
    >
      <Calendar {...cal} />
    </div>,
    document.body,
  );
}

export interface VaspDateInputProps {
  label: string;
  value: string;
  onChange: (ymd: string) => void;
  anchor?: Anchor;
  min?: string;
  max?: string;
  compact?: boolean;
  placeholder?: string;
  allowEmpty?: boolean;
  disabled?: boolean;
  /** The text field's id and handle, for a label and for moving the focus to it. */
  id?: string;
  inputRef?: Ref<HTMLInputElement>;
  describedBy?: string;
}

export const DATE_INPUT_TIP = 'Type a date like “1 Apr 2026”, “Apr 2026” or “1-4-26”';

export function VaspDateInput({
  label,
  value,
  onChange,
  anchor = 'start',
  min,
  max,
  compact,
  placeholder = 'e.g. 1 Apr 2026',
  allowEmpty,
  disabled,
  id,
  inputRef,
  describedBy,
}: VaspDateInputProps) {
  const [focused, setFocused] = useState(false);
  const [text, setText] = useState('');
  const [cal, setCal] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const shown = (v: string) => (v ? formatDate(v) : '');
  const commit = () => {
    const t = text.trim();
    if (allowEmpty && t === '') {
      if (value !== '') onChange('');
      setText('');
      return;
    }
    const d = parseVaspDate(t, anchor);
    if (d && !(min && d < min) && !(max && d > max)) {
      if (d !== value) onChange(d);
      setText(shown(d));
    } else setText(shown(value));
  };
  return (
    <div ref={box} className={cn('flex items-center rounded-control border border-border bg-white', compact ? 'h-[30px]' : 'h-9')}>
      <input
        ref={inputRef}
        id={id}
        aria-label={label}
        aria-describedby={describedBy}
        title={DATE_INPUT_TIP}
        placeholder={placeholder}
        disabled={disabled}
        value={focused ? text : shown(value)}
        onFocus={() => {
          setFocused(true);
          setText(shown(value));
        }}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          commit();
          setFocused(false);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
        }}
        className="min-w-0 flex-1 bg-transparent px-2 text-body-sm outline-none"
      />
      <button
        type="button"
        aria-label="Open calendar"
        disabled={disabled}
        className="flex h-8 w-8 items-center justify-center"
        onClick={() => setCal((c) => !c)}
      >
        <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
          <rect x="2" y="3" width="12" height="11" rx="1" stroke="currentColor" fill="none" />
          <path d="M2 6h12M5 1.5v3M11 1.5v3" stroke="currentColor" />
        </svg>
      </button>
      {cal && (
        <CalendarPopup
          anchor={box}
          value={value}
          min={min}
          max={max}
          onClose={() => setCal(false)}
          onSelect={(d) => {
            onChange(d);
            setCal(false);
          }}
        />
      )}
    </div>
  );
}
