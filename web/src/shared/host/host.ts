// The one place that knows which desktop host the page runs in.
import { Channel } from './channel';
import { GtkTransport, windowBridge } from './gtk';
import { LoopbackTransport } from './loopback';
import type { EventHandler, HostTransport, Unlisten } from './types';

export { Channel };
export type { EventHandler, HostTransport, Unlisten };

/** Outside any host (a plain browser): every command is refused, no event ever arrives. */
class NoHostTransport implements HostTransport {
  async invoke(): Promise<unknown> {
    throw 'not running inside the desktop app';
  }
  async invokeRaw(): Promise<unknown> {
    throw 'not running inside the desktop app';
  }
  async listen(): Promise<Unlisten> {
    return () => {};
  }
  attachChannel(): void {}
  detachChannel(): void {}
}

export function detectTransport(w: Window = window): HostTransport {
  const token = new URLSearchParams(w.location.search).get('token');
  if (token) return new LoopbackTransport(w.location.origin, token);
  const bridge = windowBridge(w);
  if (bridge) return new GtkTransport(bridge);
  return new NoHostTransport();
}

let transport: HostTransport | null = null;

function current(): HostTransport {
  if (!transport) transport = detectTransport();
  return transport;
}

/** Replaces the transport (tests install a scripted fake host). */
export function setHostTransport(t: HostTransport | null): void {
  transport = t;
}

export function isInsideHost(): boolean {
  return !(current() instanceof NoHostTransport);
}

/** True in a browser tab on the program's loopback host: there is no program window, so the
 *  window's own commands (its zoom, its size) are not asked for. */
export function isBrowserTab(): boolean {
  return current() instanceof LoopbackTransport;
}

function channelsIn(args: Record<string, unknown> | undefined): Channel[] {
  return args ? Object.values(args).filter((v): v is Channel => v instanceof Channel) : [];
}

/** Invokes a named command; rejects with the host's rejection value unchanged. Channels in the
 *  arguments receive frames until they are closed (a stream may outlive the reply). */
export function hostInvoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const t = current();
  for (const c of channelsIn(args)) {
    t.attachChannel(c.id, (i, m) => c.deliver(i, m));
    c.onClose(() => t.detachChannel(c.id));
  }
  return t.invoke(command, args);
}

export function hostInvokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
  return current().invokeRaw(command, body, headers);
}

export function hostListen(event: string, handler: EventHandler): Promise<Unlisten> {
  return current().listen(event, handler);
}
