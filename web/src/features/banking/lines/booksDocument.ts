// The books document beside a bank line, read from its own show route: the record, then what its
// sheet needs (the party, the chart of accounts, the issuing company), built into the document
// sheet the books screens draw. Reads only; a party that cannot be read prints the record's own
// copy of its name, and a cancelled read is passed on as such.
import {
  buildJournalDocumentModel,
  buildPaymentPreviewModel,
  buildSavedBillPrintModel,
  buildSavedSalesInvoicePrintModel,
  invoiceDetailItems,
  journalDetailItems,
  paymentDetailItems,
  type BooksAttachment,
  type DetailItem,
  type DocumentSheetModel,
  type InvoiceRecord,
  type JournalRecord,
  type PartyRecord,
  type PaymentVoucherRecord,
  type PrintBank,
  type PrintCompany,
} from '../documents';
import {
  fetchAccountSummaries,
  fetchCompanyRecord,
  fetchJournalEntryRecord,
  fetchPartyRecord,
  fetchPaymentVoucherRecord,
  fetchPurchaseInvoiceRecord,
  fetchSalesInvoiceRecord,
} from '../core/bankingApi';
import { isCancelled } from '../core/bankingClient';
import type { BooksRecordKind, BooksRecordRef } from './lineRecord';
import { voucherNoun } from '../core/reconciliationDisplay';

export interface LoadedBooksDocument {
  kind: BooksRecordKind;
  id: number | string;
  model: DocumentSheetModel;
  details: DetailItem[];
  attachments: BooksAttachment[];
  declaration: string | null;
}

export interface DocumentIssuer {
  company: PrintCompany;
  bank: PrintBank | null;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : null);
const text = (v: unknown): string | null => (v == null || typeof v === 'object' || String(v).trim() === '' ? null : String(v).trim());

/** The issuing company and its bank as the banking screens hold them for the company on screen. */
export function printCompanyOf(held: unknown): DocumentIssuer {
  const body = obj(held);
  const c = obj(body?.data) ?? body;
  const banks = Array.isArray(c?.bank_details) ? c.bank_details : null;
  const bank = obj(c?.bank_detail) ?? obj(banks?.[0]);
  const company: PrintCompany = {
    name: text(c?.name) ?? text(c?.company_name) ?? 'Your company',
    gstin: text(c?.gstin) ?? text(c?.gst_number),
    address: text(c?.address),
    logo_url: text(c?.logo_url),
  };
  return { company, bank: bank ? (bank as PrintBank) : null };
}

/** Passes a cancel on; any other failure gives the fallback. */
async function orElse<T>(read: Promise<T>, fallback: T): Promise<T> {
  try {
    return await read;
  } catch (e) {
    if (isCancelled(e)) throw e;
    return fallback;
  }
}

const shownDetails = (items: DetailItem[], drop: string[] = []) =>
  items.filter((d) => d.value.trim() !== '' && d.value.trim() !== '-' && !drop.includes(d.value.trim()));

const attachmentsOf = (r: { attachments?: BooksAttachment[] | null }) => (Array.isArray(r.attachments) ? r.attachments : []);

const rate = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : null;
};

/** Each sheet line names its ledger (the fallback when the item has none) and its TDS section. */
function withLineMeta(model: DocumentSheetModel, record: InvoiceRecord, fallbackAccount: string): DocumentSheetModel {
  const items = record.line_items ?? [];
  return {
    ...model,
    lines: model.lines.map((l) => {
      const it = items[l.source] ?? {};
      const meta = [`Account: ${text(it.account_name) ?? fallbackAccount}`];
      const section = text(it.tds_section_code);
      if (section) {
        const r = rate(it.tds_rate);
        meta.push(`TDS ${section}${r ? ` · ${r}%` : ''}`);
      }
      return { ...l, meta: [...meta, ...l.meta] };
    }),
  };
}

