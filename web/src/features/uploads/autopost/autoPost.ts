// The automatic poster: booked invoices waiting in Ready for Tally post to Tally by themselves,
// one at a time, while Tally is ready and the company's switch is on. It posts only with a ledger
// a person chose (the review's pick, the record's last push, the party's remembered ledger), and
// it sends a voucher only when no other run holds Tally (the run registry) and no sync is sending.
// One worker per desktop; its state is shown by the posting bar.
import type { QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { ipc } from '../../../shared/lib/commands';
import { TALLY_PUSH_ERROR_CODES } from '../../../shared/lib/errorWords';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { onUserChange } from '../../../shared/lib/userChange';
import { tallyRuns, type RunKind } from '../../../shared/tally/pushRequests';
import { useView } from '../../../shared/session/views';
import { logPost } from './postingLog';
import {
  CHOOSE_LEDGER,
  REGISTRATION_SETTLE_MS,
  gapAfter,
  isAuthError,
  isClaimedElsewhereError,
  isLedgerMissingError,
  isOtherCompanyError,
  isPostNotNotedError,
  isTallyAway,
  errorCode,
  isUnreachableError,
  loadPostContext,
  notPostable,
  picksOf,
  postErrorWords,
  prepareFromServer,
  pushOutcomeOf,
  pushRow,
  recentPostKey,
  sleepUnlessStopped,
  useRecentPosts,
  walkReadyForTally,
} from '../../../shared/tally/postingPipeline';
import { postPaymentAfterBill } from './paymentAfterBill';

export const RESCAN_MS = 600_000;
export const WAIT_STEP_MS = 3_000;
export const CLOUD_RETRY_MS = 60_000;
export const FAIL_STREAK_STOP = 5;
export const COUNT_POLL_MS = 60_000;

export type AutoPhase = 'idle' | 'running' | 'paused' | 'waiting' | 'stopped' | 'done';

export interface AutoPostState {
  companyId: number | null;
  phase: AutoPhase;
  total: number;
  settled: number;
  posted: number;
  failed: number;
  needLedger: number;
  needLedgerIds: number[];
  held: number;
  current: string | null;
  note: string | null;
  /** The words of a post that is in Tally while its registration waits for room on the disk. */
  registrationNotice: string | null;
  lastFailure: string | null;
  dismissed: boolean;
}

const idleFor = (companyId: number | null): AutoPostState => ({
  companyId,
  phase: 'idle',
  total: 0,
  settled: 0,
  posted: 0,
  failed: 0,
  needLedger: 0,
  needLedgerIds: [],
  held: 0,
  current: null,
  note: null,
  registrationNotice: null,
  lastFailure: null,
  dismissed: false,
});

export const useAutoPost = create<AutoPostState>(() => idleFor(null));

export interface AutoPostConditions {
  qc: QueryClient | null;
  companyId: number | null;
  on: boolean;
  tallyReady: boolean;
  tallySentence: string | null;
  /** The Ready for Tally count; none before the first count. */
  count: number | null;
}

interface Session {
  companyId: number;
  failed: Set<number>;
  parked: Set<number>;
  lastFullRead: number | null;
  held: boolean;
  wanted: boolean;
  lastCount: number | null;
}

const newSession = (companyId: number): Session => ({
  companyId,
  failed: new Set(),
  parked: new Set(),
  lastFullRead: null,
  held: false,
  wanted: false,
  lastCount: null,
});

const memory = {
  conditions: null as AutoPostConditions | null,
  session: null as Session | null,
  going: false,
  generation: 0,
  stopAsked: false,
  pauseAsked: false,
  forceFullRead: false,
  wakers: new Set<() => void>(),
  retryTimer: null as ReturnType<typeof setTimeout> | null,
  /** The query client whose saves are watched, and how to stop watching them. */
  watched: null as QueryClient | null,
  unwatch: null as (() => void) | null,
};

const set = (patch: Partial<AutoPostState>) => useAutoPost.setState(patch);
const wake = () => {
  const w = [...memory.wakers];
  memory.wakers.clear();
  w.forEach((f) => f());
};
/** Sleeps until woken or `ms` passed (none: until woken). */
const nap = (ms: number | null) =>
  new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      memory.wakers.delete(done);
      resolve();
    };
    const timer = ms == null ? undefined : setTimeout(done, ms);
    memory.wakers.add(done);
  });

