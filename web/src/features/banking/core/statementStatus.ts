// How every statements screen shows a statement: its display status (label, tone, hover text),
// the one next action it offers, the step it has reached, and the shared sentences for its
// account, reading progress, warnings and gaps. The server sends the display status already
// refined; nothing here works a status out of other fields.
import { formatDayShort, formatMonth, formatWhen, money, plural, readDay } from './bankingFormat';

export type StatementTone = 'muted' | 'amber' | 'danger' | 'orange' | 'navy' | 'green';
export type NextActionKind = 'review' | 'retry' | 'start' | 'reconcile';

export interface StatementAccount {
  bank_detail_id?: number | null;
  bank_name?: string | null;
  last4?: string | null;
  account_number?: string | null;
  ifsc?: string | null;
  branch?: string | null;
  account_type?: string | null;
  account_holder_name?: string | null;
  currency?: string | null;
  resolution?: 'new' | 'existing' | string;
  pinned?: boolean;
  mismatch?: boolean;
  selected?: boolean;
}

export interface BankStatementItem {
  id: number;
  vasp_upload_id: number;
  account_index?: number;
  file_name: string;
  status: string;
  failure_reason?: string | null;
  attention_reasons?: string[];
  gap_months_before?: string[];
  duplicate_of?: { reason: string; file_name: string } | null;
  account?: StatementAccount | null;
  period?: { start: string | null; end: string | null; source?: string | null } | null;
  lines_count?: number;
  credits?: { amount: number; count: number };
  debits?: { amount: number; count: number };
  opening_balance?: number | null;
  closing_balance?: number | null;
  progress?: {
    reconciliation_percent: number;
    open_count: number;
    needs_review_count: number;
    reconciled_count: number;
    lines_count: number;
  } | null;
  parsing_progress?: { stage?: string | null; pages_done?: number | null; pages_total?: number | null; percent?: number | null } | null;
  approval?: { in_progress: boolean; error: string | null };
  deletion?: { in_progress: boolean; error: string | null };
  uploaded_at?: string | null;
  uploaded_by?: { name: string } | null;
  source?: string | null;
  approved_at?: string | null;
  reconciliation_started_at?: string | null;
  imported_lines_count?: number | null;
  skipped_lines_count?: number | null;
  warnings?: StatementWarning[];
  details_missing?: string[];
  // The details (the single read) add these.
  closing_balance_source?: string | null;
  opening_balance_source?: string | null;
  tally?: { status: 'balanced' | 'mismatch' | 'unknown' | string; difference: number | null; chain_breaks: number } | null;
  date_order_breaks?: number;
  unreadable_lines_count?: number;
  possible_duplicate_lines_count?: number;
  already_imported_lines_count?: number;
  edited_lines_count?: number;
  excluded_lines_count?: number;
  added_lines_count?: number;
  largest_lines?: { credit: LargestLine | null; debit: LargestLine | null } | null;
  existing_account?: {
    account_name?: string | null;
    bank_name?: string | null;
    account_number?: string | null;
    ifsc?: string | null;
    branch?: string | null;
    account_type?: string | null;
    archived?: boolean;
    statements_count?: number;
    last_period_end?: string | null;
    closing_balance?: number | null;
    added_on?: string | null;
  } | null;
  siblings?: Array<{ id: number; account_index: number; account_number: string | null; status: string; selected: boolean }>;
}

export interface LargestLine {
  line_id: number;
  date: string | null;
  description: string | null;
  amount: number;
}

export interface StatusInfo {
  label: string;
  tone: StatementTone;
  hover: string;
  approved: boolean;
  job: boolean;
  reviewable: boolean;
  next: { kind: NextActionKind; label: string; primary: boolean } | null;
  step: { index: number; state: 'active' | 'blocked' | 'done' };
}

type Row = [string, string, StatementTone, string, 'draft' | 'approved', boolean, StatusInfo['next'], number, StatusInfo['step']['state']];
const review = (label: string) => ({ kind: 'review' as const, label, primary: true });
const reconcile = (label: string, primary = true) => ({ kind: 'reconcile' as const, label, primary });

