// Every sentence the Busy screens show, in one table: the state of Busy, the forms, the buttons,
// the questions before a step, the sync and its history, and what to say when a step fails.
// It depends on the shared formatting only; the command client reads its per-code words from
// the same table (BUSY_ERROR_WORDS), so this file must not import the command client.
import { BUSY_ERROR_WORDS, BUSY_FALLBACK } from '../../shared/lib/errorWords';
import { count, date } from '../../shared/lib/format';
import type { BusySyncRun, BusySyncSnapshot } from '../../shared/lib/busyRecords';

export { BUSY_ERROR_WORDS, BUSY_FALLBACK };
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

const portWords = (p: number | null, none: string) => (p == null ? none : `port ${p}`);
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export const BUSY_MORE = {
  silentPort: (p: number | null) =>
    `Busy is open, but it is not answering on ${portWords(p, 'its port')}. If another Busy window was open when this one started, it could not take the port: close all Busy windows, then open Busy again with your company. If not, the listening port may be switched off in Busy.`,
  portEdition: 'The listening port comes with Busy Enterprise; other editions may not have it.',
  otherWindows: (names: string[]) => `Also open in Busy: ${names.join(', ')}.`,
  otherPort: (found: number, saved: number | null) =>
    `Busy is answering on port ${found}.${saved == null ? '' : ` The saved port is ${saved}.`}`,
  dialogNoMessage: 'If Busy shows no message, close Busy and open it again.',
  linkedTo: (linked: string) => `This computer is linked to ${linked}.`,
  loginAgain: 'Enter your Busy password again to carry on syncing. Nothing has been lost.',
  busyLoginNotQuorvane: 'Use your Busy login, not your Quorvane login.',
  linkedFromElsewhere: (linked: string) =>
    `${linked} is already linked to this company. Connect Busy on this computer to sync from here too.`,
  tallyFirst:
    'To move to Busy, unlink Tally first. Records already in Quorvane stay, and Busy records for the same months would appear twice.',
  trialCopy: 'This looks like a Busy trial copy. It holds at most 100 vouchers, so Quorvane will only see those.',
  thisComputerOnly: 'Quorvane reads Busy on this computer only.',
  stale: 'Quorvane could not check Busy just now. This is what it last saw.',
} as const;

export const BUSY_DONE = {
  unlinked: 'Busy is unlinked. Records already in Quorvane stay, and the saved Busy login was removed from this computer.',
  forgotten: 'The saved Busy settings were removed from this computer.',
} as const;

export const BUSY_SAFETY = {
  title: "Keep Busy's port safe",
  why: "Other computers on your network can reach Busy's listening port. Anyone with a Busy login can read your books through it.",
  steps: [
    'Change the default Busy password.',
    'Block the port for other computers in Windows Firewall. Quorvane only needs this computer.',
    'Use a separate Busy user for Quorvane, one that can view all the books.',
  ],
} as const;

export const BUSY_DETECT = {
  looking: 'Looking for Busy on this computer…',
  found: (p: number) => `Found Busy on this computer (port ${p}).`,
  foundSeveral: (ports: number[]) =>
    `Busy is answering on more than one port (${ports.join(', ')}). Enter the port of the Busy window you want to sync.`,
  notFound:
    "We couldn't find Busy on this computer. Open Busy and check again, or enter the port shown at the bottom of Busy's window (Listening Port).",
  portButton: (p: number) => `Use port ${p}`,
} as const;

export const BUSY_FORM = {
  heading: 'Connect to Busy',
  headingChange: 'Busy settings',
  user: 'User name',
  password: 'Password',
  port: 'Port',
  portHint: "Listening Port, at the bottom of Busy's window.",
  passwordKeep: 'Leave blank to keep the saved password.',
  passwordBlank: 'Leave blank if this Busy user has no password.',
  showPassword: 'Show password',
  hidePassword: 'Hide password',
  submit: 'Connect',
  cancel: 'Cancel',
  forget: 'Forget saved settings…',
  errors: { port: 'Enter a port number from 1 to 65535.', user: 'Enter your Busy user name.', password: 'Enter your Busy password.' },
  savedNoCompany: 'Saved. Busy has no company open, so the user name and password could not be checked yet.',
} as const;

