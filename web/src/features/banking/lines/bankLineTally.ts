// What a posted bank line created that is the line's own to send on to Tally, how a send after a
// post is queued, the party an advance needs in Tally, and the words of a batch's outcome.
// The sends themselves go through the Tally leg (features/tally/tallyLeg.ts).
import { create } from 'zustand';
import { forgetSends, journalDialog, normaliseName, useTallySends, type TallyLedgerChoices } from '../../../shared/tally/tallyLeg';
import { legKeyPrefix } from '../../../shared/agent/recordKinds';
import type { DraftRow, JournalLedgerChoice, JournalPlan } from '../../../shared/lib/agentRecords';
import { bankingCompanyId } from '../core/bankingClient';

export interface BankLine {
  id: number;
  reconciliation_status?: string;
  posted_record?: {
    type?: string;
    id?: number;
    created_by_reconciliation?: boolean;
    voucher_type?: string | null;
    number?: string | number | null;
    payment_voucher_id?: number | null;
    in_tally?: boolean;
  } | null;
  metadata?: { posted_by_reconciliation?: boolean } | null;
  candidate_type?: string | null;
  party?: unknown;
  splits?: Array<{ account_name?: string | null }> | null;
  account_name?: string | null;
  bank_detail_id?: number;
}

export type BankLineTallyRecord =
  { kind: 'voucher'; journalEntryId: number; voucherType: string | null; number: string | null } | { kind: 'payment'; voucherId: number };

/** The record a posted line made that is its own to send; a line only linked to a record
 *  already in the books sends nothing (that record is sent from where it lives). */
export function tallyRecordOf(line: BankLine): BankLineTallyRecord | null {
  const r = line.posted_record;
  if (line.reconciliation_status !== 'posted' || !r) return null;
  const mine = r.created_by_reconciliation ?? line.metadata?.posted_by_reconciliation ?? false;
  if (!mine || r.id == null) return null;
  if (r.type === 'JournalEntry')
    return {
      kind: 'voucher',
      journalEntryId: r.id,
      voucherType: r.voucher_type ?? null,
      number: r.number == null ? null : String(r.number),
    };
  if (r.type === 'InvoicePayment') return r.payment_voucher_id != null ? { kind: 'payment', voucherId: r.payment_voucher_id } : null;
  if (r.type === 'PaymentVoucher') return { kind: 'payment', voucherId: r.id };
  return null;
}

export function canSendAfterPost(line: BankLine): boolean {
  const s = line.reconciliation_status;
  if (s === 'split_ledgers' || s === 'assigned') return true;
  if (s === 'matched' || s === 'manual_match') return line.candidate_type === 'SalesInvoice' || line.candidate_type === 'PurchaseInvoice';
  return false;
}

/** Posting makes a voucher of the line's own (not a payment). */
export function postsVoucher(line: BankLine): boolean {
  return line.reconciliation_status === 'split_ledgers' || (line.reconciliation_status === 'assigned' && !line.party);
}

/** A bank line's send key, and its upload key in the Tally leg: its row, its panel and a batch
 *  share one state. */
export const bankLineSendKey = (entryId: number) => `bank-line:${entryId}`;
export const bankPartySendKey = (kind: string, partyId: number) => `bank-party:${kind}:${partyId}`;

// A line's sent marks: its own, and one in the Tally leg for each record sent under the line's key.
function isLineMark(key: string, companyId: number | null, entryId: number): boolean {
  const own = bankLineSendKey(entryId);
  return key === own || (companyId != null && key.startsWith(legKeyPrefix(companyId, own)));
}

/** Something of the line was sent to Tally while the program has run, by any of its marks. */
export function lineSentHere(companyId: number | null, entryId: number): boolean {
  return Object.entries(useTallySends.getState().sends).some(([k, v]) => v === 'sent' && isLineMark(k, companyId, entryId));
}

/** Forgets every sent mark of the line and its legs. Once a posting is undone its voucher is out
 *  of Tally, and a voucher posted again reads what Tally holds of it. */
export function forgetLineSends(companyId: number | null, entryId: number): void {
  forgetSends((k, v) => v === 'sent' && isLineMark(k, companyId, entryId));
}