// status, label, tone, hover text, kind, job running, next action, step index, step state
const STATUS_ROWS: Row[] = [
  [
    'processing',
    'Reading',
    'muted',
    'The file is being read. Its accounts and lines show here when the read finishes.',
    'draft',
    true,
    null,
    0,
    'active',
  ],
  [
    'locked',
    'Locked',
    'amber',
    'This file is password protected. Enter its password to read it.',
    'draft',
    false,
    review('Unlock'),
    1,
    'blocked',
  ],
  [
    'failed',
    'Failed',
    'danger',
    'This file could not be read.',
    'draft',
    false,
    { kind: 'retry', label: 'Retry', primary: false },
    1,
    'blocked',
  ],
  [
    'pending_review',
    'To review',
    'orange',
    'Nothing is in your books yet. Check the account and the lines, then confirm to add them.',
    'draft',
    false,
    review('Review'),
    1,
    'active',
  ],
  ['importing', 'Adding', 'navy', 'The lines are being added to your books.', 'draft', true, null, 2, 'active'],
  ['duplicate', 'Duplicate', 'amber', 'Its lines are already in Quorvane.', 'draft', false, review('Review & add'), 1, 'active'],
  [
    'ready',
    'Ready',
    'navy',
    'In your books. Start reconciliation to match its lines.',
    'approved',
    false,
    { kind: 'start', label: 'Start reconciliation', primary: true },
    3,
    'active',
  ],
  [
    'reconciling',
    'Reconciling',
    'navy',
    'Matching has run. Some lines still need a decision in reconciliation.',
    'approved',
    false,
    reconcile('Continue'),
    3,
    'active',
  ],
  [
    'matching_failed',
    'Matching failed',
    'danger',
    'Matching could not finish for some lines. Open reconciliation to run it again.',
    'approved',
    false,
    reconcile('Continue'),
    3,
    'blocked',
  ],
  ['reconciled', 'Reconciled', 'green', 'Every line is matched or posted.', 'approved', false, reconcile('View', false), 4, 'done'],
  ['deleting', 'Deleting', 'muted', 'This statement is being deleted.', 'approved', true, null, 3, 'active'],
];

const STATUSES = new Map<string, StatusInfo>(
  STATUS_ROWS.map(([code, label, tone, hover, kind, job, next, index, state]) => [
    code,
    {
      label,
      tone,
      hover,
      approved: kind === 'approved',
      job,
      reviewable: code === 'pending_review' || code === 'duplicate',
      next,
      step: { index, state },
    },
  ]),
);

export const STATEMENT_STEPS = ['Uploaded', 'Review', 'Add to books', 'Reconcile'] as const;

/** The display of a status; an unknown one shows its own code, muted, with nothing to do. */
export function statusInfo(status: string): StatusInfo {
  return (
    STATUSES.get(status) ?? {
      label: status,
      tone: 'muted',
      hover: '',
      approved: false,
      job: false,
      reviewable: false,
      next: null,
      step: { index: 0, state: 'active' },
    }
  );
}

/** The list chips have no orange. */
export const chipTone = (tone: StatementTone): StatementTone => (tone === 'orange' ? 'amber' : tone);

/** Where a statement opens from a link: the review for a draft, reconciliation once approved. */
export function statementOpensIn(status: string): 'review' | 'reconciliation' | null {
  if (status === 'deleting') return null;
  return statusInfo(status).approved ? 'reconciliation' : 'review';
}

export const ATTENTION_WORDS: Record<string, string> = {
  duplicate: 'Already in Quorvane',
  failed: 'Could not be read',
  locked: 'Password protected',
  matching_failed: 'Matching failed on some lines',
  coverage_gap: 'A month before it is not imported',
  holder_mismatch: 'Holder is not your company',
  opening_mismatch: 'Opening balance does not follow on',
  tally_mismatch: 'Balances do not add up',
  chain_breaks: 'Running balance breaks',
  dates_out_of_order: 'Dates out of order',
  unreadable_lines: 'Some lines could not be read',
};
const STATUS_REASONS = new Set(['duplicate', 'failed', 'locked', 'matching_failed']);

/** "May 2026 not imported", "May 2026 and Jun 2026 not imported", "May 2026 and 2 more months not imported". */
export function gapSentence(months: string[] | undefined): string {
  const m = (months ?? []).map(formatMonth);
  if (m.length === 0) return '';
  if (m.length === 1) return `${m[0]} not imported`;
  if (m.length === 2) return `${m[0]} and ${m[1]} not imported`;
  return `${m[0]} and ${m.length - 1} more months not imported`;
}

/** The reasons to look beyond what the status already says, in words. */
export function attentionSummary(s: Pick<BankStatementItem, 'attention_reasons' | 'gap_months_before'>): string {
  const words: string[] = [];
  for (const r of s.attention_reasons ?? []) {
    if (STATUS_REASONS.has(r)) continue;
    if (r === 'coverage_gap' && (s.gap_months_before ?? []).length) words.push(gapSentence(s.gap_months_before));
    else words.push(ATTENTION_WORDS[r] ?? r);
  }
  return words.join(', ');
}

export function duplicateSentence(d: BankStatementItem['duplicate_of']): string {
  if (!d) return '';
  return d.reason === 'same_file'
    ? `The same file was already imported as ${d.file_name}.`
    : `Most of its lines are already in Quorvane, from ${d.file_name}.`;
}

