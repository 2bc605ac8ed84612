// What the register does to the books behind its vouchers, apart from its screen: the filters'
// lists (the voucher books, every cost centre), the check and the erase of a voucher's history,
// and the delete of the record behind a voucher, which takes the record's vouchers out of Tally
// before the cloud deletes it.
import { ipc } from '../../shared/lib/commands';
import { removeJournal, removePayment } from '../../shared/agent/legSends';
import type { VoucherRow } from './booksRows';

export interface VoucherBook {
  id: number;
  name?: string | null;
  slug?: string | null;
  is_locked?: boolean | null;
  number_prefix?: string | null;
  vouchers_count?: number | null;
}

export interface CostCentre {
  id: number;
  name?: string | null;
}

/** The most pages of cost centres the filter reads, 100 a page. */
export const COST_CENTRE_PAGES = 10;

/** Every cost centre of the company, for the filter: page after page until a page comes back
 *  empty, the count the cloud gives is in hand, or ten pages were read. */
export async function readCostCentres(companyId: number): Promise<CostCentre[]> {
  const out: CostCentre[] = [];
  for (let page = 1; page <= COST_CENTRE_PAGES; page += 1) {
    const reply = await ipc.vouchersCostCentres<{ data?: CostCentre[]; total_count?: number }>(companyId, page);
    const got = reply?.data ?? [];
    if (got.length === 0) break;
    out.push(...got);
    if (typeof reply?.total_count === 'number' && out.length >= reply.total_count) break;
  }
  return out;
}

export interface ErasureVoucher {
  id: number;
  number?: string | null;
  kind?: string | null;
  status?: string | null;
}

/** What erasing a voucher's history takes, as the cloud answers it. */
export interface Erasure {
  erasable: boolean;
  refusal: string | null;
  vouchers: ErasureVoucher[];
}

export async function readErasure(companyId: number, id: number): Promise<Erasure> {
  const reply = await ipc.vouchersErasure<{ data?: Partial<Erasure> | null }>(companyId, id);
  const d = reply?.data ?? {};
  return {
    erasable: d.erasable === true,
    refusal: typeof d.refusal === 'string' && d.refusal.trim() ? d.refusal.trim() : null,
    vouchers: Array.isArray(d.vouchers) ? d.vouchers : [],
  };
}

/** Erases a voucher's history for good, without a reason; answers the ids of the vouchers that
 *  went. */
export async function eraseVoucher(companyId: number, id: number): Promise<number[]> {
  const reply = await ipc.vouchersErase<{ data?: { vouchers?: unknown[] } }>(companyId, id);
  const gone = reply?.data?.vouchers ?? [];
  return gone.map((v) => (typeof v === 'object' && v !== null ? Number((v as { id?: unknown }).id) : Number(v))).filter(Number.isFinite);
}

export interface BulkEraseResult {
  erased: number[];
  refused: Array<{ id: number; number: string; why: string }>;
}

/** The register's bulk delete: each chosen voucher is checked afresh and erased when the cloud
 *  allows it; the others are listed with the cloud's reason. One voucher at a time. */
export async function eraseVouchers(companyId: number, rows: Array<{ id: number; number: string }>): Promise<BulkEraseResult> {
  const result: BulkEraseResult = { erased: [], refused: [] };
  for (const r of rows) {
    if (result.erased.includes(r.id)) continue; // went with an earlier one
    try {
      const check = await readErasure(companyId, r.id);
      if (!check.erasable) {
        result.refused.push({ id: r.id, number: r.number, why: check.refusal ?? 'The cloud does not allow erasing it.' });
        continue;
      }
      const gone = await eraseVoucher(companyId, r.id);
      result.erased.push(...(gone.length ? gone : [r.id]));
    } catch (e) {
      result.refused.push({ id: r.id, number: r.number, why: e instanceof Error ? e.message : String(e) });
    }
  }
  return result;
}

// Deleting the record behind a voucher --------------------------------------------------------

/** The record kinds the cloud deletes from the register, with the document kind of the ones a
 *  push puts into Tally as a voucher of their own. */
const DOCUMENT_KIND: Record<string, 'sales' | 'purchase' | 'credit_note' | 'debit_note' | null> = {
  JournalEntry: null,
  SalesInvoice: 'sales',
  PurchaseInvoice: 'purchase',
  CreditNote: 'credit_note',
  DebitNote: 'debit_note',
  SalesWriteOff: null,
  PaymentVoucher: null,
};

export interface VoucherRecord {
  recordType: string;
  id: number;
}

