// The paper sheet of a books document (sales invoice, bill, journal voucher, payment) as a model:
// who issues it, who it is for, its lines with their index into the record's own line items, the
// totals, notes, terms and, for a sales invoice, the supply declaration. The builders take the
// record as the cloud's show route sent it (amounts as text or number) and never read anything.
import { fmtVoucherDate } from '../../../shared/lib/format';
import { money } from '../core/bankingFormat';

export type Num = number | string | null | undefined;
export interface TaxPart {
  percentage?: Num;
  amount?: Num;
}

export interface BooksLineItem {
  id?: number | string;
  item_name?: string | null;
  item_description?: string | null;
  hsn?: string | null;
  quantity?: Num;
  unit_price?: Num;
  unit_measure?: string | null;
  amount?: Num;
  sub_total?: Num;
  tax?: Num;
  discount?: TaxPart | null;
  account_name?: string | null;
  tds_applicable?: string | boolean | null;
  tds_section_code?: string | null;
  tds_rate?: Num;
  tds_amount?: Num;
}

export interface BooksAttachment {
  file_path?: string | null;
  file_name?: string | null;
}

/** The common part of a sales invoice and a bill, with the members of each. */
export interface InvoiceRecord {
  id?: number | string;
  slug?: string | null;
  status?: string | null;
  display_status?: string | null;
  currency?: string | null;
  issued_date?: string | null;
  place_of_supply?: string | null;
  order_number?: string | null;
  reference_number?: string | null;
  irn?: string | null;
  invoice_amount?: Num;
  total_amount?: Num;
  total_tax?: Num;
  cgst?: TaxPart | null;
  sgst?: TaxPart | null;
  igst?: TaxPart | null;
  cess?: TaxPart | null;
  other_tax?: TaxPart | null;
  discount?: TaxPart | null;
  extra_discount?: TaxPart | null;
  tds_total_amount?: Num;
  notes?: string | null;
  terms_and_conditions?: string | null;
  project_name?: string | null;
  created_by_user?: string | null;
  approval_status?: string | null;
  external_source?: string | null;
  attachments?: BooksAttachment[] | null;
  line_items?: BooksLineItem[] | null;
  // sales invoice
  invoice_number?: string | null;
  valid_till?: string | null;
  client_id?: number | string | null;
  client_name?: string | null;
  client_gst?: string | null;
  client_deleted?: boolean | null;
  balance_due?: Num;
  supply_declaration?: string | null;
  // bill
  bill_number?: string | null;
  payment_date?: string | null;
  vendor_id?: number | string | null;
  vendor_name?: string | null;
  vendor_gst?: string | null;
  vendor_deleted?: boolean | null;
  net_payable_amount?: Num;
  rcm_applicable?: boolean | string | null;
}

export interface JournalRecord {
  id?: number | string;
  slug?: string | null;
  journal_number?: string | null;
  voucher_number?: string | null;
  journal_date?: string | null;
  date?: string | null;
  status?: string | null;
  notes?: string | null;
  narration?: string | null;
  reference_number?: string | null;
  debit_amount?: Num;
  credit_amount?: Num;
  total_amount?: Num;
  currency?: string | null;
  created_by?: string | null;
  created_at?: string | null;
  attachments?: BooksAttachment[] | null;
  journal_entry_line_items?: Array<{
    id?: number | string;
    description?: string | null;
    account_id?: number | string | null;
    debit_amount?: Num;
    credit_amount?: Num;
  }> | null;
}

export interface PaymentVoucherRecord {
  id?: number | string;
  voucher_number?: string | null;
  payment_number?: string | null;
  payment_date?: string | null;
  party_type?: string | null;
  party_id?: number | string | null;
  party_name?: string | null;
  amount?: Num;
  payment_mode?: string | null;
  reference_number?: string | null;
  account_name?: string | null;
  notes?: string | null;
  currency?: string | null;
  attachments?: BooksAttachment[] | null;
}

export interface PartyRecord {
  id?: number | string;
  name?: string | null;
  client_name?: string | null;
  vendor_name?: string | null;
  gstin?: string | null;
  gst_number?: string | null;
  address?: string | null;
}

