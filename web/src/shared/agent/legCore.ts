// The Tally leg of what approved agent drafts created: the records a file made, where each
// stands with Tally, the gate that says whether a send may run now, and the one runner every
// send goes through (one Tally run at a time, the row's sending and failed state, the reads
// again afterwards). The queue and the sending/sent marks are the shared leg of tallyLeg.ts.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { useSyncExternalStore } from 'react';
import { create } from 'zustand';
import type { AgentRecordRef, DraftRow, RecordTallyState } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { reviewErrorMessage } from '../tally/reviewErrors';
import { resetsWithUser } from '../lib/userChange';
import { tallyRuns } from '../tally/pushRequests';
import { runTallySend, useTallySendState } from '../tally/tallyLeg';
import { useTallyState, type TallyState } from '../tally/tallyState';
import { useActiveCompany } from '../session/companies';
import { legKey, recordKey, supportOf } from './recordKinds';

export const SEND_FALLBACK = 'Tally did not take it. Try again.';

export type ShownState =
  | { state: 'sending' }
  | { state: 'not_sent' }
  | { state: 'in_tally'; number: string | null }
  | { state: 'failed'; reason: string }
  | { state: 'blocked'; reason: string; fix: RecordTallyState['fix'] };

/** The one state a row shows, first match winning. */
export function shownStateOf(
  server: RecordTallyState | null | undefined,
  sending: boolean,
  failure: string | null,
  sentHere: boolean,
): ShownState {
  if (sending) return { state: 'sending' };
  if (server?.state === 'in_tally') return { state: 'in_tally', number: server.tally_voucher_number };
  if (sentHere) return { state: 'in_tally', number: null };
  if (failure) return { state: 'failed', reason: failure };
  if (server?.state === 'failed') return { state: 'failed', reason: server.reason || SEND_FALLBACK };
  if (server?.state === 'blocked') return { state: 'blocked', reason: server.reason || 'This cannot be sent yet.', fix: server.fix };
  return { state: 'not_sent' };
}

export const BADGE: Record<ShownState['state'], { tone: 'info' | 'neutral' | 'success' | 'warning'; word: string }> = {
  sending: { tone: 'info', word: 'Sending...' },
  not_sent: { tone: 'neutral', word: 'Not sent' },
  in_tally: { tone: 'success', word: 'In Tally' },
  failed: { tone: 'warning', word: "Couldn't send" },
  blocked: { tone: 'warning', word: 'Blocked' },
};

export const badgeWord = (s: ShownState) => (s.state === 'in_tally' && s.number ? `In Tally · ${s.number}` : BADGE[s.state].word);

export interface LegGate {
  ready: boolean;
  reason: string | null;
  tally: TallyState;
  tallyReady: boolean;
}

export const ANOTHER_RUN = 'Another Tally run is in progress. Wait for it to finish, then try again.';

/** Whether a send may run now for the screen's company, first reason winning. */
export function gateOf(activeCompanyId: number | null, screenCompanyId: number, tally: TallyState, anotherRun: boolean): LegGate {
  const same = activeCompanyId === screenCompanyId;
  const reason =
    activeCompanyId === null
      ? 'The company is not known yet. Open this file again.'
      : !same
        ? 'The company changed. Open this file again.'
        : !tally.ready
          ? tally.sentence
          : anotherRun
            ? ANOTHER_RUN
            : null;
  return { ready: reason === null, reason, tally, tallyReady: same && tally.ready };
}

const GATE_KINDS = ['manual', 'bulk_import', 'remove'] as const;

export function useAnyTallyRun(kinds?: readonly ('manual' | 'bulk_import' | 'remove')[]): boolean {
  return useSyncExternalStore(tallyRuns.subscribe, () => (kinds ? tallyRuns.holds([...kinds]) : tallyRuns.any()));
}

export function useLegGate(companyId: number): LegGate {
  const active = useActiveCompany();
  const tally = useTallyState();
  const other = useAnyTallyRun(GATE_KINDS);
  return gateOf(active.data?.id ?? null, companyId, tally, other);
}

