import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../lib/cn';
import { IconButton } from './controls';
import { useOverlay } from './overlayStack';

export function CloseIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: 'sm' | 'md' | 'lg';
  busy?: boolean;
  dismissOnBackdrop?: boolean;
  hideClose?: boolean;
  initialFocus?: HTMLElement | string | null;
  /** A confirmation's tone: an icon before the title in its colour. */
  tone?: DialogTone;
}

export type DialogTone = 'info' | 'warning' | 'delete';

const TONE_ICON: Record<DialogTone, { className: string; path: string }> = {
  info: { className: 'text-qx-navy', path: 'M10 9v5M10 6.2v.1' },
  warning: { className: 'text-amber-700', path: 'M10 7v4M10 13.6v.1' },
  delete: { className: 'text-red-700', path: 'M7 7l6 6M13 7l-6 6' },
};

/** The tone's mark beside a confirmation's title: a circle for information and deleting, a
 *  triangle for a warning. */
function ToneIcon({ tone }: { tone: DialogTone }) {
  const t = TONE_ICON[tone];
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" data-tone={tone} className={cn('shrink-0', t.className)}>
      {tone === 'warning' ? (
        <path d="M10 2.5 18 17H2z" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinejoin="round" />
      ) : (
        <circle cx="10" cy="10" r="8" fill="none" stroke="currentColor" strokeWidth="1.6" />
      )}
      <path d={t.path} stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
    </svg>
  );
}

export function Dialog(p: DialogProps) {
  if (!p.open) return null;
  return <OpenDialog {...p} />;
}

