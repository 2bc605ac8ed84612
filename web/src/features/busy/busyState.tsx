// The shared layer under the Busy screens: the data hooks with their timers and cache keys (one
// company's Busy answers never show under another), the steps the user takes (each sent at most
// once at a time), the one view of where Busy stands, the form checks, how a failed step is
// worded, and the three small places outside the Busy pages (rail dot, sidebar and status bar).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useInfiniteQuery, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { commandMissing, IpcError } from '../../shared/lib/ipc';
import { cn } from '../../shared/lib/cn';
import { useActiveCompany, useCompanySwitching } from '../../shared/session/companies';
import { sectionOfView, useTallyUi } from '../../shared/session/views';
import { BUSY_BAR, BUSY_ERROR_WORDS, BUSY_LABEL, BUSY_NOT_ALLOWED, BUSY_SENTENCE, mismatchSentence, type BusyViewKey } from './busyWords';
import type { BusyDetection, BusyState, BusyStatus, BusySyncRun, BusySyncSnapshot } from '../../shared/lib/busyRecords';
import { dateTime } from '../../shared/lib/format';
export type { BusyState, BusyStatus, BusySyncSnapshot };

export type BusyTone = 'ok' | 'warn' | 'none';
export interface BusyView {
  key: BusyViewKey;
  tone: BusyTone;
  label: string;
  sentence: string;
  canSync: boolean;
}

export const BUSY_STATUS_POLL_MS = 4000;
export const BUSY_STATUS_IDLE_POLL_MS = 60_000;
export const BUSY_SYNC_RUNNING_POLL_MS = 1000;
export const BUSY_SYNC_IDLE_POLL_MS = 4000;
export const BUSY_HISTORY_PAGE_SIZE = 25;
export const BUSY_DEFAULT_PORT = 981;

export const busyStatusKey = (id: number | null) => ['busy', 'status', id] as const;
export const busyDetectKey = (id: number | null) => ['busy', 'detect', id] as const;
export const busySyncKey = (id: number | null) => ['busy', 'sync', id] as const;
export const busyHistoryKey = (id: number | null, size?: number) =>
  (size == null ? ['busy', 'history', id] : ['busy', 'history', id, size]) as readonly unknown[];

export function busyView(status: BusyStatus | undefined, failed: boolean, companyName: string | null): BusyView {
  const port = status?.settings?.port ?? null;
  const make = (key: BusyViewKey, tone: BusyTone, sentence?: string): BusyView => ({
    key,
    tone,
    canSync: key === 'ready',
    label: BUSY_LABEL[key]({ company: status?.link?.company_name || 'the linked company' }),
    sentence: sentence ?? BUSY_SENTENCE[key as Exclude<BusyViewKey, 'mismatch'>]({ port, company: companyName }),
  });
  if (!status) return failed ? make('unknown', 'none') : make('checking', 'none');
  if (status.state === 'not_set_up') return make('not_set_up', 'none');
  if (status.state !== 'ready') return make(status.state, 'warn');
  if (status.gate === 'matched') return make('ready', 'ok');
  if (status.gate === 'mismatch') {
    const linked = status.link?.company_name || 'the linked company';
    return make(
      'mismatch',
      'warn',
      mismatchSentence({ linked, open: status.window?.company_name ?? null, port, windows: status.open_windows }),
    );
  }
  return status.tally_linked ? make('tally_linked', 'none') : make('not_linked', 'warn');
}

export function busyDotClass(tone: BusyTone): string | null {
  return tone === 'ok' ? 'bg-qx-success' : tone === 'warn' ? 'bg-qx-warning' : null;
}

export const isBusySyncRunning = (state: string | undefined | null) => state === 'reading' || state === 'sending';
export const busyPort = (status: BusyStatus | undefined) => status?.settings?.port ?? null;
export const looksLikeTrialCopy = (title: string | null | undefined) => /\bdemo copy\b/i.test(title ?? '');
export const busyErrorCode = (e: unknown) => (e instanceof IpcError ? e.code : null);

/** The words for a failed Busy step: a Busy screen never sends the user to Tally. */
export function busyErrorWords(e: unknown, fallback: string): string {
  if (!(e instanceof IpcError)) return fallback;
  const detail = (e.detail ?? '').trim();
  if (e.code.startsWith('QX-BUSY-')) return detail || BUSY_ERROR_WORDS[e.code] || fallback;
  if (e.code === 'QX-LINK-NOT-ALLOWED') return detail && !/\btally\b/i.test(detail) ? detail : BUSY_NOT_ALLOWED;
  if (e.code === 'QX-UI-IPC-001') return fallback;
  if (e.type.startsWith('tally_') || e.code.startsWith('QX-TALLY') || /\btally\b/i.test(e.message)) return fallback;
  return e.message.trim() || fallback;
}