// The failures of sends made here, kept until a fresh answer says otherwise.
export const useLegFailures = resetsWithUser(create<{ failures: Record<string, string> }>()(() => ({ failures: {} })));

function setFailure(key: string, words: string | null) {
  useLegFailures.setState((s) => {
    const failures = { ...s.failures };
    if (words === null) delete failures[key];
    else failures[key] = words;
    return { failures };
  });
}
export const clearLegFailure = (key: string) => setFailure(key, null);

export const WAIT_STEP_MS = 250;
export const REFRESH_AGAIN_MS = 3000;

/** The only way a send to Tally runs from these screens. */
export async function runSend<T>(
  qc: QueryClient,
  companyId: number,
  uploadId: number | string,
  kind: string,
  resourceId: number,
  call: () => Promise<T>,
): Promise<T> {
  const key = legKey(companyId, uploadId, kind, resourceId);
  const runId = `other-doc:${key}`;
  setFailure(key, null);
  try {
    return await runTallySend(key, async () => {
      tallyRuns.begin(runId, 'review');
      try {
        // The automatic poster and the request runner finish the voucher they hold first.
        while (tallyRuns.holds(['auto', 'requests'], runId)) await new Promise((r) => setTimeout(r, WAIT_STEP_MS));
        return await call();
      } finally {
        tallyRuns.end(runId);
      }
    });
  } catch (e) {
    setFailure(key, reviewErrorMessage(e, SEND_FALLBACK));
    throw e;
  } finally {
    const refresh = () => {
      for (const k of [['other-doc-tally', companyId, String(uploadId)], ['uploads'], ['uploads-pushed'], ['vendor-ledgers']])
        void qc.invalidateQueries({ queryKey: k });
    };
    refresh();
    setTimeout(refresh, REFRESH_AGAIN_MS);
  }
}

export function useLegOf(companyId: number, uploadId: number | string, kind: string, resourceId: number) {
  const key = legKey(companyId, uploadId, kind, resourceId);
  const send = useTallySendState(key);
  const failure = useLegFailures((s) => s.failures[key] ?? null);
  return { sending: send === 'sending', sentHere: send === 'sent', failure };
}

/** The file's created records: rows with a created record of this file, oldest first. */
export function createdRowsOf(rows: DraftRow[], uploadId: number): DraftRow[] {
  return rows.filter((r) => r.created && (r.vasp_upload_id == null || r.vasp_upload_id === uploadId));
}

/** The records to ask Tally about: one per record key, first kept, supported kinds only. */
export function refsOf(rows: DraftRow[]): AgentRecordRef[] {
  const seen = new Set<string>();
  const out: AgentRecordRef[] = [];
  for (const r of rows) {
    if (!r.created || supportOf(r.kind) === 'none') continue;
    const k = recordKey(r.kind, r.created.id);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push({ kind: r.kind, resourceId: r.created.id });
  }
  return out;
}

export function useCreatedRecords(companyId: number, uploadId: number) {
  return useQuery({
    queryKey: ['other-doc-created', companyId, String(uploadId)],
    queryFn: async () => createdRowsOf(await ipc.agentCreatedRecords(companyId, uploadId), uploadId),
    enabled: Number.isFinite(companyId) && Number.isFinite(uploadId),
    retry: false,
    staleTime: 10_000,
  });
}

export function useTallyStates(companyId: number, uploadId: number | string, rows: DraftRow[], enabled = true) {
  const refs = refsOf(rows);
  const signature = refs.map((r) => recordKey(r.kind, r.resourceId)).join(',');
  const q = useQuery({
    queryKey: ['other-doc-tally', companyId, String(uploadId), signature],
    queryFn: async () => {
      const states = await ipc.agentTallyStates(companyId, refs);
      const map: Record<string, RecordTallyState> = {};
      for (const s of states) map[recordKey(s.kind, s.resource_id)] = s;
      return map;
    },
    enabled: enabled && refs.length > 0 && Number.isFinite(companyId),
    retry: false,
    staleTime: 5_000,
  });
  return { states: q.data ?? {}, loading: refs.length > 0 && q.isPending && enabled, failed: q.isError };
}