const OTHER_RUN_NOTES: Partial<Record<RunKind, string>> = {
  manual: 'Waiting for the post running on Vasp Uploads to finish.',
  bulk_import: 'Waiting for the bulk import posting to Tally to finish.',
  remove: 'Waiting for the vouchers being removed from Tally.',
  review: 'Waiting for the post from the review to finish.',
  requests: 'Waiting for a push Quorvane asked for to finish.',
};
const SYNC_NOTE = 'Waiting for the Tally sync to finish.';
const SAVING_NOTE = 'Waiting for a change on screen to finish saving.';
const CLOUD_NOTE = 'Quorvane is not answering. Posting carries on when it is back.';
/** What a read the cloud did not answer waits on: a rate limit in the cloud's own words, else
 *  the cloud being away. */
const cloudNote = (e: unknown) => (isRateLimited(e) ? postErrorWords(e) : CLOUD_NOTE);
const isRateLimited = (e: unknown) =>
  errorCode(e) === 'QX-UPLOAD-THROTTLED' || /rate[ -]limit|too many requests/i.test(postErrorWords(e, ''));
const SIGN_IN_NOTE = 'Sign in to Quorvane again to carry on posting.';

export const invoiceName = (row: VaspUploadRow) => row.vendor?.trim() || row.name?.trim() || `Upload ${row.id}`;

async function syncRunning(): Promise<boolean> {
  try {
    const s = (await ipc.tallyPushStatus()) as unknown as { state?: string; paused?: boolean };
    return s.state === 'running' && !s.paused;
  } catch {
    return false;
  }
}

function otherRunKind(): RunKind | null {
  const kinds = tallyRuns.kinds().filter((k) => k !== 'auto');
  return kinds[0] ?? null;
}

interface End {
  phase: AutoPhase;
  note: string | null;
  retry?: boolean;
}

interface Run {
  companyId: number;
  generation: number;
  session: Session;
}

const halted = (r: Run) => memory.stopAsked || r.generation !== memory.generation;
const runStopped = (r: Run) => halted(r) || !memory.conditions?.tallyReady || memory.conditions.companyId !== r.companyId;

/** A change on screen is being saved: a save of any screen runs as a mutation of the query client. */
const changeBeingSaved = (c: AutoPostConditions) => (c.qc?.isMutating() ?? 0) > 0;

/** Whether the run may send; with registration it also registers "auto:{company}". An end when not. */
async function clearToSend(r: Run, register: boolean): Promise<End | null> {
  for (;;) {
    if (halted(r)) return { phase: r.session.held ? 'stopped' : 'idle', note: null };
    const c = memory.conditions;
    if (!c || c.companyId !== r.companyId || !c.on) return { phase: 'idle', note: null };
    if (!c.tallyReady) return { phase: 'waiting', note: c.tallySentence };
    if (memory.pauseAsked) {
      set({ phase: 'paused', current: null });
      await nap(null);
      continue;
    }
    let other = otherRunKind();
    let note: string | null = other ? (OTHER_RUN_NOTES[other] ?? null) : null;
    if (!other) {
      if (useView.getState().syncStarting || (await syncRunning())) note = SYNC_NOTE;
      else if (changeBeingSaved(c)) note = SAVING_NOTE;
      // The registry once more, so the answer and the registration share one step.
      other = otherRunKind();
      if (other) note = OTHER_RUN_NOTES[other] ?? null;
    }
    if (note) {
      set({ phase: 'waiting', note });
      await nap(WAIT_STEP_MS);
      continue;
    }
    set({ phase: 'running', note: null });
    if (register) tallyRuns.begin(`auto:${r.companyId}`, 'auto');
    return null;
  }
}

function failInvoice(r: Run, row: VaspUploadRow, words: string) {
  r.session.failed.add(row.id);
  const s = useAutoPost.getState();
  set({ settled: s.settled + 1, failed: s.failed + 1, lastFailure: `${invoiceName(row)}: ${words}` });
  void logPost('auto', 'failed', { company_id: r.companyId, upload_id: row.id, reason: words }, 'warn');
}