export const BUSY_LINK = {
  heading: 'Link this company',
  severalOpen: (n: number) =>
    `${n} Busy windows are open on this computer, so Quorvane cannot be sure which company it would link. Close the other Busy windows and keep only the company you want to link, then link again.`,
  openNow: (names: string[]) => `Open in Busy now: ${names.join(', ')}.`,
  answeringFor: (name: string, year: string | null, p: number | null) =>
    `Busy is answering for ${name}${year ? `, F.Y. ${year},` : ''} on ${portWords(p, "Busy's port")}. Check that this is the company you want to link.`,
  noName: 'Busy does not tell us the company name, so type it below.',
  companyName: 'Company name',
  companyNameHint: 'As it appears in Busy.',
  yearFrom: 'Financial year starting on',
  target: 'Links to',
  submit: 'Link and sync',
  errors: { name: 'Enter the company name as it appears in Busy.', year: 'Enter the first day of the financial year.' },
  linkedNoSync: 'Linked. The first sync did not start.',
} as const;

export const BUSY_FACT = {
  linked: 'Linked company',
  year: 'Financial year',
  open: 'Open in Busy',
  address: 'Busy address',
  lastSync: 'Last sync',
  masters: 'Masters',
  vouchers: 'Vouchers',
  voucherDates: 'Voucher dates',
  notYet: 'Not yet',
  syncingNow: 'Syncing now',
  nameNotKnown: 'Name not known',
  noVouchers: 'No vouchers yet',
  yearStarting: (day: string) => `Starting ${date(day)}`,
  booksFrom: (day: string) => `linked from the year starting ${date(day)}`,
  openCompany: (name: string | null, year: string | null) => [name || 'Name not known', ...(year ? [`F.Y. ${year}`] : [])].join(' · '),
  dateRange: (first: string | null, last: string | null) => (first && last ? `${date(first)} to ${date(last)}` : 'No vouchers yet'),
} as const;

export const BUSY_ACTION = {
  syncNow: 'Sync now',
  viewProgress: 'Syncing · View progress',
  syncAll: 'Sync everything again…',
  change: 'Change settings',
  unlink: 'Unlink…',
  check: 'Check again',
  goOverview: 'Go to Overview',
  viewAll: 'View all',
  tryAgain: 'Try again',
  cancelSync: 'Stop sync…',
  stopping: 'Stopping…',
  waitForSync: 'Wait for the sync to finish',
} as const;

export interface BusyQuestion {
  title: string;
  body: readonly string[];
  confirm: string;
  cancel: string;
}

export const BUSY_CONFIRM = {
  syncAll: {
    title: 'Sync everything again?',
    body: [
      'This reads all of Busy again and sends every record to Quorvane.',
      'Records you deleted in Quorvane that are still in Busy come back.',
      'It can take a while for a large company. Keep Busy open until it finishes.',
    ],
    confirm: 'Sync everything again',
    cancel: 'Cancel',
  },
  unlink: (company: string | null): BusyQuestion => ({
    title: `Unlink Busy from ${company || 'this company'}?`,
    body: [
      'Syncing from Busy stops for this company on every computer.',
      'Records already in Quorvane stay as they are.',
      'The saved Busy login is removed from this computer.',
      'Only an owner or admin can unlink.',
    ],
    confirm: 'Unlink Busy',
    cancel: 'Keep the link',
  }),
  forget: {
    title: 'Forget the saved Busy settings?',
    body: [
      'The port, user name and password are removed from this computer.',
      'The link to Quorvane stays. To sync from this computer again, connect to Busy again.',
    ],
    confirm: 'Forget settings',
    cancel: 'Keep them',
  },
  cancelSync: {
    title: 'Stop this sync?',
    body: ['The sync stops after the request it is on.', 'What was already sent stays in Quorvane. The next sync picks up the rest.'],
    confirm: 'Stop sync',
    cancel: 'Keep syncing',
  },
} as const;

