import { CHANNEL_PREFIX, type EventHandler, type HostTransport, type Unlisten } from './types';
import { EventHub } from './eventHub';

/** The program that served this page has stopped: a reload finds nothing until it is started. */
export const NOT_RUNNING =
  'Quorvane desktop is not running. Start it again (quorvane-desktop --headless prints a new address), then open the address it prints.';
/** A browser tab cannot hand the program a file: only the program's own window has the file dialog. */
export const NO_FILE_DIALOG =
  'Choosing a file needs the Quorvane desktop window: a browser tab cannot open its file dialog. Start quorvane-desktop without --headless and choose the file there.';

/**
 * LoopbackTransport: the page served by the loopback host. Commands are `POST /ipc/<name>`
 * with the run's token; events and channel frames arrive over one WebSocket at `/ws`.
 */
export class LoopbackTransport implements HostTransport {
  private hub = new EventHub();
  private socket: WebSocket | null = null;
  private opened: Promise<void> | null = null;
  private wanted = false;

  constructor(
    private readonly origin: string,
    private readonly token: string,
  ) {}

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    if (command.startsWith('plugin:dialog|')) throw NO_FILE_DIALOG;
    const body = JSON.stringify(args ?? {});
    if (body.includes(CHANNEL_PREFIX)) await this.ensureSocket();
    return this.post(command, body, { 'Content-Type': 'application/json' });
  }

  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    return this.post(command, body as BodyInit, { ...headers, 'Content-Type': 'application/octet-stream' });
  }

  async listen(event: string, handler: EventHandler): Promise<Unlisten> {
    const off = this.hub.on(event, handler);
    await this.ensureSocket().catch(() => {});
    return off;
  }

  attachChannel(id: number, onFrame: (index: number, message: unknown) => void): void {
    this.hub.attachChannel(id, onFrame);
  }

  detachChannel(id: number): void {
    this.hub.detachChannel(id);
  }

  private async post(command: string, body: BodyInit, headers: Record<string, string>) {
    let res: Response;
    try {
      res = await fetch(`${this.origin}/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { ...headers, 'X-Qx-Token': this.token },
        body,
      });
    } catch {
      throw NOT_RUNNING;
    }
    const type = res.headers.get('Content-Type') ?? '';
    if (res.ok && type.startsWith('application/octet-stream')) {
      return new Uint8Array(await res.arrayBuffer());
    }
    const text = await res.text();
    let value: unknown = null;
    if (text !== '') {
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
    }
    if (res.ok) return value;
    if (res.status === 400) throw value;
    throw `the desktop host refused the request (HTTP ${res.status})`;
  }

  private ensureSocket(): Promise<void> {
    this.wanted = true;
    if (this.opened) return this.opened;
    const url = `${this.origin.replace(/^http/, 'ws')}/ws?token=${encodeURIComponent(this.token)}`;
    this.opened = new Promise<void>((resolve, reject) => {
      const ws = new WebSocket(url);
      this.socket = ws;
      ws.onopen = () => resolve();
      ws.onmessage = (e) => {
        if (typeof e.data === 'string') this.hub.dispatchText(e.data);
      };
      ws.onclose = () => {
        reject(new Error('socket closed'));
        this.socket = null;
        this.opened = null;
        // Keep listening across a host restart of the socket.
        if (this.wanted) setTimeout(() => void this.ensureSocket().catch(() => {}), 1000);
      };
    });
    return this.opened;
  }

  /** Test hook: closes the socket for good. */
  close(): void {
    this.wanted = false;
    this.socket?.close();
  }
}
