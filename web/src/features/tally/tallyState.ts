// The one Tally state every screen shows, read from the link status, and the active company's
// push snapshot.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../shared/lib/ipc';
import { useActiveCompany } from '../workspace/companies';
import { useTallyUi } from '../workspace/views';
import type { NotSentSummary, RunSummary } from './syncWords';

export type GateState = 'unbound' | 'no_company_open' | 'no_company_guid' | 'matched' | 'mismatch';

export interface LinkedCompanySync {
  running: boolean;
  last_finished_at: string | null;
  last_result: 'done' | 'done_with_errors' | null;
  last_failed: number;
  last_held: number;
  last_not_sent: { records: number; last_error: string | null } | null;
  first_sync_pending: boolean;
}

export interface OpenFileHolder {
  qx_company_id: number | null;
  qx_company_name: string | null;
  tally_company_name: string | null;
  can_move: boolean;
  shared_with_selected: boolean;
}

export interface LinkStatus {
  tally_reachable: boolean;
  tally_running: boolean | null;
  open_company: string | null;
  open_company_guid: string | null;
  bound: boolean;
  integration_id: number | null;
  bound_company_name: string | null;
  bound_company_guid: string | null;
  bound_qx_company_id: number | null;
  gate: GateState;
  message: string | null;
  role_can_change_link: boolean;
  linked_company_sync: LinkedCompanySync | null;
  unlinked_notice: string | null;
  open_file_holder: OpenFileHolder | null;
}

export type TallyStateKey =
  | 'tally_unreachable' | 'tally_closed' | 'linked_elsewhere' | 'never_linked' | 'no_company'
  | 'not_verified' | 'other_tally_company' | 'ready';
export type TallyTone = 'ok' | 'danger' | 'warn';

export interface TallyState {
  key: TallyStateKey;
  ready: boolean;
  tone: TallyTone;
  label: string;
  sentence: string;
  checking: boolean;
  tallyCompany: string | null;
}

const SENTENCE: Record<TallyStateKey, string> = {
  tally_unreachable: "Can't reach Tally. Open Tally Prime and ensure port 9000 is enabled, then try again.",
  tally_closed: 'Tally Prime is not running on this computer. Open Tally Prime with your company.',
  linked_elsewhere: 'The company open in Tally is linked to another Quorvane company.',
  never_linked: 'This company is not linked to Tally yet. Open its company in Tally and link it on the Overview.',
  no_company: 'No company is open in Tally. Open the company you want to sync.',
  not_verified: 'The company open in Tally could not be verified yet. Check again in a moment.',
  other_tally_company: 'Tally has another company open than the one linked to this company. Open the linked company in Tally.',
  ready: 'Tally is open with the linked company.',
};

const CHECKING: TallyState = {
  key: 'not_verified', ready: false, tone: 'warn', label: 'Checking Tally…',
  sentence: 'Checking whether Tally is open on this computer.', checking: true, tallyCompany: null,
};

/** Words the link status once. Without an answer yet it is "checking"; a failed read counts
 *  as Tally not answering. */
export function tallyState(link: LinkStatus | undefined, failed: boolean, activeCompanyId: number | null): TallyState {
  if (!link && !failed) return CHECKING;
  const make = (key: TallyStateKey, label: string, sentence = SENTENCE[key]): TallyState => ({
    key, ready: key === 'ready', tone: key === 'ready' ? 'ok' : key === 'tally_unreachable' || key === 'tally_closed' ? 'danger' : 'warn',
    label, sentence, checking: false, tallyCompany: link?.open_company ?? null,
  });
  if (!link || !link.tally_reachable) {
    return link?.tally_running === false ? make('tally_closed', 'Tally not open') : make('tally_unreachable', "Can't reach Tally");
  }
  const holder = link.open_file_holder;
  if (holder && !holder.shared_with_selected && holder.qx_company_id !== activeCompanyId) {
    const who = holder.qx_company_name ? `${holder.qx_company_name}` : 'another Quorvane company';
    return make('linked_elsewhere', 'Tally linked elsewhere', `The company open in Tally is linked to ${who}.`);
  }
  const said = link.message?.trim() || undefined;
  switch (link.gate) {
    case 'unbound':
      return make('never_linked', 'Tally not linked', said);
    case 'no_company_open':
      return make('no_company', 'No company in Tally', said);
    case 'no_company_guid':
      return make('not_verified', 'Tally not verified', said);
    case 'mismatch':
      return make('other_tally_company', 'Other company in Tally', said);
    case 'matched':
      return make('ready', link.open_company ? `Tally · ${link.open_company}` : 'Tally ready');
  }
  return make('not_verified', 'Tally not verified', said);
}

/** The colour of a Tally state; "neutral" while the first check has not answered. */
export function tallyTone(s: TallyState): TallyTone | 'neutral' {
  return s.checking ? 'neutral' : s.tone;
}

export function tallyDotClass(s: TallyState, neutral = 'bg-slate-400'): string {
  return { ok: 'bg-qx-success', danger: 'bg-qx-error', warn: 'bg-qx-warning', neutral }[tallyTone(s)];
}

/** The link status's cache entry: per active company (none in the practice shell). */
export const linkStatusKey = (companyId: number | null) => ['tally-link-status', companyId] as const;

/** Keyed by the active company, so a switch starts from "checking" instead of showing the
 *  previous company's state until the next answer. */
export function useLinkStatus() {
  const active = useActiveCompany();
  const companyId = active.data?.id ?? null;
  return useQuery({
    queryKey: linkStatusKey(companyId),
    enabled: !active.isPending,
    queryFn: () => invoke<LinkStatus>('tally_link_status'),
    refetchInterval: 4000,
    refetchIntervalInBackground: true,
    retry: false,
  });
}

export function useTallyState(): TallyState {
  const link = useLinkStatus();
  const active = useActiveCompany();
  return tallyState(link.data, link.isError && !link.data, active.data?.id ?? null);
}

export interface PushSnapshot {
  session_id?: string;
  state: 'idle' | 'running' | 'done' | 'done_with_errors';
  summary: RunSummary;
  last_synced_at?: string;
  finished_at?: string;
  not_sent?: NotSentSummary;
  paused?: { at?: string; by?: string };
  cancelled?: { at?: string; by?: string };
}

/** The active company's push status: re-read every 800 ms while a run is on, else only when
 *  asked again; keyed by the company so a switch never shows another company's run. */
export function usePush() {
  const companyId = useActiveCompany().data?.id ?? null;
  const q = useQuery({
    queryKey: ['tally-push-status', companyId],
    queryFn: () => invoke<PushSnapshot>('tally_push_status'),
    enabled: companyId != null,
    refetchInterval: (query) => (query.state.data?.state === 'running' ? 800 : false),
  });
  const starting = useTallyUi((s) => s.syncStarting);
  return { snapshot: q.data ?? null, starting, refetch: q.refetch };
}