/** Walks Ready for Tally once for the run; answers how the run ends. */
async function walk(r: Run, skipped: Set<number>): Promise<End> {
  const ctx = await loadPostContext(memory.conditions?.qc ?? null, r.companyId);
  let streak = 0;
  const seen = new Set(skipped);
  const bump = (patch: (s: AutoPostState) => Partial<AutoPostState>) => set(patch(useAutoPost.getState()));
  const grow = () => bump((s) => ({ total: Math.max(s.total, s.settled + 1) }));
  try {
    for await (const row of walkReadyForTally(seen, () => halted(r))) {
      grow();
      const reason = row.tally_unlink ? row.tally_unlink.unlink_reason || 'unlinked' : null;
      if (reason || row.tally_push_failure?.code === 'QX-TALLY-NOT-RECORDED') {
        r.session.parked.add(row.id);
        bump((s) => ({ held: s.held + 1, settled: s.settled + 1 }));
        void logPost('auto', 'left for a person', {
          company_id: r.companyId,
          upload_id: row.id,
          reason: reason ?? row.tally_push_failure?.code,
        });
        continue;
      }
      const first = await clearToSend(r, false);
      if (first) return first;
      set({ current: invoiceName(row) });
      let prepared;
      try {
        prepared = await prepareFromServer(memory.conditions?.qc ?? null, row, ctx, picksOf(r.companyId, row.id));
      } catch (e) {
        if (isUnreachableError(e)) return { phase: 'waiting', note: cloudNote(e), retry: true };
        failInvoice(r, row, postErrorWords(e));
        continue;
      }
      const why = notPostable(prepared, true);
      if (why) {
        r.session.parked.add(row.id);
        if (why === CHOOSE_LEDGER) {
          bump((s) => ({
            needLedger: s.needLedger + 1,
            needLedgerIds: [...s.needLedgerIds, row.id],
            settled: s.settled + 1,
          }));
          void logPost('auto', 'needs a ledger', { company_id: r.companyId, upload_id: row.id });
        } else bump((s) => ({ held: s.held + 1, settled: s.settled + 1 }));
        continue;
      }
      const claim = row.tally_claim?.expires_at ? Date.parse(row.tally_claim.expires_at) : NaN;
      if (Number.isFinite(claim) && claim > Date.now()) {
        bump((s) => ({ held: s.held + 1, settled: s.settled + 1 }));
        continue;
      }
      const second = await clearToSend(r, true);
      if (second) return second;
      const key = recentPostKey(r.companyId, row.id);
      const started = Date.now();
      try {
        if (useRecentPosts.getState().keys.has(key)) {
          bump((s) => ({ settled: s.settled + 1 }));
          continue;
        }
        try {
          const result = await pushRow(prepared, () => runStopped(r));
          const outcome = pushOutcomeOf(result);
          useRecentPosts.getState().add(key);
          streak = 0;
          const notice = result?.notice || null;
          bump((s) => ({
            posted: s.posted + 1,
            settled: s.settled + 1,
            registrationNotice: notice ?? s.registrationNotice,
          }));
          void logPost('auto', outcome === 'imported' ? 'posted' : 'linked', {
            company_id: r.companyId,
            upload_id: row.id,
            invoice: prepared.recordId,
          });
          // The ledgers pushed, and the party ledgers a person may have chosen meanwhile.
          Object.assign(ctx, await loadPostContext(null, r.companyId));
          const paid = await postPaymentAfterBill('auto', r.companyId, prepared, () => runStopped(r));
          if (paid.notices.length) bump(() => ({ registrationNotice: paid.notices[paid.notices.length - 1] }));
        } catch (e) {
          const words = postErrorWords(e);
          const c = memory.conditions;
          if (isAuthError(e)) {
            r.session.held = true;
            return { phase: 'stopped', note: SIGN_IN_NOTE };
          }
          if (isOtherCompanyError(e) && c?.tallyReady) {
            r.session.held = true;
            void logPost('auto', 'stopped', { company_id: r.companyId, reason: 'QX-GATE-OTHER-COMPANY' }, 'warn');
            return { phase: 'stopped', note: `${words} Automatic posting stopped until that is settled.` };
          }
          if (isPostNotNotedError(e)) {
            // Nothing was sent, and nothing that follows would be until the disk has room.
            r.session.held = true;
            void logPost('auto', 'stopped', { company_id: r.companyId, reason: TALLY_PUSH_ERROR_CODES.notNoted }, 'warn');
            return { phase: 'stopped', note: `${words} Automatic posting stopped: start it again once there is room.` };
          }
          if (isTallyAway(e)) {
            // Not failed: the next run sends it again, and the push looks for it in Tally first.
            if (!c?.tallyReady) return { phase: 'waiting', note: c?.tallySentence ?? words };
            return { phase: 'waiting', note: words, retry: true };
          }
          if (isLedgerMissingError(e)) {
            r.session.parked.add(row.id);
            bump((s) => ({ needLedger: s.needLedger + 1, needLedgerIds: [...s.needLedgerIds, row.id], settled: s.settled + 1 }));
            void logPost('auto', 'ledger not in Tally', { company_id: r.companyId, upload_id: row.id });
            continue;
          }
          if (isClaimedElsewhereError(e)) {
            bump((s) => ({ held: s.held + 1, settled: s.settled + 1 }));
            continue;
          }
          failInvoice(r, row, words);
          streak += 1;
          if (streak >= FAIL_STREAK_STOP) {
            r.session.held = true;
            return {
              phase: 'stopped',
              note: `${FAIL_STREAK_STOP} invoices in a row could not post (${words}). Automatic posting stopped: start it again once that is fixed.`,
            };
          }
        }
      } finally {
        tallyRuns.end(`auto:${r.companyId}`);
      }
      await sleepUnlessStopped(gapAfter(Date.now() - started), () => halted(r));
    }
  } catch (e) {
    if (isUnreachableError(e)) return { phase: 'waiting', note: cloudNote(e), retry: true };
    return { phase: 'done', note: `Ready for Tally could not be read. ${postErrorWords(e)}` };
  }
  if (halted(r)) return { phase: r.session.held ? 'stopped' : 'idle', note: null };
  return { phase: 'done', note: null };
}

