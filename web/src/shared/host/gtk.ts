import type { EventHandler, HostTransport, Unlisten } from './types';
import { EventHub } from './eventHub';

interface ScriptHandler {
  postMessage(message: string): void;
}
type GtkWindow = Window & {
  webkit?: { messageHandlers?: Record<string, ScriptHandler | undefined> };
  __qxHost?: GtkReceiver;
};

/** What the GTK host calls back through `window.__qxHost` (see README.md). */
export interface GtkReceiver {
  reply(id: number, ok: boolean, value: unknown): void;
  replyBytes(id: number, base64: string): void;
  event(name: string, payload: unknown): void;
  frame(channel: number, index: number, message: unknown): void;
}

export function gtkHandler(w: Window = window): ScriptHandler | undefined {
  return (w as GtkWindow).webkit?.messageHandlers?.qx;
}

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(s);
}

function fromBase64(text: string): Uint8Array {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

/**
 * GtkTransport: the page inside the WebKitGTK window. Requests go to the script message
 * handler "qx"; the host answers by calling `window.__qxHost`.
 */
export class GtkTransport implements HostTransport {
  private hub = new EventHub();
  private nextId = 1;
  private waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();

  constructor(
    private readonly handler: ScriptHandler,
    w: Window = window,
  ) {
    const receiver: GtkReceiver = {
      reply: (id, ok, value) => {
        const p = this.waiting.get(id);
        if (!p) return;
        this.waiting.delete(id);
        if (ok) p.resolve(value);
        else p.reject(value);
      },
      replyBytes: (id, base64) => receiver.reply(id, true, fromBase64(base64)),
      event: (name, payload) => this.hub.emit(name, payload),
      frame: (channel, index, message) => this.hub.frame(channel, index, message),
    };
    (w as GtkWindow).__qxHost = receiver;
  }

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.send({ command, args: args ?? null });
  }

  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    return this.send({ command, raw: toBase64(body), headers });
  }

  async listen(event: string, handler: EventHandler): Promise<Unlisten> {
    return this.hub.on(event, handler);
  }

  attachChannel(id: number, onFrame: (index: number, message: unknown) => void): void {
    this.hub.attachChannel(id, onFrame);
  }

  detachChannel(id: number): void {
    this.hub.detachChannel(id);
  }

  private send(message: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      try {
        this.handler.postMessage(JSON.stringify({ id, ...message }));
      } catch {
        this.waiting.delete(id);
        reject('the desktop host did not take the request');
      }
    });
  }
}
