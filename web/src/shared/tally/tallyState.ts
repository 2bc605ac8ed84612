// The one Tally state every screen shows, read from the link status, and the active company's
// push snapshot.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../lib/commands';
import { IpcError, describeError } from '../lib/ipc';
import type { LinkStatus } from '../lib/tallyRecords';
import { useActiveCompany } from '../session/companies';
import { useTallyUi } from '../session/views';

export type { ConnectionStatus, GateState, LinkedCompanySync, LinkStatus, OpenFileHolder, PushSnapshot } from '../lib/tallyRecords';

export type TallyStateKey =
  | 'tally_unreachable'
  | 'tally_closed'
  | 'linked_elsewhere'
  | 'never_linked'
  | 'no_company'
  | 'not_verified'
  | 'other_tally_company'
  | 'ready';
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
  tally_unreachable: '',
  tally_closed: 'Tally Prime is not running on this computer. Open Tally Prime with your company.',
  linked_elsewhere: 'The company open in Tally is linked to another Quorvane company.',
  never_linked: 'This company is not linked to Tally yet. Open its company in Tally and link it on the Overview.',
  no_company: 'No company is open in Tally. Open the company you want to sync.',
  not_verified: 'The company open in Tally could not be verified yet. Check again in a moment.',
  other_tally_company: 'Tally has another company open than the one linked to this company. Open the linked company in Tally.',
  ready: 'Tally is open with the linked company.',
};

const CHECKING: TallyState = {
  key: 'not_verified',
  ready: false,
  tone: 'warn',
  label: 'Checking Tally…',
  sentence: 'Checking whether Tally is open on this computer.',
  checking: true,
  tallyCompany: null,
};

/** The sentence of a Tally that does not answer, naming the port the program asks it on. */
export function unreachableSentence(port: number | null): string {
  const where = port ? `port ${port}` : 'its XML port';
  return `Can't reach Tally. Open Tally Prime and ensure ${where} is enabled, then try again.`;
}

/** The port of an address such as "127.0.0.1:9000"; none when it names none. */
export function portOf(address: string | null | undefined): number | null {
  const m = /:(\d{1,5})$/.exec(address?.trim() ?? '');
  return m ? Number(m[1]) : null;
}

// A failed read that says Tally does not answer; any other failure is the program's own.
const saysUnreachable = (e: unknown) => e instanceof IpcError && (e.type === 'tally_unreachable' || e.code === 'QX-TALLY-NET-001');

/** Words the link status once. Without an answer yet it is "checking". A failed read is worded
 *  as Tally not answering only when the failure says so; otherwise it is the program's own error
 *  and says that, so the user is not sent to check a Tally that may be fine. */
export function tallyState(
  link: LinkStatus | undefined,
  failure: unknown,
  activeCompanyId: number | null,
  port: number | null = null,
): TallyState {
  if (!link && !failure) return CHECKING;
  const make = (key: TallyStateKey, label: string, sentence = SENTENCE[key]): TallyState => ({
    key,
    ready: key === 'ready',
    tone: key === 'ready' ? 'ok' : key === 'tally_unreachable' || key === 'tally_closed' ? 'danger' : 'warn',
    label,
    sentence,
    checking: false,
    tallyCompany: link?.open_company ?? null,
  });
  if (!link && !saysUnreachable(failure)) {
    return make('not_verified', 'Tally not checked', `Quorvane could not check Tally: ${describeError(failure).message}`);
  }
  if (!link || !link.tally_reachable) {
    return link?.tally_running === false
      ? make('tally_closed', 'Tally not open')
      : make('tally_unreachable', "Can't reach Tally", unreachableSentence(port));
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
    queryFn: () => ipc.tallyLinkStatus(),
    refetchInterval: 4000,
    refetchIntervalInBackground: true,
    retry: false,
  });
}

/** Tally's connection checks. Polled every 4 s where a screen follows Tally's state; read once
 *  (and on "Check again") where it only shows the checks or the port. */
export function useConnection(poll = false) {
  return useQuery({
    queryKey: ['tally-connection'],
    queryFn: () => ipc.tallyConnection(),
    refetchInterval: poll ? 4000 : false,
    refetchIntervalInBackground: poll,
    staleTime: poll ? 0 : Infinity,
    retry: false,
  });
}

/** The one Tally state. `follow` keeps the connection polled too: the place that always shows
 *  the state (the status bar) follows it; a screen that only shows the checks does not. */
export function useTallyState(follow = false): TallyState {
  const link = useLinkStatus();
  const active = useActiveCompany();
  const port = portOf(useConnection(follow).data?.address);
  return tallyState(link.data, link.data ? null : link.error, active.data?.id ?? null, port);
}

/** The active company's push status: re-read every 800 ms while a run is on, else only when
 *  asked again; keyed by the company so a switch never shows another company's run. */
export function usePush() {
  const companyId = useActiveCompany().data?.id ?? null;
  const q = useQuery({
    queryKey: ['tally-push-status', companyId],
    queryFn: () => ipc.tallyPushStatus(),
    enabled: companyId != null,
    refetchInterval: (query) => (query.state.data?.state === 'running' ? 800 : false),
  });
  const starting = useTallyUi((s) => s.syncStarting);
  return { snapshot: q.data ?? null, starting, refetch: q.refetch };
}