export interface PrintCompany {
  name: string;
  gstin?: string | null;
  address?: string | null;
  logo_url?: string | null;
  terms?: string | null;
}
export interface PrintBank {
  bank_name?: string | null;
  account_number?: string | null;
  ifsc?: string | null;
  branch?: string | null;
}
export interface AccountSummary {
  id: number | string;
  name: string;
  account_group?: string | null;
  account_type?: string | null;
  parent_name?: string | null;
}

export interface SheetLine {
  /** The index of the record's own line item this line draws. */
  source: number;
  title: string;
  detail: string | null;
  hsn: string | null;
  quantity: string | null;
  rate: string | null;
  amount: string | null;
  debit: string | null;
  credit: string | null;
  meta: string[];
}

export interface DocumentSheetModel {
  layout: 'items' | 'ledger';
  title: string;
  number: string | null;
  date: string | null;
  issuer: { name: string; gstin: string | null; address: string | null; logo: string | null };
  party: { label: string; name: string; gstin: string | null } | null;
  lines: SheetLine[];
  totals: Array<{ label: string; value: string; strong?: boolean }>;
  notes: string | null;
  terms: string | null;
  declaration: string | null;
  bank: { label: string; value: string }[] | null;
}

export interface DetailItem {
  label: string;
  value: string;
}

const text = (v: unknown): string | null => (v == null || typeof v === 'object' || String(v).trim() === '' ? null : String(v).trim());
const num = (v: unknown): number | null => {
  if (v == null || v === '' || typeof v === 'object') return null;
  const n = Number(String(v).replace(/,/g, ''));
  return Number.isFinite(n) ? n : null;
};
const moneyOf = (currency: string | null | undefined, v: unknown) => {
  const n = num(v);
  return n == null ? null : money(currency, n);
};
/** A day as "05 Apr 2026"; a text that is not a readable day prints as it came. */
const day = (v: unknown): string | null => {
  const t = text(v);
  return t == null ? null : fmtVoucherDate(t) || t;
};
const partyName = (p: PartyRecord | null | undefined) => text(p?.name) ?? text(p?.client_name) ?? text(p?.vendor_name);
const partyGstin = (p: PartyRecord | null | undefined) => text(p?.gstin) ?? text(p?.gst_number);
const words = (v: unknown) => {
  const t = text(v);
  return t == null ? null : t.replace(/_/g, ' ').replace(/^\w/, (c) => c.toUpperCase());
};

function issuerOf(company: PrintCompany) {
  return { name: company.name, gstin: text(company.gstin), address: text(company.address), logo: text(company.logo_url) };
}

function bankRows(bank: PrintBank | null | undefined): DocumentSheetModel['bank'] {
  if (!bank) return null;
  const rows = [
    { label: 'Bank', value: text(bank.bank_name) },
    { label: 'Account number', value: text(bank.account_number) },
    { label: 'IFSC', value: text(bank.ifsc) },
    { label: 'Branch', value: text(bank.branch) },
  ].filter((r): r is { label: string; value: string } => r.value != null);
  return rows.length ? rows : null;
}

function itemLines(items: BooksLineItem[] | null | undefined, currency: string | null | undefined): SheetLine[] {
  return (items ?? []).map((it, source) => {
    const name = text(it.item_name);
    const description = text(it.item_description);
    const qty = num(it.quantity);
    return {
      source,
      title: name ?? description ?? 'Item',
      detail: name ? description : null,
      hsn: text(it.hsn),
      quantity: qty == null ? null : [String(qty), text(it.unit_measure)].filter(Boolean).join(' '),
      rate: moneyOf(currency, it.unit_price),
      amount: moneyOf(currency, it.amount ?? it.sub_total),
      debit: null,
      credit: null,
      meta: [],
    };
  });
}

