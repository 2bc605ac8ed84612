// The matching rules' operations, each one request through the banking client, and the readers of
// the rules API's refusals. A change sent with the rule's `updated_at` as it was loaded (the
// expected stamp) is refused with 409 "stale_rule" when someone changed the rule since.
import { bankingClient, cleanParams } from './bankingClient';
import type { MatchingRule } from './ruleRecord';

type Obj = Record<string, unknown>;
const BASE = '/bank_matching_rules';
const obj = (v: unknown): Obj | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : null);
const inner = <T>(data: unknown): T | undefined => obj(data)?.data as T | undefined;
const listOf = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** Every rule in the order they are tried (no paging), with `stats` and `last_application`.
 *  Status "all" is sent as no status; an empty term as no term. */
export async function fetchMatchingRules<T = Obj>(
  o: { term?: string | null; status?: string | null; background?: boolean } = {},
): Promise<T> {
  const status = o.status === 'all' ? null : o.status;
  const { data } = await bankingClient.get<T>(BASE, { params: cleanParams({ term: o.term, status }), background: o.background });
  return data;
}

export async function fetchMatchingRule(id: number): Promise<MatchingRule | null> {
  const { data } = await bankingClient.get<unknown>(`${BASE}/${id}`);
  return inner<MatchingRule>(data) ?? null;
}

/** Without a position the server places the rule above the first catch-all, or at the bottom. */
export async function createMatchingRule<P = unknown>(
  rule: Obj,
  position?: number | null,
): Promise<{ data: MatchingRule; preview: P | null }> {
  const body = position != null ? { rule: { ...rule, position }, position } : { rule };
  const { data } = await bankingClient.post<{ data: MatchingRule; preview?: P | null }>(BASE, body);
  return { data: data.data, preview: data.preview ?? null };
}

export async function updateMatchingRule(id: number, changes: Obj, expectedStamp?: string | null): Promise<MatchingRule> {
  const { data } = await bankingClient.patch<{ data: MatchingRule }>(`${BASE}/${id}`, {
    rule: changes,
    ...(expectedStamp ? { expected_updated_at: expectedStamp } : {}),
  });
  return data.data;
}

export async function deleteMatchingRule(id: number, expectedStamp?: string | null): Promise<string> {
  const { data } = await bankingClient.delete<{ message?: string }>(`${BASE}/${id}`, {
    params: expectedStamp ? { expected_updated_at: expectedStamp } : undefined,
  });
  return typeof data?.message === 'string' && data.message !== '' ? data.message : 'Rule deleted';
}

/** Back to its old place if free, else the bottom (404 when the rule is not deleted). */
export async function restoreMatchingRule(id: number): Promise<MatchingRule | undefined> {
  const { data } = await bankingClient.post<unknown>(`${BASE}/${id}/restore`);
  return inner<MatchingRule>(data);
}

/** Every rule afterwards, since all between the old and new place moved. */
export async function moveMatchingRule(
  id: number,
  position: number,
  fromPosition?: number | null,
  expectedStamp?: string | null,
): Promise<MatchingRule[]> {
  const { data } = await bankingClient.patch<unknown>(`${BASE}/${id}/move`, {
    position,
    ...(fromPosition != null ? { from_position: fromPosition } : {}),
    ...(expectedStamp ? { expected_updated_at: expectedStamp } : {}),
  });
  return listOf<MatchingRule>(inner(data));
}

