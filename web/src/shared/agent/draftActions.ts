// The draft actions of a chat: approving and discarding chosen drafts, deciding a whole bulk
// group page by page, counting what still waits in a group, following approvals the cloud runs
// in the background, and keeping the chat's live rows of drafts current. One chat entry per
// scope ("{companyId}:{uploadId}" for a file's lane), held in memory.
import { useEffect, useMemo, useRef } from 'react';
import { create } from 'zustand';
import type { ApproveResult, DraftRow } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { describeError } from '../lib/ipc';
import { toast } from '../lib/toast';
import { resetsWithUser } from '../lib/userChange';
import type { DraftBlock, GroupOutcome } from './draftState';

export const BY_IDS_CHUNK = 50;
export const GROUP_PAGE = 100;
export const GROUP_PAGES = 30;
export const QUEUE_POLL_MS = 3000;
export const QUEUE_POLL_CHUNK = 50;
export const POLL_READS_MAX = 80;
export const QUEUE_POLL_CAP_MS = 600_000;
export const QUEUE_CAP_NOTICE = 'Still approving in the background. Reopen this chat later to see the result.';
export const WARNING_MS = 10_000;
export const APPROVE_FAILED = "Couldn't approve. Check your connection and try again.";
export const DISCARD_FAILED = "Couldn't discard. Check your connection and try again.";
export const NOTHING_LEFT = 'Nothing is waiting in this group any more.';
export const DRAFTS_UNREAD = "Couldn't check the latest state of these records. Try again.";
const COMPANY_CODE = 'QX-AGENT-COMPANY';

export interface ChatEntry {
  blocks: DraftBlock[];
  drafts: Record<number, DraftRow>;
  busy: number[];
  queued: number[];
  groupBusy: string[];
  groupDone: Record<string, 'approve' | 'discard'>;
  groupOutcome: Record<string, GroupOutcome>;
  notice: string | null;
  phase: 'idle' | 'sending' | 'streaming';
  dropChecking: boolean;
  conversationId: string | null;
}

export const emptyChat = (): ChatEntry => ({
  blocks: [],
  drafts: {},
  busy: [],
  queued: [],
  groupBusy: [],
  groupDone: {},
  groupOutcome: {},
  notice: null,
  phase: 'idle',
  dropChecking: false,
  conversationId: null,
});

export const useChats = resetsWithUser(create<{ chats: Record<string, ChatEntry> }>()(() => ({ chats: {} })));

export const chatOf = (scope: string): ChatEntry | null => useChats.getState().chats[scope] ?? null;
export const companyOfScope = (scope: string) => Number(scope.split(':')[0]);

export function updateChat(scope: string, change: (c: ChatEntry) => Partial<ChatEntry>): void {
  useChats.setState((s) => {
    const c = s.chats[scope];
    if (!c) return s;
    return { chats: { ...s.chats, [scope]: { ...c, ...change(c) } } };
  });
}

export function openChat(scope: string, entry: Partial<ChatEntry>): void {
  useChats.setState((s) => ({ chats: { ...s.chats, [scope]: { ...(s.chats[scope] ?? emptyChat()), ...entry } } }));
}

/** Forgets a chat's entry (the chat itself went away). */
export function dropChat(scope: string): void {
  useChats.setState((s) => {
    if (!(scope in s.chats)) return s;
    const chats = { ...s.chats };
    delete chats[scope];
    return { chats };
  });
}

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const obj = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

function createdOf(v: unknown): DraftRow['created'] {
  const o = obj(v);
  const id = num(o?.id);
  return o && id !== null ? { resource_type: text(o.resource_type), id, slug: text(o.slug), number: text(o.number) } : null;
}

