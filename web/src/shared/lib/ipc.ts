// The command client: every screen reaches the program through here. It turns a failure into
// an IpcError with the user's sentence and renews an expired session once, shared by callers.
import { hostInvoke, hostInvokeRaw } from '../host/host';
import { ACTIONS, BUSY_FALLBACK, MESSAGES, TYPE_MESSAGES } from './errorWords';

/** The error object a failed command rejects with (keys arrive in any order). */
export interface AppErrorPayload {
  type: string;
  code: string;
  correlation_id: string;
  detail?: string;
  tally_company_name?: string | null;
  integration_id?: number;
}

export function isAppErrorPayload(v: unknown): v is AppErrorPayload {
  return typeof v === 'object' && v !== null && typeof (v as { code?: unknown }).code === 'string';
}

function hasText(v: unknown): v is string {
  return typeof v === 'string';
}

/** The user sentence for a payload. */
export function wordError(p: Pick<AppErrorPayload, 'type' | 'code' | 'detail'>): string {
  if (p.code.startsWith('QX-BUSY-')) {
    const d = hasText(p.detail) ? p.detail.trim() : '';
    return d !== '' ? d : (MESSAGES[p.code] ?? BUSY_FALLBACK);
  }
  if (hasText(p.detail)) return p.detail;
  return MESSAGES[p.code] ?? TYPE_MESSAGES[p.type] ?? 'Something went wrong.';
}

const payloads = new WeakMap<IpcError, AppErrorPayload>();

export class IpcError extends Error {
  readonly code: string;
  readonly correlationId: string;
  readonly type: string;
  readonly detail?: string;

  constructor(p: AppErrorPayload) {
    super(wordError(p));
    this.name = 'IpcError';
    this.code = p.code;
    this.correlationId = hasText(p.correlation_id) ? p.correlation_id : 'unknown';
    this.type = hasText(p.type) ? p.type : 'internal';
    if (hasText(p.detail)) this.detail = p.detail;
  }
}

function fallbackError(rejected: unknown): IpcError {
  return new IpcError({
    type: 'internal',
    code: 'QX-UI-IPC-001',
    correlation_id: 'unknown',
    detail: typeof rejected === 'string' ? rejected : 'IPC failure',
  });
}

function errorKeeping(p: AppErrorPayload): IpcError {
  const e = new IpcError(p);
  payloads.set(e, p);
  return e;
}

let unauthorizedHandler: (() => void) | null = null;

export function setUnauthorizedHandler(handler: (() => void) | null): void {
  unauthorizedHandler = handler;
}

export type RenewOutcome = 'renewed' | 'dead' | 'unreachable';
let renewal: Promise<RenewOutcome> | null = null;

function sharedRenewal(): Promise<RenewOutcome> {
  if (!renewal) {
    renewal = hostInvoke('auth_renew_session')
      .then((r): RenewOutcome => (r === 'renewed' || r === 'dead' ? r : 'unreachable'))
      .catch((): RenewOutcome => 'unreachable')
      .finally(() => {
        renewal = null;
      });
  }
  return renewal;
}

function mayRenew(command: string): boolean {
  return !command.startsWith('auth_') && !command.startsWith('onboarding_');
}

export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>, renewed = false): Promise<T> {
  let rejected: unknown;
  try {
    return (await hostInvoke(command, args)) as T;
  } catch (e) {
    rejected = e;
  }
  if (!isAppErrorPayload(rejected)) throw fallbackError(rejected);
  if (rejected.type === 'unauthenticated') {
    const outcome: RenewOutcome = renewed || !mayRenew(command) ? 'dead' : await sharedRenewal();
    if (outcome === 'renewed') return invoke<T>(command, args, true);
    if (outcome === 'dead') unauthorizedHandler?.();
  }
  throw errorKeeping(rejected);
}

/** A raw-body command. It never renews: an expired session surfaces as it is. */
export async function invokeRaw<T = unknown>(command: string, body: Uint8Array, headers: Record<string, string>): Promise<T> {
  try {
    return (await hostInvokeRaw(command, body, headers)) as T;
  } catch (e) {
    throw isAppErrorPayload(e) ? new IpcError(e) : fallbackError(e);
  }
}

/**
 * Whether the program has no row for `command`: the host answers "Command <name> not found". A
 * screen that polls a command of an area still being built stops on this and resumes on its
 * own once a program with the row answers.
 */
export function commandMissing(e: unknown, command: string): boolean {
  return e instanceof IpcError && e.code === 'QX-UI-IPC-001' && e.detail === `Command ${command} not found`;
}

export interface DescribedError {
  message: string;
  action?: string;
  code: string;
  correlationId: string;
}

export function describeError(error: unknown): DescribedError {
  if (error instanceof IpcError) {
    const action = ACTIONS[error.code];
    return {
      message: error.message,
      ...(action ? { action } : {}),
      code: error.code,
      correlationId: error.correlationId,
    };
  }
  if (error instanceof Error) {
    return { message: error.message, code: 'QX-UI-UNKNOWN', correlationId: 'unknown' };
  }
  return { message: 'Unexpected error.', code: 'QX-UI-UNKNOWN', correlationId: 'unknown' };
}

export function linkOccupiedOf(error: unknown): { tally_company_name: string | null; integration_id: number } | null {
  if (!(error instanceof IpcError) || error.code !== 'QX-INT-OCCUPIED') return null;
  const p = payloads.get(error);
  if (!p || typeof p.integration_id !== 'number') return null;
  return {
    tally_company_name: typeof p.tally_company_name === 'string' ? p.tally_company_name : null,
    integration_id: p.integration_id,
  };
}