function taxTotals(r: InvoiceRecord, currency: string | null | undefined): DocumentSheetModel['totals'] {
  const out: DocumentSheetModel['totals'] = [];
  const sub = moneyOf(currency, r.invoice_amount);
  if (sub) out.push({ label: 'Sub total', value: sub });
  const part = (label: string, p: TaxPart | null | undefined, minus = false) => {
    const a = num(p?.amount);
    if (a == null || a === 0) return;
    const pct = num(p?.percentage);
    out.push({
      label: pct ? `${label} (${pct}%)` : label,
      value: money(currency, minus ? -Math.abs(a) : Math.abs(a)),
    });
  };
  part('Discount', r.discount, true);
  part('Extra discount', r.extra_discount, true);
  part('CGST', r.cgst);
  part('SGST', r.sgst);
  part('IGST', r.igst);
  part('Cess', r.cess);
  part('Other tax', r.other_tax);
  const total = moneyOf(currency, r.total_amount);
  if (total) out.push({ label: 'Total', value: total, strong: true });
  const tds = num(r.tds_total_amount);
  if (tds) out.push({ label: 'TDS', value: money(currency, -Math.abs(tds)) });
  return out;
}

/** A saved sales invoice with the company that issues it, its bank and the client record (none
 *  when it could not be read: the invoice's own copy of the name and GSTIN print instead). */
export function buildSavedSalesInvoicePrintModel(
  invoice: InvoiceRecord,
  o: { company: PrintCompany; bank?: PrintBank | null; client?: PartyRecord | null; currency?: string | null },
): DocumentSheetModel {
  const currency = text(invoice.currency) ?? o.currency ?? null;
  const totals = taxTotals(invoice, currency);
  const due = moneyOf(currency, invoice.balance_due);
  if (due) totals.push({ label: 'Balance due', value: due, strong: true });
  const name = partyName(o.client) ?? text(invoice.client_name);
  return {
    layout: 'items',
    title: 'Tax invoice',
    number: text(invoice.invoice_number),
    date: day(invoice.issued_date),
    issuer: issuerOf(o.company),
    party: name ? { label: 'Bill to', name, gstin: partyGstin(o.client) ?? text(invoice.client_gst) } : null,
    lines: itemLines(invoice.line_items, currency),
    totals,
    notes: text(invoice.notes),
    terms: text(invoice.terms_and_conditions) ?? text(o.company.terms),
    declaration: text(invoice.supply_declaration),
    bank: bankRows(o.bank),
  };
}

/** A saved bill with the company it is addressed to and the vendor record (or none). */
export function buildSavedBillPrintModel(
  bill: InvoiceRecord,
  o: { company: PrintCompany; vendor?: PartyRecord | null; currency?: string | null },
): DocumentSheetModel {
  const currency = text(bill.currency) ?? o.currency ?? null;
  const totals = taxTotals(bill, currency);
  const payable = moneyOf(currency, bill.net_payable_amount);
  if (payable && num(bill.net_payable_amount) !== num(bill.total_amount))
    totals.push({ label: 'Net payable', value: payable, strong: true });
  const name = partyName(o.vendor) ?? text(bill.vendor_name);
  return {
    layout: 'items',
    title: 'Purchase invoice',
    number: text(bill.bill_number),
    date: day(bill.issued_date),
    issuer: issuerOf(o.company),
    party: name ? { label: 'Vendor', name, gstin: partyGstin(o.vendor) ?? text(bill.vendor_gst) } : null,
    lines: itemLines(bill.line_items, currency),
    totals,
    notes: text(bill.notes),
    terms: text(bill.terms_and_conditions),
    declaration: null,
    bank: null,
  };
}

/** A journal entry, each row's ledger named from the account summaries (a ledger that is not
 *  among them reads "Ledger no longer in your books"). */