/** A row as a chat's card carries it; members the stream left out read as empty. */
export function rowOfBlock(v: unknown): DraftRow | null {
  const o = obj(v);
  const id = num(o?.draft_id);
  if (!o || id === null) return null;
  const party = obj(o.party);
  return {
    draft_id: id,
    kind: text(o.kind) ?? '',
    version: num(o.version),
    status: text(o.status) ?? 'pending',
    number: text(o.number),
    document_date: text(o.document_date),
    currency: text(o.currency),
    total_amount: num(typeof o.total_amount === 'string' ? Number(o.total_amount) : o.total_amount),
    total_tax: num(typeof o.total_tax === 'string' ? Number(o.total_tax) : o.total_tax),
    line_item_count: num(o.line_item_count),
    display_title: text(o.display_title),
    party: party ? { id: num(party.id), name: text(party.name), gstin: text(party.gstin), is_new: party.is_new === true } : null,
    notice: text(o.notice),
    error: text(o.error),
    created: createdOf(o.created),
    created_party: createdOf(o.created_party),
    conversation_id: text(o.conversation_id),
    vasp_upload_id: num(o.vasp_upload_id),
    group_key: text(o.group_key),
    title: text(o.title),
    voucher_type: text(o.voucher_type),
    hints: (obj(o.hints) as DraftRow['hints']) ?? null,
    changes: Array.isArray(o.changes) ? o.changes.filter((x): x is string => typeof x === 'string') : [],
  };
}

/** A card as a chat message carries it, read leniently (an odd card shows no rows, never fails). */
export function draftBlockOf(raw: Record<string, unknown>): DraftBlock {
  const group = obj(raw.group);
  const groupKey = text(group?.group_key);
  const drafts = (Array.isArray(raw.drafts) ? raw.drafts : []).map(rowOfBlock).filter((r): r is DraftRow => r !== null);
  return {
    kind: text(raw.kind) ?? '',
    action: text(raw.action) ?? 'created',
    batch_id: text(raw.batch_id),
    count: num(raw.count) ?? drafts.length,
    summary: text(raw.summary),
    noun_one: text(raw.noun_one),
    noun_many: text(raw.noun_many),
    new_parties: Array.isArray(raw.new_parties) ? raw.new_parties.filter((x): x is string => typeof x === 'string') : [],
    group: group && groupKey ? { group_key: groupKey, total: num(group.total) ?? drafts.length } : null,
    drafts,
  };
}

/** Fresh rows over the known ones; a fresh row without a notice keeps the known notice while
 *  it is still open (the server's read does not repeat that a new party will be made). */
export function mergeRows(drafts: Record<number, DraftRow>, rows: DraftRow[]): Record<number, DraftRow> {
  const out = { ...drafts };
  for (const r of rows) {
    const known = out[r.draft_id];
    const open = r.status === 'pending' || r.status === 'approving';
    out[r.draft_id] = known && !r.notice && open && known.notice ? { ...r, notice: known.notice } : r;
  }
  return out;
}

/** The row the chat knows: its live row, else a card's snapshot. */
export function knownRow(c: ChatEntry, id: number): DraftRow | null {
  if (c.drafts[id]) return c.drafts[id];
  for (const b of c.blocks) for (const d of b.drafts) if (d.draft_id === id) return d;
  return null;
}

const unique = (ids: number[]) => [...new Set(ids)];
const chunks = <T>(xs: T[], n: number) => Array.from({ length: Math.ceil(xs.length / n) }, (_, i) => xs.slice(i * n, i * n + n));

function freeIds(c: ChatEntry, ids: number[]): number[] {
  return unique(ids).filter((id) => !c.busy.includes(id) && !c.queued.includes(id));
}

export interface Hooks {
  onChanged?: () => void;
  onCompanyChanged?: () => void;
}

export async function refreshDraftsIn(scope: string, ids: number[], opts: { notify?: boolean } = {}): Promise<void> {
  const companyId = companyOfScope(scope);
  for (const part of chunks(unique(ids), BY_IDS_CHUNK)) {
    let rows: DraftRow[];
    try {
      rows = await ipc.agentDraftsByIds(companyId, part);
    } catch {
      if (opts.notify) updateChat(scope, (c) => ({ notice: c.notice ?? DRAFTS_UNREAD }));
      continue;
    }
    updateChat(scope, (c) => layRead(c, rows));
  }
}