// ---- form checks --------------------------------------------------------------------------

export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

export interface BusyConnectInput {
  port: number;
  user: string;
  password: string | null;
}
export type ConnectField = 'user' | 'password' | 'port';
export type ConnectProblems = Partial<Record<ConnectField, string>>;

export function connectProblems(v: { user: string; port: string }, words: { user: string; port: string }): ConnectProblems {
  const out: ConnectProblems = {};
  if (v.user.trim() === '') out.user = words.user;
  if (parsePort(v.port) == null) out.port = words.port;
  return out;
}

/** null keeps the saved password: only for an empty field when none is needed. */
export const passwordToSend = (field: string, needed: boolean): string | null => (field === '' && !needed ? null : field);

export function connectFieldFor(code: string | null): ConnectField | null {
  if (code === 'QX-BUSY-USER') return 'user';
  if (code === 'QX-BUSY-PASSWORD' || code === 'QX-BUSY-BAD-LOGIN') return 'password';
  if (code === 'QX-BUSY-PORT' || code === 'QX-BUSY-NOT-REACHABLE' || code === 'QX-BUSY-NOT-BUSY' || code === 'QX-BUSY-TIMEOUT')
    return 'port';
  return null;
}

export type LinkField = 'companyName' | 'yearFrom';
export function linkProblems(
  v: { companyName: string; yearFrom: string },
  words: { name: string; year: string },
): Partial<Record<LinkField, string>> {
  const out: Partial<Record<LinkField, string>> = {};
  if (v.companyName.trim() === '') out.companyName = words.name;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v.yearFrom);
  const real =
    m &&
    (() => {
      const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
      return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
    })();
  if (!real) out.yearFrom = words.year;
  return out;
}

export function linkFieldFor(code: string | null): LinkField | null {
  return code === 'QX-BUSY-NAME' ? 'companyName' : code === 'QX-BUSY-YEAR' ? 'yearFrom' : null;
}

/** "e.g. 1 Apr 2026": the year the running financial year began in. */
export function yearStartExample(now = new Date()): string {
  return `e.g. 1 Apr ${now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1}`;
}

// ---- the cache and its one company --------------------------------------------------------

let cacheCompany: number | null | undefined;
const recheckNext = new Set<number>();

/** One company at a time: once per change, every Busy answer of another company goes. */
function useBusyCompany(): number | null {
  const companyId = useActiveCompany().data?.id ?? null;
  const qc = useQueryClient();
  useEffect(() => {
    if (cacheCompany === companyId) return;
    cacheCompany = companyId;
    qc.removeQueries({ predicate: (q) => q.queryKey[0] === 'busy' && q.queryKey[2] !== companyId });
  }, [qc, companyId]);
  return companyId;
}

/** A step's answer is written only while its company still owns the cache, and only after any
 *  read of the same key on its way is cancelled, so an older poll cannot overwrite it. */
async function writeAnswer<T>(qc: QueryClient, key: readonly unknown[], value: T) {
  if (key[2] !== cacheCompany) return;
  await qc.cancelQueries({ queryKey: key, exact: true });
  if (key[2] === cacheCompany) qc.setQueryData(key, value);
}

export function resetBusyCacheForTests() {
  cacheCompany = undefined;
  recheckNext.clear();
}

// ---- data hooks ---------------------------------------------------------------------------

/** The cached Busy status of the active company. "page": read at once and every 4 s; "rail":
 *  every 60 s while no Busy page is on screen, never while Busy is not set up; no watch: read
 *  only when nothing is cached. */
export function useBusyStatus(watch?: 'page' | 'rail') {
  const companyId = useBusyCompany();
  const onBusyPage = useTallyUi((s) => sectionOfView(s.view) === 'busy');
  return useQuery({
    queryKey: busyStatusKey(companyId),
    queryFn: () => {
      const recheck = companyId != null && recheckNext.delete(companyId);
      return ipc.busyStatus(recheck);
    },
    enabled: companyId != null,
    retry: false,
    staleTime: watch === 'page' ? 0 : watch === 'rail' ? 30_000 : Infinity,
    refetchOnMount: watch === 'page' ? 'always' : watch === 'rail',
    refetchInterval: (q) => (watch === 'page' ? BUSY_STATUS_POLL_MS : railPollMs(watch, onBusyPage, q.state.data, q.state.error)),
  });
}

/** How often the rail reads Busy's status again: never on a Busy page (it has its own watcher),
 *  never while Busy is not set up, and never while this program has no busy_status command. */
