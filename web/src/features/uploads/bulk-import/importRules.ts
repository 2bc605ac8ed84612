// The bulk-import wizard's rules, apart from its screen: the cloud's records as the wizard reads
// them, which view a batch's status leads to and how often it is read again, the fields a column
// can feed and the edit overlays of Step 2. The validation report and the results view are in
// importReport, the sheet's model questions, the ledgers and Tally in importLedgers. The cloud
// does the reading, projecting and creating; nothing here decides what a row becomes.
import { describeError } from '../../../shared/lib/ipc';
import { TALLY_GROUP_TO_ACCOUNT } from '../../../shared/tally/tallyGroups';

export { TALLY_GROUP_TO_ACCOUNT };
export type LedgerColumnMap = Record<string, { tally_ledger: string; account_id: number | null; account_name: string }>;

export interface ImportSheet {
  id: number | string;
  sheet_index?: number;
  sheet_name?: string | null;
  sheet_kind?: 'invoice' | 'payment' | 'journal' | string;
  /** An invoice sheet's type as the cloud holds it: its reading of the rows until the user
   *  confirms one, then the user's. */
  confirmed_type?: 'sales' | 'purchase' | string | null;
  headers?: string[];
  sample_rows?: unknown[][];
  column_mapping?: Record<string, string> | null;
  skipped?: boolean;
  status?: string;
  row_count?: number;
  field_overrides?: FieldOverrides;
  skipped_groups?: string[];
  deleted_groups?: string[];
  split_groups?: string[];
  added_invoices?: unknown[];
  date_format?: string | null;
  ledger_column_map?: LedgerColumnMap | null;
}

export interface BatchTotals {
  total_rows?: number;
  success_count?: number;
  failed_count?: number;
  skipped_count?: number;
  updated_count?: number;
  expected_count?: number;
  undo_expected_count?: number;
  undo_success_count?: number;
}

export interface ImportBatch {
  id: string | number;
  status: string;
  import_kind?: string;
  total_sheets?: number;
  file_name?: string | null;
  invoice_import_sheets?: ImportSheet[];
  totals?: BatchTotals;
  import_elapsed_ms?: number;
}

export interface PreviewIssue {
  field?: string | null;
  code?: string | null;
  message: string;
}

export interface PreviewInvoice {
  group_key: string;
  sheet_id: number | string;
  row_numbers?: number[];
  status: 'ready' | 'issue' | 'skipped' | string;
  update?: boolean;
  issues?: PreviewIssue[];
  [field: string]: unknown;
}

export interface PreviewSheet {
  sheet_id: number | string;
  sheet_name?: string | null;
  rows?: number;
  invoices?: number;
  ready?: number;
  issues?: number;
  skipped?: number;
  updates?: number;
  computed_total?: number | null;
  stated_total?: number | null;
}

export interface ImportPreview {
  batch_id?: string | number;
  file_name?: string | null;
  posting_mode?: string;
  sheets?: PreviewSheet[];
  invoices?: PreviewInvoice[];
  totals?: {
    rows?: number;
    invoices?: number;
    ready?: number;
    issues?: number;
    skipped?: number;
    updates?: number;
    computed_total?: number | null;
    stated_total?: number | null;
  };
  partial?: boolean;
}

export interface CreatedInvoiceRecord {
  id: number;
  invoice_type: string;
  document_number?: string | null;
  party_name?: string | null;
  issued_date?: string | null;
  total_amount?: number | string | null;
  derived_status?: string | null;
  reversible?: boolean;
}

export interface CreatedInvoicesPage {
  data: CreatedInvoiceRecord[];
  page?: number;
  per_page?: number;
  total_count?: number;
  counts?: Record<string, number>;
}

// Views ---------------------------------------------------------------------------------------

export type WizardView = 'reading' | 'steps' | 'running' | 'finished';

const READING = new Set(['pending', 'parsing']);
const EDITABLE = new Set(['awaiting_mapping', 'ready']);
const RUNNING = new Set(['processing', 'paused', 'cancelling', 'undoing']);

/** Which view a batch of this status shows: still being read, the three steps, a run in hand,
 *  or what a finished, stopped or reversed run left. */
export function viewOf(status: string): WizardView {
  if (READING.has(status)) return 'reading';
  if (EDITABLE.has(status)) return 'steps';
  if (RUNNING.has(status)) return 'running';
  return 'finished';
}

