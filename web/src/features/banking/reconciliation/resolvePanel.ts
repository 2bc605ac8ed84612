// The resolve panel's rules: which body and tabs an open line shows, the suggestions in view,
// the split's allocation and the matching-rules list's wording. Pure, so one table tests them.
import {
  IGNORE_REASON_LABEL,
  candidateKey,
  candidateTitle,
  documentLabel,
  isOpenLine,
  lineDirection,
  linkedCandidate,
  postedRecordLink,
  type BankReconciliationEntry,
  type Direction,
} from '../core/reconciliationDisplay';
import type { ReconciliationCandidate } from '../core/reconciliationDisplay';
import type { BankDetailItem } from '../core/bankingApi';
import type { CreateKind } from '../lines';

export const VISIBLE_CANDIDATES = 3;

export type PanelTab = 'match' | 'rules' | 'ledger' | 'voucher' | 'party' | 'invoice' | 'split' | 'ignore';

export interface PanelRights {
  canUpdate: boolean;
  createJournal: boolean;
  createPayment: boolean;
  createPurchaseInvoice: boolean;
  createSalesInvoice: boolean;
}

export type PanelBody = 'pending' | 'awaiting' | 'change' | 'decided' | 'tabs';

/** A line is open to the tabs when the matcher left it undecided and it is not half of a return. */
export const isPanelOpen = (line: BankReconciliationEntry) => isOpenLine(line) && !line.returned_pair;

export function panelBody(line: BankReconciliationEntry, changing: boolean): PanelBody {
  if (line.reconciliation_status === 'pending') return 'pending';
  if (line.reconciliation_status === 'awaiting_matching') return 'awaiting';
  if (!isPanelOpen(line)) return changing ? 'change' : 'decided';
  return 'tabs';
}

export const PENDING_SENTENCE = 'Matching is running for this line. Its suggestions appear here when it finishes.';
export const AWAITING_SENTENCE = 'This line is not matched yet. Run matching to find its document.';

export function panelTabs(dir: Direction, can: PanelRights): Array<{ id: PanelTab; label: string }> {
  const out: Array<{ id: PanelTab; label: string }> = [
    { id: 'match', label: 'Match' },
    { id: 'rules', label: 'Matching rules' },
  ];
  if (!can.canUpdate) return out;
  out.push({ id: 'ledger', label: 'Assign ledger' });
  if (can.createJournal) out.push({ id: 'voucher', label: dir === 'Dr' ? 'Create payment voucher' : 'Create receipt voucher' });
  if (can.createPayment) out.push({ id: 'party', label: dir === 'Dr' ? 'Payment to supplier' : 'Receipt from customer' });
  if (dir === 'Dr' ? can.createPurchaseInvoice : can.createSalesInvoice) out.push({ id: 'invoice', label: 'Create invoice' });
  out.push({ id: 'split', label: 'Split' }, { id: 'ignore', label: 'Ignore' });
  return out;
}

/** The draft kind a create tab opens. */
export function createKindOf(tab: PanelTab, dir: Direction): CreateKind | null {
  if (tab === 'voucher') return 'journal_entry';
  if (tab === 'party') return 'payment';
  if (tab === 'invoice') return dir === 'Dr' ? 'purchase_invoice' : 'sales_invoice';
  return null;
}

export function createHandOff(kind: CreateKind, dir: Direction): { text: string; button: string } {
  if (kind === 'payment')
    return {
      text:
        dir === 'Dr'
          ? 'Book this money against the supplier, with or without the bills it settles. What settles nothing is held on account and applied later. The form opens with this line’s date, amount and reference filled in.'
          : 'Book this money against the customer, with or without the invoices it settles. What settles nothing is held on account and applied later. The form opens with this line’s date, amount and reference filled in.',
      button: dir === 'Dr' ? 'Payment to supplier' : 'Receipt from customer',
    };
  const noun =
    kind === 'journal_entry'
      ? dir === 'Dr'
        ? 'payment voucher'
        : 'receipt voucher'
      : kind === 'sales_invoice'
        ? 'sales invoice'
        : 'purchase invoice';
  return {
    text: `The ${noun} form, with this line’s date, amount and reference filled in, opens in a drawer. When you save it, the new ${noun} is linked to this line.`,
    button: `Create ${noun}`,
  };
}

// ---- Match tab

/** The pick kept across a live refresh when its document is still offered, else the default. */
export function keptPick(
  line: BankReconciliationEntry,
  pick: string | null,
  cands: readonly ReconciliationCandidate[] = line.candidates ?? [],
): string | null {
  if (pick && cands.some((c) => candidateKey(c) === pick)) return pick;
  const d = cands.find((c) => c.llm_recommended) ?? cands[0] ?? null;
  return d ? candidateKey(d) : null;
}