export function railPollMs(
  watch: 'page' | 'rail' | undefined,
  onBusyPage: boolean,
  data: BusyStatus | undefined,
  error: unknown,
): number | false {
  if (watch !== 'rail' || onBusyPage || data?.state === 'not_set_up') return false;
  return commandMissing(error, 'busy_status') ? false : BUSY_STATUS_IDLE_POLL_MS;
}

/** Whether Busy leads for this company: a Busy page is on screen, or the company is linked. */
export function useBusyLeads() {
  const status = useBusyStatus();
  const onBusyPage = useTallyUi((s) => sectionOfView(s.view) === 'busy');
  const linked = !!status.data?.link;
  return { linked, leads: onBusyPage || linked };
}

/** What looking for Busy found: read afresh whenever a screen that needs it mounts, and never
 *  kept once the last one goes. */
export function useBusyDetect(enabled: boolean) {
  const companyId = useBusyCompany();
  return useQuery<BusyDetection>({
    queryKey: busyDetectKey(companyId),
    queryFn: () => ipc.busyDetect(),
    enabled: enabled && companyId != null,
    retry: false,
    gcTime: 0,
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

/** Compares a new snapshot with the cached one: a start or an end marks the history stale, an
 *  end the status too (its last sync changed). */
export function syncChange(
  before: BusySyncSnapshot | null | undefined,
  after: BusySyncSnapshot | null,
): { started: boolean; ended: boolean } {
  const wasRunning = !!before && isBusySyncRunning(before.state);
  const isRunning = !!after && isBusySyncRunning(after.state);
  const other = !!before && !!after && before.session_id !== after.session_id;
  return { started: isRunning && (!wasRunning || other), ended: wasRunning && (!isRunning || other) };
}

function noteSync(qc: QueryClient, companyId: number | null, before: BusySyncSnapshot | null | undefined, after: BusySyncSnapshot | null) {
  const { started, ended } = syncChange(before, after);
  if (started || ended) void qc.invalidateQueries({ queryKey: busyHistoryKey(companyId) });
  if (ended) void qc.invalidateQueries({ queryKey: busyStatusKey(companyId) });
}

export function useBusySync(watch?: boolean) {
  const companyId = useBusyCompany();
  const qc = useQueryClient();
  return useQuery({
    queryKey: busySyncKey(companyId),
    queryFn: async () => {
      const before = qc.getQueryData<BusySyncSnapshot | null>(busySyncKey(companyId));
      const after = await ipc.busySyncStatus();
      noteSync(qc, companyId, before, after);
      return after;
    },
    enabled: companyId != null,
    retry: false,
    staleTime: watch ? 0 : Infinity,
    refetchOnMount: watch ? 'always' : false,
    refetchInterval: watch ? (q) => (isBusySyncRunning(q.state.data?.state) ? BUSY_SYNC_RUNNING_POLL_MS : BUSY_SYNC_IDLE_POLL_MS) : false,
  });
}

/** The history page by page: each next page starts before the last row's start. */
export function useBusyHistory(pageSize = BUSY_HISTORY_PAGE_SIZE) {
  const companyId = useBusyCompany();
  const q = useInfiniteQuery({
    queryKey: busyHistoryKey(companyId, pageSize),
    queryFn: ({ pageParam }) => ipc.busySyncHistory(pageSize, pageParam),
    initialPageParam: null as string | null,
    getNextPageParam: (last: BusySyncRun[]) => (last.length < pageSize ? undefined : last[last.length - 1].started_at),
    enabled: companyId != null,
    retry: false,
  });
  return { ...q, rows: q.data?.pages.flat() ?? [] };
}

// ---- steps --------------------------------------------------------------------------------

export interface BusyAction<A extends unknown[], T> {
  run: (...args: A) => Promise<T | undefined>;
  pending: boolean;
}

/** A step sent at most once at a time: the flag is set before the first await, so a double
 *  click sends one request; a second call meanwhile resolves to nothing at once. */
export function useBusyAction<A extends unknown[], T>(step: (...args: A) => Promise<T>): BusyAction<A, T> {
  const inFlight = useRef(false);
  const [pending, setPending] = useState(false);
  const latest = useRef(step);
  latest.current = step;
  const run = useCallback(async (...args: A) => {
    if (inFlight.current) return undefined;
    inFlight.current = true;
    setPending(true);
    try {
      return await latest.current(...args);
    } finally {
      inFlight.current = false;
      setPending(false);
    }
  }, []);
  return { run, pending };
}

export function useBusyConnect() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  // Not a cached mutation: its arguments (the password) must not be kept anywhere.
  return useBusyAction(async (input: BusyConnectInput) => {
    const status = await ipc.busyConnect(input.port, input.user, input.password);
    await writeAnswer(qc, busyStatusKey(companyId), status);
    return status;
  });
}

export function useBusyForget() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async () => {
    await ipc.busyForget();
    await qc.refetchQueries({ queryKey: busyStatusKey(companyId), exact: true });
    return true;
  });
}

