// The reconciliation line as the screens read it, and the pure rules every reconciliation screen
// shares: how a line is classified, which one books action it still needs, and how documents,
// vouchers and differences are worded. Nothing here calls the server.
import { money } from './bankingFormat';

export type ReconciliationStatus =
  | 'pending'
  | 'ambiguous'
  | 'unmatched'
  | 'matched'
  | 'manual_match'
  | 'assigned'
  | 'split_ledgers'
  | 'drafted'
  | 'posted'
  | 'ignored'
  | 'failed'
  | 'awaiting_matching';

export type LineTone = 'navy' | 'green' | 'amber' | 'orange' | 'danger' | 'muted';
export type DocumentKind = 'SalesInvoice' | 'PurchaseInvoice' | 'JournalEntry' | 'PaymentVoucher';

export interface ReconciliationCandidate {
  record_type: string;
  record_id: number;
  record_number?: string | null;
  slug?: string | null;
  confidence?: number | null;
  llm_recommended?: boolean;
  llm_confidence?: number | null;
  party_name?: string | null;
  reason?: string | null;
  amount?: number | string | null;
  document_date?: string | null;
  voucher_type?: string | null;
  voucher?: { lines?: Array<{ bank?: boolean; account_name?: string | null }> } | null;
  amount_basis?: string | null;
  checks?: { amount?: boolean; date?: boolean; reference?: boolean } | null;
  linked_entry?: { transaction_date?: string | null } | null;
}

export interface PostedRecord {
  type?: string;
  id?: number;
  slug?: string | null;
  number?: string | number | null;
  draft?: boolean;
  voucher_type?: string | null;
  document_type?: string | null;
  document_id?: number | null;
  payment_voucher_id?: number | null;
  created_by_reconciliation?: boolean;
  in_tally?: boolean;
}

export interface BankReconciliationEntry {
  id: number;
  bank_detail_id: number;
  reconciliation_status: string;
  transaction_amount: number | string;
  bank_transaction?: {
    transaction_date?: string | null;
    description?: string | null;
    reference?: string | null;
    debit?: number | string | null;
    value_date?: string | null;
    balance?: number | string | null;
  } | null;
  bank_detail_name?: string | null;
  candidate_type?: string | null;
  candidate_id?: number | null;
  candidate_amount?: number | null;
  candidate_details?: {
    record_number?: string | null;
    vendor_name?: string | null;
    client_name?: string | null;
    voucher_type?: string | null;
  } | null;
  candidates?: ReconciliationCandidate[] | null;
  confirmable?: boolean | null;
  match_confidence?: number | null;
  amount_variation?: number | null;
  part_payment?: { left_open?: number | null } | null;
  difference_treatment?: string | null;
  settlement?: {
    kind?: string;
    payments?: Array<{ account_name?: string | null; number?: string | null; amount?: number | null; date?: string | null }>;
    amount?: number;
  } | null;
  account_id?: number | null;
  account_name?: string | null;
  splits?: Array<{ id?: number; account_id?: number; account_name?: string | null; amount?: number; narration?: string | null }> | null;
  party?: { type?: string; id?: number; name?: string | null } | null;
  narration?: string | null;
  suggested_ledger?: {
    account_id?: number;
    name?: string | null;
    confidence?: number | null;
    source?: string | null;
    reason?: string | null;
    rule_id?: number | null;
  } | null;
  matched_by_rule?: { id?: number; name?: string | null; deleted?: boolean; posted_by_rule?: boolean; outcome?: string } | null;
  rule_post_error?: string | null;
  ledger_inactive?: boolean;
  posted_record?: PostedRecord | null;
  posted_at?: string | null;
  reconciled_at?: string | null;
  ignored_reason?: string | null;
  ignored_note?: string | null;
  failure_reason?: string | null;
  post_failure_reason?: string | null;
  returned_pair?: { role?: string; entry_id?: number | null; date?: string | null; amount?: number | null } | null;
  source_statement?: {
    id?: number;
    file_name?: string | null;
    deleted?: boolean;
    period_start?: string | null;
    period_end?: string | null;
    uploaded_at?: string | null;
    approved_at?: string | null;
  } | null;
  created_at?: string | null;
  updated_at?: string | null;
  metadata?: {
    matching_method?: string | null;
    reason?: string | null;
    posted_by_reconciliation?: boolean;
    unmatched_reason?: string | null;
    reasoning?: string | null;
  } | null;
}

