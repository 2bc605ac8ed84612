// The command client's wording tables: what the user reads for a failed command.

export const TYPE_MESSAGES: Record<string, string> = {
  tally_unreachable: "Can't reach Tally. Open Tally Prime and ensure port 9000 is enabled, then try again.",
  tally_protocol: 'Tally returned an unexpected response. Please try again.',
  unauthenticated: 'Please sign in to Quorvane to continue.',
  cloud_unavailable: 'Quorvane services are temporarily unreachable. Check your connection and try again.',
  cloud_error: 'Quorvane services failed while handling this request. Please try again.',
  invalid_input: 'The request was rejected.',
  internal: 'Something went wrong. Please try again.',
};

const BUSY_STATE_SENTENCE = {
  dialog_open: 'Busy is showing a message and is not answering. Go to Busy, close the message, then check again.',
  bad_login: 'Busy did not accept this user name and password.',
  tally_linked: 'This company already takes its books from Tally. A company can be linked to one program.',
};

export const BUSY_FALLBACK = 'Something went wrong with Busy. Check that Busy is open, then try again.';

export const BUSY_ERROR_WORDS: Record<string, string> = {
  'QX-BUSY-NO-ACTIVE-COMPANY': 'Choose a Quorvane company first, then open Busy.',
  'QX-BUSY-PORT': 'Enter a port number from 1 to 65535.',
  'QX-BUSY-USER': 'Enter your Busy user name.',
  'QX-BUSY-PASSWORD': 'Enter your Busy password.',
  'QX-BUSY-NOT-REACHABLE':
    "Busy did not answer on this port. Open Busy with your company and check the Listening Port at the bottom of Busy's window.",
  'QX-BUSY-NOT-BUSY':
    "Another program is using this port, so your Busy login was not sent. Check the Listening Port at the bottom of Busy's window.",
  'QX-BUSY-DIALOG': BUSY_STATE_SENTENCE.dialog_open,
  'QX-BUSY-BAD-LOGIN': `${BUSY_STATE_SENTENCE.bad_login} Use your Busy login, not your Quorvane login.`,
  'QX-BUSY-TIMEOUT':
    'Busy took too long to answer. If Busy is open and idle, security software on this computer may be blocking it. Try again.',
  'QX-BUSY-REFUSED': 'Busy refused the request. Check that this Busy user can view the books, then try again.',
  'QX-BUSY-SYNC-RUNNING': 'A sync is running. Wait for it to finish, or stop it, then try again.',
  'QX-BUSY-NOT-READY': 'Busy is not ready. Open Busy with your company, then try again.',
  'QX-BUSY-NAME': 'Enter the company name as it appears in Busy.',
  'QX-BUSY-YEAR': 'Check the financial year. It must start on the first day of the year that is open in Busy.',
  'QX-BUSY-HAS-TALLY': BUSY_STATE_SENTENCE.tally_linked,
  'QX-BUSY-MISMATCH':
    'A different company is open in Busy than the one this company is linked to. Open the linked company in Busy, then try again.',
  'QX-BUSY-SEVERAL-OPEN':
    'More than one Busy window is open on this computer. Close the other Busy windows and keep only the company you want to link, then link again.',
  'QX-BUSY-NOT-LINKED': 'This company is not linked to Busy yet. Link it on the Busy overview first.',
  'QX-BUSY-EARLIER-YEAR':
    'The year open in Busy is earlier than the year this link started from. Open that year or a later one in Busy, then sync.',
};

export const MESSAGES: Record<string, string> = {
  'QX-TALLY-NET-001': "Can't reach Tally. Open Tally Prime and try again.",
  'QX-CLOUD-NET-001': 'Quorvane is temporarily unavailable. Retrying…',
  'QX-INT-NET': 'Could not reach Quorvane services. Check your connection and try again.',
  'QX-INT-401': 'Your session expired. Please sign in again.',
  'QX-AUTH-EXPIRED': 'Your session expired. Please sign in again.',
  'QX-AUTH-NET-001': "Couldn't reach Quorvane. Check your internet connection and try again.",
  'QX-AUTH-DECODE': 'Quorvane sent an unexpected response. Please try again.',
  'QX-STORE-001': 'A local data error occurred.',
  'QX-UI-IPC-001': 'The desktop app encountered an internal error.',
  ...BUSY_ERROR_WORDS,
};