async function readInvoice(id: number | string, issuer: DocumentIssuer, currency: string | null, signal: AbortSignal) {
  const invoice = await fetchSalesInvoiceRecord<InvoiceRecord>(id, signal);
  const clientId = invoice.client_id;
  const client =
    clientId != null && clientId !== '' && !invoice.client_deleted
      ? await orElse<PartyRecord | null>(fetchPartyRecord<PartyRecord>('client', clientId, signal), null)
      : null;
  const model = buildSavedSalesInvoicePrintModel(invoice, { company: issuer.company, bank: issuer.bank, client, currency });
  const terms = text(invoice.terms_and_conditions) ?? model.terms;
  return {
    model: { ...withLineMeta(model, invoice, 'Sales'), notes: text(invoice.notes), terms },
    details: shownDetails(invoiceDetailItems(invoice, client)),
    attachments: attachmentsOf(invoice),
    declaration: model.declaration,
  };
}

async function readBill(id: number | string, issuer: DocumentIssuer, currency: string | null, signal: AbortSignal) {
  const bill = await fetchPurchaseInvoiceRecord<InvoiceRecord>(id, signal);
  const vendorId = bill.vendor_id;
  const vendor =
    vendorId != null && vendorId !== '' && !bill.vendor_deleted
      ? await orElse<PartyRecord | null>(fetchPartyRecord<PartyRecord>('vendor', vendorId, signal), null)
      : null;
  const model = buildSavedBillPrintModel(bill, { company: issuer.company, vendor, currency });
  return {
    model: withLineMeta(model, bill, 'Purchases'),
    details: shownDetails(invoiceDetailItems(bill, vendor, true)),
    attachments: attachmentsOf(bill),
    declaration: null,
  };
}

async function companyFor(issuer: DocumentIssuer, signal: AbortSignal): Promise<PrintCompany> {
  const held = await orElse<unknown>(fetchCompanyRecord(signal), null);
  return held ? { ...issuer.company, ...printCompanyOf(held).company } : issuer.company;
}

async function readJournal(id: number | string, issuer: DocumentIssuer, currency: string | null, signal: AbortSignal) {
  const [{ entry, accounts }, company] = await Promise.all([
    fetchJournalEntryRecord<JournalRecord & { voucher_type?: string | null }>(id, signal).then(async (entry) => {
      const ids = (entry.journal_entry_line_items ?? [])
        .map((r) => r.account_id)
        .filter((a): a is number | string => a != null && a !== '');
      const accounts = ids.length ? await orElse(fetchAccountSummaries(ids), null) : {};
      return { entry, accounts };
    }),
    companyFor(issuer, signal),
  ]);
  const model = buildJournalDocumentModel(entry, { title: voucherNoun(entry.voucher_type), accounts, issuer: company, currency });
  return {
    model,
    details: shownDetails(journalDetailItems(entry), ['Posted']),
    attachments: attachmentsOf(entry),
    declaration: null,
  };
}

async function readPayment(id: number | string, issuer: DocumentIssuer, currency: string | null, signal: AbortSignal) {
  const [{ voucher, party }, company] = await Promise.all([
    fetchPaymentVoucherRecord<PaymentVoucherRecord>(id, signal).then(async (voucher) => {
      const pid = voucher.party_id;
      const kind = voucher.party_type === 'Vendor' ? 'vendor' : 'client';
      const party =
        pid != null && pid !== '' ? await orElse<PartyRecord | null>(fetchPartyRecord<PartyRecord>(kind, pid, signal), null) : null;
      return { voucher, party };
    }),
    companyFor(issuer, signal),
  ]);
  return {
    model: buildPaymentPreviewModel(voucher, { company, party, currency }),
    details: shownDetails(paymentDetailItems(voucher)),
    attachments: attachmentsOf(voucher),
    declaration: null,
  };
}

const READERS = { invoice: readInvoice, purchase: readBill, journal: readJournal, payment: readPayment } as const;

/** Reads one books document and what its sheet needs. */
export async function readBooksDocument(
  ref: BooksRecordRef,
  o: { issuer: DocumentIssuer; currency: string | null; signal: AbortSignal },
): Promise<LoadedBooksDocument> {
  const read = await READERS[ref.kind](ref.id, o.issuer, o.currency, o.signal);
  return { kind: ref.kind, id: ref.id, ...read };
}