async function run(companyId: number) {
  const session = memory.session;
  if (!session || session.companyId !== companyId) return;
  memory.going = true;
  const r: Run = { companyId, generation: ++memory.generation, session };
  const prev = useAutoPost.getState();
  const carryOn = prev.companyId === companyId && (prev.phase === 'waiting' || prev.phase === 'paused');
  const addOn = carryOn || (prev.companyId === companyId && prev.phase === 'done' && !prev.dismissed);
  const now = Date.now();
  const fullRead = memory.forceFullRead || session.lastFullRead == null || now - session.lastFullRead >= RESCAN_MS;
  memory.forceFullRead = false;
  if (fullRead) {
    session.parked.clear();
    session.lastFullRead = now;
  }
  const skipped = new Set([...session.failed, ...session.parked]);
  const count = memory.conditions?.count ?? 0;
  const estimate = Math.max(0, count - skipped.size);
  set({
    companyId,
    phase: 'running',
    current: null,
    note: null,
    dismissed: false,
    total: carryOn ? Math.max(prev.total, prev.settled + estimate) : estimate,
    settled: carryOn ? prev.settled : 0,
    posted: addOn ? prev.posted : 0,
    failed: addOn ? prev.failed : 0,
    lastFailure: addOn ? prev.lastFailure : null,
    registrationNotice: addOn ? prev.registrationNotice : null,
    ...(fullRead ? { needLedger: 0, needLedgerIds: [], held: 0 } : {}),
  });
  const before = useAutoPost.getState().needLedger;
  void logPost('auto', carryOn ? 'carried on' : 'start', { company_id: companyId, waiting: estimate, full_read: fullRead });
  let end: End;
  try {
    end = await walk(r, skipped);
  } catch (e) {
    end = { phase: 'done', note: postErrorWords(e) };
  }
  if (r.generation !== memory.generation) return;
  memory.going = false;
  let phase = end.phase;
  if (memory.stopAsked && phase !== 'idle') phase = session.held ? 'stopped' : 'idle';
  memory.stopAsked = false;
  session.wanted = phase === 'waiting';
  session.lastCount = count;
  const s = useAutoPost.getState();
  if (s.companyId === companyId) {
    const quiet = phase === 'done' && s.posted === 0 && s.failed === 0 && !(fullRead && s.needLedger > before) && !end.note;
    set({ phase, current: null, note: end.note, dismissed: quiet ? true : s.dismissed });
    void logPost('auto', 'end', {
      company_id: companyId,
      phase,
      posted: s.posted,
      failed: s.failed,
      need_ledger: s.needLedger,
      reason: end.note,
    });
  }
  const qc = memory.conditions?.qc;
  if (qc) {
    const again = () => {
      void qc.invalidateQueries({ queryKey: ['uploads'] });
      void qc.invalidateQueries({ queryKey: ['party-ledgers'] });
    };
    again();
    setTimeout(again, REGISTRATION_SETTLE_MS);
  }
  if (end.retry) {
    if (memory.retryTimer) clearTimeout(memory.retryTimer);
    memory.retryTimer = setTimeout(() => {
      memory.retryTimer = null;
      if (memory.session) memory.session.wanted = true;
      maybeStart();
    }, CLOUD_RETRY_MS);
  }
  if (memory.session !== session || phase === 'done') maybeStart();
}