export function buildJournalDocumentModel(
  entry: JournalRecord,
  o: { title: string; accounts: Record<string, AccountSummary | null> | null; issuer: PrintCompany; currency?: string | null },
): DocumentSheetModel {
  const currency = text(entry.currency) ?? o.currency ?? null;
  const lines: SheetLine[] = (entry.journal_entry_line_items ?? []).map((row, source) => {
    const id = row.account_id == null ? null : String(row.account_id);
    const account = id != null ? o.accounts?.[id] : null;
    const debit = num(row.debit_amount);
    const credit = num(row.credit_amount);
    return {
      source,
      title: account?.name ?? (o.accounts ? 'Ledger no longer in your books' : 'A ledger'),
      detail: text(row.description),
      hsn: null,
      quantity: null,
      rate: null,
      amount: null,
      debit: debit ? money(currency, debit) : null,
      credit: credit ? money(currency, credit) : null,
      meta: account?.parent_name ? [`Under ${account.parent_name}`] : [],
    };
  });
  const totals: DocumentSheetModel['totals'] = [];
  const dr = moneyOf(currency, entry.debit_amount ?? entry.total_amount);
  const cr = moneyOf(currency, entry.credit_amount ?? entry.total_amount);
  if (dr) totals.push({ label: 'Total debit', value: dr, strong: true });
  if (cr) totals.push({ label: 'Total credit', value: cr, strong: true });
  return {
    layout: 'ledger',
    title: o.title,
    number: text(entry.journal_number) ?? text(entry.voucher_number),
    date: day(entry.journal_date) ?? day(entry.date),
    issuer: issuerOf(o.issuer),
    party: null,
    lines,
    totals,
    notes: text(entry.notes) ?? text(entry.narration),
    terms: null,
    declaration: null,
    bank: null,
  };
}

/** A payment voucher with the company and the party record (or none). */
export function buildPaymentPreviewModel(
  voucher: PaymentVoucherRecord,
  o: { company: PrintCompany; party?: PartyRecord | null; currency?: string | null },
): DocumentSheetModel {
  const currency = text(voucher.currency) ?? o.currency ?? null;
  const name = partyName(o.party) ?? text(voucher.party_name);
  const amount = moneyOf(currency, voucher.amount);
  return {
    layout: 'items',
    title: 'Payment voucher',
    number: text(voucher.voucher_number) ?? text(voucher.payment_number),
    date: day(voucher.payment_date),
    issuer: issuerOf(o.company),
    party: name ? { label: voucher.party_type === 'Vendor' ? 'Paid to' : 'Received from', name, gstin: partyGstin(o.party) } : null,
    lines: [
      {
        source: 0,
        title: text(voucher.account_name) ?? 'Payment',
        detail: text(voucher.notes),
        hsn: null,
        quantity: null,
        rate: null,
        amount,
        debit: null,
        credit: null,
        meta: [],
      },
    ],
    totals: amount ? [{ label: 'Total', value: amount, strong: true }] : [],
    notes: text(voucher.notes),
    terms: null,
    declaration: null,
    bank: null,
  };
}

const item = (label: string, value: unknown): DetailItem => ({ label, value: text(value) ?? '' });

/** The details row of a sales invoice (or, with `bill`, a purchase invoice). Empty values stay in
 *  the list; a caller that shows the row drops them. */
export function invoiceDetailItems(invoice: InvoiceRecord, party: PartyRecord | null, bill = false): DetailItem[] {
  return [
    item('Status', words(invoice.display_status) ?? words(invoice.status)),
    item(bill ? 'Due on' : 'Valid till', day(bill ? invoice.payment_date : invoice.valid_till)),
    item('Place of supply', invoice.place_of_supply),
    item('Order number', invoice.order_number),
    item('Reference', invoice.reference_number),
    ...(bill
      ? [item('Reverse charge', invoice.rcm_applicable === true || invoice.rcm_applicable === 'yes' ? 'Yes' : '')]
      : [item('IRN', invoice.irn)]),
    item(bill ? 'Vendor GSTIN' : 'Client GSTIN', partyGstin(party) ?? (bill ? invoice.vendor_gst : invoice.client_gst)),
    item('Project', invoice.project_name),
    item('Approval', words(invoice.approval_status)),
    item('Created by', invoice.created_by_user),
    item('Source', words(invoice.external_source)),
  ];
}

export function journalDetailItems(entry: JournalRecord): DetailItem[] {
  return [item('Status', words(entry.status)), item('Reference', entry.reference_number), item('Created by', entry.created_by)];
}

export function paymentDetailItems(voucher: PaymentVoucherRecord): DetailItem[] {
  return [item('Mode', words(voucher.payment_mode)), item('Reference', voucher.reference_number)];
}