/** Lays rows read from the server over a chat. The server has no "approving": a background
 *  approval still reads pending, so a queued row stays approving until it reads settled, and
 *  then it leaves the queue. */
function layRead(c: ChatEntry, rows: DraftRow[]): Pick<ChatEntry, 'drafts' | 'queued'> {
  const read = rows.map((r) => (c.queued.includes(r.draft_id) && r.status === 'pending' ? { ...r, status: 'approving' } : r));
  const settled = new Set(read.filter((r) => r.status !== 'pending' && r.status !== 'approving').map((r) => r.draft_id));
  return { drafts: mergeRows(c.drafts, read), queued: c.queued.filter((id) => !settled.has(id)) };
}

/** Reads drafts again in every open chat of the company that shows them. */
export async function refreshDraftsEverywhere(companyId: number, ids: number[]): Promise<void> {
  const wanted = new Set(ids);
  const scopes = Object.entries(useChats.getState().chats)
    .filter(([scope, c]) => companyOfScope(scope) === companyId && [...wanted].some((id) => knownRow(c, id)))
    .map(([scope]) => scope);
  if (!scopes.length) return;
  for (const part of chunks(unique(ids), BY_IDS_CHUNK)) {
    let rows: DraftRow[];
    try {
      rows = await ipc.agentDraftsByIds(companyId, part);
    } catch {
      continue;
    }
    for (const scope of scopes) updateChat(scope, (c) => layRead(c, rows));
  }
}

/** Says why a call failed; false when the company changed (the host closes the chat, and
 *  nothing of it is read again). */
function failedWith(scope: string, e: unknown, fallback: string, hooks: Hooks): boolean {
  const d = describeError(e);
  if (d.code === COMPANY_CODE) {
    hooks.onCompanyChanged?.();
    return false;
  }
  updateChat(scope, () => ({ notice: d.message || fallback }));
  return true;
}

function warningsOf(r: ApproveResult): string[] {
  const clean = (xs: string[]) => unique0(xs.map((x) => x.trim()).filter(Boolean));
  const main = clean(r.warnings ?? []);
  return main.length ? main : clean((r.itemWarnings ?? []).map((w) => w.message));
}
const unique0 = (xs: string[]) => [...new Set(xs)];

const blocked = (c: ChatEntry) => c.phase !== 'idle' || c.dropChecking;

export async function approveDrafts(scope: string, ids: number[], hooks: Hooks = {}): Promise<ApproveResult | null> {
  const c = chatOf(scope);
  if (!c) return null;
  const free = freeIds(c, ids);
  if (!free.length || blocked(c)) return null;
  updateChat(scope, (x) => ({ busy: [...x.busy, ...free], notice: null }));
  try {
    const r = await ipc.agentDraftsApprove(companyOfScope(scope), free);
    const approved = new Set(r.approved.map((a) => a.draft_id));
    const failed = new Set(r.failed.map((f) => f.id));
    const skipped = new Set((r.skipped ?? []).map((s) => s.id));
    const queued = r.queued ? free.filter((id) => !approved.has(id) && !failed.has(id) && !skipped.has(id)) : [];
    updateChat(scope, (x) => {
      let drafts = mergeRows(x.drafts, r.approved);
      for (const f of r.failed) {
        const k = knownRow(x, f.id);
        if (k) drafts = { ...drafts, [f.id]: { ...k, status: 'failed', error: f.error } };
      }
      for (const id of queued) {
        const k = knownRow(x, id);
        if (k) drafts = { ...drafts, [id]: { ...k, status: 'approving', error: null } };
      }
      return { drafts, queued: unique([...x.queued, ...queued]) };
    });
    if (chatOf(scope)) for (const w of warningsOf(r)) toast.info(w, WARNING_MS);
    const again = [...skipped, ...(queued.length ? [] : free.filter((id) => !approved.has(id) && !failed.has(id) && !skipped.has(id)))];
    if (again.length) await refreshDraftsIn(scope, again);
    hooks.onChanged?.();
    return r;
  } catch (e) {
    // The call may have gone through before it failed: read what the server really did.
    if (failedWith(scope, e, APPROVE_FAILED, hooks)) await refreshDraftsIn(scope, free, { notify: true });
    return null;
  } finally {
    updateChat(scope, (x) => ({ busy: x.busy.filter((id) => !free.includes(id)) }));
  }
}