/** A create or undo run that has ended; the batch is no longer read again for it. */
export function isFinal(status: string): boolean {
  return viewOf(status) === 'finished';
}

const FINISHED_CREATE = new Set(['completed', 'partially_completed', 'failed']);

/** How often the batch is read again, or false: every 2 s while it is read, every 1.8 s while a
 *  create or undo runs, every 1.5 s right after an undo was asked while the status still reads as
 *  the finished create. */
export function pollInterval(status: string | undefined, undoAsked: boolean): number | false {
  if (status == null) return false;
  if (READING.has(status)) return 2000;
  if (RUNNING.has(status)) return 1800;
  if (undoAsked && FINISHED_CREATE.has(status)) return 1500;
  return false;
}

/** A batch that was reversed or stopped: it is reopened before it can be committed again. */
export function needsReopen(status: string): boolean {
  return status === 'undone' || status === 'cancelled' || status === 'cancel_failed' || status === 'undo_failed';
}

// Step 1: the column mapping ----------------------------------------------------------------

export interface ImportField {
  key: string;
  label: string;
  required: boolean;
}

export const INVOICE_FIELDS: ImportField[] = [
  { key: 'invoice_number', label: 'Invoice number', required: true },
  { key: 'date', label: 'Invoice date', required: true },
  { key: 'party', label: 'Party name', required: true },
  { key: 'amount', label: 'Total amount', required: true },
  { key: 'gstin', label: 'Party GSTIN', required: false },
];

export function fieldLabel(key: string): string {
  return INVOICE_FIELDS.find((f) => f.key === key)?.label ?? key;
}

/** The required fields that no column of the sheet feeds. */
export function unmappedFields(headers: string[], mapping: Record<string, string>): ImportField[] {
  const fed = new Set(headers.map((h) => mapping[h]).filter(Boolean));
  return INVOICE_FIELDS.filter((f) => f.required && !fed.has(f.key));
}

/** One column set to feed a field: a field feeds one column at a time, so another column that fed
 *  it is cleared; the empty key leaves the column out of the import. */
export function setColumn(mapping: Record<string, string>, header: string, field: string): Record<string, string> {
  const next: Record<string, string> = {};
  for (const [h, f] of Object.entries(mapping)) if (h !== header && f !== field) next[h] = f;
  if (field) next[header] = field;
  return next;
}

/** The column matching's answer as a mapping of this sheet's headers to known fields. */
export function mappingFromMatch(headers: string[], match: unknown): Record<string, string> {
  const known = new Set(INVOICE_FIELDS.map((f) => f.key));
  const out: Record<string, string> = {};
  const m = (match ?? {}) as Record<string, unknown>;
  for (const part of [m.header, m.line]) {
    if (!part || typeof part !== 'object') continue;
    for (const [h, f] of Object.entries(part as Record<string, unknown>))
      if (headers.includes(h) && typeof f === 'string' && known.has(f)) Object.assign(out, setColumn(out, h, f));
  }
  return out;
}

// Step 2: the edit overlays -------------------------------------------------------------------

/** Per invoice (its group key), per field, the value the user typed over the projection. */
export type FieldOverrides = Record<string, Record<string, string>>;

/** An invoice the user added to a sheet: no source row, only what was typed (through the field
 *  overrides, like any other invoice). */
export interface AddedInvoice {
  group_key: string;
}

export interface SheetEdits {
  field_overrides: FieldOverrides;
  skipped_groups: string[];
  /** Invoices taken out of the import altogether (an added one is simply dropped instead). */
  deleted_groups: string[];
  /** Invoices of several rows whose rows each make an invoice of their own. */
  split_groups: string[];
  added_invoices: AddedInvoice[];
}

export const NO_EDITS: SheetEdits = { field_overrides: {}, skipped_groups: [], deleted_groups: [], split_groups: [], added_invoices: [] };

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function editsOf(sheet: ImportSheet): SheetEdits {
  return {
    field_overrides: sheet.field_overrides ?? {},
    skipped_groups: texts(sheet.skipped_groups),
    deleted_groups: texts(sheet.deleted_groups),
    split_groups: texts(sheet.split_groups),
    added_invoices: (Array.isArray(sheet.added_invoices) ? sheet.added_invoices : []).filter(
      (a): a is AddedInvoice => !!a && typeof a === 'object' && typeof (a as AddedInvoice).group_key === 'string',
    ),
  };
}