const finishedWithProblems = (n: number) =>
  n > 0 ? `Sync finished with ${count(n)} ${plural(n, 'problem', 'problems')}.` : 'Sync finished with problems.';

export const BUSY_SYNC = {
  title: 'Sync from Busy',
  sub: 'Brings accounts, customers, suppliers, items and vouchers from Busy into Quorvane. Nothing is changed in Busy.',
  badge: {
    reading: 'Reading from Busy',
    sending: 'Sending to Quorvane',
    done: 'Finished',
    done_with_errors: 'Finished with problems',
    failed: 'Failed',
    cancelled: 'Stopped',
  },
  full: 'Everything again',
  upToDate: 'Everything is up to date.',
  finished: 'Sync finished.',
  finishedWithProblems,
  stopped: 'Sync stopped.',
  failed: 'The sync could not finish. Check Busy, then sync again.',
  working: 'Working…',
  readProgress: (done: number, total: number) => `Read ${count(done)} of ${count(total)} from Busy`,
  runningFor: (d: string) => `Running for ${d}`,
  took: (d: string) => `Took ${d}`,
  started: (when: string) => `Started ${when}`,
  heads: {
    label: 'Records',
    total: 'Total',
    sent: 'Sent',
    created: 'Created',
    updated: 'Updated',
    deleted: 'Deleted',
    skipped: 'Skipped',
    failed: 'Failed',
  },
  tableCaption: 'What this sync read and sent, by kind of record',
  nothingRead: 'Nothing has been read yet.',
  nothingToShow: 'No records changed.',
  issuesHeading: 'Problems and notes',
  issueKind: { error: 'Problem', warning: 'Check', skipped: 'Skipped' },
  issuesCapped: (shown: number, total: number) => `Showing ${count(shown)} of ${count(total)}`,
  emptyTitle: 'No sync has run since you opened Quorvane',
  emptyText: 'Sync now brings what changed in Busy into Quorvane. Earlier syncs are listed in Activity.',
  loading: 'Loading the sync',
} as const;

type Totals = { sent: number; created: number; updated: number; deleted: number; skipped: number; failed: number };

/** "52 sent · 42 created · 9 updated · 1 deleted": the first three always, the rest above 0. */
export function busyTotalsLine(groups: Totals[]): string {
  const sum = (k: keyof Totals) => groups.reduce((n, g) => n + (g[k] || 0), 0);
  const parts = (['sent', 'created', 'updated'] as const).map((k) => `${count(sum(k))} ${k}`);
  for (const k of ['deleted', 'skipped', 'failed'] as const) if (sum(k) > 0) parts.push(`${count(sum(k))} ${k}`);
  return parts.join(' · ');
}

export const busyFailedCount = (s: Pick<BusySyncSnapshot, 'groups'>) => s.groups.reduce((n, g) => n + g.failed, 0);
export const busySentCount = (s: Pick<BusySyncSnapshot, 'groups'>) => s.groups.reduce((n, g) => n + g.sent, 0);
export function busyProblemCount(s: Pick<BusySyncSnapshot, 'groups' | 'issues_total'>): number {
  const failed = busyFailedCount(s);
  return failed > 0 ? failed : s.issues_total;
}

/** The one sentence over a sync. */
export function busySyncSentence(s: BusySyncSnapshot): string {
  switch (s.state) {
    case 'reading':
    case 'sending':
      return s.step.trim() || BUSY_SYNC.working;
    case 'done':
      return busySentCount(s) === 0 ? BUSY_SYNC.upToDate : BUSY_SYNC.finished;
    case 'done_with_errors':
      return finishedWithProblems(busyProblemCount(s));
    case 'cancelled':
      return BUSY_SYNC.stopped;
    default:
      return s.message?.trim() || BUSY_SYNC.failed;
  }
}