export const BEFORE_MATCHING_YEAR_REASON = 'before_matching_year';

interface StatusEntry {
  label: string;
  tone: LineTone;
  tooltip: string | null;
}

const STATUS_TABLE: Record<ReconciliationStatus, StatusEntry> = {
  pending: { label: 'Processing', tone: 'muted', tooltip: 'Matching is running for this line.' },
  ambiguous: {
    label: 'Suggested',
    tone: 'navy',
    tooltip: 'Quorvane.AI found likely documents. Confirm the suggestion, or open the line to pick one.',
  },
  unmatched: {
    label: 'Unmatched',
    tone: 'amber',
    tooltip: 'Nothing is linked yet. Open the line to match a document, give it a ledger, split or ignore it.',
  },
  matched: { label: 'Matched', tone: 'green', tooltip: 'Linked to a document in your books.' },
  manual_match: { label: 'Matched', tone: 'navy', tooltip: null },
  assigned: { label: 'Ledger set', tone: 'green', tooltip: 'Given a ledger. Create its payment or receipt voucher to finish.' },
  split_ledgers: {
    label: 'Split',
    tone: 'green',
    tooltip: 'Spread over several ledgers. Create its payment or receipt voucher to finish.',
  },
  drafted: {
    label: 'Draft',
    tone: 'orange',
    tooltip: 'A draft journal voucher exists. Post it here or in Accounting to finish this line.',
  },
  posted: { label: 'Posted', tone: 'green', tooltip: 'In your books.' },
  ignored: { label: 'Ignored', tone: 'muted', tooltip: 'Left out of reconciliation and every total.' },
  failed: { label: 'Failed', tone: 'danger', tooltip: 'Matching could not finish for this line.' },
  awaiting_matching: { label: 'New', tone: 'muted', tooltip: 'Not matched yet. Run matching to find its document.' },
};

export const STATUS_FILTER_OPTIONS = [
  { value: 'new', label: 'New' },
  { value: 'needs_review', label: 'Needs review' },
  { value: 'reconciled', label: 'Reconciled' },
  { value: 'drafted', label: 'Draft entry' },
  { value: 'posted', label: 'Posted' },
  { value: 'failed', label: 'Failed' },
  { value: 'ignored', label: 'Ignored' },
  { value: 'processing', label: 'Processing' },
] as const;
export type ReconciliationStatusGroup = (typeof STATUS_FILTER_OPTIONS)[number]['value'];

export const IGNORE_REASONS = [
  { code: 'personal', name: 'Personal', hint: 'A personal spend or receipt, not the business’s.' },
  { code: 'internal_transfer', name: 'Internal transfer', hint: 'Money moved between your own accounts.' },
  { code: 'duplicate', name: 'Duplicate', hint: 'The bank listed the same movement twice.' },
  { code: 'recorded_elsewhere', name: 'Recorded elsewhere', hint: 'Already in your books another way.' },
  { code: 'other', name: 'Other', hint: 'Say why in the note.' },
] as const;
export const IGNORE_REASON_LABEL: Record<string, string> = {
  personal: 'personal',
  internal_transfer: 'internal transfer',
  duplicate: 'duplicate',
  recorded_elsewhere: 'recorded elsewhere',
  other: 'other',
  returned: 'money came back',
};

const DOCUMENTS: Record<DocumentKind, { prefix: string; noun: string }> = {
  SalesInvoice: { prefix: 'INV', noun: 'Sales invoice' },
  PurchaseInvoice: { prefix: 'PINV', noun: 'Purchase invoice' },
  JournalEntry: { prefix: 'JRN', noun: 'Journal voucher' },
  PaymentVoucher: { prefix: 'PAY', noun: 'Recorded payment' },
};
const documentOf = (kind: string | null | undefined) => DOCUMENTS[(kind ?? '') as DocumentKind] ?? { prefix: 'DOC', noun: 'Document' };