function OpenDialog({
  onClose,
  title,
  children,
  footer,
  size = 'md',
  busy = false,
  dismissOnBackdrop = true,
  hideClose,
  initialFocus,
  tone,
}: DialogProps) {
  const { panelRef, z, requestClose } = useOverlay({ open: true, onClose, busy, initialFocus });
  const pressedBackdrop = useRef(false);
  const width = { sm: 400, md: 520, lg: 720 }[size];
  return createPortal(
    <div
      data-overlay-layer=""
      className="qx-overlay-in fixed inset-0 flex items-center justify-center bg-black/35"
      style={{ zIndex: z }}
      onMouseDown={(e) => (pressedBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedBackdrop.current && dismissOnBackdrop) requestClose();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={typeof title === 'string' ? title : undefined}
        tabIndex={-1}
        className="flex max-h-[85vh] flex-col rounded-panel bg-white shadow-qx-popover outline-none"
        style={{ width, maxWidth: 'calc(100vw - 32px)' }}
      >
        {/* Head and foot are plain blocks: portalled to the body, a header or footer element
            would be a second banner and contentinfo landmark of the page (so in the drawer). */}
        <div className="flex items-center justify-between gap-3 px-5 pt-4 pb-2">
          <h2 className="flex items-center gap-2 text-title-md font-bold text-qx-navy">
            {tone && <ToneIcon tone={tone} />}
            {title}
          </h2>
          {!hideClose && (
            <IconButton aria-label="Close" onClick={requestClose} disabled={busy}>
              <CloseIcon />
            </IconButton>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-auto px-5 py-2 text-body">{children}</div>
        {footer && <div className="flex justify-end gap-2 px-5 pt-2 pb-4">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}

export interface DrawerProps extends Omit<DialogProps, 'size'> {
  /** The drawer's accessible name when it differs from its title (or the title is not text). */
  label?: string;
  /** Pixels, or a CSS width such as "min(1040px, 100vw - 20px)", which takes the whole width on a phone. */
  width?: number | string;
  keepShellVisible?: boolean;
  pageInteractive?: boolean;
  dismissOnOutside?: boolean;
  /** An element or a selector inside the drawer that takes the focus on open; default the panel. */
  initialFocus?: HTMLElement | string | null;
}

function shellInsets(): { top: number; bottom: number } {
  const tb = document.querySelector('[data-shell="topbar"]')?.getBoundingClientRect();
  const sb = document.querySelector('[data-shell="statusbar"]')?.getBoundingClientRect();
  return {
    top: Math.max(0, Math.round(tb?.bottom ?? 0)),
    bottom: Math.max(0, Math.round(sb ? window.innerHeight - sb.top : 0)),
  };
}

export function Drawer(p: DrawerProps) {
  if (!p.open) return null;
  return <OpenDrawer {...p} />;
}

function OpenDrawer({
  onClose,
  title,
  label,
  children,
  footer,
  busy = false,
  width = 480,
  keepShellVisible,
  pageInteractive,
  dismissOnOutside,
  dismissOnBackdrop = true,
  hideClose,
  initialFocus,
}: DrawerProps) {
  const { panelRef, z, requestClose } = useOverlay({ open: true, onClose, busy, modal: !pageInteractive, modalBand: true, initialFocus });
  const [inset, setInset] = useState({ top: 0, bottom: 0 });
  useLayoutEffect(() => {
    if (!keepShellVisible) return;
    const m = () => setInset(shellInsets());
    m();
    window.addEventListener('resize', m);
    return () => window.removeEventListener('resize', m);
  }, [keepShellVisible]);
  useLayoutEffect(() => {
    if (!pageInteractive || !dismissOnOutside) return;
    const down = (e: MouseEvent) => {
      const t = e.target as Element;
      const root = document.getElementById('root');
      if (root?.contains(t) && !panelRef.current?.contains(t) && !t.closest('[data-drawer-keep]')) requestClose();
    };
    document.addEventListener('mousedown', down);
    return () => document.removeEventListener('mousedown', down);
  }, [pageInteractive, dismissOnOutside, panelRef, requestClose]);
  return createPortal(
    <div
      data-overlay-layer=""
      className={cn('fixed inset-x-0', !pageInteractive && 'bg-black/35 qx-overlay-in', pageInteractive && 'pointer-events-none')}
      style={{ zIndex: z, top: inset.top, bottom: inset.bottom }}
      onClick={(e) => {
        if (!pageInteractive && dismissOnBackdrop && e.target === e.currentTarget) requestClose();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal={pageInteractive ? undefined : true}
        aria-label={label ?? (typeof title === 'string' ? title : undefined)}
        tabIndex={-1}
        className={cn(
          'qx-drawer-in pointer-events-auto absolute top-0 right-0 flex h-full flex-col bg-white shadow-qx-popover outline-none',
          typeof width === 'string' && 'w-(--qx-drawer-w) max-sm:w-screen',
        )}
        style={typeof width === 'string' ? ({ '--qx-drawer-w': width } as CSSProperties) : { width: `clamp(320px, ${width}px, 100vw)` }}
      >
        <div className="flex items-center justify-between gap-3 px-5 pt-4 pb-2">
          <h2 className="text-title-md font-bold text-qx-navy">{title}</h2>
          {!hideClose && (
            <IconButton aria-label="Close" onClick={requestClose} disabled={busy}>
              <CloseIcon />
            </IconButton>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-auto px-5 py-2">{children}</div>
        {footer && <div className="flex justify-end gap-2 px-5 pt-2 pb-4">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}

export interface MenuPlacement {
  left: number;
  top: number;
  maxHeight: number;
  upward: boolean;
}

/** Where a menu goes next to its anchor (gap 4, window margin 8). */
export function placeMenu(
  anchor: { top: number; bottom: number; left: number; right: number },
  menu: { width: number; height: number },
  win: { width: number; height: number },
  align: 'start' | 'end' = 'start',
): MenuPlacement {
  const below = win.height - anchor.bottom - 12;
  const above = anchor.top - 12;
  const upward = menu.height > below && above > below;
  const maxHeight = Math.max(120, upward ? above : below);
  const shown = Math.min(menu.height, maxHeight);
  let left = align === 'end' ? anchor.right - menu.width : anchor.left;
  left = Math.max(8, Math.min(left, win.width - menu.width - 8));
  const top = upward ? anchor.top - 4 - shown : anchor.bottom + 4;
  return { left, top, maxHeight, upward };
}

export interface MenuProps {
  open: boolean;
  onClose: () => void;
  anchor: RefObject<HTMLElement | null>;
  children: ReactNode;
  align?: 'start' | 'end';
  role?: 'menu' | 'dialog';
  label?: string;
  minWidth?: number;
  matchAnchorWidth?: boolean;
}

export function Menu(p: MenuProps) {
  if (!p.open) return null;
  return <OpenMenu {...p} />;
}

function OpenMenu({ onClose, anchor, children, align = 'start', role = 'menu', label, minWidth = 160, matchAnchorWidth }: MenuProps) {
  const { panelRef, z } = useOverlay({ open: true, onClose, modal: false, takeFocus: role === 'dialog' });
  const [pos, setPos] = useState<MenuPlacement | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const a = anchor.current?.getBoundingClientRect();
      const m = panelRef.current;
      if (!a || !m) return;
      setPos(
        placeMenu(a, { width: m.offsetWidth, height: m.scrollHeight }, { width: window.innerWidth, height: window.innerHeight }, align),
      );
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [anchor, align, panelRef]);
  useLayoutEffect(() => {
    const down = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!panelRef.current?.contains(t) && !anchor.current?.contains(t)) onClose();
    };
    document.addEventListener('mousedown', down);
    return () => document.removeEventListener('mousedown', down);
  }, [anchor, onClose, panelRef]);
  useLayoutEffect(() => {
    if (role !== 'menu') return;
    items(panelRef.current)[0]?.focus();
  }, [role, panelRef]);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (role !== 'menu') return;
    const list = items(panelRef.current);
    const i = list.indexOf(document.activeElement as HTMLElement);
    const go = (n: number) => {
      e.preventDefault();
      list[(n + list.length) % list.length]?.focus();
    };
    if (e.key === 'ArrowDown') go(i + 1);
    else if (e.key === 'ArrowUp') go(i - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(list.length - 1);
    else if (e.key === 'Tab') onClose();
  };
  const aw = anchor.current?.offsetWidth ?? 0;
  return createPortal(
    <div
      ref={panelRef}
      role={role}
      aria-label={label}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onClick={(e) => {
        const item = (e.target as Element).closest('[role^="menuitem"]');
        if (role === 'menu' && item && !item.hasAttribute('data-keep-open') && !item.hasAttribute('aria-disabled')) onClose();
      }}
      className="fixed overflow-auto rounded-panel border border-border bg-white py-1 shadow-qx-popover outline-none"
      style={{
        zIndex: z,
        left: pos?.left ?? 0,
        top: pos?.top ?? 0,
        maxHeight: pos?.maxHeight,
        minWidth: Math.max(minWidth, matchAnchorWidth ? aw : 0),
        visibility: pos ? 'visible' : 'hidden',
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

function items(panel: HTMLElement | null): HTMLElement[] {
  return panel
    ? [...panel.querySelectorAll<HTMLElement>('[role="menuitem"],[role="menuitemradio"]')].filter((el) => !el.hasAttribute('aria-disabled'))
    : [];
}

export function MenuItem({
  children,
  onSelect,
  destructive,
  disabled,
  keepOpen,
  checked,
  className,
}: {
  children: ReactNode;
  onSelect?: () => void;
  destructive?: boolean;
  disabled?: boolean;
  keepOpen?: boolean;
  checked?: boolean;
  className?: string;
}) {
  return (
    <button
      type="button"
      role={checked === undefined ? 'menuitem' : 'menuitemradio'}
      aria-checked={checked}
      aria-current={checked ? 'true' : undefined}
      aria-disabled={disabled || undefined}
      data-keep-open={keepOpen ? '' : undefined}
      tabIndex={-1}
      onClick={() => !disabled && onSelect?.()}
      className={cn(
        'flex h-9 w-full items-center gap-2 px-3 text-left text-body-sm font-semibold text-qx-navy hover:bg-canvas-muted focus:bg-canvas-muted outline-none',
        destructive && 'text-qx-error',
        disabled && 'opacity-50 cursor-not-allowed',
        className,
      )}
    >
      {children}
    </button>
  );
}