export interface RuleChangeCounts {
  assigned: number;
  suggested: number;
  confirmed: number;
  posted: number;
  moved: number;
  released: number;
}
export interface RuleChangeImpact {
  moves: unknown[];
  takes: unknown[];
  posts: unknown[];
  sample: unknown[];
  untouched: { posted: number; manual: number };
  counts: RuleChangeCounts;
  [more: string]: unknown;
}
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export async function fetchRuleChangeImpact(change: Obj, signal?: AbortSignal): Promise<RuleChangeImpact> {
  const { data } = await bankingClient.post<unknown>(`${BASE}/impact`, { change }, { signal });
  const d = obj(inner(data)) ?? {};
  const untouched = obj(d.untouched) ?? {};
  const counts = obj(d.counts) ?? {};
  return {
    ...d,
    moves: listOf(d.moves),
    takes: listOf(d.takes),
    posts: listOf(d.posts),
    sample: listOf(d.sample),
    untouched: { posted: count(untouched.posted), manual: count(untouched.manual) },
    counts: {
      assigned: count(counts.assigned),
      suggested: count(counts.suggested),
      confirmed: count(counts.confirmed),
      posted: count(counts.posted),
      moved: count(counts.moved),
      released: count(counts.released),
    },
  };
}

/** The id keeps an edited rule from counting against itself. */
export async function previewMatchingRule<T = unknown>(
  rule: Obj,
  id?: number | null,
  position?: number | null,
  signal?: AbortSignal,
): Promise<T | undefined> {
  const { data } = await bankingClient.post<unknown>(
    `${BASE}/preview`,
    { rule, ...(id != null ? { id } : {}), ...(position != null ? { position } : {}) },
    { signal },
  );
  return inner<T>(data);
}

export interface RuleTestResult {
  matches: unknown[];
  matched_keywords: unknown[];
  failed: unknown[];
  taken_by: unknown;
  [more: string]: unknown;
}
/** The result from `data`, or the answer itself when unwrapped, with empty lists for what is missing. */
export async function testMatchingRule(id: number, request: Obj, signal?: AbortSignal): Promise<RuleTestResult> {
  const { data } = await bankingClient.post<unknown>(`${BASE}/${id}/test`, cleanParams(request), { signal });
  const body = obj(data) ?? {};
  const r = obj(body.data) ?? body;
  return {
    ...r,
    matches: listOf(r.matches),
    matched_keywords: listOf(r.matched_keywords),
    failed: listOf(r.failed),
    taken_by: r.taken_by ?? null,
  };
}

/** Runs the rules over one bank account's lines, or every account's (202; the pass's end arrives on
 *  the live channel or in the list's `last_application`). */
export async function applyMatchingRules<T = unknown>(bankDetailId?: number | null): Promise<T | undefined> {
  const { data } = await bankingClient.post<unknown>(`${BASE}/apply`, bankDetailId != null ? { bank_detail_id: bankDetailId } : {});
  return inner<T>(data);
}

/** A rule filled in from one bank line; nothing saved. */
export async function fetchRuleDraft<T = unknown>(lineId: number): Promise<T | undefined> {
  const { data } = await bankingClient.get<unknown>(`/bank_reconciliations/${lineId}/rule_draft`);
  return inner<T>(data);
}

const statusOf = (e: unknown) => obj(e)?.status;
const bodyOf = (e: unknown) => obj(obj(e)?.data);

/** An unknown rule, or a server without the endpoint. */
export const isNotFound = (e: unknown): boolean => statusOf(e) === 404;

/** The server's own answer for a rule deleted meanwhile. */
export const isRuleGone = (e: unknown): boolean => statusOf(e) === 404 && bodyOf(e)?.success === false;

export const STALE_RULE_SENTENCE = 'Someone else changed this rule. Reload to see their version.';

/** For a 409 "stale_rule": the server's sentence and their version of the rule; otherwise none. */
export function staleRuleOf(e: unknown): { message: string; rule: MatchingRule | null } | null {
  const body = bodyOf(e);
  if (statusOf(e) !== 409 || body?.code !== 'stale_rule') return null;
  const said = typeof body.error === 'string' && body.error.trim() ? body.error : STALE_RULE_SENTENCE;
  const theirs = obj(body.data);
  return { message: said, rule: theirs && 'id' in theirs ? (theirs as unknown as MatchingRule) : null };
}