export async function discardDrafts(scope: string, ids: number[], hooks: Hooks = {}): Promise<DraftRow[] | null> {
  const c = chatOf(scope);
  if (!c) return null;
  const free = freeIds(c, ids);
  if (!free.length || blocked(c)) return null;
  updateChat(scope, (x) => ({ busy: [...x.busy, ...free], notice: null }));
  try {
    const rows = await ipc.agentDraftsDiscard(companyOfScope(scope), free);
    updateChat(scope, (x) => ({ drafts: mergeRows(x.drafts, rows) }));
    const returned = new Set(rows.map((r) => r.draft_id));
    const rest = free.filter((id) => !returned.has(id));
    if (rest.length) await refreshDraftsIn(scope, rest);
    hooks.onChanged?.();
    return rows;
  } catch (e) {
    // The call may have gone through before it failed: read what the server really did.
    if (failedWith(scope, e, DISCARD_FAILED, hooks)) await refreshDraftsIn(scope, free, { notify: true });
    return null;
  } finally {
    updateChat(scope, (x) => ({ busy: x.busy.filter((id) => !free.includes(id)) }));
  }
}

async function waitingInGroup(scope: string, groupKey: string): Promise<number[]> {
  const ids: number[] = [];
  for (let page = 1; page <= GROUP_PAGES; page++) {
    const p = await ipc.agentDrafts(companyOfScope(scope), { groupKey, status: 'pending', page, perPage: GROUP_PAGE });
    ids.push(...p.rows.map((r) => r.draft_id));
    if (p.rows.length < GROUP_PAGE || ids.length >= p.total_count) break;
  }
  const c = chatOf(scope);
  return c ? freeIds(c, ids) : [];
}

export async function countPendingInGroup(scope: string, groupKey: string): Promise<number | null> {
  try {
    return (await ipc.agentDrafts(companyOfScope(scope), { groupKey, status: 'pending', page: 1, perPage: 1 })).total_count;
  } catch {
    return null;
  }
}

export async function readGroupOutcome(companyId: number, groupKey: string): Promise<{ outcome: GroupOutcome; pending: number } | null> {
  try {
    const [approved, failed, pending] = await Promise.all([
      ipc.agentDrafts(companyId, { groupKey, status: 'approved', page: 1, perPage: 1 }),
      ipc.agentDrafts(companyId, { groupKey, status: 'failed', page: 1, perPage: 100 }),
      ipc.agentDrafts(companyId, { groupKey, status: 'pending', page: 1, perPage: 1 }),
    ]);
    return {
      outcome: { approved: approved.total_count, failed: failed.total_count, queued: 0, failedIds: failed.rows.map((r) => r.draft_id) },
      pending: pending.total_count,
    };
  } catch {
    return null;
  }
}

export async function settleGroupOutcomeIn(scope: string, groupKey: string): Promise<void> {
  const read = await readGroupOutcome(companyOfScope(scope), groupKey);
  if (!read) return;
  const { outcome, pending } = read;
  updateChat(scope, (c) => ({
    groupOutcome: { ...c.groupOutcome, [groupKey]: outcome },
    groupDone: outcome.failed === 0 && pending === 0 && outcome.approved > 0 ? { ...c.groupDone, [groupKey]: 'approve' } : c.groupDone,
  }));
}