export const BUSY_HISTORY = {
  recent: (company: string | null) => `Recent syncs${company ? ` · ${company}` : ''}`,
  heads: { when: 'When', company: 'Company and year', startedBy: 'Started by', records: 'Records', result: 'Result' },
  empty: 'No syncs yet.',
  loading: 'Loading Busy sync history',
  failed: 'Could not read the Busy sync history on this computer.',
  older: 'Show older syncs',
  reading: 'Reading…',
  olderFailed: 'Could not read older syncs.',
  foot: 'Busy syncs run from this computer, newest first.',
  notRecorded: 'Not recorded',
  took: (d: string) => `took ${d}`,
  everythingAgain: 'Everything again',
  syncNow: 'Sync now',
  sent: (n: number) => `${count(n)} sent`,
  changes: (created: number, updated: number) => `${count(created)} created · ${count(updated)} updated`,
  failedRecords: (n: number) => `${count(n)} failed`,
  result: {
    syncing: 'Syncing',
    synced: 'Synced',
    upToDate: 'Nothing changed',
    failed: 'Failed',
    stopped: 'Stopped',
    problems: (n: number) => (n > 0 ? `${count(n)} ${plural(n, 'record', 'records')} failed` : 'Finished with problems'),
  },
} as const;

export type BusyResultTone = 'info' | 'neutral' | 'success' | 'warning' | 'danger';

/** The result words and tone of a past run, and whether it runs. */
export function busyRunResult(run: Pick<BusySyncRun, 'state' | 'totals'>): { label: string; tone: BusyResultTone; running: boolean } {
  const r = BUSY_HISTORY.result;
  switch (run.state) {
    case 'reading':
    case 'sending':
      return { label: r.syncing, tone: 'info', running: true };
    case 'done':
      return run.totals.sent === 0
        ? { label: r.upToDate, tone: 'neutral', running: false }
        : { label: r.synced, tone: 'success', running: false };
    case 'done_with_errors':
      return { label: r.problems(run.totals.failed), tone: run.totals.failed > 0 ? 'danger' : 'warning', running: false };
    case 'cancelled':
      return { label: r.stopped, tone: 'neutral', running: false };
    default:
      return { label: r.failed, tone: 'danger', running: false };
  }
}

export const BUSY_BAR = {
  lastSync: (when: string) => `Last Busy sync: ${when}`,
  never: 'Last Busy sync: never',
  syncing: 'Busy sync running…',
  overview: 'Overview',
} as const;

export const BUSY_DETAILS = {
  toggle: 'Details',
  copy: 'Copy details',
  copied: 'Details copied',
  copyFailed: 'Could not copy. Select the text and copy it yourself.',
  address: 'Address',
  user: 'User name',
  passwordSaved: 'Password',
  saved: 'Saved on this computer (never shown)',
  notSaved: 'Not saved',
  detection: 'Looking for Busy',
  window: "Busy's window",
  busySaid: 'Busy said',
  checked: 'Checked',
  none: 'None',
  notKnown: 'Not known',
  programRunning: (running: boolean | null) =>
    running == null ? 'Busy program: not known' : `Busy program: ${running ? 'open' : 'not open'}`,
  ports: (ports: number[]) => (ports.length === 0 ? 'answers on no port' : `answers on port ${ports.join(', ')}`),
  windows: 'Busy windows',
  windowsOpen: (n: number | null) => (n == null ? 'Not known' : `${n} open`),
  windowN: (n: number) => `Window ${n}`,
  processLine: (pid: number, ports: number[], title: string | null) =>
    [`process ${pid}`, ports.length === 0 ? 'no port' : `port ${ports.join(', ')}`, title || 'title not known'].join(' · '),
} as const;

export const BUSY_NOT_ALLOWED = 'Only an owner or admin can link or unlink Busy. Ask one of them to do it.';

/** Each step's words when its error brings no usable sentence. */
export const BUSY_FAILED = {
  status: 'Quorvane could not check Busy. Try again.',
  connect: 'Could not connect to Busy. Check the port, user name and password, then try again.',
  link: 'Busy could not be linked. Try again.',
  unlink: 'Busy could not be unlinked. Try again.',
  forget: 'The saved Busy settings could not be removed. Try again.',
  syncStart: 'The sync could not start. Try again.',
  syncCancel: 'The sync could not be stopped. Try again.',
  syncRead: 'Quorvane could not read the sync on this computer. Try again.',
} as const;
