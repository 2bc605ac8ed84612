// The review's line picks on the voucher a booked document posts as: the picks this computer
// remembers for a document (filed under its upload while it is staged and under its record once
// it has one), and the legs and stock lines a post sends from them, each line at its share of
// the document's taxable value, with its ledger, its cost centre and, for goods, its item,
// godown and quantity.
import type { CostCentreTag, DocumentPushOptions, ExpenseLeg, InventoryLine } from '../lib/uploadsRecords';
import type { DocKind } from './postingPipeline';

const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const num = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v.replace(/,/g, '')) : NaN;
  return Number.isFinite(n) ? n : null;
};
const round2 = (n: number) => (Math.sign(n) * Math.round(Math.abs(n) * 100 + Number.EPSILON)) / 100;

/** One line's remembered Tally picks: the ledger it posts to, its cost centre, and the stock item
 *  it is put forward as with the godown, quantity and unit of that stock. */
export interface LineMeta {
  line: number;
  ledger?: string;
  item?: string;
  cost_centre?: string;
  godown?: string;
  qty?: number;
  unit?: string;
}

const PICK_TEXTS = ['ledger', 'item', 'cost_centre', 'godown', 'unit'] as const;

/** A line keeps its picks while it names a ledger, an item or a cost centre. */
export const hasPick = (m: LineMeta) => Boolean(m.ledger || m.item || m.cost_centre);

/** One remembered entry (an array of line picks) as the review reads it. */
export function lineMetaList(got: unknown): LineMeta[] {
  if (!Array.isArray(got)) return [];
  return got
    .map((m) => {
      const meta: LineMeta = { line: Number(obj(m).line) };
      for (const k of PICK_TEXTS) if (text(obj(m)[k])) meta[k] = text(obj(m)[k]);
      const qty = num(obj(m).qty);
      if (qty != null && qty > 0) meta.qty = qty;
      return meta;
    })
    .filter((m) => Number.isInteger(m.line) && m.line >= 0 && hasPick(m));
}

/** The remembered line picks of one document from the map this computer keeps. */
export function lineMetaOf(map: Record<string, unknown> | undefined | null, id: string | null): LineMeta[] {
  if (!map || !id) return [];
  return lineMetaList(map[id]);
}

/** A booked document's picks: those saved on its record, else those saved while it was staged
 *  (under its upload), which the booking carries over. */
export function bookedLineMeta(map: Record<string, unknown> | undefined | null, recordId: string | null, uploadId: number): LineMeta[] {
  const onRecord = lineMetaOf(map, recordId);
  return onRecord.length ? onRecord : lineMetaOf(map, String(uploadId));
}

/** The ledger the picks put first: the first line's. */
export const firstLineLedger = (picks: LineMeta[]): string | null => picks.find((p) => p.ledger)?.ledger ?? null;

interface RecordLine {
  index: number;
  /** The line's own figure, before it is brought to the document's taxable value. */
  amount: number | null;
  qty: number | null;
  unit: string;
  hsn: string | null;
}

/** The document's taxable value as the post reads it: a bill's "sub_total", another kind's
 *  "invoice_amount", else the total less its taxes. */
export function taxableOf(kind: DocKind, invoice: unknown): number {
  const r = obj(obj(invoice).data ?? invoice);
  const own = num(kind === 'purchase' ? r.sub_total : r.invoice_amount);
  if (own != null && own > 0) return round2(own);
  const tax = (k: string) => num(obj(r[k]).amount) ?? 0;
  return round2((num(r.total_amount) ?? 0) - tax('cgst') - tax('sgst') - tax('igst'));
}

function recordLines(invoice: unknown): RecordLine[] {
  const r = obj(obj(invoice).data ?? invoice);
  const items = Array.isArray(r.line_items) ? r.line_items : [];
  return items.map((l, index) => {
    const line = obj(l);
    return {
      index,
      amount: num(line.sub_total) ?? num(line.amount) ?? num(line.total),
      qty: num(line.quantity),
      unit: text(line.unit_measure) || text(line.unit),
      hsn: text(line.hsn) || null,
    };
  });
}

/** Each line's share of the taxable value: the lines' own figures brought to it (the last line
 *  takes the paise left over), or the whole of it on a document that lists no lines. */
function shares(lines: RecordLine[], taxable: number): Array<RecordLine & { share: number }> {
  if (!lines.length) return [{ index: 0, amount: taxable, qty: null, unit: '', hsn: null, share: taxable }];
  const sum = lines.reduce((s, l) => s + Math.max(l.amount ?? 0, 0), 0);
  let left = taxable;
  return lines.map((l, i) => {
    const share =
      i === lines.length - 1 ? round2(left) : round2(sum > 0 ? (taxable * Math.max(l.amount ?? 0, 0)) / sum : taxable / lines.length);
    left -= share;
    return { ...l, share };
  });
}

/**
 * The legs and stock lines a post sends for the picks: none when no line was picked (the voucher
 * then posts the document's value to its main ledger). Otherwise every line of the document is
 * sent at its share of the taxable value, to its own ledger or else the main one, with its cost
 * centre over the whole line; a line picked as stock goes as a stock line of its item, godown
 * and quantity (the line's own quantity when none was entered).
 */
export function linePushOptions(
  kind: DocKind,
  invoice: unknown,
  picks: LineMeta[],
  mainLedger: string,
  group: string,
): Pick<DocumentPushOptions, 'legs' | 'inventory'> {
  if (!picks.some(hasPick)) return {};
  const legs: ExpenseLeg[] = [];
  const inventory: InventoryLine[] = [];
  for (const l of shares(recordLines(invoice), taxableOf(kind, invoice))) {
    const pick = picks.find((p) => p.line === l.index);
    const ledger = pick?.ledger || mainLedger;
    const cost_centres: CostCentreTag[] = pick?.cost_centre ? [{ name: pick.cost_centre, amount: l.share }] : [];
    if (pick?.item) {
      inventory.push({
        stock_item: pick.item,
        unit: pick.unit || l.unit,
        ...(l.hsn ? { hsn: l.hsn } : {}),
        qty: pick.qty ?? l.qty ?? 0,
        amount: l.share,
        ledger,
        ...(pick.godown ? { godown: pick.godown } : {}),
        ...(cost_centres.length ? { cost_centres } : {}),
      });
    } else {
      legs.push({ ledger, group, amount: l.share, ...(l.hsn ? { hsn: l.hsn } : {}), ...(cost_centres.length ? { cost_centres } : {}) });
    }
  }
  return { ...(legs.length ? { legs } : {}), ...(inventory.length ? { inventory } : {}) };
}

/** Whether the booked record names a party of the books the post can use as its party ledger. */
export function recordHasParty(kind: DocKind, invoice: unknown): boolean {
  const r = obj(obj(invoice).data ?? invoice);
  const client = kind === 'sales' || kind === 'credit_note';
  if (text(r.party_name)) return true;
  if (text(obj(r[client ? 'client' : 'vendor']).name)) return true;
  return text(r[client ? 'client_id' : 'vendor_id']) !== '';
}

/** The party the booked record names by name alone (not linked to a party of the books). */
export function recordPartyName(kind: DocKind, invoice: unknown): string {
  const r = obj(obj(invoice).data ?? invoice);
  return kind === 'sales' || kind === 'credit_note' ? text(r.client_name) : text(r.vendor_name);
}
