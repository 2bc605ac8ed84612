// A box that scrolls its content sideways (a wide table): a named region the keyboard reaches,
// so a person without a mouse can focus it and scroll it with the arrow keys.
// A table in it may pin columns to either side (sticky header cells): the box keeps that room as
// its scroll padding, so a cell brought into view (a focused button, a found text, a screen
// reader's move) comes to rest beside the pinned columns instead of under them.
import { useCallback, useEffect, useRef, type ReactNode, type Ref, type UIEventHandler } from 'react';
import { cn } from '../lib/cn';

/** The room, in px, the pinned header cells of a table in `box` take at its left and right. */
export function pinnedRoom(box: HTMLElement): { left: number; right: number } {
  const outer = box.getBoundingClientRect();
  const start = outer.left + box.clientLeft;
  const end = start + box.clientWidth;
  let left = 0;
  let right = 0;
  for (const cell of box.querySelectorAll<HTMLElement>('thead th, thead td')) {
    const style = getComputedStyle(cell);
    if (style.position !== 'sticky') continue;
    const r = cell.getBoundingClientRect();
    if (style.left !== 'auto' && style.left !== '') left = Math.max(left, r.right - start);
    else if (style.right !== 'auto' && style.right !== '') right = Math.max(right, end - r.left);
  }
  return { left: Math.max(0, Math.ceil(left)), right: Math.max(0, Math.ceil(right)) };
}

export function ScrollRegion({
  label,
  className,
  ref,
  onScroll,
  children,
}: {
  label: string;
  className?: string;
  ref?: Ref<HTMLDivElement>;
  onScroll?: UIEventHandler<HTMLDivElement>;
  children: ReactNode;
}) {
  const own = useRef<HTMLDivElement | null>(null);
  const setRef = useCallback(
    (el: HTMLDivElement | null) => {
      own.current = el;
      if (typeof ref === 'function') ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );
  useEffect(() => {
    const box = own.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const pad = () => {
      const room = pinnedRoom(box);
      box.style.scrollPaddingLeft = room.left ? `${room.left}px` : '';
      box.style.scrollPaddingRight = room.right ? `${room.right}px` : '';
    };
    // The box, its content and the header cells: a column that widens or a window that narrows
    // changes the room the pinned ones take.
    const watch = new ResizeObserver(pad);
    const observeAll = () => {
      watch.disconnect();
      watch.observe(box);
      for (const el of box.querySelectorAll('table, thead th')) watch.observe(el);
    };
    observeAll();
    // Columns shown or hidden, a table put in place of a placeholder: once a frame at most.
    let frame = 0;
    const columns = new MutationObserver(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        observeAll();
      });
    });
    columns.observe(box, { childList: true, subtree: true });
    return () => {
      cancelAnimationFrame(frame);
      watch.disconnect();
      columns.disconnect();
    };
  }, []);
  return (
    <div
      ref={setRef}
      onScroll={onScroll}
      role="region"
      aria-label={label}
      tabIndex={0}
      className={cn('overflow-x-auto focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-qx-navy', className)}
    >
      {children}
    </div>
  );
}