/** Starts a run when there is something to do and nothing holds it back. */
export function maybeStart() {
  const c = memory.conditions;
  const session = memory.session;
  if (memory.going || !c || c.companyId == null || !session || session.companyId !== c.companyId) return;
  if (!c.on || !c.tallyReady || session.held || !c.count) return;
  const rescanDue = session.parked.size > 0 && session.lastFullRead != null && Date.now() - session.lastFullRead >= RESCAN_MS;
  if (session.wanted || rescanDue || c.count !== session.lastCount) void run(c.companyId);
}

function stopRunning(reason: string) {
  if (!memory.going) return;
  memory.generation += 1;
  memory.going = false;
  memory.stopAsked = false;
  const companyId = memory.session?.companyId;
  tallyRuns.end(`auto:${companyId}`);
  void logPost('auto', 'stopped', { company_id: companyId, reason });
  wake();
}

// A run waiting for a change on screen to be saved looks again as soon as a save ends.
function watchSaves(qc: QueryClient | null) {
  if (memory.watched === qc) return;
  memory.unwatch?.();
  memory.watched = qc;
  memory.unwatch = qc ? qc.getMutationCache().subscribe(() => wake()) : null;
}

export function updateAutoPost(c: AutoPostConditions) {
  const before = memory.conditions;
  memory.conditions = c;
  watchSaves(c.qc);
  if (c.companyId !== (memory.session?.companyId ?? null)) {
    stopRunning('company switched');
    if (memory.retryTimer) clearTimeout(memory.retryTimer);
    memory.retryTimer = null;
    memory.pauseAsked = false;
    memory.session = c.companyId == null ? null : newSession(c.companyId);
    useAutoPost.setState(idleFor(c.companyId), true);
  }
  if (!c.on) {
    if (memory.going) {
      // The invoice in flight finishes; the run then ends as idle.
      wake();
    } else if (useAutoPost.getState().phase !== 'idle') set({ phase: 'idle', current: null });
    return;
  }
  if (c.tallyReady && before && !before.tallyReady && memory.session) memory.session.wanted = true;
  if (!c.tallyReady && memory.going) wake();
  maybeStart();
}

export function pauseAutoPost() {
  if (useAutoPost.getState().phase !== 'running') return;
  memory.pauseAsked = true;
  void logPost('auto', 'paused', { company_id: memory.session?.companyId });
}

export function resumeAutoPost() {
  memory.pauseAsked = false;
  void logPost('auto', 'resumed', { company_id: memory.session?.companyId });
  wake();
  if (!memory.going && useAutoPost.getState().phase === 'paused') {
    set({ phase: 'waiting' });
    if (memory.session) memory.session.wanted = true;
    maybeStart();
  }
}

export function stopAutoPost() {
  if (memory.session) memory.session.held = true;
  memory.pauseAsked = false;
  void logPost('auto', 'stopped', { company_id: memory.session?.companyId, reason: 'stopped by the user' });
  if (memory.going) {
    memory.stopAsked = true;
    wake();
  } else set({ phase: 'stopped', note: null, current: null });
}