/** The hover text of a statement's pill or chip. */
export function statusHover(s: BankStatementItem): string {
  const info = statusInfo(s.status);
  let base = info.hover;
  if ((s.status === 'failed' || s.status === 'locked') && s.failure_reason) base = s.failure_reason;
  else if (s.status === 'duplicate' && duplicateSentence(s.duplicate_of)) base = duplicateSentence(s.duplicate_of);
  const jobError = (!s.deletion?.in_progress && s.deletion?.error) || (!s.approval?.in_progress && s.approval?.error) || '';
  let text = jobError ? (base ? `${jobError} ${base}` : jobError) : base;
  const summary = attentionSummary(s);
  if (summary) text += ` Needs a look: ${summary}.`;
  return text;
}

/** "HDFC Bank ••5678", or "Account not read yet". */
export function accountLabel(a: StatementAccount | null | undefined): string {
  const bank = a?.bank_name?.trim() ?? '';
  const number = a?.account_number?.trim() ?? '';
  const four = a?.last4?.trim() || (number ? number.slice(-4) : '');
  if (!bank && !four && !number) return 'Account not read yet';
  return four ? `${bank || 'Bank account'} ••${four}` : bank || 'Bank account';
}

/** The reader's progress, never with a time estimate. */
export function readingProgress(p: BankStatementItem['parsing_progress']): string {
  if (!p) return 'Reading the file';
  const both = p.pages_done != null && p.pages_total != null;
  switch (p.stage) {
    case 'reading_pages':
      return `Reading pages${both ? `, ${p.pages_done} of ${p.pages_total}` : ''}`;
    case 'reading_transactions':
      return `Reading transactions${both ? `, ${p.pages_done} of ${p.pages_total}` : ''}`;
    case 'reading_spreadsheet':
      return `Reading the sheet${both ? `, part ${p.pages_done} of ${p.pages_total}` : ''}`;
    default:
      return 'Reading the file';
  }
}

/** "01 Apr – 30 Jun 26" (the first without its year when both share it), one day, or "-". */
export function periodText(period: BankStatementItem['period']): string {
  const start = period?.start ?? null;
  const end = period?.end ?? null;
  if (!start && !end) return '-';
  if (!start || !end) return formatDayShort(start ?? end);
  const a = readDay(start);
  const b = readDay(end);
  const first = a && b && a.getFullYear() === b.getFullYear() ? formatDayShort(start).slice(0, -3) : formatDayShort(start);
  return `${first} – ${formatDayShort(end)}`;
}

/** "14:02 by Asha", "28 Jul, 14:02", "by Asha" or "". */
export function uploadedText(s: Pick<BankStatementItem, 'uploaded_at' | 'uploaded_by'>, now?: Date): string {
  const when = s.uploaded_at ? formatWhen(s.uploaded_at, now) : '';
  const by = s.uploaded_by?.name ? `by ${s.uploaded_by.name}` : '';
  return [when, by].filter(Boolean).join(' ');
}

const IMAGES = new Set(['png', 'jpg', 'jpeg', 'webp', 'heic', 'heif']);
/** "PDF", "XLSX", "Image", or null without an extension. */
export function fileKindTag(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  return IMAGES.has(ext) ? 'Image' : ext.toUpperCase();
}

const SOURCE_WORDS: Record<string, string> = {
  upload: 'Uploaded file',
  vasp_upload: 'Uploaded file',
  vasp_uploads: 'Uploaded file',
  web: 'Uploaded file',
  email: 'Email',
  whatsapp: 'WhatsApp',
  vasp_auditor: 'VaspAuditor',
  google_drive: 'Google Drive',
  drive_folder_sync: 'Google Drive',
  webhook: 'An integration',
};
export function sourceWords(source: string): string {
  if (SOURCE_WORDS[source]) return SOURCE_WORDS[source];
  const t = source.replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export interface StatementWarning {
  code: string;
  statement_holder?: string;
  company_names?: string[];
  statement_opening?: number;
  account_closing?: number;
  difference?: number;
  count?: number;
}

function orList(names: string[]): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} or ${names[names.length - 1]}`;
}

/** A warning's title and body; amounts in the statement's currency. */
export function warningWords(w: StatementWarning, currency?: string | null): { title: string; body: string } {
  const n = w.count ?? 0;
  const abs = (v: number | undefined) => money(currency, v == null ? v : Math.abs(v));
  switch (w.code) {
    case 'holder_mismatch': {
      const companies = orList(w.company_names ?? []);
      return {
        title: 'The account holder is not your company',
        body: `The statement names ${w.statement_holder ?? ''} as the holder${companies ? `, not ${companies}` : ''}. Check this is your company's account before adding it.`,
      };
    }
    case 'opening_mismatch':
      return {
        title: 'The opening balance does not follow on',
        body: `This statement opens at ${money(currency, w.statement_opening)}, but the last statement added for this account closed at ${money(currency, w.account_closing)}, a difference of ${abs(w.difference)}. A month may be missing, or a balance was misread.`,
      };
    case 'tally_mismatch':
      return {
        title: 'The balances do not add up',
        body: `Opening balance plus credits minus debits is ${abs(w.difference)} away from the closing balance. A line may be missing or misread.`,
      };
    case 'chain_breaks':
      return {
        title: n === 1 ? 'The running balance breaks once' : `The running balance breaks ${n} times`,
        body: "Where a line's balance stops following the line before it, an amount was likely misread. Each one is flagged in the lines.",
      };
    case 'dates_out_of_order':
      return {
        title: `${plural(n, 'line')} out of date order`,
        body:
          n === 1
            ? 'This line is dated more than a week before the line above it. A day and a month may have been swapped.'
            : 'These lines are dated more than a week before the line above them. A day and a month may have been swapped.',
      };
    case 'unreadable_lines':
      return {
        title: `${plural(n, 'line')} could not be read`,
        body:
          n === 1
            ? 'The reader found a line with no readable date and left it out. Compare with the original file and add any line that is missing.'
            : 'The reader found lines with no readable date and left them out. Compare with the original file and add any line that is missing.',
      };
    default:
      return { title: 'Check this statement', body: 'Something on this statement is worth a second look before adding it.' };
  }
}