export const ACTIONS: Record<string, string> = {
  'QX-TALLY-NET-001': 'Open Tally',
  'QX-CLOUD-NET-001': 'Retry now',
  'QX-INT-NET': 'Retry now',
  'QX-INT-5XX': 'Retry now',
};

export const LINK_ERROR_CODES = {
  signIn: 'QX-AUTH-SIGNIN',
  notAllowed: 'QX-LINK-NOT-ALLOWED',
  busy: 'QX-LINK-BUSY',
  openChanged: 'QX-TALLY-OPEN-CHANGED',
  occupied: 'QX-INT-OCCUPIED',
  fileLinked: 'QX-TALLY-FILE-LINKED',
  reasonNeeded: 'QX-LINK-REASON',
  unlinked: 'QX-INT-UNLINKED',
} as const;

export const UPLOAD_ERROR_CODES = {
  staleVersion: 'QX-UPLOAD-STALE-VERSION',
  billHasFile: 'QX-UPLOAD-BILL-HAS-FILE',
  conflict: 'QX-UPLOAD-CONFLICT',
  inTally: 'QX-UPLOAD-IN-TALLY',
  bulkUnsupported: 'QX-UPLOAD-BULK-UNSUPPORTED',
} as const;

export const TALLY_PUSH_ERROR_CODES = {
  otherCompany: 'QX-GATE-OTHER-COMPANY',
  preflightFailed: 'QX-TALLY-PREFLIGHT-FAILED',
  claimedElsewhere: 'QX-UPLOAD-CLAIMED-ELSEWHERE',
  ledgerMissing: 'QX-TALLY-LEDGER-MISSING',
  postingHere: 'QX-UPLOAD-POSTING-HERE',
  notRecorded: 'QX-TALLY-NOT-RECORDED',
  // Nothing was sent: this computer could not note the post first (its disk is full, most often).
  notNoted: 'QX-UPLOAD-TALLY-SAVE',
} as const;

export const AGENT_ERROR_CODES = {
  company: 'QX-AGENT-COMPANY',
  notBuilt: 'QX-AGENT-NOT-BUILT',
  auditorNotConfigured: 'QX-AUDITOR-NOT-CONFIGURED',
  moduleDisabled: 'QX-AUDITOR-MODULE-DISABLED',
  forbidden: 'QX-AUDITOR-FORBIDDEN',
  laneOtherFile: 'QX-AUDITOR-LANE-OTHER-FILE',
  laneBoundElsewhere: 'QX-AUDITOR-LANE-BOUND-ELSEWHERE',
  notOtherDocument: 'QX-AUDITOR-NOT-OTHER-DOCUMENT',
  notFound: 'QX-AUDITOR-NOT-FOUND',
  laneNotOpen: 'QX-AUDITOR-LANE-NOT-OPEN',
  turnInUse: 'QX-AUDITOR-TURN-IN-USE',
  uploadsUnavailable: 'QX-AUDITOR-UPLOADS-UNAVAILABLE',
  throttled: 'QX-AUDITOR-THROTTLED',
  refused: 'QX-AUDITOR-REFUSED',
  journalDraft: 'QX-AGENT-JOURNAL-DRAFT',
  journalUnbalanced: 'QX-AGENT-JOURNAL-UNBALANCED',
  journalLedgerMissing: 'QX-AGENT-JOURNAL-LEDGER-MISSING',
  journalChanged: 'QX-AGENT-JOURNAL-CHANGED',
  tallyGate: 'QX-UPLOAD-TALLY-GATE',
  tallyPush: 'QX-UPLOAD-TALLY-PUSH',
} as const;

export const AUDITOR_PAGE_CODES = {
  path: 'QX-AUDITOR-PATH',
  notBuilt: 'QX-AGENT-NOT-BUILT',
} as const;
