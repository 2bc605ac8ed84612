// The push-request runner: what the cloud queued for this desktop (from a reconciliation
// difference), taken one at a time while the company is linked and Tally is ready: wait for
// Tally's turn, claim, do the work, report how it ended. A request that would take a voucher
// out of Tally and post it again is shown to the person first and runs only when they agree.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { ipc } from '../lib/commands';
import { IpcError, describeError } from '../lib/ipc';
import type { PushRequest } from '../lib/reconRecords';
import { onUserChange } from '../lib/userChange';
import {
  CHOOSE_LEDGER,
  DOCUMENT_KINDS,
  loadPostContext,
  notPostable,
  picksOf,
  prepareFromServer,
  pushRow,
  type PostContext,
} from './postingPipeline';
import type { VaspUploadRow } from '../lib/uploadsRecords';
import { useLinkStatus } from './tallyState';
import { useTallyUi } from '../session/views';

export const RETRY_TRIED_MS = 600_000;
export const WAIT_STEP_MS = 3_000;
export const REQUESTS_POLL_MS = 60_000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export const REQUEST_CODES = {
  unsupportedType: 'unsupported_type',
  unsupportedAction: 'unsupported_action',
  needsLedger: 'needs_ledger',
  notPostable: 'not_postable',
  missingVoucher: 'missing_external_id',
  missingMaster: 'missing_master_details',
  notInTally: 'not_in_tally',
  reimportFailed: 'reimport_failed',
  pushFailed: 'push_failed',
} as const;

export type Outcome =
  { kind: 'done'; registrationId: string | null } | { kind: 'failed'; code: string; words: string } | { kind: 'wait'; note: string };

// The Tally run registry: which run is sending vouchers to Tally now, so only one does.
export type RunKind = 'auto' | 'manual' | 'bulk_import' | 'remove' | 'review' | 'requests';
const registry = new Map<string, RunKind>();
const runWatchers = new Set<() => void>();
const runsChanged = () => runWatchers.forEach((w) => w());
export const tallyRuns = {
  begin: (id: string, kind: RunKind) => {
    registry.set(id, kind);
    runsChanged();
  },
  end: (id: string) => {
    registry.delete(id);
    runsChanged();
  },
  any: () => registry.size > 0,
  /** The kinds registered now, in the order they began. */
  kinds: (): RunKind[] => [...registry.values()],
  /** Whether a run of one of these kinds, other than `except`, holds Tally. */
  holds: (kinds: RunKind[], except?: string) => [...registry].some(([id, k]) => id !== except && kinds.includes(k)),
  clear: () => {
    registry.clear();
    runsChanged();
  },
  subscribe: (watch: () => void) => {
    runWatchers.add(watch);
    return () => void runWatchers.delete(watch);
  },
};

export function requestLabel(action: string): string {
  switch (action) {
    case 'push':
      return 'Push requested from Quorvane';
    case 're_push':
      return 'Re-push requested from Quorvane';
    case 'reimport':
      return 'Re-import requested from Quorvane';
    case 'create_master':
      return 'Ledger requested from Quorvane';
    default:
      return 'Request from Quorvane';
  }
}

export type PushKind = 'purchase' | 'sales' | 'credit_note' | 'debit_note';
/** The push kind of a document type: trimmed, camel case split with "_", lowered, one trailing "s" off. */
export function pushKindOf(documentType: string | null): PushKind | null {
  if (!documentType) return null;
  let t = documentType
    .trim()
    .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
    .toLowerCase();
  if (t.endsWith('s')) t = t.slice(0, -1);
  if (t === 'purchase_invoice' || t === 'purchase_bill') return 'purchase';
  if (t === 'sales_invoice') return 'sales';
  if (t === 'credit_note') return 'credit_note';
  if (t === 'debit_note') return 'debit_note';
  return null;
}

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const rec = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

/** The ledger master a create request names: both name and group are needed. */
export function masterOf(r: PushRequest): { name: string; group: string } | null {
  const raw = rec(r.raw);
  const o = rec(raw.options);
  const name = str(o.name) || str(o.ledger_name) || str(raw.name);
  const group = str(o.group) || str(o.parent_group);
  return name && group ? { name, group } : null;
}