const MISSING_LABELS: Array<[string, string]> = [
  ['account_number', 'Account number'],
  ['ifsc', 'IFSC'],
  ['bank_name', 'Bank name'],
  ['branch', 'Branch'],
  ['account_type', 'Account type'],
  ['opening_balance', 'Opening balance'],
  ['closing_balance', 'Closing balance'],
];
/** "IFSC, branch and opening balance": the labels in their order, lower-cased after the first. */
export function missingDetailsText(missing: string[]): string {
  const labels = MISSING_LABELS.filter(([k]) => missing.includes(k)).map(([, l], i) => (i === 0 || l === 'IFSC' ? l : l.toLowerCase()));
  if (labels.length <= 1) return labels.join('');
  return `${labels.slice(0, -1).join(', ')} and ${labels[labels.length - 1]}`;
}

export interface StatementPermissions {
  canRead: boolean;
  canCreate: boolean;
  canUpdate: boolean;
  canDelete: boolean;
  canUseVaspUploads: boolean;
}

/** The next action the user may take; one they may not is left out, never shown disabled. */
export function nextAction(status: string, can: StatementPermissions): StatusInfo['next'] {
  const next = statusInfo(status).next;
  if (!next) return null;
  const allowed = next.kind === 'start' ? can.canUpdate : next.kind === 'retry' ? can.canUseVaspUploads : can.canRead;
  return allowed ? next : null;
}

export interface RowAction {
  key: 'next' | 'delete-failed' | 'download' | 'rename' | 'show-lines' | 'delete';
  label: string;
  primary?: boolean;
  destructive?: boolean;
  disabled?: boolean;
  busy?: boolean;
  menu: boolean;
}

/** The buttons and row-menu items of a statement row (the sheet shows the same menu). */
export function rowActions(s: Pick<BankStatementItem, 'status'>, can: StatementPermissions, busy = false): RowAction[] {
  const out: RowAction[] = [];
  const next = nextAction(s.status, can);
  if (next) out.push({ key: 'next', label: next.label, primary: next.primary, busy, menu: false });
  if (s.status === 'failed' && can.canDelete) out.push({ key: 'delete-failed', label: 'Delete', menu: false });
  const deleting = s.status === 'deleting';
  out.push({ key: 'download', label: 'Download file', menu: true });
  if (can.canUpdate) out.push({ key: 'rename', label: 'Rename', menu: true, disabled: deleting });
  if (statusInfo(s.status).approved) out.push({ key: 'show-lines', label: 'Show lines in reconciliation', menu: true, disabled: deleting });
  if (can.canDelete) out.push({ key: 'delete', label: 'Delete statement', destructive: true, menu: true, disabled: deleting });
  return out;
}

export const STATUS_FILTERS: Array<[string, string]> = [
  ['attention', 'Needs attention'],
  ['processing', 'Reading'],
  ['locked', 'Locked'],
  ['failed', 'Failed'],
  ['pending_review', 'To review'],
  ['duplicate', 'Duplicate'],
  ['importing', 'Adding'],
  ['open', 'Ready'],
  ['matching_failed', 'Matching failed'],
  ['reconciled', 'Reconciled'],
];
/** The label of a filter value; ready outside the menu reads "Not started". */
export function statusFilterLabel(value: string): string {
  const inMenu = STATUS_FILTERS.find(([v]) => v === value);
  if (inMenu) return inMenu[1];
  return value === 'ready' ? 'Not started' : statusInfo(value).label;
}