export const EXPORT_COLUMNS_BY_TABLE_COLUMN: Record<string, string[]> = {
  date: ['transaction_date'],
  description: ['description', 'reference'],
  amount: ['money_in', 'money_out'],
  match: ['document_type', 'document_number', 'ledger'],
  variance: ['variance'],
  document_amount: ['document_amount'],
  confidence: ['match_confidence'],
  status: ['status'],
  bank: [],
  actions: [],
};

export const CHART_KINDS = [
  { kind: 'trend', label: 'Reconciliation trend', hint: 'Area · progress over time' },
  { kind: 'cashflow', label: 'Cash flow', hint: 'Bar · money in vs out' },
  { kind: 'aging', label: 'Open item aging', hint: 'Bar · unreconciled value by age' },
  { kind: 'confidence', label: 'AI confidence', hint: 'Bar · suggested match quality' },
  { kind: 'ledgers', label: 'Top ledgers', hint: 'Bar · assignment volume' },
  { kind: 'status', label: 'Status mix', hint: 'Pie · reconciliation breakdown' },
  { kind: 'type', label: 'Debit vs credit', hint: 'Pie · by transaction value' },
  { kind: 'accounts', label: 'By bank account', hint: 'Pie · split across accounts' },
] as const;

const num = (v: unknown): number | null => {
  if (v === undefined || v === null || v === '') return null;
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : null;
};

// ---- Classification

export type Direction = 'Dr' | 'Cr';

/** Money out when the bank's debit reads as a non-zero number: the rule the server filters on. */
export function lineDirection(line: Pick<BankReconciliationEntry, 'bank_transaction'>): Direction {
  const debit = num(line.bank_transaction?.debit) ?? 0;
  return debit !== 0 ? 'Dr' : 'Cr';
}

const isReturnedHalf = (line: BankReconciliationEntry) => line.returned_pair != null;

export const isOpenLine = (line: BankReconciliationEntry) => ['unmatched', 'ambiguous', 'failed'].includes(line.reconciliation_status);
export const isLockedLine = (line: BankReconciliationEntry) => ['pending', 'awaiting_matching'].includes(line.reconciliation_status);

export const MATCHABLE_STATUSES = ['awaiting_matching', 'unmatched', 'ambiguous', 'failed'];
export const isMatchableLine = (line: BankReconciliationEntry) =>
  MATCHABLE_STATUSES.includes(line.reconciliation_status) && !isReturnedHalf(line);

/** Posted or drafted by only linking a record someone else wrote: undoing it lets go of the link. */
export function isLinkOnlyPosting(line: BankReconciliationEntry): boolean {
  const s = line.reconciliation_status;
  if (s !== 'posted' && s !== 'drafted') return false;
  const made = line.posted_record?.created_by_reconciliation ?? line.metadata?.posted_by_reconciliation;
  return made === false;
}

// ---- Status words

export function statusDisplay(line: BankReconciliationEntry): StatusEntry {
  const s = line.reconciliation_status;
  const base = STATUS_TABLE[s as ReconciliationStatus] ?? { label: s, tone: 'muted' as const, tooltip: null };
  const partyName = line.party?.name?.trim();
  if (s === 'failed' && line.failure_reason) return { ...base, tooltip: line.failure_reason };
  if (s === 'assigned' && partyName) {
    const vendor = line.party?.type === 'vendor';
    return {
      ...base,
      label: vendor ? 'Supplier set' : 'Customer set',
      tooltip: `Booked to ${partyName}, on account. Record the ${vendor ? 'payment' : 'receipt'} to finish.`,
    };
  }
  if (s === 'unmatched' && line.metadata?.reason === BEFORE_MATCHING_YEAR_REASON)
    return { ...base, tooltip: 'Before this financial year, which matching does not cover. Match, assign or ignore it by hand.' };
  if (s === 'ignored' && line.ignored_reason) {
    const label = IGNORE_REASON_LABEL[line.ignored_reason] ?? line.ignored_reason;
    const note = line.ignored_note?.trim();
    return { ...base, tooltip: note ? `Ignored: ${label}. ${note}` : `Ignored: ${label}.` };
  }
  if (line.post_failure_reason && ['matched', 'manual_match', 'assigned', 'split_ledgers'].includes(s))
    return { ...base, tooltip: `Last attempt was refused: ${line.post_failure_reason}` };
  return base;
}

