// What a line action will do to the books, worked out from the line alone before the user says
// yes: the records it creates or removes, every ledger row it moves, the document's balance
// before and after, and how to undo it. It follows the rules the server posts and undoes by.
import type { BankDetailItem } from '../core/bankingApi';
import { formatDay, money } from '../core/bankingFormat';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import {
  confirmableCandidate,
  documentLabel,
  lineDirection,
  lineVoucherNoun,
  postedRecordLink,
  statusDisplay,
  unlinkWords,
  voucherNoun,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';

export type LineActionKind = 'post' | 'confirm_post' | 'unpost' | 'unmatch' | 'delete';
export interface LedgerEffect {
  ledger: string;
  debit: number;
  credit: number;
  note?: string;
}
export interface DocumentEffect {
  label: string;
  party: string | null;
  before: number | null;
  after: number | null;
  statusAfter: string | null;
}
export interface ActionImpact {
  title: string;
  summary: string;
  chip: { type: string; detail: string } | null;
  booksTitle: string;
  documentTitle: string;
  tone: 'info' | 'delete' | 'warning';
  actionLabel: string;
  creates: string | null;
  ledgerLines: LedgerEffect[];
  document: DocumentEffect | null;
  notes: string[];
  warnings: string[];
  undo: string | null;
}

const NOUNS: Record<string, string> = {
  SalesInvoice: 'sales invoice',
  PurchaseInvoice: 'purchase invoice',
  JournalEntry: 'journal voucher',
  PaymentVoucher: 'recorded payment',
};
const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const r2 = (n: number) => Math.round(n * 100) / 100;
const num = (v: unknown): number | null => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

function base(over: Partial<ActionImpact> & Pick<ActionImpact, 'title' | 'summary' | 'actionLabel'>): ActionImpact {
  return {
    chip: null,
    booksTitle: 'In your books',
    documentTitle: 'On the document',
    tone: 'info',
    creates: null,
    ledgerLines: [],
    document: null,
    notes: [],
    warnings: [],
    undo: null,
    ...over,
  };
}

/** The bank's ledger rows against the line's ledger or splits; money in lists the bank first. */
function voucherRows(line: BankReconciliationEntry, bankLedger: string): LedgerEffect[] {
  const amount = num(line.transaction_amount) ?? 0;
  const moneyIn = lineDirection(line) === 'Cr';
  const bank: LedgerEffect = { ledger: bankLedger, debit: moneyIn ? amount : 0, credit: moneyIn ? 0 : amount, note: 'Bank' };
  const others: LedgerEffect[] = (
    line.splits?.length
      ? line.splits.map((s) => ({
          ledger: s.account_name?.trim() || 'A ledger',
          amount: num(s.amount) ?? 0,
          note: s.narration ?? undefined,
        }))
      : [{ ledger: line.account_name?.trim() || 'The assigned ledger', amount, note: line.narration ?? undefined }]
  ).map((o) => ({ ledger: o.ledger, debit: moneyIn ? 0 : o.amount, credit: moneyIn ? o.amount : 0, ...(o.note ? { note: o.note } : {}) }));
  return moneyIn ? [bank, ...others] : [...others, bank];
}

interface Doc {
  type: string;
  voucherType: string | null;
  label: string;
  party: string | null;
  balance: number | null;
}

function documentOf(kind: LineActionKind, line: BankReconciliationEntry): Doc | null {
  if (kind === 'confirm_post') {
    const c = confirmableCandidate(line);
    if (!c) return null;
    const balance = num(c.amount);
    return {
      type: c.record_type,
      voucherType: c.voucher_type ?? null,
      label: documentLabel(c.record_type, c.record_number ?? c.record_id),
      party: c.party_name ?? null,
      balance: balance ? balance : null,
    };
  }
  if (!line.candidate_type) return null;
  const d = line.candidate_details;
  return {
    type: line.candidate_type,
    voucherType: d?.voucher_type ?? null,
    label: documentLabel(line.candidate_type, d?.record_number ?? line.candidate_id),
    party: d?.client_name || d?.vendor_name || line.candidates?.[0]?.party_name || null,
    balance: num(line.candidate_amount),
  };
}

/** Rows of a payment on an invoice; a difference booked as bank charges settles it in full. */
function paymentRows(line: BankReconciliationEntry, doc: Doc, bankLedger: string): { rows: LedgerEffect[]; settled: number; gap: number } {
  const bank = num(line.transaction_amount) ?? 0;
  const gap = line.difference_treatment === 'bank_charges' && doc.balance != null ? r2(Math.abs(bank - doc.balance)) : 0;
  const sales = doc.type === 'SalesInvoice';
  const settled = r2(sales ? bank + gap : bank - gap);
  const party = sales ? `${doc.party || 'The client'} (receivable)` : `${doc.party || 'The vendor'} (payable)`;
  const charges: LedgerEffect[] = gap ? [{ ledger: 'Bank charges', debit: gap, credit: 0, note: 'The difference' }] : [];
  const rows = sales
    ? [{ ledger: bankLedger, debit: bank, credit: 0, note: 'Bank' }, ...charges, { ledger: party, debit: 0, credit: settled }]
    : [{ ledger: party, debit: settled, credit: 0 }, ...charges, { ledger: bankLedger, debit: 0, credit: bank, note: 'Bank' }];
  return { rows, settled, gap };
}

const swap = (rows: LedgerEffect[]) => rows.map((r) => ({ ...r, debit: r.credit, credit: r.debit }));

export function lineActionImpact(
  kind: LineActionKind,
  line: BankReconciliationEntry,
  account: BankDetailItem | null,
  currency: string | null,
): ActionImpact {
  const m = (n: number | null | undefined) => money(currency, n);
  const label = account ? bankAccountDisplay(account).label : null;
  const bankLedger = account?.bank_ledger_name?.trim() || (label ? `${label} (bank ledger)` : 'The bank ledger');
  const where = label ?? bankLedger;
  const amount = num(line.transaction_amount) ?? 0;
  const day = formatDay(line.bank_transaction?.transaction_date);
  const words = `${line.bank_transaction?.description?.trim() || 'This line'} (${m(amount)} ${lineDirection(line)})`;
  const s = line.reconciliation_status;

  if (kind === 'delete')
    return base({
      tone: 'delete',
      title: 'Delete this bank line?',
      actionLabel: 'Delete line',
      summary: `Deletes ${words}${label ? ` from ${label}` : ''}. It leaves reconciliation and every total.`,
      notes: [
        'Nothing in your books changes: the line was never posted.',
        `Its status now is ${statusDisplay(line).label}. Use this for a line the statement reader misread; the statement file is kept.`,
      ],
      undo: 'A deleted line cannot be brought back from here. Import the statement again to read it once more.',
    });

  if (kind === 'unmatch') {
    const u = unlinkWords(line);
    const doc = documentOf('post', line);
    const record = postedRecordLink(line.posted_record, null)?.label;
    const linkOnly = s === 'posted' || s === 'drafted';
    return base({
      tone: 'warning',
      title: u.title,
      actionLabel: u.label,
      summary: u.what
        ? `Takes ${u.what} off ${words}. Nothing is in your books for it yet. The line goes back to Needs review.`
        : `Unlinks ${words} from ${doc?.label ?? 'its document'}. The line goes back to Needs review.`,
      document: doc ? { label: doc.label, party: doc.party, before: null, after: null, statusAfter: 'Stays open for another line' } : null,
      notes: [
        linkOnly
          ? `Nothing in your books changes: ${record ?? 'the record'} stays as it is.`
          : 'Nothing in your books changes: the match was not posted.',
        ...(line.matched_by_rule?.name ? [`The rule "${line.matched_by_rule.name}" made this match; it stops acting on this line.`] : []),
      ],
      undo: 'Match the line again from its panel any time.',
    });
  }

  if (kind === 'unpost') {
    const record = postedRecordLink(line.posted_record, null)?.label ?? 'the record';
    const made = line.posted_record?.created_by_reconciliation ?? line.metadata?.posted_by_reconciliation ?? false;
    const state = line.splits?.length ? 'Split' : line.account_name ? 'Matched, with its ledger' : 'Matched';
    const common = { tone: 'warning' as const, title: 'Undo this posting?', actionLabel: 'Undo posting' };
    if (!made)
      return base({
        ...common,
        summary: `Removes the link between ${words} and ${record}. ${record} stays in your books exactly as it is.`,
      });
    const note = [`The line goes back to ${state}, ready to post again.`];
    if (line.posted_record?.type === 'InvoicePayment') {
      const docType = line.posted_record.document_type ?? line.candidate_type ?? 'SalesInvoice';
      const doc: Doc = {
        type: docType,
        voucherType: null,
        label: documentLabel(docType, line.candidate_details?.record_number ?? line.posted_record.document_id),
        party: line.candidate_details?.client_name || line.candidate_details?.vendor_name || null,
        balance: num(line.candidate_amount),
      };
      const pay = paymentRows(line, doc, bankLedger);
      return base({
        ...common,
        summary: `Reverses ${record} on ${doc.label}: ${m(pay.settled)} comes off what was ${docType === 'PurchaseInvoice' ? 'paid' : 'received'}, and ${doc.label}'s balance due goes back up.`,
        creates: `Reversal of ${record}`,
        ledgerLines: swap(pay.rows),
        document: { label: doc.label, party: doc.party, before: null, after: null, statusAfter: 'Recomputed from its remaining payments' },
        notes: note,
      });
    }
    return base({
      ...common,
      summary: `Deletes ${record}, which posting created for ${words}, and reverses its ledger rows.`,
      creates: `${record} is deleted`,
      ledgerLines: swap(voucherRows(line, bankLedger)),
      notes: note,
    });
  }

  // post and confirm_post
  const warnings = [
    ...(line.ledger_inactive ? ['The ledger on this line is no longer active: this will be refused until another is picked.'] : []),
    ...(line.post_failure_reason ? [`The last attempt was refused: ${line.post_failure_reason}`] : []),
  ];
  const start = { warnings, booksTitle: 'Will create' };
  if (s === 'drafted') {
    const record = postedRecordLink(line.posted_record, null)?.label;
    return base({
      ...start,
      title: 'Post draft journal voucher',
      actionLabel: 'Post draft',
      chip: { type: 'Draft journal voucher', detail: String(line.posted_record?.number ?? '') },
      summary: `Posts the draft ${record ?? 'journal voucher'} made for ${words}, so it counts in your books.`,
      booksTitle: 'In your books',
      creates: record ? `${record} becomes posted` : 'The draft journal voucher becomes posted',
      ledgerLines: line.account_name || line.splits?.length ? voucherRows(line, bankLedger) : [],
      notes: ['Nothing new is created: the draft already holds these lines.'],
      undo: 'Undo posting on the line deletes the journal and reverses its ledger rows.',
    });
  }
  const partyName = line.party?.name?.trim();
  if (s === 'assigned' && partyName) {
    const supplier = line.party?.type === 'vendor';
    const R = supplier ? 'payment' : 'receipt';
    const to = supplier ? 'to' : 'from';
    return base({
      ...start,
      title: `Create ${R} voucher on account`,
      actionLabel: `Create ${R} voucher`,
      chip: { type: `New ${R} voucher`, detail: partyName },
      summary: `Records ${words} as a ${R} ${to} ${partyName}, on account, through ${bankLedger}.`,
      creates: `A ${R} voucher of ${m(amount)} dated ${day}, ${to} ${partyName}`,
      ledgerLines: voucherRows(line, bankLedger),
      notes: [
        `No ${supplier ? 'bill' : 'invoice'} is settled yet. The money is held in ${line.account_name?.trim() || 'the advance ledger'} until it is applied to their ${supplier ? 'bills' : 'invoices'} in Payments.`,
      ],
      undo: `Undo posting on the line reverses the ${R} voucher.`,
    });
  }
  if (s === 'assigned' || s === 'split_ledgers') {
    const V = lineVoucherNoun(lineDirection(line));
    const ledgers = line.splits?.length ? `${line.splits.length} ledgers` : line.account_name?.trim() || 'the assigned ledger';
    return base({
      ...start,
      title: `Create ${V}`,
      actionLabel: `Create ${V}`,
      chip: { type: `New ${V}`, detail: ledgers },
      summary: `Books ${words} to ${ledgers} in a new ${V} against ${bankLedger}.`,
      creates: `A ${V} of ${m(amount)} dated ${day}, between ${where} and ${ledgers}`,
      ledgerLines: voucherRows(line, bankLedger),
      notes: [`The voucher is dated ${day}, the day the bank shows the money, with the line's description as its narration.`],
      undo: 'Undo posting on the line deletes the voucher and reverses its ledger rows.',
    });
  }
  const doc = documentOf(kind, line);
  if (kind !== 'confirm_post' && line.settlement?.kind === 'move') return moveImpact(line, doc, words, where, bankLedger, day, m, start);
  if (doc && (doc.type === 'SalesInvoice' || doc.type === 'PurchaseInvoice')) {
    const sales = doc.type === 'SalesInvoice';
    const R = sales ? 'receipt' : 'payment';
    const noun = NOUNS[doc.type];
    const pay = paymentRows(line, doc, bankLedger);
    const confirm = kind === 'confirm_post';
    const after = doc.balance == null ? null : Math.max(0, r2(doc.balance - pay.settled));
    const ref = line.bank_transaction?.reference?.trim();
    return base({
      ...start,
      title: confirm ? `Confirm and create ${R} voucher on ${noun}` : `Create ${R} voucher on ${noun}`,
      actionLabel: confirm ? `Confirm & create ${R} voucher` : `Create ${R} voucher`,
      chip: { type: cap(noun), detail: doc.party ? `${doc.label} · ${sales ? 'Client' : 'Vendor'}: ${doc.party}` : doc.label },
      summary: confirm
        ? `Accepts the AI's match to ${doc.label} and records ${m(pay.settled)} as a ${R} voucher on ${noun} ${doc.label}.`
        : `Records ${m(pay.settled)} as a ${R} voucher on ${noun} ${doc.label}.`,
      creates: `A ${R} voucher of ${m(pay.settled)} against ${noun} ${doc.label}, ${sales ? 'received into' : 'paid from'} ${where} on ${day}, by bank transfer${ref ? `, ref ${ref}` : ''}`,
      ledgerLines: pay.rows,
      documentTitle: sales ? 'Invoice after' : 'Purchase invoice after',
      document: {
        label: doc.label,
        party: doc.party,
        before: doc.balance,
        after,
        statusAfter: after == null ? null : after <= 0.01 ? 'Paid' : 'Partially paid',
      },
      notes: [
        ...(pay.gap ? [`The ${m(pay.gap)} difference is booked as bank charges, so the ${noun} is settled in full.`] : []),
        `If a matching ${R} was already recorded on ${doc.label} through this bank, the line is linked to it instead of recording a second one.`,
      ],
      undo: `Undo posting on the line reverses the ${R}, and ${doc.label}'s balance goes back up.`,
    });
  }
  const recordLabel = doc?.label ?? postedRecordLink(line.posted_record, null)?.label ?? 'its record';
  const noun = !doc ? 'record' : doc.type === 'JournalEntry' ? voucherNoun(doc.voucherType).toLowerCase() : (NOUNS[doc.type] ?? 'record');
  return base({
    ...start,
    title: `Confirm match to ${noun}`,
    actionLabel: 'Confirm',
    chip: { type: cap(noun), detail: recordLabel },
    summary: `Confirms ${words} against ${noun} ${recordLabel}, which is already in your books.`,
    booksTitle: 'In your books',
    creates: 'Nothing new: the line is linked to the record',
    notes: ['The matched record already moved the money through this bank, so nothing is added to the ledgers.'],
    undo: 'Mark as false match on the line removes the link; the record stays as it is.',
  });
}

function moveImpact(
  line: BankReconciliationEntry,
  doc: Doc | null,
  words: string,
  where: string,
  bankLedger: string,
  day: string,
  m: (n: number | null | undefined) => string,
  start: { warnings: string[]; booksTitle: string },
): ActionImpact {
  const st = line.settlement ?? {};
  const payments = st.payments ?? [];
  const amount = num(st.amount) ?? num(line.transaction_amount) ?? 0;
  const moneyIn = lineDirection(line) === 'Cr';
  const held = new Map<string, number>();
  for (const p of payments) {
    const name = p.account_name?.trim() || 'The holding ledger';
    held.set(name, r2((held.get(name) ?? 0) + (num(p.amount) ?? 0)));
  }
  const heldRows = [...held].map(([ledger, sum]) => ({ ledger, debit: moneyIn ? 0 : sum, credit: moneyIn ? sum : 0 }));
  const bank = { ledger: bankLedger, debit: moneyIn ? amount : 0, credit: moneyIn ? 0 : amount, note: 'Bank' };
  const ledgers = held.size ? [...held.keys()].join(' and ') : 'the holding ledger';
  const numbers = payments.map((p) => p.number?.trim()).filter(Boolean);
  const many = payments.length > 1;
  const paymentsWords = numbers.length ? numbers.join(', ') : many ? 'the payments' : 'the payment';
  const invoice = doc && (doc.type === 'SalesInvoice' || doc.type === 'PurchaseInvoice') ? doc.label : null;
  const bankDay = line.bank_transaction?.transaction_date ?? '';
  return base({
    ...start,
    title: 'Move payment to bank',
    actionLabel: 'Move to bank',
    chip: { type: many ? 'Recorded payments' : 'Recorded payment', detail: [numbers.join(', '), invoice].filter(Boolean).join(' · ') },
    summary: `${invoice ? `${invoice} is already paid into ${ledgers}. ` : ''}Moves ${m(amount)} from ${ledgers} to ${where} for ${words}.`,
    creates: moneyIn
      ? `A journal voucher of ${m(amount)} dated ${day}, from ${ledgers} to ${where}`
      : `A journal voucher of ${m(amount)} dated ${day}, from ${where} to ${ledgers}`,
    ledgerLines: moneyIn ? [bank, ...heldRows] : [...heldRows, bank],
    notes: [
      `${cap(paymentsWords)} ${many ? 'stay' : 'stays'} as recorded${invoice ? ` on ${invoice}` : ''}: nothing is paid twice.`,
      ...payments
        .filter((p) => p.date && bankDay && p.date.slice(0, 10) > bankDay.slice(0, 10))
        .map(
          (p) =>
            `${p.number?.trim() || 'The payment'} is dated ${formatDay(p.date)}, so ${p.account_name?.trim() || 'its ledger'} is below zero from ${day} until then.`,
        ),
    ],
    undo: `Undo posting on the line deletes this journal voucher. ${cap(paymentsWords)} ${many ? 'stay' : 'stays'} as recorded.`,
  });
}
