// The uploads list's posting pipeline, shared by the automatic poster and the review's own post:
// the document kinds, this desktop's recent posts and the review's ledger picks, the walk over
// Ready for Tally, a row worked up for posting from the cloud's fresh copy, one push, and the
// error tests the posters decide by.
import type { QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { ipc } from '../lib/commands';
import { TALLY_PUSH_ERROR_CODES } from '../lib/errorWords';
import { IpcError, describeError } from '../lib/ipc';
import type { PushOutcome } from '../lib/agentRecords';
import type { DocumentPushOptions, PushTimings, VaspUploadRow } from '../lib/uploadsRecords';
import { bookedLineMeta, firstLineLedger, linePushOptions, recordHasParty } from './linePosting';
import { resetsWithUser } from '../lib/userChange';

export type DocKind = 'purchase' | 'sales' | 'credit_note' | 'debit_note';

interface KindFacts {
  uploadType: string;
  note: boolean;
  defaultLedger: string;
  prefix: string;
}

export const DOCUMENT_KINDS: Record<DocKind, KindFacts> = {
  purchase: { uploadType: 'purchase_invoices', note: false, defaultLedger: 'Purchase', prefix: 'QX-PI-' },
  sales: { uploadType: 'sales_invoices', note: false, defaultLedger: 'Sales', prefix: 'QX-SI-' },
  credit_note: { uploadType: 'credit_notes', note: true, defaultLedger: 'Sales Returns', prefix: 'QX-CN-' },
  debit_note: { uploadType: 'debit_notes', note: true, defaultLedger: 'Purchase Return', prefix: 'QX-DN-' },
};

/** The document kind of an upload type, or none for a type that does not post as a voucher. */
export function documentKind(uploadType: string | null | undefined): DocKind | null {
  for (const [kind, facts] of Object.entries(DOCUMENT_KINDS)) if (facts.uploadType === uploadType) return kind as DocKind;
  return null;
}

export const remoteIdOf = (kind: DocKind, id: string | number) => `${DOCUMENT_KINDS[kind].prefix}${String(id).trim()}`;
export const mainLedgerGroup = (kind: DocKind) => (kind === 'sales' || kind === 'credit_note' ? 'Sales Accounts' : 'Purchase Accounts');

// This desktop's posts of this run of the app, keyed "{company}:{upload id}".
export const recentPostKey = (company: number, uploadId: number) => `${company}:${uploadId}`;
interface RecentPosts {
  keys: Set<string>;
  add(key: string): void;
}
export const useRecentPosts = resetsWithUser(
  create<RecentPosts>()((set) => ({
    keys: new Set<string>(),
    add: (key) => set((s) => ({ keys: new Set(s.keys).add(key) })),
  })),
);

// The review editor's picks of an upload: the ledger its main amount posts to, and the party
// ledger of a booking that names no party of the books, chosen by a person.
export interface Picks {
  ledger: string | null;
  party?: string | null;
}
interface PicksStore {
  byUpload: Record<string, Picks>;
  choose(company: number, uploadId: number, ledger: string | null): void;
  chooseParty(company: number, uploadId: number, party: string | null): void;
}
export const usePicks = resetsWithUser(
  create<PicksStore>()((set) => ({
    byUpload: {},
    choose: (company, uploadId, ledger) =>
      set((s) => {
        const key = recentPostKey(company, uploadId);
        return { byUpload: { ...s.byUpload, [key]: { ...s.byUpload[key], ledger: ledger?.trim() || null } } };
      }),
    chooseParty: (company, uploadId, party) =>
      set((s) => {
        const key = recentPostKey(company, uploadId);
        return { byUpload: { ...s.byUpload, [key]: { ledger: s.byUpload[key]?.ledger ?? null, party: party?.trim() || null } } };
      }),
  })),
);
export const picksOf = (company: number, uploadId: number): Picks =>
  usePicks.getState().byUpload[recentPostKey(company, uploadId)] ?? { ledger: null };

/** What a post needs to know beside the row: the ledgers this desktop last pushed each record
 *  with, the ledger remembered for each party by GSTIN, and the line picks this computer keeps
 *  for each document. A part that does not read is empty. */
export interface PostContext {
  pushed: Record<string, string>;
  partyLedgers: Record<string, string>;
  lineMeta?: Record<string, unknown>;
}

export async function loadPostContext(_qc: QueryClient | null, _company: number): Promise<PostContext> {
  const [pushed, partyLedgers, lineMeta] = await Promise.all([
    ipc.uploadsPushed().catch(() => ({})),
    ipc.uploadsVendorLedgers().catch(() => ({})),
    ipc.uploadsLineMetaMap().catch(() => ({})),
  ]);
  return { pushed: pushed ?? {}, partyLedgers: partyLedgers ?? {}, lineMeta: lineMeta ?? {} };
}

export const WALK_PAGE = 50;

/** Every invoice of the Ready for Tally view, in pages of 50, each given once. A page that gave
 *  something new sends the walk back to the first page: what was posted leaves the view (some a
 *  moment later, once the cloud has registered it), so the rows behind it move up onto pages
 *  already read. The walk ends only after reading the view from its first page to its end with
 *  nothing new and the same count on every page, so no row can have slipped past it. */
export async function* walkReadyForTally(seen: Set<number>, stop: () => boolean): AsyncGenerator<VaspUploadRow> {
  let page = 1;
  let passCount: number | null = null;
  for (;;) {
    if (stop()) return;
    const reply = await ipc.uploadsList({ view: 'ready_for_tally', page, per_page: WALK_PAGE });
    const rows = reply?.data ?? [];
    const raw = reply?.total_count ?? reply?.meta?.total_count;
    const count = typeof raw === 'number' && Number.isFinite(raw) ? raw : null;
    const moved = page > 1 && count !== null && passCount !== null && count !== passCount;
    if (page === 1) passCount = count;
    let fresh = false;
    for (const row of rows) {
      if (seen.has(row.id)) continue;
      seen.add(row.id);
      fresh = true;
      yield row;
      if (stop()) return;
    }
    if (fresh || moved) {
      page = 1;
      continue;
    }
    if (rows.length < WALK_PAGE) return;
    page += 1;
  }
}

export interface PreparedRow {
  row: VaspUploadRow;
  kind: DocKind | null;
  recordId: string | null;
  /** The ledger a person chose: the review's pick, the record's last push, the party's ledger. */
  chosenLedger: string | null;
  /** Why the row cannot post whatever the ledger, or none. */
  reason: string | null;
  /** The review's line picks and party choice, as the push sends them. */
  options?: DocumentPushOptions;
}

const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The party's GSTIN as the cloud's invoice carries it (vendor of a bill, client of a sale). */
export function partyGstinOf(invoice: unknown): string {
  const inv = obj(obj(invoice).data ?? invoice);
  for (const key of ['vendor', 'client', 'party']) {
    const p = obj(inv[key]);
    const g = text(p.gstin) || text(p.gst) || text(p.gst_number);
    if (g) return g.toUpperCase();
  }
  return text(inv.gstin).toUpperCase();
}

export const NOT_BOOKED = 'Not booked yet. Approve it in review first.';
export const NEEDS_FIXING = 'Open it in review: something needs fixing first.';
export const CHOOSE_PARTY =
  'Choose its party: the booking names no party of the books. Open it and choose the party in Tally on the Voucher tab.';
export const CHOOSE_LEDGER =
  'Choose a ledger: nobody chose the accounts for this invoice, and its party has no ledger on record. Open it and choose them on the Voucher tab.';

/** The row worked up for posting from the invoice read fresh from the cloud. */
export async function prepareFromServer(_qc: QueryClient | null, row: VaspUploadRow, ctx: PostContext, picks: Picks): Promise<PreparedRow> {
  const kind = documentKind(row.upload_type);
  const recordId = row.resource_id != null && row.resource_id > 0 ? String(row.resource_id) : null;
  const base: PreparedRow = { row, kind, recordId, chosenLedger: null, reason: null };
  if (!kind || !recordId || row.review_status !== 'approved') return { ...base, reason: NOT_BOOKED };
  const invoice = await ipc.uploadsInvoice(kind, recordId);
  const pushedKey = DOCUMENT_KINDS[kind].note ? remoteIdOf(kind, recordId) : recordId;
  const gstin = partyGstinOf(invoice);
  const lines = bookedLineMeta(ctx.lineMeta, recordId, row.id);
  const chosen =
    picks.ledger?.trim() ||
    firstLineLedger(lines) ||
    ctx.pushed[pushedKey]?.trim() ||
    (gstin ? ctx.partyLedgers[gstin]?.trim() : '') ||
    null;
  const party = picks.party?.trim() || null;
  if (!party && !recordHasParty(kind, invoice)) return { ...base, chosenLedger: chosen, reason: CHOOSE_PARTY };
  const options: DocumentPushOptions = linePushOptions(
    kind,
    invoice,
    lines,
    chosen || DOCUMENT_KINDS[kind].defaultLedger,
    mainLedgerGroup(kind),
  );
  if (party) Object.assign(options, { partyLedgerOverride: party, keepPartyGstin: true });
  return { ...base, chosenLedger: chosen, options };
}

/** Why a prepared row does not post, or none. With `chosenOnly` a kind's default ledger does not
 *  count: only a ledger a person chose will do. */
export function notPostable(p: PreparedRow, chosenOnly: boolean): string | null {
  if (p.reason) return p.reason;
  if (!p.kind || !p.recordId) return NEEDS_FIXING;
  if (chosenOnly && !p.chosenLedger) return CHOOSE_LEDGER;
  return null;
}

/** The ledger a prepared row posts to. */
export const ledgerOf = (p: PreparedRow) => p.chosenLedger || (p.kind ? DOCUMENT_KINDS[p.kind].defaultLedger : '');

export const RETRY_WAITS_MS = [2_000, 4_000, 8_000, 16_000, 30_000];
export const REGISTRATION_SETTLE_MS = 3_000;

/** Sleeps in steps of at most 250 ms, returning early once `stop` says so. */
export async function sleepUnlessStopped(ms: number, stop: () => boolean): Promise<void> {
  const until = Date.now() + ms;
  while (!stop()) {
    const left = until - Date.now();
    if (left <= 0) return;
    await new Promise((r) => setTimeout(r, Math.min(250, left)));
  }
}

/** Retries while Tally or the cloud does not answer, waiting 2, 4, 8, 16 and 30 s, then throws. */
export async function retryWhileUnreachable<T>(attempt: () => Promise<T>, stop: () => boolean, waits = RETRY_WAITS_MS): Promise<T> {
  for (let i = 0; ; i++) {
    try {
      return await attempt();
    } catch (e) {
      if (!isUnreachableError(e) || i >= waits.length || stop()) throw e;
      await sleepUnlessStopped(waits[i], stop);
      if (stop()) throw e;
    }
  }
}

/** One push of a prepared row, retried while Tally or the cloud does not answer. */
export async function pushRow(p: PreparedRow, stop: () => boolean, waits = RETRY_WAITS_MS): Promise<PushTimings> {
  if (!p.kind || !p.recordId) throw new Error(NEEDS_FIXING);
  const kind = p.kind;
  const id = p.recordId;
  const ledger = ledgerOf(p);
  const options = p.options ?? {};
  return retryWhileUnreachable(() => ipc.uploadsPushToTally(kind, id, ledger, options), stop, waits);
}

export function pushOutcomeOf(result: { outcome?: unknown; alreadyInTally?: unknown } | null | undefined): PushOutcome {
  if (result?.outcome === 'linked' || result?.outcome === 'already_recorded') return result.outcome;
  return 'imported';
}
export const isAlreadyInTally = (o: PushOutcome) => o !== 'imported';

/** The pause before the next voucher, by how long the last push took. */
export const gapAfter = (ms: number) => (ms > 5_000 ? 500 : ms > 2_000 ? 100 : 25);

// Error tests.
export const errorCode = (e: unknown): string | null => (e instanceof IpcError ? e.code : null);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '').toLowerCase();