// ---- Books action

export type BooksActionKind = 'post_draft' | 'record_payment' | 'record_receipt' | 'create_journal' | 'move_to_bank' | 'confirm';
export interface BooksAction {
  kind: BooksActionKind;
  label: string;
  hint: string;
}

export function heldPaymentWords(line: BankReconciliationEntry): string {
  const payments = line.settlement?.payments ?? [];
  const names = [...new Set(payments.map((p) => (p.account_name ?? '').trim()).filter(Boolean))];
  const numbers = payments.map((p) => (p.number ?? '').toString().trim()).filter(Boolean);
  const who = names.length ? names.join(' and ') : 'a holding ledger';
  return numbers.length ? `${who} (${numbers.join(', ')})` : who;
}

/** The one action that finishes a decided line by writing to the books, or null. */
export function booksAction(line: BankReconciliationEntry): BooksAction | null {
  const s = line.reconciliation_status;
  if (isReturnedHalf(line)) return null;
  if (s === 'drafted')
    return line.posted_record?.created_by_reconciliation === true
      ? { kind: 'post_draft', label: 'Post draft', hint: 'Post its draft journal voucher' }
      : null;
  const partyName = line.party?.name?.trim();
  if (s === 'assigned' && partyName) {
    return line.party?.type === 'vendor'
      ? { kind: 'record_payment', label: 'Create payment voucher', hint: `Record it to ${partyName}, on account` }
      : { kind: 'record_receipt', label: 'Create receipt voucher', hint: `Record it from ${partyName}, on account` };
  }
  if (s === 'assigned' || s === 'split_ledgers')
    return {
      kind: 'create_journal',
      label: lineDirection(line) === 'Dr' ? 'Create payment voucher' : 'Create receipt voucher',
      hint: 'Book this line to its ledger',
    };
  if (s !== 'matched' && s !== 'manual_match') return null;
  if (line.settlement?.kind === 'move')
    return { kind: 'move_to_bank', label: 'Move to bank', hint: `Already paid into ${heldPaymentWords(line)}: move it to the bank` };
  if (line.candidate_type === 'SalesInvoice')
    return { kind: 'record_receipt', label: 'Create receipt voucher', hint: 'Record this money as a receipt on the invoice' };
  if (line.candidate_type === 'PurchaseInvoice')
    return { kind: 'record_payment', label: 'Create payment voucher', hint: 'Record this money as a payment on the purchase invoice' };
  if (line.candidate_type === 'JournalEntry' || line.candidate_type === 'PaymentVoucher')
    return { kind: 'confirm', label: 'Confirm', hint: 'Already in your books: confirm the match' };
  return null;
}

export const isPostable = (line: BankReconciliationEntry) => booksAction(line) !== null;

// ---- Taking a decision off

export interface UnlinkWords {
  label: string;
  title: string;
  what: string;
  done: string;
}
const BACK = 'The line is back in Needs review.';

export function unlinkWords(line: BankReconciliationEntry): UnlinkWords {
  const s = line.reconciliation_status;
  if (s === 'split_ledgers')
    return { label: 'Remove split', title: 'Remove the split from this line?', what: 'its split', done: `Split removed. ${BACK}` };
  const partyName = line.party?.name?.trim();
  if (s === 'assigned' && partyName) {
    const noun = line.party?.type === 'vendor' ? 'supplier' : 'customer';
    const Noun = noun[0].toUpperCase() + noun.slice(1);
    return { label: `Remove ${noun}`, title: `Remove the ${noun} from this line?`, what: partyName, done: `${Noun} removed. ${BACK}` };
  }
  if (s === 'assigned')
    return {
      label: 'Remove ledger',
      title: 'Remove the ledger from this line?',
      what: line.account_name?.trim() || 'its ledger',
      done: `Ledger removed. ${BACK}`,
    };
  return { label: 'Mark as false match', title: 'Mark this match as false?', what: '', done: `Marked as a false match. ${BACK}` };
}

