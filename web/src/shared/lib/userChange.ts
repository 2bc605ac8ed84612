// The registry of resets that forget the signed-in user's data when the user changes.
import type { StoreApi, UseBoundStore } from 'zustand';

type Reset = () => void;
const resets = new Set<Reset>();

export function onUserChange(reset: Reset): () => void {
  resets.add(reset);
  return () => resets.delete(reset);
}

/** Runs every registered reset; one that throws is skipped and the rest still run. */
export function resetUserState(): void {
  for (const r of [...resets]) {
    try {
      r();
    } catch (e) {
      console.error('[user-change] reset failed', e);
    }
  }
}

/** Puts a store back to the state it was created with, replacing it whole. */
export function resetStore<T>(store: UseBoundStore<StoreApi<T>>): void {
  store.setState(store.getInitialState(), true);
}

/** Registers a store's reset when its module loads. */
export function resetsWithUser<T>(store: UseBoundStore<StoreApi<T>>): UseBoundStore<StoreApi<T>> {
  onUserChange(() => resetStore(store));
  return store;
}