/** The first three suggestions, plus the picked one wherever it sits, unless all are shown. */
export function visibleCandidates(
  cands: readonly ReconciliationCandidate[],
  pick: string | null,
  all: boolean,
): { shown: ReconciliationCandidate[]; more: number } {
  if (all || cands.length <= VISIBLE_CANDIDATES) return { shown: [...cands], more: 0 };
  const shown = cands.filter((c, i) => i < VISIBLE_CANDIDATES || candidateKey(c) === pick);
  return { shown, more: cands.length - VISIBLE_CANDIDATES };
}

export function candidateScore(c: ReconciliationCandidate): { percent: number | null; title: string } {
  const ai = c.llm_recommended && c.llm_confidence != null;
  const score = ai ? c.llm_confidence : c.confidence;
  return {
    percent: score == null ? null : Math.round(Number(score) * 100),
    title: ai ? 'The AI’s confidence in this document' : 'How closely this document fits the line',
  };
}

// ---- Split tab

export interface SplitRow {
  key: number;
  accountId: number | null;
  amount: string;
  narration: string;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** A typed amount: commas dropped, anything unreadable counts as 0. */
export function readAmount(text: string): number {
  const n = Number(text.replace(/,/g, '').trim());
  return text.trim() && Number.isFinite(n) ? n : 0;
}

const plain = (n: number) => String(round2(n));

export function firstSplitRows(line: BankReconciliationEntry): SplitRow[] {
  const existing = line.splits ?? [];
  if (existing.length)
    return existing.map((s, i) => ({
      key: i + 1,
      accountId: s.account_id ?? null,
      amount: s.amount == null ? '' : plain(Number(s.amount)),
      narration: s.narration ?? '',
    }));
  return [
    { key: 1, accountId: null, amount: plain(Number(line.transaction_amount) || 0), narration: '' },
    { key: 2, accountId: null, amount: '', narration: '' },
  ];
}

/** The row "Add a line" appends: what is left of the line, or empty when nothing is. */
export function nextSplitAmount(lineAmount: number, rows: readonly SplitRow[]): string {
  const left = round2(Math.max(0, lineAmount - rows.reduce((t, r) => t + readAmount(r.amount), 0)));
  return left === 0 ? '' : plain(left);
}

export type AllocationTone = 'green' | 'amber' | 'red';
export function splitAllocation(
  lineAmount: number,
  rows: readonly SplitRow[],
  format: (n: number) => string,
): { gap: number; tone: AllocationTone; text: string } {
  const gap = round2(lineAmount - rows.reduce((t, r) => t + readAmount(r.amount), 0));
  const of = ` of ${format(lineAmount)}`;
  if (gap === 0) return { gap, tone: 'green', text: `Fully allocated${of}` };
  if (gap > 0) return { gap, tone: 'amber', text: `${format(gap)} unallocated${of}` };
  return { gap, tone: 'red', text: `${format(-gap)} over-allocated${of}` };
}

/** The split body, or the sentence that stops it: every row needs its ledger. */
export function splitBody(
  rows: readonly SplitRow[],
): { lines: Array<{ account_id: number; amount: number; narration?: string }> } | string {
  if (rows.some((r) => r.accountId == null)) return 'Pick a ledger on every line.';
  return {
    lines: rows.map((r) => ({
      account_id: r.accountId as number,
      amount: readAmount(r.amount),
      ...(r.narration.trim() ? { narration: r.narration.trim() } : {}),
    })),
  };
}

// ---- Matching rules tab

export type RuleOutcome = 'auto_assign' | 'auto_post' | 'suggest' | 'confirm_ai';
export interface LineRule {
  id: number;
  name: string;
  outcome: RuleOutcome | string;
  ledger: { id: number; name: string; usable?: boolean } | null;
  acts: boolean;
  reason: string | null;
}

const ACTING: Record<string, string> = {
  auto_assign: 'Acts on this line: gives it this ledger, ready to post.',
  auto_post: 'Acts on this line: gives it this ledger and posts it.',
  suggest: 'Acts on this line: suggests this ledger.',
  confirm_ai: 'Acts on this line: confirms the AI’s suggested document.',
};

export function lineRuleSentence(rule: LineRule): string {
  if (rule.acts && ACTING[rule.outcome]) return ACTING[rule.outcome];
  return rule.reason?.trim() || 'Does not act on this line.';
}

/** What the rules list is read again for: a live refresh that changes none of it asks nothing. */
export const lineRulesKey = (line: BankReconciliationEntry) =>
  JSON.stringify([
    line.id,
    line.reconciliation_status,
    line.matched_by_rule?.id ?? null,
    line.suggested_ledger?.rule_id ?? null,
    line.bank_transaction?.description ?? null,
  ]);

export const directionOf = lineDirection;

// ---- Search books

const BANK_WORD = /^(?:(?:neft|rtgs|imps|upi|ach|nach|ecs|pos|chq|trf|by|to|cr|dr)(?=$|[-/:\s])|[-/:\s])+/i;

/** The first search: the description less its leading bank words, its first three words. */
export function searchStartTerm(description: string | null | undefined): string {
  const rest = (description ?? '').replace(BANK_WORD, '').trim();
  return rest.split(/\s+/).filter(Boolean).slice(0, 3).join(' ');
}

/** Whether a typed term is searched: empty (the likeliest documents) or 3 characters and more. */
export const searchable = (term: string) => term.trim().length === 0 || term.trim().length >= 3;

// ---- A decided line

export type DecidedCase = 'pair' | 'ignored' | 'books' | 'ledger' | 'matched' | 'other';

export function decidedCase(line: BankReconciliationEntry): DecidedCase {
  const s = line.reconciliation_status;
  if (line.returned_pair && s !== 'ignored') return 'pair';
  if (s === 'ignored') return 'ignored';
  if (s === 'posted' || s === 'drafted') return 'books';
  if (s === 'assigned' || s === 'split_ledgers') return 'ledger';
  if (s === 'matched' || s === 'manual_match') return 'matched';
  return 'other';
}

/** The document a linked line is matched to, as the change-match strip names it. */
export function linkedDocumentWords(line: BankReconciliationEntry): string {
  const linked = linkedCandidate(line);
  if (linked) return candidateTitle(linked);
  if (line.candidate_type) return documentLabel(line.candidate_type, line.candidate_details?.record_number ?? line.candidate_id);
  return postedRecordLink(line.posted_record, null)?.label ?? 'its document';
}

export function changeMatchStrip(line: BankReconciliationEntry): string {
  const party =
    line.candidate_details?.vendor_name?.trim() || line.candidate_details?.client_name?.trim() || linkedCandidate(line)?.party_name?.trim();
  return `Matched to ${linkedDocumentWords(line)}${party ? ` · ${party}` : ''}. Nothing changes until you match another document.`;
}

/** The suggestions offered to re-match a decided line: every candidate but the linked one. */
export function otherCandidates(line: BankReconciliationEntry): ReconciliationCandidate[] {
  const linked = linkedCandidate(line);
  const key = linked ? candidateKey(linked) : line.candidate_type ? `${line.candidate_type}:${line.candidate_id}` : null;
  return (line.candidates ?? []).filter((c) => candidateKey(c) !== key);
}

/** A decided line can be matched to another document when posting only linked what it holds. */
export const canChangeMatch = (line: BankReconciliationEntry, linkOnly: boolean) =>
  decidedCase(line) === 'matched' || (decidedCase(line) === 'books' && linkOnly);

export interface RuleNote {
  name: string;
  postError: string | null;
  text: string;
}

/** What a rule did to a decided line, and what undoing it means. */
export function ruleNote(line: BankReconciliationEntry): RuleNote | null {
  const rule = line.matched_by_rule;
  if (!rule) return null;
  const quoted = `“${rule.name?.trim() || 'Rule'}”`;
  return {
    name: `${quoted}${rule.deleted ? ' (since deleted)' : ''}`,
    postError: line.rule_post_error?.trim() || null,
    text: rule.posted_by_rule
      ? `Posted by the rule ${quoted}. Undoing the posting hands this line to you; the rule never posts it again.`
      : `Done by the rule ${quoted}. Undoing it stops that rule acting on this line.`,
  };
}

export function ignoredWords(line: BankReconciliationEntry): string {
  const reason = line.ignored_reason ? (IGNORE_REASON_LABEL[line.ignored_reason] ?? line.ignored_reason) : null;
  return reason ? `Ignored: ${reason}.` : 'Ignored.';
}

export interface ResolvePanelProps {
  line: BankReconciliationEntry;
  account: BankDetailItem | null;
  currency: string;
  busy: string | undefined;
  rights: PanelRights;
  onSaveAsRule: () => void;
  onCreate: (kind: CreateKind) => void;
  onStatement: (statementId: number, fileName: string | null) => void;
  /** Opens the page's create-ledger drawer with the name typed in the picker; absent without the right. */
  onCreateLedger?: (typed?: string) => void;
  onClose: () => void;
  /** The page's rows, for the other half of a returned pair. */
  rows?: BankReconciliationEntry[];
  onCheckPair?: () => void;
  /** Opens a candidate in the line record drawer, over this panel. */
  onViewCandidate?: (c: ReconciliationCandidate) => void;
  /** Opens what posting created in the line record drawer. */
  onViewRecord?: () => void;
}

export const description = (l: BankReconciliationEntry) => l.bank_transaction?.description?.trim() || 'Bank line';
export const amountOf = (l: BankReconciliationEntry) => Number(l.transaction_amount) || 0;