export function withOverride(edits: SheetEdits, group: string, field: string, value: string): SheetEdits {
  return { ...edits, field_overrides: { ...edits.field_overrides, [group]: { ...edits.field_overrides[group], [field]: value } } };
}

export function withSkipped(edits: SheetEdits, group: string, skipped: boolean): SheetEdits {
  const rest = edits.skipped_groups.filter((g) => g !== group);
  return { ...edits, skipped_groups: skipped ? [...rest, group] : rest };
}

export const ADDED_PREFIX = 'added-';

export function isAdded(group: string): boolean {
  return group.startsWith(ADDED_PREFIX);
}

/** A new empty invoice on the sheet, under a group key no other invoice of the sheet has. */
export function withAdded(edits: SheetEdits): { edits: SheetEdits; group: string } {
  const used = edits.added_invoices.map((a) => Number(a.group_key.slice(ADDED_PREFIX.length))).filter(Number.isFinite);
  const group = `${ADDED_PREFIX}${Math.max(0, ...used) + 1}`;
  return { edits: { ...edits, added_invoices: [...edits.added_invoices, { group_key: group }] }, group };
}

/** An invoice taken out of the import. One the user added leaves no trace: it and what was typed
 *  into it are dropped. */
export function withDeleted(edits: SheetEdits, group: string): SheetEdits {
  const { [group]: _typed, ...overrides } = edits.field_overrides;
  const skipped_groups = edits.skipped_groups.filter((g) => g !== group);
  if (isAdded(group))
    return {
      ...edits,
      skipped_groups,
      field_overrides: overrides,
      added_invoices: edits.added_invoices.filter((a) => a.group_key !== group),
    };
  if (edits.deleted_groups.includes(group)) return edits;
  return { ...edits, skipped_groups, deleted_groups: [...edits.deleted_groups, group] };
}

export function withRestored(edits: SheetEdits): SheetEdits {
  return { ...edits, deleted_groups: [] };
}

/** An invoice of several rows split so that each row makes an invoice, or joined again. What was
 *  typed over the joined invoice no longer applies to the rows. */
export function withSplit(edits: SheetEdits, group: string, split: boolean): SheetEdits {
  const rest = edits.split_groups.filter((g) => g !== group);
  const { [group]: _typed, ...overrides } = edits.field_overrides;
  return { ...edits, field_overrides: split ? overrides : edits.field_overrides, split_groups: split ? [...rest, group] : rest };
}

/** Only an invoice made of more than one source row can be split. */
export function canSplit(inv: PreviewInvoice): boolean {
  return (inv.row_numbers?.length ?? 0) > 1;
}

/** The sheet-wide fix: every invoice of the sheet that has an issue is left out. */
export function withIssuesSkipped(edits: SheetEdits, invoices: PreviewInvoice[]): SheetEdits {
  const issues = invoices.filter((i) => i.status === 'issue').map((i) => i.group_key);
  return { ...edits, skipped_groups: [...new Set([...edits.skipped_groups, ...issues])] };
}

/** The date formats a sheet's dates can be read in; the cloud reads them once the sheet says. */
export const DATE_FORMATS: Array<{ value: string; label: string }> = [
  { value: 'DD-MM-YYYY', label: 'Day first (31-03-2026, 31/03/2026)' },
  { value: 'MM-DD-YYYY', label: 'Month first (03-31-2026, 03/31/2026)' },
  { value: 'YYYY-MM-DD', label: 'Year first (2026-03-31)' },
];

/** How many of the sheet's invoices have a date that was not read: the sheet-wide date fix is
 *  offered while there are any. */
export function unreadDates(invoices: PreviewInvoice[]): number {
  return invoices.filter((i) => (i.issues ?? []).some((x) => x.field === 'date')).length;
}

/** The invoices of a fresh projection put over the ones shown: an edit re-projects only the
 *  edited invoices, which take their places (a new one goes at the end of its sheet's); a whole
 *  projection replaces the list. Invoices taken out of the import leave the grid. */
