// The kinds of record an approved agent draft creates: their nouns, what Tally can take of
// each, their keys, and their place in the cloud's web app.
import type { DraftRow } from '../lib/agentRecords';
import { normaliseName } from '../tally/tallyLeg';

const NOUNS: Record<string, string> = {
  sales_invoice: 'Invoice',
  purchase_invoice: 'Bill',
  credit_note: 'Credit note',
  debit_note: 'Debit note',
  vendor: 'Vendor',
  client: 'Client',
  journal_entry: 'Journal entry',
  quote: 'Quote',
  sales_order: 'Sales order',
  purchase_order: 'Purchase order',
  category: 'Category',
  inventory: 'Stock item',
  fixed_asset: 'Fixed asset',
  cost_centre: 'Cost centre',
  eway_bill: 'E-way bill',
  payment: 'Payment',
  bank_account: 'Bank account',
  bank_rule: 'Bank rule',
  gst_reconciliation: 'GST reconciliation',
  stock_adjustment: 'Stock adjustment',
  project: 'Project',
  journal: 'Journal book',
};

export function kindNounOf(kind: string): string {
  if (NOUNS[kind]) return NOUNS[kind];
  const t = kind.replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

const VOUCHER_TYPES = new Set(['Payment', 'Receipt', 'Contra']);

/** A row's noun: a journal entry filed as a Payment, Receipt or Contra is named by that type. */
export function rowNounOf(row: Pick<DraftRow, 'kind' | 'voucher_type'>): string {
  const vt = (row.voucher_type ?? '').trim();
  if (row.kind === 'journal_entry' && VOUCHER_TYPES.has(vt)) return `${vt} voucher`;
  return kindNounOf(row.kind);
}

export type TallySupport = 'invoice' | 'note' | 'party' | 'journal' | 'none';

export function supportOf(kind: string): TallySupport {
  if (kind === 'sales_invoice' || kind === 'purchase_invoice') return 'invoice';
  if (kind === 'credit_note' || kind === 'debit_note') return 'note';
  if (kind === 'vendor' || kind === 'client') return 'party';
  if (kind === 'journal_entry') return 'journal';
  return 'none';
}

const PUSH_KINDS: Record<string, string> = {
  purchase_invoice: 'purchase',
  sales_invoice: 'sales',
  credit_note: 'credit_note',
  debit_note: 'debit_note',
};
export const pushKindOf = (kind: string): string | null => PUSH_KINDS[kind] ?? null;

export function titleOf(row: DraftRow): string {
  const options = [row.created?.number, row.title, row.display_title, row.party?.name, row.created?.slug, rowNounOf(row)];
  for (const o of options) if (o && o.trim()) return o.trim();
  return rowNounOf(row);
}

export const recordKey = (kind: string, resourceId: number) => `${kind}:${resourceId}`;
/** What every leg key of one upload starts with. */
export const legKeyPrefix = (companyId: number, uploadId: number | string) => `${companyId}:${uploadId}:`;
export const legKey = (companyId: number, uploadId: number | string, kind: string, resourceId: number) =>
  `${legKeyPrefix(companyId, uploadId)}${kind}:${resourceId}`;

/** The one Tally ledger of this name (trimmed, spaces folded, case ignored); none when several. */
export function matchLedgerName(name: string, tallyNames: string[]): string | null {
  const want = normaliseName(name);
  if (!want) return null;
  const hits = tallyNames.filter((t) => normaliseName(t) === want);
  return hits.length === 1 ? hits[0] : null;
}

/** Every text between a pair of straight or curly double quotes, in order. */
export function quotedNames(text: string): string[] {
  const out: string[] = [];
  const re = /["“”]([^"“”]*)["“”]/g;
  for (let m = re.exec(text); m; m = re.exec(text)) out.push(m[1]);
  return out;
}

export const planKey = (companyId: number, journalEntryId: number) => ['other-doc-journal-plan', companyId, journalEntryId] as const;

type Then = 'id' | 'slug' | 'id-edit';
const ROUTES: Record<string, [string, Then]> = {
  sales_invoice: ['/sales-invoices/', 'slug'],
  purchase_invoice: ['/purchase-invoices/', 'slug'],
  credit_note: ['/credit-notes/', 'id'],
  debit_note: ['/debit-notes/', 'id'],
  client: ['/clients/', 'id'],
  vendor: ['/vendors/', 'id'],
  quote: ['/quotes/', 'id'],
  sales_order: ['/sales-orders/', 'id'],
  purchase_order: ['/purchase-orders/', 'id'],
  journal_entry: ['/vouchers/entries/', 'slug'],
  journal: ['/vouchers/', 'id-edit'],
  project: ['/projects/', 'id'],
  inventory: ['/inventory/', 'id'],
  fixed_asset: ['/assets/', 'id'],
  cost_centre: ['/cost-centres/', 'id-edit'],
  eway_bill: ['/eway-bills/', 'id'],
  payment: ['/payments/', 'id'],
  category: ['/categories/', 'id'],
  gst_reconciliation: ['/gst-reconciliation/', 'id'],
};

/** The created record's path in the web app, or null for a kind with no page there. */
export function webPathOf(kind: string, created: { id: number; slug: string | null } | null): string | null {
  const route = ROUTES[kind];
  if (!route || !created) return null;
  const [prefix, then] = route;
  if (then === 'slug') return `${prefix}${encodeURIComponent(created.slug || String(created.id))}`;
  if (then === 'id-edit') return `${prefix}${created.id}/edit`;
  return `${prefix}${created.id}`;
}

/** Kinds that post as a voucher and open in the program's voucher panel. */
export { opensAsVoucher } from '../session/voucherPanel';