// ---- AI picks

export const candidateKey = (c: Pick<ReconciliationCandidate, 'record_type' | 'record_id'>) => `${c.record_type}:${c.record_id}`;

export const recommendedCandidate = (line: BankReconciliationEntry) => (line.candidates ?? []).find((c) => c.llm_recommended) ?? null;

/** What one-click Confirm accepts: the AI's pick on a suggested line the server would take. */
export function confirmableCandidate(line: BankReconciliationEntry): ReconciliationCandidate | null {
  if (line.reconciliation_status !== 'ambiguous' || isReturnedHalf(line) || line.confirmable === false) return null;
  return recommendedCandidate(line);
}

export function isUnconfirmableRecommendation(line: BankReconciliationEntry): boolean {
  return (
    line.reconciliation_status === 'ambiguous' && !isReturnedHalf(line) && line.confirmable === false && recommendedCandidate(line) !== null
  );
}

export function confirmFollowOn(line: BankReconciliationEntry): 'record receipt' | 'record payment' | null {
  const pick = confirmableCandidate(line);
  if (pick?.record_type === 'SalesInvoice') return 'record receipt';
  if (pick?.record_type === 'PurchaseInvoice') return 'record payment';
  return null;
}

export const defaultCandidate = (line: BankReconciliationEntry) => recommendedCandidate(line) ?? line.candidates?.[0] ?? null;

export function linkedCandidate(line: BankReconciliationEntry): ReconciliationCandidate | null {
  const id = num(line.candidate_id);
  return (line.candidates ?? []).find((c) => c.record_type === line.candidate_type && num(c.record_id) === id) ?? null;
}

// ---- Documents and vouchers

/** "INV-2026/INV/0003"; a number that already starts with two letters keeps its own form. */
export function documentLabel(kind: string | null | undefined, number: string | number | null | undefined): string {
  const { prefix } = documentOf(kind);
  const text = number == null ? '' : String(number).trim();
  if (text === '') return prefix;
  if (/^\p{L}{2,}/u.test(text)) return text;
  return `${prefix}-${text}`;
}

export function documentUrl(
  slug: string | null | undefined,
  kind: string | null | undefined,
  id: number | string | null | undefined,
): string | null {
  if (!slug || !kind || id == null || id === '') return null;
  if (kind === 'SalesInvoice') return `/${slug}/sales-invoices/${id}`;
  if (kind === 'PurchaseInvoice') return `/${slug}/purchase-invoices/${id}`;
  if (kind === 'JournalEntry') return `/${slug}/vouchers/entries/${id}`;
  return null;
}

export function voucherNoun(voucherType: string | null | undefined): string {
  const t = (voucherType ?? '').trim().toLowerCase();
  if (t === 'payment') return 'Payment voucher';
  if (t === 'receipt') return 'Receipt voucher';
  if (t === 'contra') return 'Contra voucher';
  return 'Journal voucher';
}

export const lineVoucherNoun = (d: Direction) => (d === 'Dr' ? 'payment voucher' : 'receipt voucher');
export const linePartyPaymentLabel = (d: Direction) => (d === 'Dr' ? 'Payment to supplier' : 'Receipt from customer');

export function postedRecordLink(
  record: PostedRecord | null | undefined,
  slug: string | null | undefined,
): { label: string; link: string | null } | null {
  if (!record) return null;
  const number = record.number == null || record.number === '' ? null : String(record.number);
  if (record.type === 'JournalEntry') {
    const noun = voucherNoun(record.voucher_type);
    const shown = number ?? String(record.id ?? '');
    return {
      label: record.draft ? `Draft ${noun.toLowerCase()} ${shown}` : `${noun} ${shown}`,
      link: documentUrl(slug, 'JournalEntry', record.id),
    };
  }
  if (record.type === 'InvoicePayment') {
    const head = record.document_type === 'PurchaseInvoice' ? 'Purchase invoice payment' : 'Invoice payment';
    return { label: number ? `${head} ${number}` : head, link: documentUrl(slug, record.document_type, record.document_id) };
  }
  return { label: number ? `Recorded payment ${number}` : 'Recorded payment', link: null };
}