export function mergePreview(
  shown: PreviewInvoice[],
  fresh: ImportPreview,
  partial: boolean,
  edits?: Record<string, SheetEdits>,
): PreviewInvoice[] {
  const incoming = fresh.invoices ?? [];
  const keyOf = (i: PreviewInvoice) => `${i.sheet_id}|${i.group_key}`;
  let out = incoming;
  if (partial) {
    const byKey = new Map(incoming.map((i) => [keyOf(i), i]));
    out = shown.map((i) => byKey.get(keyOf(i)) ?? i);
    const known = new Set(shown.map(keyOf));
    for (const i of incoming) {
      if (known.has(keyOf(i))) continue;
      let at = -1;
      out.forEach((o, n) => {
        if (String(o.sheet_id) === String(i.sheet_id)) at = n;
      });
      out = at < 0 ? [...out, i] : [...out.slice(0, at + 1), i, ...out.slice(at + 1)];
    }
  }
  if (!edits) return out;
  return out.filter((i) => !gone(edits[String(i.sheet_id)], i.group_key));
}

/** An invoice the edits have taken out: deleted, or added and dropped again. */
function gone(edits: SheetEdits | undefined, group: string): boolean {
  if (!edits) return false;
  if (isAdded(group)) return !edits.added_invoices.some((a) => a.group_key === group);
  return edits.deleted_groups.includes(group);
}

export type GridFilter = 'all' | 'issue' | 'ready' | 'skipped';

export const FILTER_LABELS: Record<GridFilter, string> = {
  all: 'All invoices',
  issue: 'With issues',
  ready: 'Ready',
  skipped: 'Skipped',
};

export function filterInvoices(invoices: PreviewInvoice[], filter: GridFilter, search: string): PreviewInvoice[] {
  const term = search.trim().toLowerCase();
  return invoices.filter((inv) => {
    if (filter !== 'all' && inv.status !== filter) return false;
    if (!term) return true;
    return INVOICE_FIELDS.some((f) =>
      String(inv[f.key] ?? '')
        .toLowerCase()
        .includes(term),
    );
  });
}

export interface GridCounts {
  invoices: number;
  ready: number;
  issues: number;
  skipped: number;
  updates: number;
}

export function countInvoices(invoices: PreviewInvoice[]): GridCounts {
  const c: GridCounts = { invoices: invoices.length, ready: 0, issues: 0, skipped: 0, updates: 0 };
  for (const inv of invoices) {
    if (inv.status === 'ready') {
      c.ready += 1;
      if (inv.update) c.updates += 1;
    }
    if (inv.status === 'issue') c.issues += 1;
    if (inv.status === 'skipped') c.skipped += 1;
  }
  return c;
}

export const EDIT_SETTLE_MS = 400;
export const CREATED_PER_PAGE = 5;
export const FAILED_ROWS_KEPT_MS = 5 * 60 * 1000;

export type Step = 1 | 2 | 3;
export type PostingMode = 'review_queue' | 'book_immediately';

// A host's own refusal (the save dialog it cannot open) arrives as its sentence.
export const message = (e: unknown) => (typeof e === 'string' ? e : describeError(e).message);
export const idOf = (s: ImportSheet) => String(s.id);

/** How a grid row is named to a screen reader: its source rows, or the new invoice it is. */
export function rowLabel(inv: PreviewInvoice): string {
  if (isAdded(inv.group_key)) return `new invoice ${inv.group_key.slice('added-'.length)}`;
  const rows = inv.row_numbers ?? [];
  return rows.length > 1 ? `rows ${rows.join(', ')}` : `row ${rows[0] ?? ''}`;
}

// Sheet types -------------------------------------------------------------------------------

/** What an invoice sheet can hold, as Step 1 offers it. */
export const SHEET_TYPES = [
  { value: 'sales', label: 'Sales invoices' },
  { value: 'purchase', label: 'Purchase bills' },
] as const;

export const isInvoiceSheet = (s: ImportSheet) => (s.sheet_kind ?? 'invoice') === 'invoice';

/** The type Step 1 offers for a sheet: the cloud's, when it is one Step 1 knows; for a payment or
 *  journal sheet its kind; none when the user has to choose. */
export function offeredType(s: ImportSheet): string {
  if (!isInvoiceSheet(s)) return s.sheet_kind ?? '';
  return SHEET_TYPES.some((t) => t.value === s.confirmed_type) ? (s.confirmed_type as string) : '';
}