export function restartAutoPost() {
  const session = memory.session;
  if (!session) return;
  session.held = false;
  session.failed.clear();
  session.wanted = true;
  memory.forceFullRead = true;
  memory.pauseAsked = false;
  void logPost('auto', 'started again', { company_id: session.companyId });
  if (!memory.going) {
    useAutoPost.setState(idleFor(session.companyId), true);
    maybeStart();
  }
}

export function dismissAutoPost() {
  set({ dismissed: true });
}

export function logAutoPostSwitch(company: number, on: boolean) {
  void logPost('auto', on ? 'switched on' : 'switched off', { company_id: company });
}

export function resetAutoPost() {
  memory.generation += 1;
  memory.going = false;
  memory.stopAsked = false;
  memory.pauseAsked = false;
  memory.forceFullRead = false;
  memory.conditions = null;
  memory.session = null;
  watchSaves(null);
  if (memory.retryTimer) clearTimeout(memory.retryTimer);
  memory.retryTimer = null;
  wake();
  useAutoPost.setState(idleFor(null), true);
}

onUserChange(resetAutoPost);
// A run that waits for another run's voucher looks again as soon as the registry changes.
tallyRuns.subscribe(wake);

// An invoice of the failed set, or one the bar counts as needing a ledger, that this computer
// posted another way since (by hand, from its review) leaves the set and the bar's count.
useRecentPosts.subscribe((posts) => {
  const session = memory.session;
  if (!session) return;
  const postedHere = (id: number) => posts.keys.has(recentPostKey(session.companyId, id));
  let gone = 0;
  for (const id of [...session.failed])
    if (postedHere(id)) {
      session.failed.delete(id);
      gone += 1;
    }
  const s = useAutoPost.getState();
  if (s.companyId !== session.companyId) return;
  const needLedgerIds = s.needLedgerIds.filter((id) => !postedHere(id));
  const ledgersGone = s.needLedgerIds.length - needLedgerIds.length;
  if (!gone && !ledgersGone) return;
  const needLedger = Math.max(0, s.needLedger - ledgersGone);
  if (s.phase === 'running') {
    // The run counts its own failures; only the ledger count it has settled is mended here.
    if (ledgersGone) set({ needLedger, needLedgerIds });
    return;
  }
  const failed = Math.max(0, s.failed - gone);
  const quiet = s.phase === 'done' && s.posted === 0 && failed === 0 && needLedger === 0 && !s.note;
  set({
    failed,
    needLedger,
    needLedgerIds,
    lastFailure: failed === 0 ? null : s.lastFailure,
    dismissed: quiet ? true : s.dismissed,
  });
});

const invoices = (n: number) => `${n} ${n === 1 ? 'invoice' : 'invoices'}`;

const withNotice = (words: string, s: AutoPostState) => (s.registrationNotice ? `${words} ${s.registrationNotice}` : words);

/** The bar's headline for a state; Tally's sentence is passed while the run waits on Tally. */
export function autoPostHeadline(s: AutoPostState, tallySentence: string | null): string {
  switch (s.phase) {
    case 'running':
      return withNotice(`Posting ${invoices(Math.max(s.total, 1))} to Tally…`, s);
    case 'paused':
      return `Posting to Tally is paused. ${s.settled} of ${invoices(s.total)} done.`;
    case 'waiting':
      return `Posting to Tally waits. ${tallySentence ?? s.note ?? ''}`.trim();
    case 'stopped':
      return s.note || 'Posting to Tally automatically is stopped.';
    case 'done':
      if (s.posted > 0) return withNotice(`Posted ${invoices(s.posted)} to Tally.`, s);
      if (s.note) return s.note;
      if (s.needLedger > 0)
        return s.needLedger === 1 ? 'Nothing posted: 1 invoice needs a ledger.' : `Nothing posted: ${s.needLedger} invoices need a ledger.`;
      if (s.failed > 0) return `Nothing posted: ${invoices(s.failed)} could not post.`;
      return 'Nothing to post to Tally.';
    default:
      return '';
  }
}

export const needLedgerText = (n: number) => (n === 1 ? '1 invoice needs a ledger' : `${n} invoices need a ledger`);
export const tryAgainText = (n: number) => `Try ${invoices(n)} again`;