export function candidateTitle(c: ReconciliationCandidate): string {
  const noun = c.record_type === 'JournalEntry' ? voucherNoun(c.voucher_type) : documentOf(c.record_type).noun;
  return c.record_number ? `${noun} ${c.record_number}` : noun;
}

export function voucherLedgers(c: ReconciliationCandidate): string | null {
  const names = [
    ...new Set(
      (c.voucher?.lines ?? [])
        .filter((l) => !l.bank)
        .map((l) => (l.account_name ?? '').trim())
        .filter(Boolean),
    ),
  ];
  return names.length ? names.join(', ') : null;
}

export function reasonText(reason: string | null | undefined): string | null {
  const parts = (reason ?? '')
    .split('|')
    .map((p) => p.trim())
    .filter(Boolean);
  return parts.length ? parts.join(' · ') : null;
}

export function amountBasisNote(basis: string | null | undefined): string | null {
  if (basis === 'net') return 'Matches the amount after TDS';
  if (basis === 'balance_due') return 'Matches the balance still due';
  return null;
}

export function ledgerSummary(line: BankReconciliationEntry): string | null {
  if (line.splits?.length) return `Split · ${line.splits.length} ledgers`;
  const party = line.party?.name?.trim();
  if (party) return `${party} · on account`;
  return line.account_name?.trim() || null;
}

// ---- Differences

const round2 = (n: number) => Math.floor(n * 100 + 0.5) / 100;

/** Bank amount minus document amount; negative when the bank is short (TDS kept back). */
export function signedVariance(line: BankReconciliationEntry): number | null {
  if (!['matched', 'manual_match', 'posted'].includes(line.reconciliation_status)) return null;
  if (line.part_payment) return null;
  const given = num(line.amount_variation);
  if (given !== null) return round2(given);
  const doc = num(line.candidate_amount);
  const amount = num(line.transaction_amount);
  if (doc === null || amount === null) return null;
  const v = round2(amount - doc);
  return Number.isFinite(v) ? v : null;
}

export function canBookDifference(line: BankReconciliationEntry): boolean {
  const v = signedVariance(line);
  return (
    ['matched', 'manual_match'].includes(line.reconciliation_status) &&
    (line.candidate_type === 'SalesInvoice' || line.candidate_type === 'PurchaseInvoice') &&
    v !== null &&
    v !== 0 &&
    !line.part_payment
  );
}

export function manualMatchTooltip(line: BankReconciliationEntry, currency: string | null = null): string {
  const method = line.metadata?.matching_method;
  const who =
    method === 'ai'
      ? 'Confirmed from the AI’s suggestion.'
      : method === 'rule'
        ? `Rule: ${line.matched_by_rule?.name?.trim() || 'a matching rule'}.`
        : 'Matched manually.';
  let what: string;
  if (line.part_payment) what = `A part payment: ${money(currency, line.part_payment.left_open)} is still open on the document.`;
  else {
    const v = signedVariance(line);
    if (!v) what = 'The amounts do not agree.';
    else what = `The bank amount is ${money(currency, Math.abs(v))} ${v < 0 ? 'less' : 'more'} than the document.`;
  }
  return `${who} ${what}`;
}

// ---- Counts and the Status filter

export function allLinesCount(filtersCount: Record<string, unknown> | null | undefined): number {
  if (!filtersCount) return 0;
  if ('all' in filtersCount && filtersCount.all != null) return num(filtersCount.all) ?? 0;
  return Object.entries(filtersCount).reduce((sum, [k, v]) => (k === 'all' ? sum : sum + (num(v) ?? 0)), 0);
}

const GROUPS = new Set<string>(STATUS_FILTER_OPTIONS.map((o) => o.value));

export function parseStatusParam(value: string | null | undefined): ReconciliationStatusGroup[] {
  return (value ?? '')
    .split(',')
    .map((p) => p.trim())
    .filter((p): p is ReconciliationStatusGroup => GROUPS.has(p));
}

export const statusQuery = (groups: readonly string[]): string | undefined => (groups.length ? groups.join(',') : undefined);
