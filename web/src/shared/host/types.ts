// The contract between the page and the desktop host. Two hosts implement it (see README.md);
// the rest of the UI only sees `HostTransport` through `host.ts`.

/** A channel argument crosses as this text followed by the channel's id. */
export const CHANNEL_PREFIX = '__CHANNEL__:';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface HostTransport {
  /** Resolves with the reply (JSON value, or bytes for byte replies); rejects with the host's
   *  rejection as it arrived: an AppError object or a plain string. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A raw-body command: the bytes are the body, the arguments travel as headers. */
  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
  /** Starts delivering one program event to `handler`; the returned function stops it. */
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  /** Registers the receiver of a channel's frames (each frame with its 0-based index). */
  attachChannel(id: number, onFrame: (index: number, message: unknown) => void): void;
  detachChannel(id: number): void;
}
