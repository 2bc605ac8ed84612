// The banking screens' HTTP-style client. The screens name a method, a path, parameters and a
// body, as they would against the web API; here each call becomes one banking_call command: the
// route table maps the method and path onto one allow-listed operation, the parameters become
// query pairs, and the command's reply becomes the answer or the failure the screens expect. A
// path the table does not know is refused here and never leaves the page.
import { ipc } from '../../../shared/lib/commands';
import { IpcError } from '../../../shared/lib/ipc';

export type BankingMethod = 'GET' | 'POST' | 'PATCH' | 'DELETE';
export type BankingRecordKind = 'sales_invoice' | 'purchase_invoice' | 'journal_entry' | 'payment_voucher' | 'vendor' | 'client';
export type BankingCall = { op: string; id?: number; key?: string; kind?: BankingRecordKind };

// Collection routes, matched on the whole path.
const COLLECTIONS: Record<string, Partial<Record<BankingMethod, string>>> = {
  '/bank_statements': { GET: 'statements_list' },
  '/bank_statements/review_file': { POST: 'statements_review_file' },
  '/vasp_uploads': { GET: 'uploads_list' },
  '/bank_reconciliations': { GET: 'entries_list' },
  '/bank_reconciliations/bulk': { POST: 'entries_bulk' },
  '/bank_reconciliations/post': { POST: 'entries_post' },
  '/bank_reconciliations/reconcile': { POST: 'reconcile' },
  '/bank_reconciliations/summary': { GET: 'summary' },
  '/bank_reconciliations/charts': { GET: 'charts' },
  '/bank_reconciliations/runs': { GET: 'runs_list' },
  '/reconciliation_setting': { GET: 'setting_show', PATCH: 'setting_update' },
  '/bank_matching_rules': { GET: 'rules_list', POST: 'rule_create' },
  '/bank_matching_rules/impact': { POST: 'rules_impact' },
  '/bank_matching_rules/preview': { POST: 'rules_preview' },
  '/bank_matching_rules/apply': { POST: 'rules_apply' },
  '/bank_details': { GET: 'bank_accounts_list', POST: 'bank_account_create' },
  '/accounts': { GET: 'ledgers_list', POST: 'ledger_create' },
  '/journal_entries': { POST: 'journal_entry_create' },
  '/permissions_and_roles': { GET: 'permissions_show' },
  '/companies/current': { GET: 'company_show' },
  '/tally/ledger_links': { GET: 'tally_ledger_links' },
};

// Member routes: base + "/" + numeric id + suffix ("" for the bare member).
type Suffixes = Record<string, Partial<Record<BankingMethod, string>>>;
const MEMBERS: Record<string, Suffixes> = {
  '/bank_statements': {
    '': { GET: 'statement_show', PATCH: 'statement_update', DELETE: 'statement_delete' },
    '/lines': { GET: 'statement_lines', PATCH: 'statement_lines_update', POST: 'statement_line_add' },
    '/approve': { POST: 'statement_approve' },
    '/discard': { POST: 'statement_discard' },
    '/download': { GET: 'statement_download' },
    '/start_reconciliation': { POST: 'statement_start_reconciliation' },
    '/deletion_impact': { GET: 'statement_deletion_impact' },
    '/unlock': { POST: 'statement_unlock' },
    '/categories': { GET: 'statement_categories' },
  },
  '/vasp_uploads': { '': { GET: 'upload_show' }, '/retry_parsing': { POST: 'upload_retry_parsing' } },
  '/bank_reconciliations': {
    '': { GET: 'entry_show', DELETE: 'entry_delete' },
    '/match': { PATCH: 'entry_match' },
    '/unmatch': { PATCH: 'entry_unmatch' },
    '/assign': { PATCH: 'entry_assign' },
    '/split': { PATCH: 'entry_split' },
    '/ignore': { PATCH: 'entry_ignore' },
    '/restore': { PATCH: 'entry_restore' },
    '/difference': { PATCH: 'entry_difference' },
    '/unpost': { POST: 'entry_unpost' },
    '/set_aside_returned': { POST: 'entry_set_aside_returned' },
    '/dismiss_returned': { POST: 'entry_dismiss_returned' },
    '/search_candidates': { GET: 'entry_search_candidates' },
    '/history': { GET: 'entry_history' },
    '/rules': { GET: 'entry_rules' },
    '/rule_draft': { GET: 'entry_rule_draft' },
    '/draft': { POST: 'entry_draft' },
  },
  '/bank_reconciliations/runs': { '': { GET: 'run_show' } },
  '/bank_matching_rules': {
    '': { GET: 'rule_show', PATCH: 'rule_update', DELETE: 'rule_delete' },
    '/restore': { POST: 'rule_restore' },
    '/move': { PATCH: 'rule_move' },
    '/test': { POST: 'rule_test' },
  },
  '/accounts': { '': { GET: 'ledger_show' } },
  '/bank_details': {
    '': { PATCH: 'bank_account_update', DELETE: 'bank_account_delete' },
    '/archive': { PATCH: 'bank_account_archive' },
    '/restore': { PATCH: 'bank_account_restore' },
    '/statement_coverage': { GET: 'bank_account_statement_coverage' },
    '/statement_password': { DELETE: 'bank_account_forget_statement_password' },
  },
};
// Longest base first, so /bank_reconciliations/runs/3 is a run and never a line named "runs".
const MEMBER_BASES = Object.keys(MEMBERS).sort((a, b) => b.length - a.length);

