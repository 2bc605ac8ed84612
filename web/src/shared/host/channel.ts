import { CHANNEL_PREFIX } from './types';

let nextChannelId = 1;

/**
 * Channel: a stream of frames from one command back to the page. Pass it as an argument
 * value; it serialises to its `__CHANNEL__:<id>` reference. Frames reach `onmessage` in the
 * order the host sent them, even if the transport delivers them out of order.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private pending = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
  }

  /** Called by the transport. */
  deliver(index: number, message: T): void {
    if (index < this.nextIndex) return; // duplicate
    this.pending.set(index, message);
    while (this.pending.has(this.nextIndex)) {
      const m = this.pending.get(this.nextIndex) as T;
      this.pending.delete(this.nextIndex);
      this.nextIndex += 1;
      try {
        this.onmessage(m);
      } catch (e) {
        console.error('[channel] frame handler failed', e);
      }
    }
  }

  private closers: Array<() => void> = [];

  /** Stops delivery; later frames are dropped. */
  close(): void {
    for (const c of this.closers.splice(0)) c();
  }

  onClose(fn: () => void): void {
    this.closers.push(fn);
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}