/** The record behind a register row, when it is one the register can delete. */
export function recordOf(row: VoucherRow): VoucherRecord | null {
  const type = typeof row.source_type === 'string' ? row.source_type : null;
  const id = Number(row.source_id);
  if (!type || !(type in DOCUMENT_KIND) || !Number.isInteger(id) || id < 1) return null;
  return { recordType: type, id };
}

/** A reason is asked for a payment voucher; the cloud refuses to delete one without it. */
export const needsReason = (r: VoucherRecord) => r.recordType === 'PaymentVoucher';

export interface RecordedPayment {
  id: number;
  date: string;
  amount: unknown;
  inTally: boolean;
}

export interface DeletePlan {
  record: VoucherRecord;
  /** The document's own voucher in Tally, with what its push recorded. */
  tally: { number: string | null; date: string | null } | null;
  payments: RecordedPayment[];
}

const textOf = (v: unknown): string | null => (typeof v === 'string' && v.trim() ? v.trim() : null);

/** The member a document keeps its own number under: a bill its bill number, a note its note
 *  number, an invoice its invoice number. */
const NUMBER_MEMBER = {
  sales: 'invoice_number',
  purchase: 'bill_number',
  credit_note: 'credit_note_number',
  debit_note: 'debit_note_number',
} as const;
const inTally = (o: Record<string, unknown>) => o.tally_state === 'in_tally' || o.in_tally === true;

/** Reads what deleting the record takes: for an invoice or a bill, its recorded payments and
 *  whether it and they are in Tally; for a note, its own voucher. */
export async function planDelete(record: VoucherRecord): Promise<DeletePlan> {
  const kind = DOCUMENT_KIND[record.recordType];
  if (!kind) return { record, tally: null, payments: [] };
  // The record as the program answers it (its cloud reply's data), or still wrapped.
  const reply = await ipc.uploadsInvoice<Record<string, unknown> | null>(kind, String(record.id));
  const doc = (reply && typeof reply.data === 'object' && reply.data !== null ? reply.data : (reply ?? {})) as Record<string, unknown>;
  const push = (typeof doc.tally_push === 'object' && doc.tally_push !== null ? doc.tally_push : {}) as Record<string, unknown>;
  const raw = Array.isArray(doc.invoice_payments) ? doc.invoice_payments : [];
  const payments = raw
    .filter((p): p is Record<string, unknown> => typeof p === 'object' && p !== null && Number.isInteger(Number(p.id)))
    .map((p) => ({
      id: Number(p.id),
      date: textOf(p.payment_date) ?? textOf(p.date) ?? '',
      amount: p.amount,
      inTally: inTally(p),
    }));
  return {
    record,
    tally: inTally(doc)
      ? {
          number: textOf(push.voucher_number) ?? textOf(doc[NUMBER_MEMBER[kind]]),
          date: textOf(push.voucher_date) ?? textOf(doc.issued_date),
        }
      : null,
    payments,
  };
}

/** Deletes the record behind a voucher. Its payments' vouchers and its own leave Tally first
 *  (Tally only: the cloud's record is still there to be deleted), then the cloud deletes the
 *  record and reverses its postings. A Tally refusal ends it with the books untouched. */
export async function deleteVoucherRecord(
  companyId: number,
  plan: DeletePlan,
  note: string | null,
  onStep: (words: string) => void = () => undefined,
): Promise<string | null> {
  const { record } = plan;
  const kind = DOCUMENT_KIND[record.recordType];
  if (record.recordType === 'PaymentVoucher') {
    onStep('Taking the payment out of Tally');
    await removePayment(companyId, record.id);
  }
  if (record.recordType === 'JournalEntry') {
    onStep('Taking the entry out of Tally');
    await removeJournal(companyId, record.id);
  }
  if (kind === 'sales' || kind === 'purchase') {
    for (const p of plan.payments.filter((x) => x.inTally)) {
      onStep('Taking its payments out of Tally');
      await ipc.uploadsRemovePaymentFromTally(kind, p.id, p.date);
    }
  }
  if (kind && plan.tally) {
    onStep('Taking its voucher out of Tally');
    await ipc.uploadsDeletePosted(kind, String(record.id), {
      revertCloud: false,
      hintNumber: plan.tally.number,
      hintDate: plan.tally.date,
    });
  }
  onStep('Deleting it in the books');
  const reply = await ipc.vouchersDeleteRecord<{ message?: string | null }>(
    companyId,
    record.recordType,
    record.id,
    null,
    note?.trim() || null,
  );
  return textOf(reply?.message);
}