const RECORD_BASES: Record<string, BankingRecordKind> = {
  '/sales_invoices': 'sales_invoice',
  '/purchase_invoices': 'purchase_invoice',
  '/journal_entries': 'journal_entry',
  '/payment_vouchers': 'payment_voucher',
  '/vendors': 'vendor',
  '/clients': 'client',
};
const SHOW_KEY = /^[A-Za-z0-9_-]+$/;
const MEMBER_REST = /^(\d+)((?:\/[a-z_]+)?)$/;

/** The operation for a method and path, or null when the desktop has no such route. */
export function bankingCallFor(method: string, path: string): BankingCall | null {
  const m = method.toUpperCase() as BankingMethod;
  const whole = COLLECTIONS[path]?.[m];
  if (whole) return { op: whole };
  for (const base of MEMBER_BASES) {
    if (!path.startsWith(`${base}/`)) continue;
    const found = MEMBER_REST.exec(path.slice(base.length + 1));
    if (!found) continue;
    const op = MEMBERS[base][found[2]]?.[m];
    if (op) return { op, id: Number(found[1]) };
  }
  if (m !== 'GET') return null;
  const cut = path.lastIndexOf('/');
  if (cut <= 0) return null;
  const head = path.slice(0, cut);
  const key = path.slice(cut + 1);
  if (!SHOW_KEY.test(key)) return null;
  if (head === '/bank_details') return { op: 'bank_account_show', key };
  const kind = RECORD_BASES[head];
  return kind ? { op: 'record_show', kind, key } : null;
}

const isBlank = (v: unknown) => v === undefined || v === null || v === '';

/** The query pairs of a parameter map, in its order: blanks skipped, a list as key[] per item. */
export function bankingQuery(params: Record<string, unknown> | undefined | null): Array<[string, string]> {
  const pairs: Array<[string, string]> = [];
  for (const [key, value] of Object.entries(params ?? {})) {
    if (isBlank(value)) continue;
    if (Array.isArray(value)) {
      for (const item of value) pairs.push([`${key}[]`, String(item)]);
    } else {
      pairs.push([key, String(value)]);
    }
  }
  return pairs;
}

/** A map without its undefined, null and empty-text members. */
export function cleanParams<T extends Record<string, unknown>>(params: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(params)) if (!isBlank(v)) out[k] = v;
  return out as Partial<T>;
}

// The banking company: set by the banking scope before any banking screen draws.
let company: number | null = null;
const companyListeners = new Set<(id: number | null) => void>();

export function setBankingCompany(id: number | null): void {
  company = id;
  for (const l of companyListeners) l(id);
}
export const bankingCompanyId = (): number | null => company;
/** Called with every new banking company (the navigation store follows it). */
export function onBankingCompany(listener: (id: number | null) => void): () => void {
  companyListeners.add(listener);
  return () => companyListeners.delete(listener);
}

export interface BankingAnswer<T = unknown> {
  status: number;
  data: T;
}
export interface BankingCancelled {
  __canceled: true;
}
export interface BankingUnreachable {
  __networkError: true;
  __timeout?: true;
}
export interface BankingRefusal {
  status: number;
  data: unknown;
}
export type BankingFailure = BankingCancelled | BankingUnreachable | BankingRefusal;

export interface BankingOptions {
  params?: Record<string, unknown>;
  signal?: AbortSignal;
  timeout?: number; // the route's own time limit applies
  background?: boolean;
}

export const BANKING_TEXTS = {
  network: "We couldn't reach Quorvane. Check your connection and try again.",
  timeout: 'This is taking longer than expected. It may still finish: refresh in a moment before trying again.',
  unavailable: 'The server is temporarily unavailable. This usually clears in a few seconds.',
  fallback: 'Something went wrong. Please try again.',
  noRoute: 'This action is not available in the desktop app yet.',
  companyChanged: 'The company changed. Open this page again.',
} as const;
export const BANKING_LONG_WRITE_MS = 180_000;