/** What a request will do in Tally, in words, for the person to agree to first; none when it
 *  neither deletes nor posts again. */
export function confirmationOf(r: PushRequest): string | null {
  if (r.action !== 're_push') return null;
  const doc = [r.document_type ?? 'document', r.document_id ?? ''].join(' ').trim();
  return `Quorvane asks this computer to take ${doc} out of Tally and post it again. Tally's current voucher is deleted first.`;
}

// RequestWork: the Tally work a request needs. A piece a build does not have is absent, and a
// request that needs one is left for another desktop, unclaimed.
export interface RequestWork {
  createLedger: (name: string, group: string) => Promise<unknown>;
  reimport?: (requestId: string, externalId: string, date: string | null) => Promise<{ state: string; failed: number }>;
  postDocument?: (kind: PushKind, documentId: string, request: PushRequest, ctx?: PostContext) => Promise<string>;
  removeFromTally?: (kind: PushKind, documentId: string) => Promise<unknown>;
}

/** The REMOTEID prefix of each push kind: the registration id of a posted document. */
export const REMOTE_ID_PREFIX: Record<PushKind, string> = {
  purchase: 'QX-PI-',
  sales: 'QX-SI-',
  credit_note: 'QX-CN-',
  debit_note: 'QX-DN-',
};
/** The ledger a note posts to when nobody chose one. */
const NOTE_DEFAULT_LEDGER: Partial<Record<PushKind, string>> = { credit_note: 'Sales Returns', debit_note: 'Purchase Return' };
export const NEEDS_LEDGER_WORDS =
  'Choose a ledger: nobody chose the accounts for this invoice, and its party has no ledger on record. Open it and choose them on the Voucher tab.';

/** A request failure that carries its own code and words (not an IPC error). */
export class RequestFailure extends Error {
  constructor(
    readonly code: string,
    words: string,
  ) {
    super(words);
  }
}

const answering = (e: unknown) => e instanceof IpcError && (e.type === 'tally_unreachable' || e.type === 'cloud_unavailable');

/** Retries a call while Tally or the cloud does not answer (three tries in all). */
export async function whileUnanswered<T>(call: () => Promise<T>, pauseMs = 2_000): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await call();
    } catch (e) {
      if (attempt >= 3 || !answering(e)) throw e;
      await sleep(pauseMs);
    }
  }
}

/** A note's ledger: the one a person chose for its upload on the review's Voucher tab, else the
 *  one it was last pushed with on this desktop, else the kind's default. */
async function noteLedger(kind: PushKind, documentId: string, uploadId: number | null): Promise<string> {
  const company = useRequestRunner.getState().companyId;
  const pick = company != null && uploadId != null ? picksOf(company, uploadId).ledger : null;
  const pushed = await ipc.uploadsPushed();
  return (pick ?? '').trim() || (pushed[`${REMOTE_ID_PREFIX[kind]}${documentId.trim()}`] ?? '').trim() || NOTE_DEFAULT_LEDGER[kind] || '';
}

const RECORD_TYPE: Record<PushKind, string> = {
  purchase: 'PurchaseInvoice',
  sales: 'SalesInvoice',
  credit_note: 'CreditNote',
  debit_note: 'DebitNote',
};

/** The upload a request's record came from, when it names one. */
function uploadOf(r: PushRequest | null): number | null {
  const id = Number(rec(r?.raw).vasp_upload_id);
  return Number.isInteger(id) && id > 0 ? id : null;
}

