// One document under review, as the cloud holds it: the staged read of an upload (or, once it
// is booked, its record), the fields the review form edits, what the banners ask about, and the
// body a save sends back.
import type { DocKind } from '../../../shared/tally/postingPipeline';
import { hasPick, type LineMeta } from '../../../shared/tally/linePosting';
import { reviewedUpload, type ReviewedUpload } from './reviewVoucher';

export const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
export const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const num = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v.replace(/,/g, '')) : NaN;
  return Number.isFinite(n) ? n : null;
};

/** The review form's fields, as text while they are typed. */
export interface DocFields {
  number: string;
  date: string;
  party: string;
  partyGstin: string;
  total: string;
  /** The invoice a note is against (notes only). */
  against: string;
}

export interface DuplicateMatch {
  id: number;
  name: string;
  party: string;
  amount: number | null;
  booked: boolean;
  fields: DocFields;
}

/** One line the reader found on the document. */
export interface DocLine {
  index: number;
  description: string;
  amount: number | null;
  /** The line role whose account the cloud posts it to. */
  role: string;
  /** The quantity the reader found, if any. */
  qty?: number | null;
}

export interface ReviewDoc {
  upload: ReviewedUpload;
  /** Read, not booked yet: saved through the upload, decided through its review. */
  staged: boolean;
  /** The reader's state of the file ("processing" while it is read). */
  parserStatus: string;
  version: string | null;
  fields: DocFields;
  /** The party of the books the document names, by its cloud id. */
  partyId: string | null;
  /** The reader could not tell whether the company issued or received it. */
  classificationAsked: boolean;
  duplicate: DuplicateMatch | null;
  /** Line role to the account id it posts to. */
  overrides: Record<string, string>;
  lines: DocLine[];
  /** The GST heads the reader found. */
  taxes: { cgst: number | null; sgst: number | null; igst: number | null };
  /** The company's setting: whether the goods lines of its bills are put forward as stock. */
  stockMode: 'suggest' | 'always' | 'never';
}

export const isNote = (kind: DocKind | null) => kind === 'credit_note' || kind === 'debit_note';
/** The party of a kind: a client on what the company issues, a vendor on what it receives. */
export const partySide = (kind: DocKind | null): 'vendor' | 'client' => (kind === 'sales' || kind === 'credit_note' ? 'client' : 'vendor');

function fieldsOf(doc: Record<string, unknown>, fallbackParty = '', fallbackAmount: number | null = null): DocFields {
  const party = obj(doc.vendor ?? doc.client ?? doc.party);
  const date = /^(\d{4}-\d{2}-\d{2})/.exec(text(doc.issued_date) || text(doc.invoice_date) || text(doc.date));
  const total = num(doc.total_amount) ?? num(doc.invoice_amount) ?? fallbackAmount;
  return {
    number:
      text(doc.invoice_number) ||
      text(doc.bill_number) ||
      text(doc.credit_note_number) ||
      text(doc.debit_note_number) ||
      text(doc.note_number),
    date: date ? date[1] : '',
    party: text(doc.vendor_name) || text(doc.client_name) || text(party.name) || text(party.client_name) || fallbackParty,
    partyGstin: (
      text(doc.vendor_gstin) ||
      text(doc.client_gstin) ||
      text(doc.gstin) ||
      text(party.gstin) ||
      text(party.gst_number)
    ).toUpperCase(),
    total: total == null ? '' : String(total),
    against: text(doc.against_invoice),
  };
}

/** A GST head as the cloud writes it: a figure, or an object with its amount. */
const taxOf = (v: unknown): number | null => num(v) ?? num(obj(v).amount);

const PARSER_BUSY = new Set(['processing', 'queued', 'pending', 'reading']);
/** Whether the reader is still at the file (a read again has not landed yet). */
export const stillReading = (d: ReviewDoc) => PARSER_BUSY.has(d.parserStatus);

