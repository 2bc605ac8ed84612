import { create } from 'zustand';

export type ToastType = 'success' | 'error' | 'info';
export interface ToastAction {
  label: string;
  run: () => void;
}
export interface ToastOptions {
  ms?: number;
  action?: ToastAction;
  key?: string;
  owner?: string;
}
export interface ToastItem {
  id: number;
  type: ToastType;
  message: string;
  action?: ToastAction;
  key?: string;
  owner?: string;
}

interface ToastState {
  toasts: ToastItem[];
  push(type: ToastType, message: string, timing?: number | ToastOptions): number;
  dismiss(id: number): void;
  dismissOwner(owner: string): void;
  /** Takes down every toast with a button: its action belongs to what was on screen before. */
  dismissActions(): void;
}

export const TOAST_MS = 5000;
export const TOAST_ACTION_MS = 8000;
let nextId = 1;

export const useToast = create<ToastState>()((set, get) => ({
  toasts: [],
  push(type, message, timing) {
    const o: ToastOptions = typeof timing === 'number' ? { ms: timing } : (timing ?? {});
    const ms = o.ms ?? (o.action ? TOAST_ACTION_MS : TOAST_MS);
    const id = nextId++;
    const item: ToastItem = { id, type, message };
    if (o.action) item.action = o.action;
    if (o.key !== undefined) item.key = o.key;
    if (o.owner !== undefined) item.owner = o.owner;
    set((s) => ({
      toasts: [...s.toasts.filter((t) => o.key === undefined || t.key !== o.key), item],
    }));
    setTimeout(() => get().dismiss(id), ms);
    return id;
  },
  dismiss(id) {
    set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  },
  dismissOwner(owner) {
    set((s) => ({ toasts: s.toasts.filter((t) => t.owner !== owner) }));
  },
  dismissActions() {
    set((s) => (s.toasts.some((t) => t.action) ? { toasts: s.toasts.filter((t) => !t.action) } : s));
  },
}));

export const toast = {
  success: (message: string) => useToast.getState().push('success', message),
  error: (message: string) => useToast.getState().push('error', message),
  info: (message: string, ms?: number) => useToast.getState().push('info', message, ms),
};
