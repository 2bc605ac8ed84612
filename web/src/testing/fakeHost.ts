// A scripted desktop host for unit tests: each command name maps to a reply, a rejection, or
// a sequence of those (the last repeats), optionally after a delay. Every call is logged.
import type { EventHandler, HostTransport, Unlisten } from '../shared/host/types';
import { EventHub } from '../shared/host/eventHub';
import { setHostTransport } from '../shared/host/host';

export type FakeStep =
  { reply: unknown; delayMs?: number } | { reject: unknown; delayMs?: number } | ((args: Record<string, unknown> | undefined) => unknown);

export interface FakeCall {
  command: string;
  args?: Record<string, unknown>;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

export class FakeHost implements HostTransport {
  readonly calls: FakeCall[] = [];
  private script = new Map<string, FakeStep[]>();
  private hub = new EventHub();

  on(command: string, ...steps: FakeStep[]): this {
    this.script.set(command, steps);
    return this;
  }

  callsOf(command: string): FakeCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  emit(event: string, payload: unknown = null): void {
    this.hub.emit(event, payload);
  }

  frame(channel: number, index: number, message: unknown): void {
    this.hub.frame(channel, index, message);
  }

  private async run(command: string, args?: Record<string, unknown>): Promise<unknown> {
    const steps = this.script.get(command);
    if (!steps || steps.length === 0) throw `unknown command ${command}`;
    const step = steps.length > 1 ? steps.shift()! : steps[0];
    if (typeof step === 'function') return step(args);
    if (step.delayMs) await new Promise((r) => setTimeout(r, step.delayMs));
    if ('reject' in step) throw step.reject;
    return step.reply;
  }

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    // Arguments cross as JSON, as they do with a real host (channels become references).
    const wire = args === undefined ? undefined : JSON.parse(JSON.stringify(args));
    this.calls.push({ command, args: wire });
    return this.run(command, wire);
  }

  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    this.calls.push({ command, body, headers });
    return this.run(command);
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

/** Installs a fresh fake host as the page's transport. */
export function installFakeHost(): FakeHost {
  const h = new FakeHost();
  setHostTransport(h);
  return h;
}

export function appError(type: string, code: string, detail?: string) {
  return { type, code, correlation_id: 'c-1', ...(detail === undefined ? {} : { detail }) };
}
