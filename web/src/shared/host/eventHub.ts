import type { EventHandler, Unlisten } from './types';

/** One host-to-page frame, as both hosts send it (see README.md). */
export type HostFrame =
  { kind: 'hello' } | { kind: 'event'; event: string; payload: unknown } | { kind: 'channel'; id: number; index: number; message: unknown };

/** EventHub: fans host frames out to event listeners and channel receivers. */
export class EventHub {
  private listeners = new Map<string, Set<EventHandler>>();
  private channels = new Map<number, (index: number, message: unknown) => void>();

  on(event: string, handler: EventHandler): Unlisten {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
      if (set.size === 0 && this.listeners.get(event) === set) this.listeners.delete(event);
    };
  }

  attachChannel(id: number, onFrame: (index: number, message: unknown) => void): void {
    this.channels.set(id, onFrame);
  }

  detachChannel(id: number): void {
    this.channels.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) {
      try {
        h(payload);
      } catch (e) {
        console.error('[host] event handler failed', event, e);
      }
    }
  }

  frame(id: number, index: number, message: unknown): void {
    // A frame for a channel nobody holds any more is dropped.
    this.channels.get(id)?.(index, message);
  }

  dispatch(f: HostFrame): void {
    if (f.kind === 'event') this.emit(f.event, f.payload);
    else if (f.kind === 'channel') this.frame(f.id, f.index, f.message);
  }

  dispatchText(text: string): void {
    let f: unknown;
    try {
      f = JSON.parse(text);
    } catch {
      return;
    }
    if (f && typeof f === 'object') this.dispatch(f as HostFrame);
  }
}