export function isUnreachableError(e: unknown): boolean {
  if (e instanceof IpcError) {
    if (e.type === 'tally_unreachable' || e.type === 'cloud_unavailable') return true;
    if (e.code === 'QX-TALLY-NET-001' || e.code === 'QX-CLOUD-NET-001') return true;
  }
  const m = messageOf(e);
  // A rate-limited cloud says "rate-limiting" and "too many requests"; it passes like an outage.
  return /tally (is )?not reachable|network error|tally is busy|rate[ -]limit|too many requests/.test(m);
}
export function isAuthError(e: unknown): boolean {
  if (e instanceof IpcError && (e.type === 'unauthenticated' || e.code === 'QX-INT-401' || e.code === 'QX-UPLOAD-NO-TOKEN')) return true;
  return /sign in again|session (has )?expired/.test(messageOf(e));
}
export function isTallyAway(e: unknown): boolean {
  const code = errorCode(e) ?? '';
  return isUnreachableError(e) || code.startsWith('QX-GATE-') || code === 'QX-UPLOAD-TALLY-GATE';
}
export const isLedgerMissingError = (e: unknown) => errorCode(e) === TALLY_PUSH_ERROR_CODES.ledgerMissing;
export const isOtherCompanyError = (e: unknown) => errorCode(e) === TALLY_PUSH_ERROR_CODES.otherCompany;
export const isClaimedElsewhereError = (e: unknown) => errorCode(e) === TALLY_PUSH_ERROR_CODES.claimedElsewhere;
/** This computer could not note the post before Tally took it, so nothing was sent: every post
 *  that follows would end the same way until the disk has room. */
export const isPostNotNotedError = (e: unknown) => errorCode(e) === TALLY_PUSH_ERROR_CODES.notNoted;

/** The words for an error of a post. */
export function postErrorWords(e: unknown, fallback = 'Could not post to Tally.'): string {
  return (e instanceof Error || e instanceof IpcError ? describeError(e).message : '') || fallback;
}
