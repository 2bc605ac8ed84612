import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Z } from './tokens';

const CLOSE_DELAY_MS = 120;

// Whether the latest focus came from the keyboard: a pointer press just before a focus means
// the focus was a click (or given back by a closing overlay, which moves it without a key).
let lastKeyAt = 0;
let listening = false;
function trackKeys(): void {
  if (listening) return;
  listening = true;
  document.addEventListener('keydown', () => (lastKeyAt = Date.now()), true);
}

/** A hover hint drawn as a real element: opens on mouse entry and on keyboard focus only. */
export function HintTip({ hint, children }: { hint: ReactNode; children: ReactNode }) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(trackKeys, []);
  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );
  useLayoutEffect(() => {
    if (!open) return;
    const a = anchor.current?.getBoundingClientRect();
    if (a) setPos({ left: Math.max(8, Math.min(a.left, window.innerWidth - 288 - 8)), top: a.bottom + 6 });
  }, [open]);
  const show = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    if (hint != null && hint !== '') setOpen(true);
  };
  const hideSoon = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setOpen(false), CLOSE_DELAY_MS);
  };
  return (
    <span
      ref={anchor}
      onMouseEnter={show}
      onMouseLeave={hideSoon}
      onFocus={(e) => {
        let keyboard = Date.now() - lastKeyAt < 1000;
        try {
          keyboard = keyboard || (e.target as HTMLElement).matches(':focus-visible');
        } catch {
          keyboard = true; // the engine cannot tell
        }
        if (keyboard) show();
      }}
      onBlur={hideSoon}
    >
      {children}
      {open &&
        hint != null &&
        hint !== '' &&
        createPortal(
          <div
            role="tooltip"
            onMouseEnter={show}
            onMouseLeave={hideSoon}
            className="fixed w-72 rounded-panel bg-qx-navy px-3 py-2 text-[12px] text-white shadow-qx-popover"
            style={{ zIndex: Z.toast, left: pos.left, top: pos.top }}
          >
            {hint}
          </div>,
          document.body,
        )}
    </span>
  );
}

export function ResizeHandle({
  edge,
  value,
  min,
  max,
  onDrag,
  onDragEnd,
  onStep,
  onReset,
  label = 'Resize',
}: {
  edge: 'left' | 'right';
  value: number;
  min: number;
  max: number;
  onDrag?: (x: number) => void;
  onDragEnd?: (x: number) => void;
  onStep?: (d: -1 | 1) => void;
  onReset?: () => void;
  label?: string;
}) {
  const [dragging, setDragging] = useState(false);
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={Math.round(value)}
      aria-valuemin={Math.round(min)}
      aria-valuemax={Math.round(max)}
      tabIndex={0}
      data-dragging={dragging || undefined}
      className="group absolute top-0 bottom-0 z-10 flex w-[9px] cursor-col-resize items-center justify-center outline-none"
      style={{ [edge]: -4 }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        setDragging(true);
      }}
      onPointerMove={(e) => dragging && onDrag?.(e.clientX)}
      onPointerUp={(e) => {
        if (!dragging) return;
        setDragging(false);
        onDragEnd?.(e.clientX);
      }}
      onPointerCancel={(e) => {
        if (!dragging) return;
        setDragging(false);
        onDragEnd?.(e.clientX);
      }}
      onDoubleClick={onReset}
      onKeyDown={(e) => {
        if (e.key === 'ArrowLeft') onStep?.(-1);
        else if (e.key === 'ArrowRight') onStep?.(1);
        else if (e.key === 'Enter') onReset?.();
        else return;
        e.preventDefault();
      }}
    >
      <span className="h-9 w-[5px] rounded-full bg-border opacity-0 group-hover:opacity-100 group-focus-visible:opacity-100 group-data-[dragging]:opacity-100" />
    </div>
  );
}