// The support address in the server-error sentence: a setting, with the product's address as default.
let supportContact = 'support@quorvane.com';
export function setBankingSupportContact(address: string): void {
  supportContact = address;
}
export const serverErrorText = () => `Something went wrong please try later or contact ${supportContact}`;

const cancelled = (): BankingCancelled => ({ __canceled: true });
const refusal = (status: number, data: unknown): BankingRefusal => ({ status, data });

async function request<T>(method: BankingMethod, path: string, body: unknown, options: BankingOptions = {}): Promise<BankingAnswer<T>> {
  const { signal } = options;
  if (signal?.aborted) throw cancelled();
  const call = bankingCallFor(method, path);
  if (!call) throw refusal(0, { message: BANKING_TEXTS.noRoute });
  const forCompany = company;
  if (forCompany == null) throw refusal(0, { message: BANKING_TEXTS.companyChanged });
  let reply;
  try {
    reply = await ipc.bankingCall(forCompany, call, bankingQuery(options.params), body ?? null);
  } catch (e) {
    if (signal?.aborted) throw cancelled();
    if (e instanceof IpcError && e.type === 'cloud_unavailable') throw { __networkError: true } satisfies BankingUnreachable;
    const message = e instanceof Error && e.message ? e.message : 'Something went wrong.';
    throw refusal(0, { message });
  }
  // An answer that arrives after a cancel or under another company belongs to nobody.
  if (signal?.aborted || company !== forCompany) throw cancelled();
  if (reply.timed_out) throw { __networkError: true, __timeout: true } satisfies BankingUnreachable;
  if (reply.status < 200 || reply.status > 299) throw refusal(reply.status, reply.body);
  return { status: reply.status, data: (reply.body ?? {}) as T };
}

export const bankingClient = {
  get: <T = unknown>(path: string, options?: BankingOptions) => request<T>('GET', path, null, options),
  post: <T = unknown>(path: string, body?: unknown, options?: BankingOptions) => request<T>('POST', path, body, options),
  patch: <T = unknown>(path: string, body?: unknown, options?: BankingOptions) => request<T>('PATCH', path, body, options),
  delete: <T = unknown>(path: string, options?: BankingOptions) => request<T>('DELETE', path, null, options),
};

const obj = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : null);

export const isCancelled = (e: unknown): boolean => obj(e)?.__canceled === true;
export const isTimedOut = (e: unknown): boolean => obj(e)?.__timeout === true;
export const isUnreachable = (e: unknown): boolean => obj(e)?.__networkError === true;
/** 409 "already in progress": a wait, not a failure. */
export const isInProgress = (e: unknown): boolean => obj(e)?.status === 409;

function unreadable(text: string): boolean {
  const t = text.trim();
  if (t === '' || t.startsWith('<') || t.length > 500) return true;
  if (/<html|<!DOCTYPE/i.test(t)) return true;
  return /(^|[^A-Za-z0-9_])PG::/i.test(t) || /ActiveRecord::/i.test(t);
}

/** A form's alert line for a refused save: the refusal body's `message`, else its `error`, else the
 *  fallback. */
export function bankingRefusalText(e: unknown, fallback: string): string {
  const b = obj(obj(e)?.data);
  for (const said of [b?.message, b?.error]) if (typeof said === 'string' && !unreadable(said)) return said;
  return fallback;
}

/** The sentence to show for a failure thrown by the banking client. */
export function bankingErrorMessage(e: unknown, fallback: string = BANKING_TEXTS.fallback): string {
  if (isCancelled(e)) return '';
  if (isTimedOut(e)) return BANKING_TEXTS.timeout;
  if (isUnreachable(e)) return BANKING_TEXTS.network;
  const f = obj(e);
  const status = typeof f?.status === 'number' ? f.status : 0;
  if (status === 502 || status === 503 || status === 504) return BANKING_TEXTS.unavailable;
  if (status >= 500) return serverErrorText();
  const body = f?.data;
  if (typeof body === 'string') return unreadable(body) ? fallback : body;
  const b = obj(body);
  if (b) {
    if (b.error === undefined && b.message === undefined && Array.isArray(b.errors) && typeof b.errors[0] === 'string') {
      return b.errors[0];
    }
    for (const said of [b.error, b.message]) if (typeof said === 'string' && !unreadable(said)) return said;
  }
  return fallback;
}
