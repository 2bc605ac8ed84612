// What the Busy state is called and what it means, one line per view key.
export const BUSY_NAV = { section: 'Busy', overview: 'Overview', sync: 'Sync', activity: 'Activity' } as const;

export type BusyViewKey =
  | 'checking'
  | 'unknown'
  | 'not_set_up'
  | 'not_reachable'
  | 'not_busy'
  | 'dialog_open'
  | 'no_company'
  | 'bad_login'
  | 'not_linked'
  | 'tally_linked'
  | 'mismatch'
  | 'ready';

export const BUSY_LABEL: Record<BusyViewKey, (v: { company?: string }) => string> = {
  checking: () => 'Checking Busy…',
  unknown: () => 'Busy could not be checked',
  not_set_up: () => 'Busy is not set up',
  not_reachable: () => 'Busy is not answering',
  not_busy: () => "Another program is on Busy's port",
  dialog_open: () => 'Busy is showing a message',
  no_company: () => 'No company open in Busy',
  bad_login: () => 'Busy login not accepted',
  not_linked: () => 'Busy is not linked',
  tally_linked: () => 'This company uses Tally',
  mismatch: () => 'Other company open in Busy',
  ready: ({ company }) => `Busy · ${company}`,
};

const port = (p: number | null) => (p == null ? "Busy's port" : `port ${p}`);

export interface MismatchFacts {
  linked: string;
  open: string | null;
  port: number | null;
  windows: number | null;
}

export function mismatchSentence({ linked, open, port: p, windows }: MismatchFacts): string {
  const o = (open ?? '').trim();
  const other = o !== '' && o.toLowerCase() !== linked.trim().toLowerCase() ? o : null;
  const several = windows != null && windows > 1 ? windows : null;
  const onPort = p == null ? 'on its port' : `on port ${p}`;
  const fix = `${several} Busy windows are open, and a port answers for one window only. Close the other Busy windows and open ${linked}, or give ${linked} its own listening port in Busy and enter that port in Change settings.`;
  if (other && several) return `Busy is answering for ${other} ${onPort}, not for ${linked}. ${fix}`;
  if (several) return `Busy is answering ${onPort} for a different company than ${linked}. ${fix}`;
  if (other) return `Busy has ${other} open, but this company is linked to ${linked}. Open ${linked} in Busy, then try again.`;
  return `A different company is open in Busy. This computer is linked to ${linked}. Open that company in Busy to sync.`;
}

export const BUSY_SENTENCE: Record<Exclude<BusyViewKey, 'mismatch'>, (v: { port: number | null; company: string | null }) => string> = {
  checking: () => 'Checking whether Busy is open on this computer.',
  unknown: () => 'Quorvane could not check Busy. Try again.',
  not_set_up: () => 'Open Busy with your company, then connect.',
  not_reachable: () => 'Busy is not open on this computer, or its port has changed.',
  not_busy: ({ port: p }) => `Another program is using ${port(p)}. Check the Listening Port at the bottom of Busy's window.`,
  dialog_open: () => 'Busy is showing a message and is not answering. Go to Busy, close the message, then check again.',
  no_company: () => 'Open your company in Busy.',
  bad_login: () => 'Busy did not accept this user name and password.',
  not_linked: ({ company }) => `Busy is connected. Link the company open in Busy to ${company || 'this company'} to start syncing.`,
  tally_linked: () => 'This company already takes its books from Tally. A company can be linked to one program.',
  ready: () => 'Busy is open with the linked company. Sync brings what changed in Busy into Quorvane.',
};