/** "Payment voucher sent to Tally." and the like. */
export function voucherSentText(voucherType: string | null, alreadyThere: boolean): string {
  return alreadyThere ? journalDialog.alreadyThere : journalDialog.sentFor(voucherType);
}

/** The one toast that ends a batch; the notices of vouchers in Tally whose registration waits on
 *  this computer follow the count, and turn a clean batch's success into information. */
export function batchSummary(
  n: number,
  sent: number,
  notSent: number,
  stopped: string | null,
  notices: readonly string[] = [],
): { text: string; tone: 'success' | 'info' | 'error' } {
  const parts = [`${sent} of ${n} sent to Tally.`, ...notices];
  if (stopped !== null) parts.push(`Stopped with ${n - sent - notSent} to go: ${stopped}`);
  if (notSent > 0) parts.push(`${notSent} not sent.`);
  if (stopped !== null || notSent > 0) parts.push('Open each of those lines and use Send to Tally.');
  return { text: parts.join(' '), tone: stopped !== null || notSent > 0 ? 'error' : notices.length ? 'info' : 'success' };
}

export interface AdvanceParty {
  kind: 'vendor' | 'client';
  id: number;
  name: string;
}
export interface PaymentVoucherDetail {
  on_account?: { amount?: number; in_tally?: boolean; invoice_payment_id?: number | null } | null;
  party_type?: string | null;
  party_id?: number | null;
  party_name?: string | null;
  allocations?: Array<{ document_id?: number | null; amount?: number; in_tally?: boolean }> | null;
}

/** Whether each part of a payment is in Tally: one per settled document with an amount, and one
 *  for an amount held on account. */
export function paymentParts(v: PaymentVoucherDetail): boolean[] {
  const parts = (v.allocations ?? []).filter((a) => a.document_id != null && (Number(a.amount) || 0) > 0).map((a) => a.in_tally === true);
  if ((Number(v.on_account?.amount) || 0) > 0) parts.push(v.on_account?.in_tally === true);
  return parts;
}

export function advancePartyOf(v: PaymentVoucherDetail): AdvanceParty | null {
  const onAccount = v.on_account;
  if (!onAccount || !((onAccount.amount ?? 0) > 0) || onAccount.in_tally) return null;
  const kind = (v.party_type ?? '').toLowerCase();
  const name = (v.party_name ?? '').trim();
  if ((kind !== 'vendor' && kind !== 'client') || v.party_id == null || !name) return null;
  return { kind, id: v.party_id, name };
}

export function missingIn(party: AdvanceParty, tallyLedgers: string[]): boolean {
  const want = normaliseName(party.name);
  return !tallyLedgers.some((l) => normaliseName(l) === want);
}

/** The row ledgers a bulk post's Tally step asks about: for each line that makes a voucher, its
 *  bank account's ledger and its splits' (or its own) ledger, distinct, in first-seen order. */
export function bulkRowLedgers(lines: BankLine[], bankLedgerOf: (line: BankLine) => string | null): string[] {
  const out: string[] = [];
  for (const l of lines.filter((x) => canSendAfterPost(x) && postsVoucher(x))) {
    const names = [bankLedgerOf(l), ...(l.splits?.length ? l.splits.map((s) => s.account_name) : [l.account_name])];
    for (const n of names) if (n && !out.includes(n)) out.push(n);
  }
  return out;
}

// The send-after-post store: a posted line, and a bulk post's batch, waiting for the send host.
interface SendAfterPost {
  target: { companyId: number; entryId: number; ledgers: TallyLedgerChoices | null } | null;
  batch: { companyId: number; entryIds: number[]; ledgers: TallyLedgerChoices } | null;
}
export const useSendAfterPost = create<SendAfterPost>()(() => ({ target: null, batch: null }));

export function sendAfterPost(entryId: number, ledgers: TallyLedgerChoices | null): void {
  const companyId = bankingCompanyId();
  if (companyId == null) return;
  useSendAfterPost.setState({ target: { companyId, entryId, ledgers } });
}
export function sendBatchAfterPost(entryIds: number[], ledgers: TallyLedgerChoices): void {
  const companyId = bankingCompanyId();
  if (companyId == null || entryIds.length === 0) return;
  useSendAfterPost.setState({ batch: { companyId, entryIds, ledgers } });
}
export const clearSendAfterPost = () => useSendAfterPost.setState({ target: null });
export const clearBatchAfterPost = () => useSendAfterPost.setState({ batch: null });

