// Where Busy stands for the active company, read once for the small places outside the Busy
// pages: the rail's dot and the status bar's line.
import { useEffect } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { commandMissing } from '../../shared/lib/ipc';
import { cn } from '../../shared/lib/cn';
import { useActiveCompany } from '../workspace/companies';
import { sectionOfView, useTallyUi } from '../workspace/views';
import { BUSY_LABEL, BUSY_SENTENCE, mismatchSentence, type BusyViewKey } from './busyWords';
import type { BusyState, BusyStatus, BusySyncSnapshot } from '../../shared/lib/busyRecords';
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

export const busyStatusKey = (id: number | null) => ['busy', 'status', id] as const;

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
    return make('mismatch', 'warn', mismatchSentence({ linked, open: status.window?.company ?? null, port, windows: status.open_windows }));
  }
  return status.tally_linked ? make('tally_linked', 'none') : make('not_linked', 'warn');
}

export function busyDotClass(tone: BusyTone): string | null {
  return tone === 'ok' ? 'bg-qx-success' : tone === 'warn' ? 'bg-qx-warning' : null;
}

export const isBusySyncRunning = (state: string | undefined) => state === 'reading' || state === 'sending';

/** The cached Busy status of the active company. With `watch` "rail" it is re-read every 60 s
 *  while no Busy page is on screen, never while Busy is not set up (the Busy pages keep their
 *  own 4 s watcher); without `watch` it reads only when nothing is cached. */
export function useBusyStatus(watch?: 'rail') {
  const companyId = useActiveCompany().data?.id ?? null;
  const onBusyPage = useTallyUi((s) => sectionOfView(s.view) === 'busy');
  const qc = useQueryClient();
  // One company at a time: answers kept for another company go.
  useEffect(() => {
    qc.removeQueries({ predicate: (q) => q.queryKey[0] === 'busy' && q.queryKey[2] !== companyId });
  }, [qc, companyId]);
  return useQuery({
    queryKey: busyStatusKey(companyId),
    queryFn: () => ipc.busyStatus(),
    enabled: companyId != null,
    retry: false,
    staleTime: watch === 'rail' ? 30_000 : Infinity,
    refetchOnMount: watch === 'rail',
    refetchInterval: (q) => railPollMs(watch, onBusyPage, q.state.data, q.state.error),
  });
}

/** How often the rail reads Busy's status again: never on a Busy page (it has its own watcher),
 *  never while Busy is not set up, and never while this program has no busy_status command. */
export function railPollMs(watch: 'rail' | undefined, onBusyPage: boolean, data: BusyStatus | undefined, error: unknown): number | false {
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

function useBusyViewNow() {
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
      className={cn('absolute right-2 top-1.5 size-2 rounded-full', dot, active && 'ring-2 ring-white')}
    />
  );
}

/** The status bar's Busy line, shown first while Busy leads. */
export function BusyStatusLine({ width }: { width: number }) {
  const { status, view } = useBusyViewNow();
  const { linked, leads } = useBusyLeads();
  const companyId = useActiveCompany().data?.id ?? null;
  const sync = useQuery({
    queryKey: ['busy', 'sync', companyId],
    queryFn: () => ipc.busySyncStatus(),
    enabled: companyId != null && linked,
    retry: false,
    staleTime: Infinity,
  });
  if (!leads) return null;
  const last = status.data?.link?.last_sync_at;
  const syncText = isBusySyncRunning(sync.data?.state)
    ? 'Busy sync running…'
    : last && dateTime(last, '')
      ? `Last Busy sync: ${dateTime(last, '')}`
      : 'Last Busy sync: never';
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