export function useBusyLink() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async (companyName: string, yearFrom: string) => {
    const status = await ipc.busyLink(companyName, yearFrom);
    await writeAnswer(qc, busyStatusKey(companyId), status);
    return status;
  });
}

export function useBusyUnlink() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async () => {
    await ipc.busyUnlink();
    void qc.invalidateQueries({ queryKey: busySyncKey(companyId) });
    void qc.invalidateQueries({ queryKey: busyHistoryKey(companyId) });
    await qc.refetchQueries({ queryKey: busyStatusKey(companyId), exact: true });
    return true;
  });
}

export function useBusySyncStart() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async (full: boolean) => {
    let snapshot: BusySyncSnapshot;
    try {
      snapshot = await ipc.busySyncStart(full);
    } catch (e) {
      // This company's own sync already covers what was asked: show it, not the refusal.
      if (busyErrorCode(e) !== 'QX-BUSY-SYNC-RUNNING') throw e;
      const running = await ipc.busySyncStatus().catch(() => null);
      if (!running || !isBusySyncRunning(running.state) || (full && !running.full)) throw e;
      snapshot = running;
    }
    const before = qc.getQueryData<BusySyncSnapshot | null>(busySyncKey(companyId));
    await writeAnswer(qc, busySyncKey(companyId), snapshot);
    noteSync(qc, companyId, before, snapshot);
    void qc.invalidateQueries({ queryKey: busyHistoryKey(companyId) });
    return snapshot;
  });
}

export function useBusySyncCancel() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async () => {
    await ipc.busySyncCancel();
    await qc.refetchQueries({ queryKey: busySyncKey(companyId), exact: true });
    return true;
  });
}

/** The user's own "Check again": the next status read sends recheck, once; the detection is
 *  read again too where a screen shows it. */
export function useBusyCheckAgain() {
  const qc = useQueryClient();
  const companyId = useBusyCompany();
  return useBusyAction(async () => {
    if (companyId != null) recheckNext.add(companyId);
    await Promise.all([
      qc.refetchQueries({ queryKey: busyStatusKey(companyId), exact: true }),
      qc.refetchQueries({ queryKey: busyDetectKey(companyId), exact: true, type: 'active' }),
    ]);
    return true;
  });
}

// ---- the small places ---------------------------------------------------------------------

export function useBusyViewNow() {
  const status = useBusyStatus();
  const name = useActiveCompany().data?.name ?? null;
  return { status, view: busyView(status.data, status.isError && !status.data, name) };
}

/** The dot on the rail's Busy icon: only for tone ok or warn. It is the one status watcher off
 *  the Busy pages. */
export function BusyRailDot({ active }: { active?: boolean }) {
  useBusyStatus('rail');
  const { view } = useBusyViewNow();
  const dot = busyDotClass(view.tone);
  if (!dot) return null;
  return (
    <span
      role="img"
      aria-label={view.label}
      title={view.sentence}
      data-busy-dot={view.tone}
      className={cn('absolute right-2 top-1.5 size-2 rounded-full', dot, active && 'ring-2 ring-white')}
    />
  );
}

/** The status bar's Busy line, shown first while Busy leads. */
export function BusyStatusLine({ width }: { width: number }) {
  const { status, view } = useBusyViewNow();
  const { linked, leads } = useBusyLeads();
  const sync = useBusySync();
  if (!leads) return null;
  const last = status.data?.link?.last_sync_at;
  const syncText = isBusySyncRunning(sync.data?.state)
    ? BUSY_BAR.syncing
    : last && dateTime(last, '')
      ? BUSY_BAR.lastSync(dateTime(last, ''))
      : BUSY_BAR.never;
  return (
    <>
      <span className="flex items-center gap-1.5" title={view.sentence}>
        <span className={cn('size-2 rounded-full', busyDotClass(view.tone) ?? 'bg-slate-300')} />
        {view.label}
      </span>
      {linked && width >= 900 && <span>{syncText}</span>}
    </>
  );
}

/** The Busy status the pages show. While another company is being chosen there is none yet: a
 *  form of the company being left would be taken away, with what was typed into it, as soon as
 *  the change lands. */
export function useBusyView(): { status: BusyStatus | undefined; stale: boolean; failed: boolean; view: BusyView; error: unknown } {
  const status = useBusyStatus();
  const name = useActiveCompany().data?.name ?? null;
  const switching = useCompanySwitching();
  const data = switching ? undefined : status.data;
  const failed = !switching && status.isError && !status.data;
  return {
    status: data,
    stale: status.isError && !!data,
    failed,
    view: busyView(data, failed, name),
    error: status.error,
  };
}
