// The reconciliation page's line operations, each one request through the banking client. Every
// line action answers the line itself, with no wrapper; the bulk, post and reconcile requests take
// the long route and answer their body.
import { bankingClient, cleanParams } from './bankingClient';
import type { BankReconciliationEntry, ReconciliationCandidate } from './reconciliationDisplay';

type Obj = Record<string, unknown>;
const base = (id: number, suffix = '') => `/bank_reconciliations/${id}${suffix}`;
const list = <T>(data: unknown): T[] => {
  const inner = data && typeof data === 'object' ? (data as Obj).data : undefined;
  return Array.isArray(inner) ? (inner as T[]) : [];
};
const answer = async <T>(p: Promise<{ data: T }>): Promise<T> => (await p).data;

/** A bulk target: the line ids, or every line the list filters match (sent at the top level). */
export type LinesTarget = { ids: number[] } | { all_matching: true; [filter: string]: unknown };

export function targetBody(target: LinesTarget): Obj {
  if ('ids' in target) return { ids: target.ids };
  const { all_matching: _all, ...filters } = target;
  return { all_matching: true, ...cleanParams(filters) };
}

export const matchEntry = <T = BankReconciliationEntry>(
  id: number,
  candidate: Pick<ReconciliationCandidate, 'record_type' | 'record_id'>,
  reason?: string | null,
) =>
  answer(
    bankingClient.patch<T>(base(id, '/match'), {
      candidate_type: candidate.record_type,
      candidate_id: candidate.record_id,
      ...(reason ? { match_reason: reason } : {}),
    }),
  );

export const unmatchEntry = <T = BankReconciliationEntry>(id: number) => answer(bankingClient.patch<T>(base(id, '/unmatch')));

export const assignEntry = <T = BankReconciliationEntry>(id: number, accountId: number, narration?: string | null) =>
  answer(bankingClient.patch<T>(base(id, '/assign'), { account_id: accountId, ...(narration ? { narration } : {}) }));

export const assignEntryToParty = <T = BankReconciliationEntry>(
  id: number,
  party: { party_type: 'client' | 'vendor'; party_id: number },
  narration?: string | null,
) =>
  answer(
    bankingClient.patch<T>(base(id, '/assign'), {
      party_type: party.party_type,
      party_id: party.party_id,
      ...(narration ? { narration } : {}),
    }),
  );

export interface SplitLine {
  account_id: number;
  amount: number;
  narration?: string;
}
export const splitEntry = <T = BankReconciliationEntry>(id: number, lines: SplitLine[]) =>
  answer(bankingClient.patch<T>(base(id, '/split'), { lines }));

export const ignoreEntry = <T = BankReconciliationEntry>(id: number, reason: string, note?: string | null) =>
  answer(bankingClient.patch<T>(base(id, '/ignore'), { reason, ...(note ? { note } : {}) }));

export const restoreEntry = <T = BankReconciliationEntry>(id: number) => answer(bankingClient.patch<T>(base(id, '/restore')));

/** `treatment`: "bank_charges", or the empty text to clear. */
export const setDifferenceTreatment = <T = BankReconciliationEntry>(id: number, treatment: string) =>
  answer(bankingClient.patch<T>(base(id, '/difference'), { treatment }));

export const unpostEntry = <T = BankReconciliationEntry>(id: number) => answer(bankingClient.post<T>(base(id, '/unpost')));

export const setAsideReturned = <T = BankReconciliationEntry>(id: number, note?: string | null) =>
  answer(bankingClient.post<T>(base(id, '/set_aside_returned'), note ? { note } : {}));

export const dismissReturned = <T = BankReconciliationEntry>(id: number) => answer(bankingClient.post<T>(base(id, '/dismiss_returned')));

export async function deleteEntry(id: number): Promise<string> {
  const { data } = await bankingClient.delete<{ message?: string }>(base(id));
  return typeof data?.message === 'string' && data.message !== '' ? data.message : 'Transaction deleted';
}

/** The line as the server has it now (the body itself). */
export const fetchEntry = <T = unknown>(id: number, signal?: AbortSignal) => answer(bankingClient.get<T>(base(id), { signal }));

