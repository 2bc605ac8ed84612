// The active company's sync and the link changes: cached reads, what each change refreshes,
// and the start step every "Sync now" goes through.
import { useEffect } from 'react';
import { useInfiniteQuery, useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { describeError, IpcError, isAppErrorPayload } from '../../shared/lib/ipc';
import { useElapsedSince } from '../../shared/lib/elapsed';
import { toast } from '../../shared/lib/toast';
import type { LinkChange, LinkStatus, PushHistoryItem, UnlinkScope } from '../../shared/lib/tallyRecords';
import { WEB_APP_URL } from '../../shared/lib/links';
import { useActiveCompany } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import { linkStatusKey } from '../../shared/tally/tallyState';

const refreshPush = (qc: QueryClient) =>
  Promise.all([qc.invalidateQueries({ queryKey: ['tally-push-status'] }), qc.invalidateQueries({ queryKey: ['tally-push-history'] })]);

export const UP_TO_DATE = 'Already up to date — nothing new to sync.';

/** The active company's sync: the latest snapshot, the start state and the actions. */
export function usePush() {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  const status = useQuery({
    queryKey: ['tally-push-status', companyId],
    queryFn: () => ipc.tallyPushStatus(),
    enabled: companyId != null,
    // While the cloud has not taken how far this computer has synced, the notice goes once it does.
    refetchInterval: (q) => (q.state.data?.state === 'running' ? 800 : q.state.data?.unsent_watermark ? 3000 : false),
  });
  const ui = useTallyUi();
  // A start answers once its run is under way; how the run ends shows here when it stored
  // nothing: "up to date", or its failure. Taken once, by whichever screen sees it first. The
  // run is found by its own session id among the recent ends, so a run that began right after
  // it (the auto-sync's) never hides how it ended.
  const lastStart = status.data?.last_start;
  const runEnds = status.data?.run_ends;
  const statusState = status.data?.state;
  const awaiting = ui.awaitingRunId;
  useEffect(() => {
    if (awaiting == null) return;
    const tallyUi = useTallyUi.getState();
    // Another screen may have taken it since this one drew.
    if (tallyUi.awaitingRunId !== awaiting) return;
    const end =
      runEnds?.find((e) => e.session_id === awaiting) ??
      (statusState !== 'running' && lastStart?.session_id === awaiting ? lastStart : undefined);
    if (!end) return;
    tallyUi.awaitRun(null);
    if (end.outcome === 'nothing') {
      tallyUi.endStart(true);
      toast.info(UP_TO_DATE);
    } else if (end.outcome === 'failed') {
      const error = isAppErrorPayload(end.error) ? new IpcError(end.error) : null;
      toast.error((error && describeError(error).message) || 'Could not start the sync');
    }
  }, [awaiting, lastStart, runEnds, statusState]);
  const startWith = async (command: () => Promise<string | null>) => {
    ui.beginStart();
    ui.awaitRun(null);
    let id: string | null;
    try {
      id = await command();
    } catch (e) {
      ui.endStart(false);
      throw e;
    }
    ui.endStart(id == null);
    if (id == null) toast.info(UP_TO_DATE);
    else ui.awaitRun(id);
    await refreshPush(qc);
    return id;
  };
  const act = (command: () => Promise<unknown>) => async () => {
    await command();
    await refreshPush(qc);
  };
  return {
    snapshot: status.data ?? null,
    starting: ui.syncStarting,
    setupPhase: ui.setupPhase,
    startedAtMs: ui.syncStartedAtMs,
    upToDateCheckedAtMs: ui.upToDateCheckedAtMs,
    start: () => startWith(ipc.tallyPushStart),
    reimportAll: () => startWith(ipc.tallyPushReimportAll),
    retryFailed: act(ipc.tallyPushRetryFailed),
    retryBatch: (batchKey: string) => act(() => ipc.tallyPushRetryBatch(batchKey))(),
    cancel: act(ipc.tallyPushCancel),
    pause: act(ipc.tallyPushPause),
    resume: act(ipc.tallyPushResume),
    refetch: () => refreshPush(qc),
  };
}

export function usePushSession(sessionId: string | null) {
  return useQuery({
    queryKey: ['tally-push-session', sessionId],
    queryFn: () => ipc.tallyPushSession(sessionId!),
    enabled: sessionId != null,
    refetchInterval: (q) => (q.state.data?.state === 'running' ? 1000 : false),
  });
}

export function useSyncSkips(enabled: boolean) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-push-skips', companyId],
    queryFn: () => ipc.tallyPushSkips(),
    enabled: enabled && companyId != null,
    refetchInterval: enabled ? 5000 : false,
    retry: false,
  });
}

export function useNumberingNotes(enabled: boolean) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-numbering-notes', companyId],
    queryFn: () => ipc.tallyNumberingNotes(),
    enabled: enabled && companyId != null,
    refetchInterval: enabled ? 30_000 : false,
    retry: false,
  });
}

/** The history, page by page: each next page starts before the last row read. */
export function useSyncHistory(pageSize = 25) {
  const companyId = useActiveCompany().data?.id ?? null;
  const q = useInfiniteQuery({
    queryKey: ['tally-push-history', companyId, 'pages', pageSize],
    queryFn: ({ pageParam }) => ipc.tallyPushHistory({ limit: pageSize, before: pageParam }),
    initialPageParam: null as string | null,
    getNextPageParam: (last: PushHistoryItem[]) => (last.length < pageSize ? undefined : last[last.length - 1].started_at),
    enabled: companyId != null,
    retry: false,
    refetchInterval: (query) => (query.state.data?.pages[0]?.some((r) => r.state === 'running') ? 1500 : false),
  });
  return { ...q, rows: q.data?.pages.flat() ?? [] };
}

const afterLinkChange = (qc: QueryClient, companyId: number | null, answer: LinkStatus, withActive: boolean) => {
  qc.setQueryData(linkStatusKey(companyId), answer);
  const keys = ['tally-link-status', 'tally-connection', 'tally-push-history', 'tally-push-status'];
  if (withActive) keys.unshift('active-company');
  for (const key of keys) void qc.invalidateQueries({ queryKey: [key] });
};

export function useLinkChange() {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  return useMutation({
    mutationFn: (change: LinkChange) => ipc.tallyLinkChange(change),
    onSuccess: (answer) => afterLinkChange(qc, companyId, answer, true),
  });
}

export function useUnlinkTally() {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  return useMutation({
    mutationFn: ({ scope, reason }: { scope: UnlinkScope; reason: string | null }) => ipc.tallyUnlink(scope, reason),
    onSuccess: (answer) => afterLinkChange(qc, companyId, answer, false),
  });
}

/** The Tally actions: `checkTallyAgain` reads the link status and the connection together, so one
 *  "Check again" never refreshes one and words the other. */
export function useTallyActions() {
  const qc = useQueryClient();
  const checkTallyAgain = () =>
    Promise.all([qc.refetchQueries({ queryKey: ['tally-link-status'] }), qc.refetchQueries({ queryKey: ['tally-connection'] })]);
  return { checkTallyAgain };
}

/** The web application's address for the active company; none until its slug is known. */
export function useCompanyWebBase(): string | null {
  const seo = useActiveCompany().data?.company_seo;
  return seo ? `${WEB_APP_URL.replace(/\/$/, '')}/${seo}` : null;
}

export { useElapsedSince };
