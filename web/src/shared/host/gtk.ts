import type { EventHandler, HostTransport, Unlisten } from './types';
import { EventHub, type HostFrame } from './eventHub';

/** The bridge the GTK host injects before the page's scripts run. */
export interface WindowBridge {
  kind: 'window';
  invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(fn: (frame: HostFrame) => void): () => void;
}

type BridgeWindow = Window & { __QX_HOST__?: WindowBridge };

export function windowBridge(w: Window = window): WindowBridge | undefined {
  const b = (w as BridgeWindow).__QX_HOST__;
  return b && b.kind === 'window' ? b : undefined;
}

/**
 * GtkTransport: the page inside the WebKitGTK window. Commands go through the injected
 * `window.__QX_HOST__` (same-origin POSTs on the app's own scheme); events and channel frames
 * arrive through its `listen`.
 */
export class GtkTransport implements HostTransport {
  private hub = new EventHub();

  constructor(private readonly bridge: WindowBridge) {
    bridge.listen((frame) => this.hub.dispatch(frame));
  }

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.bridge.invoke(command, args ?? {});
  }

  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    return this.bridge.invoke(command, body, { headers });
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
}
