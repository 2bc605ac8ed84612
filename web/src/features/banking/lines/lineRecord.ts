// The line record drawer's choices: which books record a bank line opens beside it, what that
// document is called, and what the drawer offers. Everything is worked out from the line as the
// list sent it, so the drawer's header never waits on the document's own read.
import { money } from '../core/bankingFormat';
import {
  isLinkOnlyPosting,
  lineDirection,
  linkedCandidate,
  voucherNoun,
  booksAction,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';

export type BasisRelation = 'matched' | 'posted' | 'candidate';
export type BooksRecordKind = 'invoice' | 'purchase' | 'journal' | 'payment';
export interface BooksRecordRef {
  kind: BooksRecordKind;
  id: number | string;
}

export interface BasisDocument {
  type: string | null;
  noun: string;
  number: string | null;
  party: string | null;
  amount: number | null;
}

const KIND_OF: Record<string, BooksRecordKind> = {
  SalesInvoice: 'invoice',
  PurchaseInvoice: 'purchase',
  JournalEntry: 'journal',
  PaymentVoucher: 'payment',
};

/** A document type's books record; any other type, or an empty id, has none. */
export function recordRefOf(type: string | null | undefined, id: number | string | null | undefined): BooksRecordRef | null {
  const kind = type ? KIND_OF[type] : undefined;
  if (!kind || id == null || id === '') return null;
  return { kind, id };
}

const isPostedLine = (line: BankReconciliationEntry) => ['posted', 'drafted'].includes(line.reconciliation_status);
const isMatchedLine = (line: BankReconciliationEntry) => ['matched', 'manual_match'].includes(line.reconciliation_status);

/** What posting wrote or settled, when it can be viewed. */
export function postedRecordRef(line: BankReconciliationEntry): BooksRecordRef | null {
  const r = line.posted_record;
  if (!r) return null;
  if (r.type === 'JournalEntry') return recordRefOf('JournalEntry', r.slug || r.id);
  if (r.type === 'InvoicePayment') return recordRefOf(r.document_type, r.document_id);
  if (r.type === 'PaymentVoucher') return recordRefOf('PaymentVoucher', r.id);
  return null;
}

export const matchedRecordRef = (line: BankReconciliationEntry): BooksRecordRef | null =>
  isMatchedLine(line) ? recordRefOf(line.candidate_type, line.candidate_id) : null;

/** A candidate that is the line's own linked document reads as its match. */
export function drawerRelation(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  candidate: ReconciliationCandidate | null,
): BasisRelation {
  if (relation !== 'candidate' || !candidate) return relation;
  const own = candidate.record_type === line.candidate_type && Number(candidate.record_id) === Number(line.candidate_id);
  if (!own) return relation;
  return isPostedLine(line) ? 'posted' : 'matched';
}

/** The record the drawer shows; none keeps the drawer shut. */
export function lineRecordRef(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  candidate: ReconciliationCandidate | null,
): BooksRecordRef | null {
  if (relation === 'posted') return postedRecordRef(line);
  if (relation === 'matched') return matchedRecordRef(line);
  return candidate ? recordRefOf(candidate.record_type, candidate.slug || candidate.record_id) : null;
}

/** The name of a document beside a line: a journal by its voucher type, a payment by its side. */
export function documentNoun(
  type: string | null | undefined,
  voucherType: string | null | undefined,
  line: BankReconciliationEntry,
): string {
  if (type === 'JournalEntry') return voucherNoun(voucherType);
  if (type === 'PaymentVoucher') return lineDirection(line) === 'Dr' ? 'Payment voucher' : 'Payment receipt';
  if (type === 'SalesInvoice') return 'Sales invoice';
  if (type === 'PurchaseInvoice') return 'Purchase invoice';
  return 'Document';
}

const text = (v: unknown): string | null => (v == null || String(v).trim() === '' ? null : String(v).trim());
const amountOf = (v: unknown): number | null => {
  if (v == null || v === '') return null;
  const n = Number(String(v).replace(/,/g, ''));
  return Number.isFinite(n) ? n : null;
};
const lineAmount = (line: BankReconciliationEntry) => {
  const n = amountOf(line.transaction_amount);
  return n == null ? null : Math.abs(n);
};

/** The document beside the line. */
export function basisDocument(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  candidate: ReconciliationCandidate | null,
): BasisDocument {
  if (relation === 'candidate' && candidate)
    return {
      type: candidate.record_type,
      noun: documentNoun(candidate.record_type, candidate.voucher_type, line),
      number: text(candidate.record_number),
      party: text(candidate.party_name),
      amount: amountOf(candidate.amount),
    };
  const posted = line.posted_record;
  if (relation === 'posted' && posted) {
    // A ledger booking, a split or a move to the bank: the journal posting wrote is the document.
    if (posted.type === 'JournalEntry' && line.candidate_type !== 'JournalEntry') {
      const noun = voucherNoun(posted.voucher_type);
      return {
        type: 'JournalEntry',
        noun: posted.draft ? `Draft ${noun.toLowerCase()}` : noun,
        number: text(posted.number),
        party: null,
        amount: lineAmount(line),
      };
    }
    if (posted.type === 'PaymentVoucher' && line.candidate_type !== 'PaymentVoucher')
      return {
        type: 'PaymentVoucher',
        noun: documentNoun('PaymentVoucher', null, line),
        number: text(posted.number),
        party: null,
        amount: lineAmount(line),
      };
  }
  const linked = linkedCandidate(line);
  const details = (line.candidate_details ?? {}) as Record<string, unknown>;
  const type = line.candidate_type || (posted?.type === 'InvoicePayment' ? (posted.document_type ?? null) : null);
  const voucherType = text(details.voucher_type) ?? linked?.voucher_type ?? posted?.voucher_type ?? null;
  return {
    type: type ?? null,
    noun: documentNoun(type, voucherType, line),
    number: text(details.record_number) ?? text(linked?.record_number),
    party: text(linked?.party_name) ?? text(details.client_name) ?? text(details.vendor_name) ?? text(details.party_name),
    amount: amountOf(details.total_amount) ?? amountOf(details.amount) ?? amountOf(linked?.amount) ?? amountOf(line.candidate_amount),
  };
}

export const documentTitle = (d: BasisDocument) => [d.noun, d.number].filter(Boolean).join(' ') || 'Document';

/** "{noun} {number}", the party and the amount, each left out when missing. */
export function documentLine(d: BasisDocument, currency: string | null): string {
  return [[d.noun, d.number].filter(Boolean).join(' '), d.party, d.amount == null ? null : money(currency, d.amount)]
    .filter((x): x is string => !!x)
    .join(' · ');
}

export const RELATION_WORDS: Record<BasisRelation, { eyebrow: string; heading: string }> = {
  matched: { eyebrow: 'Matched to this bank line', heading: 'Matched document' },
  posted: { eyebrow: 'Posted from this bank line', heading: 'In your books' },
  candidate: { eyebrow: 'Suggested for this bank line', heading: 'Suggested document' },
};

export type RecordAction = 'unmatch' | 'unpost' | 'post' | 'match';

/** The title row's actions, for a user who may edit. */
export function recordActions(line: BankReconciliationEntry, relation: BasisRelation): Array<{ kind: RecordAction; label: string }> {
  if (relation === 'posted')
    return isLinkOnlyPosting(line) ? [{ kind: 'unmatch', label: 'Mark as false match' }] : [{ kind: 'unpost', label: 'Undo posting' }];
  if (relation === 'matched') {
    const action = booksAction(line);
    return [...(action ? [{ kind: 'post' as const, label: action.label }] : []), { kind: 'unmatch', label: 'Mark as false match' }];
  }
  return [{ kind: 'match', label: 'Match this document' }];
}

/** The record menu item of a row: View matched document, else View in books (unless View is its button). */
export function rowRecordItem(line: BankReconciliationEntry, viewIsButton: boolean): { relation: BasisRelation; label: string } | null {
  if (isMatchedLine(line) && matchedRecordRef(line)) return { relation: 'matched', label: 'View matched document' };
  if (isPostedLine(line) && postedRecordRef(line) && !viewIsButton) return { relation: 'posted', label: 'View in books' };
  return null;
}

export const RECORD_NOUN: Record<BooksRecordKind, string> = {
  invoice: 'sales invoice',
  purchase: 'purchase invoice',
  journal: 'journal voucher',
  payment: 'payment',
};