/** The Tally state of a posted line's row, or null when it has nothing of its own to send. */
export function bankLineTallyChip(line: BankLine, send: 'sending' | 'sent' | null): { label: string; tone: 'success' | 'warning' } | null {
  const record = tallyRecordOf(line);
  if (!record) return null;
  const inTally = line.posted_record?.in_tally === true || (record.kind === 'voucher' && send === 'sent');
  if (record.kind === 'voucher' && send === 'sending') return { label: 'Sending to Tally', tone: 'warning' };
  return inTally ? { label: 'In Tally', tone: 'success' } : { label: 'Not sent to Tally', tone: 'warning' };
}

/** The voucher's lines as the push sends them, each to the chosen Tally ledger of its party (when
 *  it has one) or else of its account, else the plan's suggestion; null when the voucher cannot
 *  go as it stands (not postable, not balanced, a line without a ledger). It is never sent partly. */
export function pushLinesFor(plan: JournalPlan, ledgers: TallyLedgerChoices): JournalLedgerChoice[] | null {
  if (!plan.postable || !plan.balanced) return null;
  const out: JournalLedgerChoice[] = [];
  for (const l of plan.lines) {
    const name = l.party?.name ? l.party.name : l.account_name;
    const ledger = (ledgers[normaliseName(name)] ?? l.suggested_ledger ?? '').trim();
    if (!ledger) return null;
    out.push({ index: l.index, side: l.side, amountPaise: l.amount_paise, ledger });
  }
  return out;
}

const BLANK_ROW: Omit<DraftRow, 'draft_id' | 'kind' | 'status' | 'created'> = {
  version: null,
  number: null,
  document_date: null,
  currency: null,
  total_amount: null,
  total_tax: null,
  line_item_count: null,
  display_title: null,
  party: null,
  notice: null,
  error: null,
  created_party: null,
  conversation_id: null,
  vasp_upload_id: null,
  group_key: null,
  title: null,
  voucher_type: null,
  hints: null,
  changes: [],
};

/** The record row the Tally leg's dialogs take for a bank line's voucher. */
export function voucherRow(record: Extract<BankLineTallyRecord, { kind: 'voucher' }>): DraftRow {
  return {
    ...BLANK_ROW,
    draft_id: 0,
    kind: 'journal_entry',
    status: 'approved',
    number: record.number,
    voucher_type: record.voucherType,
    created: { resource_type: 'JournalEntry', id: record.journalEntryId, slug: null, number: record.number },
  };
}

/** The record row of an advance's party, for the party ledger dialog. */
export function partyRow(party: AdvanceParty): DraftRow {
  return {
    ...BLANK_ROW,
    draft_id: 0,
    kind: party.kind,
    status: 'approved',
    display_title: party.name,
    created: { resource_type: party.kind === 'vendor' ? 'Vendor' : 'Client', id: party.id, slug: null, number: null },
  };
}

/** The bulk post's Tally step: whether it sends and what stops it. */
export function bulkStep(
  candidates: number,
  lines: number,
  ticked: boolean,
  gateReason: string | null,
  plan: { loading: boolean; unresolved: number },
): { send: boolean; blocked: string | null; label: string } {
  const send = ticked && candidates > 0 && gateReason === null;
  const blocked = !send
    ? null
    : plan.loading
      ? 'Reading the ledgers from Tally.'
      : plan.unresolved > 0
        ? 'Choose a Tally ledger for each ledger below, or untick Send to Tally.'
        : null;
  return { send, blocked, label: `Send to Tally after posting (${candidates} of ${lines} ${lines === 1 ? 'line' : 'lines'})` };
}

/** Why a confirmation's "Create and send to Tally" cannot be pressed yet, or null. The ledger
 *  plan only counts while it is on (the posting makes a voucher and Tally can take a send). */
export function createAndSendBlock(
  gateReason: string | null,
  plan: { active: boolean; loading: boolean; unresolved: number },
): string | null {
  if (gateReason) return gateReason;
  if (!plan.active) return null;
  if (plan.loading) return 'Reading the ledgers from Tally.';
  if (plan.unresolved > 0) return 'Choose a Tally ledger for each line above.';
  return null;
}