export const defaultWork: RequestWork = {
  createLedger: (name, group) => ipc.tallyCreateLedger(name, group),
  reimport: (requestId, externalId, date) => ipc.tallyPushRequestReimport(requestId, externalId, date),
  postDocument: async (kind, documentId, request, ctx) => {
    const uploadId = uploadOf(request);
    if (kind === 'credit_note' || kind === 'debit_note') {
      const ledger = await noteLedger(kind, documentId, uploadId);
      await whileUnanswered(() => ipc.uploadsPushToTally(kind, documentId, ledger, {}));
      return `${REMOTE_ID_PREFIX[kind]}${documentId}`;
    }
    // The row the request stands for, worked up from the server like every post.
    const company = useRequestRunner.getState().companyId;
    const row: VaspUploadRow = {
      id: uploadId ?? -Number(request.id),
      upload_type: DOCUMENT_KINDS[kind].uploadType,
      resource_type: RECORD_TYPE[kind],
      resource_id: Number(documentId),
      review_status: 'approved',
      parser_status: 'success',
    };
    const picks = company != null && uploadId != null ? picksOf(company, uploadId) : { ledger: null };
    const prepared = await prepareFromServer(null, row, ctx ?? (await loadPostContext(null, company ?? 0)), picks);
    const why = notPostable(prepared, true);
    if (why) throw new RequestFailure(why === CHOOSE_LEDGER ? REQUEST_CODES.needsLedger : REQUEST_CODES.notPostable, why);
    await pushRow(prepared, () => false);
    return `${REMOTE_ID_PREFIX[kind]}${prepared.recordId ?? documentId}`;
  },
  // Out of Tally only: the cloud document stays approved for the post that follows.
  removeFromTally: (kind, documentId) => ipc.uploadsDeleteVoucher(kind, documentId),
};

/** Whether this desktop can carry the request out with the work it has. */
export function canCarryOut(r: PushRequest, work: RequestWork): boolean {
  switch (r.action) {
    case 'push':
      return work.postDocument != null;
    case 're_push':
      return work.postDocument != null && work.removeFromTally != null;
    case 'reimport':
      return work.reimport != null;
    default:
      return true;
  }
}

const awayCodes = (code: string) => code.startsWith('QX-GATE-') || code === 'QX-UPLOAD-TALLY-GATE' || code === 'QX-SYNC-BUSY';

/** Carries one claimed request out. */
export async function executePushRequest(r: PushRequest, work: RequestWork, ctx?: PostContext): Promise<Outcome> {
  try {
    switch (r.action) {
      case 'push':
      case 're_push': {
        const kind = pushKindOf(r.document_type);
        if (!kind || !r.document_id || !work.postDocument)
          return {
            kind: 'failed',
            code: REQUEST_CODES.unsupportedType,
            words: `Only sales invoices, purchase bills, credit notes and debit notes are pushed from the desktop (this is ${r.document_type ?? 'no document'}).`,
          };
        if (r.action !== 're_push') return { kind: 'done', registrationId: await work.postDocument(kind, r.document_id, r, ctx) };
        await work.removeFromTally?.(kind, r.document_id);
        try {
          return { kind: 'done', registrationId: await work.postDocument(kind, r.document_id, r, ctx) };
        } catch (e) {
          // The old voucher is gone from Tally already: that is said as it is, never left to a
          // silent retry.
          const failed = outcomeOfError(e);
          const why = failed.kind === 'failed' ? failed.words : failed.kind === 'wait' ? failed.note : '';
          return {
            kind: 'failed',
            code: failed.kind === 'failed' ? failed.code : REQUEST_CODES.pushFailed,
            words: `The voucher was taken out of Tally, but posting it again failed: ${why}`,
          };
        }
      }
      case 'reimport': {
        if (!r.external_id) return { kind: 'failed', code: REQUEST_CODES.missingVoucher, words: 'No Tally voucher named.' };
        if (!work.reimport) return { kind: 'wait', note: 'Re-importing from a request is not available on this desktop.' };
        const out = await work.reimport(r.id, r.external_id, r.date);
        if (out.state === 'done') return { kind: 'done', registrationId: r.external_id };
        if (out.state === 'running') return { kind: 'wait', note: 'The re-import is still with Quorvane.' };
        return {
          kind: 'failed',
          code: REQUEST_CODES.reimportFailed,
          words: out.failed === 1 ? '1 record failed to import.' : `${out.failed} records failed to import.`,
        };
      }
      case 'create_master': {
        const m = masterOf(r);
        if (!m) return { kind: 'failed', code: REQUEST_CODES.missingMaster, words: 'The ledger name or its Tally group is missing.' };
        await work.createLedger(m.name, m.group);
        return { kind: 'done', registrationId: null };
      }
      default:
        return { kind: 'failed', code: REQUEST_CODES.unsupportedAction, words: `This desktop does not know the action "${r.action}".` };
    }
  } catch (e) {
    return outcomeOfError(e);
  }
}