/** The documents that may be what the line pays, best first; an empty term asks for the likeliest. */
export async function searchCandidates(id: number, term: string, signal?: AbortSignal): Promise<ReconciliationCandidate[]> {
  const { data } = await bankingClient.get<unknown>(base(id, '/search_candidates'), { params: cleanParams({ term }), signal });
  return list<ReconciliationCandidate>(data);
}

export interface BulkActionFields {
  account_id?: number | null;
  party_type?: 'client' | 'vendor';
  party_id?: number | null;
  narration?: string;
  reason?: string;
  note?: string;
}
/** One action over up to 500 lines: accept_ai, ignore, restore, delete, set_ledger or unpost. */
export const bulkAction = <T = unknown>(action: string, target: LinesTarget, fields: BulkActionFields = {}) =>
  answer(
    bankingClient.post<T>('/bank_reconciliations/bulk', { bulk_action: action, ...targetBody(target), ...cleanParams({ ...fields }) }),
  );

export const postEntries = <T = unknown>(target: LinesTarget, mode: 'post' | 'draft') =>
  answer(bankingClient.post<T>('/bank_reconciliations/post', { ...targetBody(target), mode }));

/** Matching over one bank account (202; the result arrives as a run event). */
export const reconcileAccount = <T = unknown>(bankDetailId: number, startDate?: string | null, endDate?: string | null) =>
  answer(
    bankingClient.post<T>('/bank_reconciliations/reconcile', {
      bank_detail_id: bankDetailId,
      ...(startDate ? { start_date: startDate } : {}),
      ...(endDate ? { end_date: endDate } : {}),
    }),
  );

export interface ReconcileLinesAnswer {
  message?: string;
  accounts?: Array<{ bank_detail_id: number; lines: number }>;
  lines?: number;
  skipped?: Array<{ id: number; reason: string }>;
}
/** Matching over picked lines (202; 422 with the reason when none of them can be matched). */
export const reconcileLines = (ids: number[]) =>
  answer(bankingClient.post<ReconcileLinesAnswer>('/bank_reconciliations/reconcile', { entry_ids: ids }));

export interface LineHistoryEvent {
  id: number;
  at: string | null;
  action: string;
  field: string | null;
  from: unknown;
  to: unknown;
  by: string | null;
  actor?: string | null;
}
/** The line's recorded changes, oldest first. */
export async function fetchLineHistory<T = LineHistoryEvent>(id: number, signal?: AbortSignal): Promise<T[]> {
  const { data } = await bankingClient.get<unknown>(base(id, '/history'), { signal });
  return list<T>(data);
}

/** The rules that fit the line, in rule order, each saying whether it acts and why not. */
export async function fetchLineRules<T = unknown>(id: number, signal?: AbortSignal): Promise<T[]> {
  const { data } = await bankingClient.get<unknown>(base(id, '/rules'), { signal });
  return list<T>(data);
}

export async function fetchChart<T = unknown>(kind: string, filters: Obj = {}, signal?: AbortSignal): Promise<T | undefined> {
  const { data } = await bankingClient.get<{ data?: T }>('/bank_reconciliations/charts', {
    params: cleanParams({ kind, ...filters }),
    signal,
  });
  return data?.data;
}

/** One page of lines (up to 100) for the filters and ids given. */
export async function fetchEntriesPage<T = BankReconciliationEntry>(o: {
  filters?: Obj;
  entryIds?: number[];
  page?: number;
  perPage?: number;
  /** The sort's own parameters (`sort_column`, `sort_direction`). */
  sort?: Obj | null;
  signal?: AbortSignal;
}): Promise<{ data: T[]; total_count: number }> {
  const { data } = await bankingClient.get<{ data?: T[]; total_count?: number }>('/bank_reconciliations', {
    params: cleanParams({ ...(o.filters ?? {}), ...(o.sort ?? {}), entry_ids: o.entryIds, page: o.page, per_page: o.perPage }),
    signal: o.signal,
  });
  return { data: Array.isArray(data?.data) ? data.data : [], total_count: typeof data?.total_count === 'number' ? data.total_count : 0 };
}