/** After a chat is read: a group shown only by its sample reads what really happened to it,
 *  unless nobody decided it yet or the chat stored an outcome meanwhile. */
export async function readGroupOutcomes(scope: string): Promise<void> {
  const c = chatOf(scope);
  if (!c) return;
  const keys = new Set<string>();
  for (const b of c.blocks)
    if (b.group && b.group.total > b.drafts.length && !c.groupOutcome[b.group.group_key]) keys.add(b.group.group_key);
  await Promise.all(
    [...keys].map(async (key) => {
      const read = await readGroupOutcome(companyOfScope(scope), key);
      if (!read || read.outcome.approved + read.outcome.failed === 0) return;
      updateChat(scope, (x) =>
        x.groupOutcome[key]
          ? {}
          : {
              groupOutcome: { ...x.groupOutcome, [key]: read.outcome },
              groupDone: read.outcome.failed === 0 && read.pending === 0 ? { ...x.groupDone, [key]: 'approve' } : x.groupDone,
            },
      );
    }),
  );
}

/** A read chat's outcomes of decided drafts laid over the rows it shows, then every draft of the
 *  chat read again and the groups' outcomes read. */
export async function layChatOutcomes(scope: string, outcomes: unknown[], opts: { quiet?: boolean } = {}): Promise<void> {
  const c = chatOf(scope);
  if (!c) return;
  updateChat(scope, (x) => {
    let drafts = x.drafts;
    for (const raw of outcomes) {
      const o = obj(raw);
      const id = num(o?.draft_id);
      const status = text(o?.status);
      if (!o || id === null || (status !== 'approved' && status !== 'discarded')) continue;
      const known = knownRow(x, id);
      if (!known) continue;
      const resourceId = num(o.resource_id);
      const created =
        status === 'approved' && resourceId !== null
          ? { resource_type: text(o.resource_type), id: resourceId, slug: text(o.slug), number: text(o.document_number) }
          : known.created;
      drafts = { ...drafts, [id]: { ...known, status, error: null, created } };
    }
    return { drafts };
  });
  const now = chatOf(scope);
  if (!now) return;
  const ids = unique(now.blocks.flatMap((b) => b.drafts.map((d) => d.draft_id)));
  if (ids.length) await refreshDraftsIn(scope, ids, { notify: !opts.quiet });
  await readGroupOutcomes(scope);
}

export async function decideGroup(scope: string, groupKey: string, how: 'approve' | 'discard' | 'retry', hooks: Hooks = {}): Promise<void> {
  const c = chatOf(scope);
  if (!c || blocked(c) || c.groupBusy.includes(groupKey)) return;
  updateChat(scope, (x) => ({ notice: null, groupBusy: [...x.groupBusy, groupKey] }));
  try {
    const earlier = c.groupOutcome[groupKey] ?? null;
    let ids = how === 'retry' ? [] : await waitingInGroup(scope, groupKey);
    if (how !== 'discard' && earlier) ids = [...ids, ...freeIds(chatOf(scope) ?? c, earlier.failedIds)];
    ids = unique(ids);
    if (!ids.length) {
      updateChat(scope, () => ({ notice: NOTHING_LEFT }));
      return;
    }
    if (how === 'discard') {
      let stopped = false;
      for (const part of chunks(ids, GROUP_PAGE)) {
        await discardDrafts(scope, part, hooks);
        if (chatOf(scope)?.notice) {
          stopped = true;
          break;
        }
      }
      if (!stopped) updateChat(scope, (x) => ({ groupDone: { ...x.groupDone, [groupKey]: 'discard' } }));
      return;
    }
    const outcome: GroupOutcome = { approved: earlier?.approved ?? 0, failed: 0, queued: 0, failedIds: [] };
    let stopped = false;
    for (const part of chunks(ids, GROUP_PAGE)) {
      const r = await approveDrafts(scope, part, hooks);
      if (!r) {
        stopped = true;
        break;
      }
      const approved = new Set(r.approved.map((a) => a.draft_id));
      const failed = new Set(r.failed.map((f) => f.id));
      const skipped = new Set((r.skipped ?? []).map((s) => s.id));
      outcome.approved += r.approved.length;
      outcome.failed += r.failed.length;
      outcome.failedIds.push(...r.failed.map((f) => f.id));
      if (r.queued) outcome.queued += part.filter((id) => !approved.has(id) && !failed.has(id) && !skipped.has(id)).length;
    }
    updateChat(scope, (x) => ({ groupOutcome: { ...x.groupOutcome, [groupKey]: { ...outcome } } }));
    if (!stopped && outcome.failed === 0 && outcome.queued === 0)
      updateChat(scope, (x) => ({ groupDone: { ...x.groupDone, [groupKey]: 'approve' } }));
    else if (!stopped && how === 'retry' && outcome.queued === 0) await settleGroupOutcomeIn(scope, groupKey);
  } catch (e) {
    failedWith(scope, e, how === 'discard' ? DISCARD_FAILED : APPROVE_FAILED, hooks);
  } finally {
    updateChat(scope, (x) => ({ groupBusy: x.groupBusy.filter((g) => g !== groupKey) }));
  }
}