function outcomeOfError(e: unknown): Outcome {
  if (e instanceof RequestFailure) return { kind: 'failed', code: e.code, words: e.message };
  const err = e instanceof IpcError ? e : null;
  const words = describeError(e).message;
  if (err && (err.type === 'tally_unreachable' || err.type === 'unauthenticated' || awayCodes(err.code)))
    return { kind: 'wait', note: words || 'Tally or Quorvane is not answering.' };
  if (err?.code === 'QX-RECON-NOT-IN-TALLY') return { kind: 'failed', code: REQUEST_CODES.notInTally, words: words || 'Not in Tally.' };
  return { kind: 'failed', code: err?.code ?? REQUEST_CODES.pushFailed, words: words || 'Could not do this in Tally.' };
}

export async function reportOutcome(requestId: string, o: Outcome): Promise<void> {
  if (o.kind === 'wait') return;
  if (o.kind === 'done') await ipc.tallyPushRequestResult({ requestId, done: true, registrationId: o.registrationId });
  else await ipc.tallyPushRequestResult({ requestId, done: false, code: o.code, message: o.words });
}

// The runner's state, shown to the UI.
export interface Confirmation {
  request: PushRequest;
  words: string;
}
interface RunnerState {
  companyId: number | null;
  running: boolean;
  current: string | null;
  note: string | null;
  confirm: Confirmation | null;
}
export const useRequestRunner = create<RunnerState>(() => ({
  companyId: null,
  running: false,
  current: null,
  note: null,
  confirm: null,
}));

export interface RunnerConditions {
  qc: QueryClient | null;
  companyId: number | null;
  tallyReady: boolean;
  queued: number | null;
  work?: RequestWork;
}

const memory = {
  conditions: null as RunnerConditions | null,
  going: false,
  generation: 0,
  tried: new Map<string, number>(),
  triedCompany: null as number | null,
  answer: null as ((yes: boolean) => void) | null,
};

/** The person's answer to the request shown for agreement. */
export function answerConfirmation(yes: boolean) {
  const a = memory.answer;
  memory.answer = null;
  useRequestRunner.setState({ confirm: null });
  a?.(yes);
}

export function resetRequestRunner() {
  memory.generation += 1;
  memory.going = false;
  memory.tried.clear();
  memory.triedCompany = null;
  memory.conditions = null;
  answerConfirmation(false);
  tallyRuns.clear();
  useRequestRunner.setState({ companyId: null, running: false, current: null, note: null, confirm: null });
}

onUserChange(resetRequestRunner);

export function updateRequestRunner(c: RunnerConditions) {
  memory.conditions = c;
  if (c.companyId !== memory.triedCompany) {
    memory.triedCompany = c.companyId;
    memory.tried.clear();
    if (memory.going) {
      memory.generation += 1;
      memory.going = false;
      answerConfirmation(false);
      useRequestRunner.setState({ running: false, current: null });
    }
  }
  if (memory.going || c.companyId == null || !c.tallyReady || !c.queued) return;
  void run(c.companyId);
}

async function syncRunning(): Promise<boolean> {
  try {
    const s = await ipc.tallyPushStatus();
    const snap = s as unknown as { state?: string; paused?: boolean };
    return snap.state === 'running' && !snap.paused;
  } catch {
    return false;
  }
}

/** One line of the program's log about a request; a log line that cannot be written is let go. */
async function logRequest(level: 'info' | 'warn', message: string, fields: Record<string, string | number | null | undefined>) {
  const kv: Record<string, string> = {};
  for (const [k, v] of Object.entries(fields)) if (v != null && v !== '') kv[k] = String(v);
  try {
    await ipc.hostLog(level, message, kv);
  } catch {
    // the request's work does not hang on its log line
  }
}

const OUTCOME_LINE = { done: 'request done', failed: 'request failed', wait: 'request waits' } as const;

