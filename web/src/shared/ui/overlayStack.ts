// The overlay mechanism shared by every floating thing: stacking order, Escape, inert
// background, scroll lock and focus return. Module state: one stack per page.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { MODAL_Z, MUI_MODAL_Z, POPOVER_Z } from './tokens';

interface Entry {
  order: number;
  modal: boolean;
  panel: RefObject<HTMLElement | null>;
  busy: () => boolean;
  close: () => void;
}

const stack: Entry[] = [];
let counter = 0;
let rootInertBefore: boolean | null = null;
let scrollLocks = 0;
let overflowBefore = '';
let keyListener = false;

function rootEl(): HTMLElement | null {
  return document.getElementById('root');
}

/** Makes the page root and every overlay under the topmost modal inert while a modal is open:
 *  a page-interactive drawer under a dialog too, and only what opened over the dialog stays live. */
export function settleOverlays(): void {
  const top = stack.filter((e) => e.modal).reduce<Entry | null>((a, b) => (a && a.order > b.order ? a : b), null);
  const root = rootEl();
  if (top) {
    if (root && rootInertBefore === null) rootInertBefore = root.hasAttribute('inert');
    root?.setAttribute('inert', '');
  } else if (root && rootInertBefore !== null) {
    root.toggleAttribute('inert', rootInertBefore);
    rootInertBefore = null;
  }
  for (const e of stack) {
    const el = e.panel.current?.closest<HTMLElement>('[data-overlay-layer]') ?? e.panel.current;
    el?.toggleAttribute('inert', top !== null && e.order < top.order);
  }
}

function onKey(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.defaultPrevented || stack.length === 0) return;
  const top = stack.reduce((a, b) => (b.order > a.order ? b : a));
  e.preventDefault();
  if (!top.busy()) top.close();
}

function lockScroll(): void {
  if (scrollLocks++ === 0) {
    overflowBefore = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
}

function unlockScroll(): void {
  if (--scrollLocks === 0) document.body.style.overflow = overflowBefore;
}

function muiDialogOpen(): boolean {
  return document.querySelector('.MuiDialog-root, .MuiDrawer-modal') !== null;
}

export interface OverlayOptions {
  open: boolean;
  onClose: () => void;
  modal?: boolean;
  busy?: boolean;
  /** An element or a selector inside the panel; default the panel. */
  initialFocus?: HTMLElement | string | null;
  ready?: boolean;
  /** Keeps its z-index among the modals without being modal (page-interactive drawers). */
  modalBand?: boolean;
  /** Focus moves into the panel on open (false for popups that leave typing in a field). */
  takeFocus?: boolean;
}

export function useOverlay<T extends HTMLElement = HTMLDivElement>(o: OverlayOptions) {
  const { open, modal = true, busy = false, ready = true, takeFocus = true } = o;
  const panelRef = useRef<T | null>(null);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const closeRef = useRef(o.onClose);
  closeRef.current = o.onClose;
  const focusRef = useRef(o.initialFocus);
  focusRef.current = o.initialFocus;
  const [z, setZ] = useState(0);
  const focused = useRef(false);

  useLayoutEffect(() => {
    if (!open) return;
    if (!keyListener) {
      document.addEventListener('keydown', onKey);
      keyListener = true;
    }
    const active = document.activeElement as HTMLElement | null;
    const opener = active && active !== document.body ? active : null;
    if (stack.length === 0) counter = 0;
    const order = counter++;
    const band = modal || o.modalBand ? (muiDialogOpen() ? MUI_MODAL_Z + 10 : MODAL_Z) : POPOVER_Z;
    setZ(band + order);
    const entry: Entry = {
      order,
      modal,
      panel: panelRef,
      busy: () => busyRef.current,
      close: () => closeRef.current(),
    };
    stack.push(entry);
    if (modal) lockScroll();
    settleOverlays();
    focused.current = false;
    return () => {
      stack.splice(stack.indexOf(entry), 1);
      if (modal) unlockScroll();
      settleOverlays();
      if (opener && document.contains(opener)) opener.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, modal]);

  // Settle after every render of an open overlay, so the one under a closed one comes back.
  useEffect(() => {
    if (open) settleOverlays();
  });

  useEffect(() => {
    if (!open || !ready || focused.current || !takeFocus) return;
    focused.current = true;
    const f = focusRef.current;
    const panel = panelRef.current;
    const target = typeof f === 'string' ? panel?.querySelector<HTMLElement>(f) : (f ?? null);
    (target ?? panel)?.focus();
  }, [open, ready, takeFocus]);

  const requestClose = useCallback(() => {
    if (!busyRef.current) closeRef.current();
  }, []);

  return { panelRef, z, requestClose };
}

/** Test hook: the number of overlays open. */
export const openOverlayCount = () => stack.length;