/** Follows the chat's background approvals every 3 s while its screen is mounted. However the
 *  queue comes to be empty (a poll, or a read of the same drafts made for another reason), the
 *  host is told and the groups still counting queued drafts read their real outcome. */
export function useQueuePoll(scope: string, hooks: Hooks): void {
  const queuedCount = useChats((s) => s.chats[scope]?.queued.length ?? 0);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  // The scope whose queue held ids when last seen: a queue that was never full here, or another
  // chat's, empties nothing.
  const held = useRef<string | null>(null);
  useEffect(() => {
    if (queuedCount > 0) {
      held.current = scope;
      return;
    }
    if (held.current !== scope) return;
    held.current = null;
    const c = chatOf(scope);
    // A chat dropped by a company switch or a sign-out has nothing left to tell.
    if (!c) return;
    hooksRef.current.onChanged?.();
    void (async () => {
      for (const [key, o] of Object.entries(c.groupOutcome)) if (o.queued > 0) await settleGroupOutcomeIn(scope, key);
    })();
  }, [scope, queuedCount]);
  useEffect(() => {
    if (!queuedCount) return;
    const started = Date.now();
    let reading = false;
    const timer = setInterval(() => {
      if (reading) return;
      if (Date.now() - started >= QUEUE_POLL_CAP_MS) {
        clearInterval(timer);
        updateChat(scope, (c) => ({ notice: c.notice ?? QUEUE_CAP_NOTICE }));
        return;
      }
      reading = true;
      void (async () => {
        try {
          for (let reads = 0; reads < POLL_READS_MAX; reads++) {
            const ids = chatOf(scope)?.queued.slice(0, QUEUE_POLL_CHUNK) ?? [];
            if (!ids.length) break;
            await refreshDraftsIn(scope, ids);
            const still = chatOf(scope)?.queued ?? [];
            if (ids.some((id) => still.includes(id))) break;
          }
        } finally {
          reading = false;
        }
      })();
    }, QUEUE_POLL_MS);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope, queuedCount > 0]);
}

export function useDraftActions(scope: string, hooks: Hooks) {
  useQueuePoll(scope, hooks);
  return useMemo(
    () => ({
      approve: (ids: number[]) => approveDrafts(scope, ids, hooks),
      discard: (ids: number[]) => discardDrafts(scope, ids, hooks),
      decideGroup: (key: string, how: 'approve' | 'discard' | 'retry') => decideGroup(scope, key, how, hooks),
      countPendingInGroup: (key: string) => countPendingInGroup(scope, key),
      refreshDrafts: (ids: number[], o?: { notify?: boolean }) => refreshDraftsIn(scope, ids, o),
      dismissNotice: () => updateChat(scope, () => ({ notice: null })),
    }),
    [scope, hooks],
  );
}