async function run(companyId: number) {
  memory.going = true;
  const generation = ++memory.generation;
  const halted = () => generation !== memory.generation || !memory.conditions?.tallyReady || memory.conditions.companyId !== companyId;
  const work = memory.conditions?.work ?? defaultWork;
  const runId = `requests:${companyId}`;
  useRequestRunner.setState({ companyId, running: true, note: null });
  try {
    const now = Date.now();
    const due = (await ipc.tallyPushRequestsQueued()).filter(
      (r) => now - (memory.tried.get(r.id) ?? -Infinity) >= RETRY_TRIED_MS && canCarryOut(r, work),
    );
    // What every post needs beside its row, read once for the run.
    const ctx = due.length ? await loadPostContext(memory.conditions?.qc ?? null, companyId) : undefined;
    for (const r of due) {
      if (halted()) break;
      const words = confirmationOf(r);
      if (words) {
        const yes = await new Promise<boolean>((ok) => {
          memory.answer = ok;
          useRequestRunner.setState({ confirm: { request: r, words } });
        });
        if (!yes) {
          memory.tried.set(r.id, Date.now());
          continue;
        }
      }
      // Tally's turn: no other run registered, no sync starting and none sending; the entry
      // is taken right after the last look at the registry.
      let turn = false;
      while (!halted()) {
        const busy = tallyRuns.any() || useTallyUi.getState().syncStarting || (await syncRunning());
        if (!busy && !tallyRuns.any()) {
          tallyRuns.begin(runId, 'requests');
          turn = true;
          break;
        }
        await sleep(WAIT_STEP_MS);
      }
      if (!turn) break;
      memory.tried.set(r.id, Date.now());
      try {
        const claim = await ipc.tallyPushRequestClaim(r.id);
        if (claim.outcome !== 'claimed') {
          await logRequest('info', 'request taken elsewhere', { company_id: companyId, request: r.id, reason: claim.code });
          continue;
        }
        useRequestRunner.setState({ current: requestLabel(r.action) });
        const outcome = await executePushRequest(r, work, ctx);
        await reportOutcome(r.id, outcome);
        await logRequest(outcome.kind === 'failed' ? 'warn' : 'info', OUTCOME_LINE[outcome.kind], {
          company_id: companyId,
          request: r.id,
          action: r.action,
          reason: outcome.kind === 'failed' ? outcome.code : outcome.kind === 'wait' ? outcome.note : null,
        });
        if (outcome.kind === 'wait') {
          memory.tried.delete(r.id);
          useRequestRunner.setState({ note: outcome.note });
          break;
        }
      } catch (e) {
        // Not settled: the request is taken again after ten minutes.
        await logRequest('warn', 'request not settled', {
          company_id: companyId,
          request: r.id,
          reason: describeError(e).message || 'Could not do this in Tally.',
        });
      } finally {
        tallyRuns.end(runId);
        useRequestRunner.setState({ current: null });
      }
    }
  } catch (e) {
    useRequestRunner.setState({ note: describeError(e).message });
  } finally {
    if (generation === memory.generation) {
      memory.going = false;
      useRequestRunner.setState({ running: false, current: null });
      const qc = memory.conditions?.qc;
      void qc?.invalidateQueries({ queryKey: ['tally-push-requests'] });
      void qc?.invalidateQueries({ queryKey: ['tally-recon-runs'] });
      void qc?.invalidateQueries({ queryKey: ['tally-recon-run'] });
      void qc?.invalidateQueries({ queryKey: ['uploads', companyId] });
    }
  }
}

/** The cloud's queued requests for this computer's Tally link: asked only once a link exists,
 *  as the program refuses the question before one does. */
export function useQueuedPushRequests(companyId: number | null) {
  const link = useLinkStatus().data;
  const linked = link?.bound === true && link.bound_qx_company_id != null && link.bound_qx_company_id === companyId;
  return useQuery({
    queryKey: ['tally-push-requests', companyId],
    queryFn: () => ipc.tallyPushRequestsQueued(),
    enabled: companyId != null && linked,
    retry: false,
    refetchInterval: REQUESTS_POLL_MS,
  });
}