/** The staged-document reply as the review reads it; none when it names no upload. */
export function reviewDocument(reply: unknown): ReviewDoc | null {
  const upload = reviewedUpload(reply);
  if (!upload) return null;
  const r = obj(reply);
  const u = obj(r.upload ?? r.data ?? r);
  const doc = { ...u, ...obj(u.document) };
  const dup = obj(u.duplicate_of);
  const dupId = Number(dup.id);
  const lines = Array.isArray(doc.line_items) ? doc.line_items : [];
  const overrides: Record<string, string> = {};
  for (const [role, id] of Object.entries(obj(u.account_overrides))) if (text(id)) overrides[role] = text(id);
  const partyId = text(doc.vendor_id) || text(doc.client_id) || text(doc.party_id) || text(obj(doc.vendor).id) || text(obj(doc.client).id);
  return {
    upload,
    staged: u.staged === true || (u.staged !== false && upload.recordId == null),
    parserStatus: text(u.status) || text(u.parser_status),
    version: text(u.version) || null,
    fields: fieldsOf(doc, upload.vendor, upload.amount),
    partyId: partyId || null,
    classificationAsked: text(u.classification_state) === 'asked',
    duplicate:
      Number.isFinite(dupId) && dupId > 0
        ? {
            id: dupId,
            name: text(dup.name) || 'Untitled',
            party: text(dup.vendor),
            amount: num(dup.amount),
            booked: text(dup.review_status) === 'approved',
            fields: fieldsOf(obj(dup.document), text(dup.vendor), num(dup.amount)),
          }
        : null,
    overrides,
    taxes: { cgst: taxOf(doc.cgst), sgst: taxOf(doc.sgst), igst: taxOf(doc.igst) },
    stockMode: (['suggest', 'always', 'never'] as const).find((m) => m === text(u.stock_from_bills)) ?? 'suggest',
    lines: lines.map((l, index) => {
      const line = obj(l);
      return {
        index,
        description: text(line.description) || text(line.name) || `Line ${index + 1}`,
        amount: num(line.amount) ?? num(line.total),
        role: text(line.role) || text(line.line_role) || (index === 0 ? 'expense' : `line_${index + 1}`),
        qty: num(line.quantity),
      };
    }),
  };
}

/** The fields of a booked record (`uploads_invoice`), over what the staged read said. */
export function recordFields(invoice: unknown, staged: DocFields): DocFields {
  const got = fieldsOf(obj(obj(invoice).data ?? invoice));
  return {
    number: got.number || staged.number,
    date: got.date || staged.date,
    party: got.party || staged.party,
    partyGstin: got.partyGstin || staged.partyGstin,
    total: got.total || staged.total,
    against: got.against || staged.against,
  };
}

/** The party of the books a booked record names, by its cloud id. */
export function recordPartyId(invoice: unknown): string | null {
  const r = obj(obj(invoice).data ?? invoice);
  return text(r.vendor_id) || text(r.client_id) || text(obj(r.vendor).id) || text(obj(r.client).id) || null;
}

/** What is wrong with the typed fields, by field; empty when they can be saved. */
export function fieldProblems(f: DocFields): Partial<Record<keyof DocFields, string>> {
  const out: Partial<Record<keyof DocFields, string>> = {};
  if (f.date && !/^\d{4}-\d{2}-\d{2}$/.test(f.date.trim())) out.date = 'Enter the date as YYYY-MM-DD.';
  if (f.total.trim() && num(f.total) == null) out.total = 'Enter the amount as a number.';
  if (f.partyGstin.trim() && !/^[0-9]{2}[A-Z0-9]{13}$/.test(f.partyGstin.trim().toUpperCase()))
    out.partyGstin = 'A GSTIN has 15 letters and digits.';
  return out;
}

export type { LineMeta } from '../../../shared/tally/linePosting';
export { lineMetaOf } from '../../../shared/tally/linePosting';

type PickChange = Partial<Omit<LineMeta, 'line'>>;

/** The picks with one line's changed (a blank pick taken off); a line with no ledger, item or
 *  cost centre left is dropped, and a line that is no longer stock drops its stock details. */
export function setPick(picks: LineMeta[], line: number, change: PickChange): LineMeta[] {
  const was = picks.find((p) => p.line === line) ?? { line };
  const next: LineMeta = { ...was };
  for (const k of ['ledger', 'item', 'cost_centre', 'godown', 'unit'] as const)
    if (k in change) {
      const v = change[k]?.trim();
      if (v) next[k] = v;
      else delete next[k];
    }
  if ('qty' in change) {
    if (change.qty != null && Number.isFinite(change.qty) && change.qty > 0) next.qty = change.qty;
    else delete next.qty;
  }
  if (!next.item) {
    delete next.godown;
    delete next.qty;
    delete next.unit;
  }
  const rest = picks.filter((p) => p.line !== line);
  return (hasPick(next) ? [...rest, next] : rest).sort((a, b) => a.line - b.line);
}

/** The save body of the form, in the cloud's update form: the party under the kind's own keys,
 *  and the line picks ("tally_line_meta") when there are any. */
export function formBody(kind: DocKind | null, f: DocFields, lineMeta: LineMeta[] = []): Record<string, unknown> {
  const side = partySide(kind);
  const total = num(f.total);
  const body: Record<string, unknown> = {
    invoice_number: f.number.trim(),
    issued_date: f.date.trim() || null,
    [`${side}_name`]: f.party.trim(),
    [`${side}_gstin`]: f.partyGstin.trim().toUpperCase() || null,
    total_amount: total,
  };
  if (isNote(kind)) body.against_invoice = f.against.trim() || null;
  if (lineMeta.length) body.tally_line_meta = lineMeta;
  return body;
}
