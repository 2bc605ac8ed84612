// The bulk-import wizard's rules, apart from its screen: the cloud's records as the wizard reads
// them, which view a batch's status leads to and how often it is read again, the fields a column
// can feed, the edit overlays of Step 2, the validation report handed to the workbook writer, and
// the failed-rows CSV of the results view. The cloud does the reading, projecting and creating;
// nothing here decides what a row becomes.
import type { ExportCell, ExportReport, SummaryBlock } from '../../../shared/lib/uploadsRecords';
import { describeError } from '../../../shared/lib/ipc';
import { TALLY_GROUP_TO_ACCOUNT } from '../../../shared/tally/tallyGroups';

export { TALLY_GROUP_TO_ACCOUNT };

export interface ImportSheet {
  id: number | string;
  sheet_index?: number;
  sheet_name?: string | null;
  sheet_kind?: 'invoice' | 'payment' | 'journal' | string;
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

// The validation report -----------------------------------------------------------------------

export type ReportScope = 'all' | 'view';

export const SCOPE_LABELS: Record<ReportScope, string> = {
  all: 'Every row',
  view: 'The rows shown',
};

/** A cell of the report: amounts as numbers once currency signs, commas and spaces are gone;
 *  dates and identifying texts as text; blanks as null. */
export function reportCell(field: string, value: unknown): ExportCell {
  if (value == null) return null;
  const text = String(value).trim();
  if (text === '') return null;
  if (field === 'amount') {
    const n = Number(text.replace(/[₹$€£,\s]/g, ''));
    return Number.isFinite(n) ? n : text;
  }
  return text;
}

/** The mapped columns of a sheet in the order of its headers: the grid's columns. */
export function gridColumns(sheet: ImportSheet): Array<{ header: string; field: string }> {
  const mapping = sheet.column_mapping ?? {};
  return (sheet.headers ?? []).filter((h) => mapping[h]).map((h) => ({ header: h, field: mapping[h] }));
}

export function sheetTitle(sheet: ImportSheet, position: number): string {
  return sheet.sheet_name?.trim() ? sheet.sheet_name : `Sheet ${position + 1}`;
}

export interface ReportInput {
  fileName: string;
  reportTime: string;
  scope: ReportScope;
  /** The filter and search of the grid, or null when every invoice is shown. */
  filter: { label: string } | null;
  sheets: ImportSheet[];
  /** Every invoice of the projection. */
  all: PreviewInvoice[];
  /** The invoices the report holds: all of them, or those the filter shows. */
  rows: PreviewInvoice[];
  /** The file's stated total, when a total column was mapped. */
  statedTotal: number | null;
  /** Each sheet's own figures from the projection (its stated total among them). */
  sheetFigures?: PreviewSheet[];
}

const STATUS_WORD: Record<string, string> = { ready: 'READY', issue: 'ISSUE', skipped: 'SKIPPED' };

function amountOf(inv: PreviewInvoice): number {
  const n = reportCell('amount', inv.amount);
  return typeof n === 'number' ? n : 0;
}

function findingsBlock(rows: PreviewInvoice[], sheets: Array<{ id: string; name: string }>): SummaryBlock[] {
  const counts = new Map<string, Map<string, number>>();
  for (const inv of rows) {
    const seen = new Set<string>();
    for (const issue of inv.issues ?? []) {
      if (seen.has(issue.message)) continue;
      seen.add(issue.message);
      const bySheet = counts.get(issue.message) ?? new Map<string, number>();
      bySheet.set(String(inv.sheet_id), (bySheet.get(String(inv.sheet_id)) ?? 0) + 1);
      counts.set(issue.message, bySheet);
    }
  }
  if (counts.size === 0) return [];
  const total = (m: Map<string, number>) => [...m.values()].reduce((a, b) => a + b, 0);
  const kinds = [...counts.entries()].sort((a, b) => total(b[1]) - total(a[1]) || a[0].localeCompare(b[0]));
  return [
    {
      kind: 'table',
      heading: 'What is wrong, and where',
      headers: ['Finding', 'Invoices', ...sheets.map((s) => s.name)],
      rows: kinds.map(([label, bySheet]) => [label, total(bySheet), ...sheets.map((s) => bySheet.get(s.id) ?? 0)]),
    },
  ];
}

/** The validation report as Step 2 shows it now, for the workbook writer. */
export function buildReport(input: ReportInput): ExportReport {
  const { rows, all } = input;
  const sheetNames = input.sheets.map((s, i) => ({ id: String(s.id), name: sheetTitle(s, i) }));
  const shown = rows.length;
  const counts = countInvoices(rows);
  const computed = rows.filter((r) => r.status === 'ready').reduce((s, r) => s + amountOf(r), 0);
  const about: Array<{ label: string; value: ExportCell; tone?: 'issue' | 'warning' | 'muted' | null }> = [
    { label: 'File', value: input.fileName },
    { label: 'Report time', value: input.reportTime },
    { label: 'Sheets', value: input.sheets.length },
    { label: 'Scope', value: SCOPE_LABELS[input.scope], tone: 'warning' },
  ];
  if (input.filter) {
    about.push(
      { label: 'Filter', value: input.filter.label, tone: 'warning' },
      { label: 'Rows in this report', value: shown },
      { label: 'Rows in the whole import', value: all.length, tone: 'muted' },
    );
  } else {
    about.push({ label: 'Rows in the file', value: all.length });
  }
  about.push(
    { label: 'Invoices', value: counts.invoices },
    { label: 'Ready to import', value: counts.ready },
    { label: 'Of those, updates of an invoice in the books', value: counts.updates },
    { label: 'Cannot be imported', value: counts.issues, tone: counts.issues > 0 ? 'issue' : null },
    { label: 'Skipped by you', value: counts.skipped },
  );
  if (input.statedTotal != null) {
    const diff = computed - input.statedTotal;
    about.push(
      { label: 'Computed total', value: computed },
      { label: "The file's stated total", value: input.statedTotal },
      { label: 'Difference', value: diff, tone: Math.abs(diff) > 1 ? 'issue' : 'muted' },
    );
  } else {
    about.push({ label: 'Totals', value: 'No total column was mapped, so the totals were not compared.', tone: 'muted' });
  }
  const bySheet = input.sheets.map((s, i) => {
    const own = rows.filter((r) => String(r.sheet_id) === String(s.id));
    const c = countInvoices(own);
    const willPost = own.filter((r) => r.status === 'ready').reduce((t, r) => t + amountOf(r), 0);
    const declared = input.sheetFigures?.find((f) => String(f.sheet_id) === String(s.id))?.stated_total ?? null;
    const rowCount = new Set(own.flatMap((r) => r.row_numbers ?? [])).size || own.length;
    return [
      sheetTitle(s, i),
      rowCount,
      c.invoices,
      c.ready,
      c.issues,
      c.skipped,
      c.updates,
      declared == null ? null : willPost,
      declared,
      declared == null ? null : willPost - declared,
    ];
  });
  const summary: SummaryBlock[] = [
    { kind: 'rows', heading: 'This import', rows: about },
    {
      kind: 'table',
      heading: 'By sheet',
      headers: ['Sheet', 'Rows', 'Invoices', 'Ready', 'Issues', 'Skipped', 'Updates', 'Will post', 'File total', 'Difference'],
      rows: bySheet,
    },
    {
      kind: 'rows',
      heading: 'What the Status column means',
      rows: [
        { label: 'READY', value: 'The row is imported as it stands.' },
        { label: 'ISSUE', value: 'The row cannot be imported until what is wrong is mended.' },
        { label: 'SKIPPED', value: 'You left the row out of this import.' },
      ],
    },
  ];
  const sheets = input.sheets
    .map((s, i) => {
      const cols = gridColumns(s);
      const own = rows.filter((r) => String(r.sheet_id) === String(s.id));
      return {
        name: sheetTitle(s, i),
        columns: cols.map((c) => `${c.header}\n→ ${fieldLabel(c.field)}`),
        rows: own.map((inv) => ({
          row_number: inv.row_numbers?.[0] ?? 0,
          status: STATUS_WORD[inv.status] ?? 'READY',
          issues: (inv.issues ?? []).map((x) => x.message).join(' · '),
          cells: cols.map((c) => reportCell(c.field, inv[c.field])),
        })),
      };
    })
    // a narrowed download drops the sheets the filter emptied
    .filter((s) => !input.filter || s.rows.length > 0);
  const findings = findingsBlock(rows, sheetNames);
  const subtitle = [input.fileName, input.reportTime].join(' · ') + (input.filter ? ' · filtered view' : '');
  return {
    title: 'Bulk import — validation report',
    subtitle,
    summary,
    ...(findings.length > 0 ? { findings } : {}),
    sheets,
  };
}

/** The name the save dialog proposes: the workbook's name, the scope and the date. */
export function reportFileName(fileName: string, scope: ReportScope, isoDate: string): string {
  const base = fileName.replace(/\.[^.]+$/, '').trim() || 'import';
  return `${base} - ${scope === 'all' ? 'validation report' : 'filtered report'} - ${isoDate}.xlsx`;
}

// The results view ----------------------------------------------------------------------------

export const FAILED_ROWS_SHOWN = 500;

/** One CSV line's fields: quoted fields may hold commas, quotes written twice and line breaks. */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (ch === '"') quoted = false;
      else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') {
      row.push(field);
      field = '';
    } else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i += 1;
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else field += ch;
  }
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  return rows;
}

/** The failed-rows panel: the first line is the header; at most 500 rows are shown. */
export function failedRows(csv: string): { header: string[]; rows: string[][]; more: number } {
  const [header = [], ...rest] = parseCsv(csv);
  return { header, rows: rest.slice(0, FAILED_ROWS_SHOWN), more: Math.max(0, rest.length - FAILED_ROWS_SHOWN) };
}

const STATUS_WORDS: Record<string, string> = {
  pending: 'Waiting to be read',
  parsing: 'Reading the workbook',
  awaiting_mapping: 'Waiting for the column mapping',
  ready: 'Ready to import',
  processing: 'Creating',
  paused: 'Stopped',
  completed: 'Finished',
  partially_completed: 'Finished, with rows that failed',
  failed: 'Failed',
  cancelling: 'Stopping and undoing',
  cancelled: 'Stopped and undone',
  cancel_failed: 'Could not be undone after stopping',
  undoing: 'Undoing',
  undone: 'Undone',
  undo_failed: 'The undo failed',
};

export function statusWords(status: string): string {
  return STATUS_WORDS[status] ?? status;
}

/** The run's figures for the progress bar: created, failed and skipped of what is expected. */
export function runFigures(totals: BatchTotals | undefined): { done: number; failed: number; skipped: number; expected: number } {
  const t = totals ?? {};
  const done = t.success_count ?? 0;
  const failed = t.failed_count ?? 0;
  const skipped = t.skipped_count ?? 0;
  const expected = Math.max(t.expected_count || t.total_rows || 0, done + failed + skipped);
  return { done, failed, skipped, expected };
}

export const CREATED_KIND_LABELS: Record<string, string> = {
  sales: 'Sales invoices',
  purchase: 'Purchase bills',
  journal: 'Journal entries',
  client: 'Clients',
  vendor: 'Vendors',
  account: 'Accounts',
  project: 'Projects',
};

// The sheet's reading model ----------------------------------------------------------------------

export interface ModelQuestion {
  key: string;
  text: string;
  options: Array<{ key: string; label: string }>;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The model's questions, each with its options; one without a key or options cannot be answered
 *  and is left out. */
export function readQuestions(v: unknown): ModelQuestion[] {
  if (!Array.isArray(v)) return [];
  const out: ModelQuestion[] = [];
  for (const q of v) {
    if (!q || typeof q !== 'object') continue;
    const o = q as Record<string, unknown>;
    const key = textOf(o.key) || textOf(o.id);
    const options = (Array.isArray(o.options) ? o.options : [])
      .map((x) => {
        if (typeof x === 'string') return { key: x, label: x };
        const r = (x ?? {}) as Record<string, unknown>;
        const k = textOf(r.key) || textOf(r.value) || textOf(r.id);
        return { key: k, label: textOf(r.label) || textOf(r.text) || k };
      })
      .filter((x) => x.key);
    if (key && options.length > 0) out.push({ key, text: textOf(o.text) || textOf(o.question) || textOf(o.prompt) || key, options });
  }
  return out;
}

/** What the rows proved of the model, as labelled counts (those the cloud gave). */
export function evaluationFigures(v: unknown): Array<{ label: string; value: number }> {
  if (!v || typeof v !== 'object') return [];
  const e = v as Record<string, unknown>;
  const count = (x: unknown) => (typeof x === 'number' ? x : Array.isArray(x) ? x.length : null);
  const rows: Array<[string, unknown]> = [
    ['Rows', e.rows ?? e.total_rows],
    ['Empty rows', e.empty_rows],
    ['Rows the model explains', e.explained_rows],
    ['Rows it does not explain', e.unexplained_rows],
    ['Failures', e.failures],
  ];
  return rows.flatMap(([label, x]) => {
    const n = count(x);
    return n == null ? [] : [{ label, value: n }];
  });
}

/** The mapping a model check implies for this sheet: its flat column mapping, else the matching's
 *  header and line answers. */
export function mappingFromModel(headers: string[], data: unknown): Record<string, string> {
  const d = (data ?? {}) as Record<string, unknown>;
  if (d.column_mapping && typeof d.column_mapping === 'object') return mappingFromMatch(headers, { header: d.column_mapping });
  return mappingFromMatch(headers, d);
}

// The ledgers the invoices post to ------------------------------------------------------------

/** What the ledger step saves on a sheet: per amount column, the Tally ledger chosen for it and
 *  the cloud account that mirrors it. */
export type LedgerColumnMap = Record<string, { tally_ledger: string; account_id: number | null; account_name: string }>;

export interface AccountNode {
  id: number;
  name: string;
  is_active?: boolean;
  children?: AccountNode[] | null;
}

/** The chart's tree as one list, each account followed by its subtree. */
export function flattenAccounts(nodes: AccountNode[] | null | undefined): AccountNode[] {
  return (nodes ?? []).flatMap((n) => [n, ...flattenAccounts(n.children)]);
}

const nameKey = (s: string) => s.trim().replace(/\s+/g, ' ').toLowerCase();

/** The cloud account that mirrors a Tally ledger: the one of the same name (case and spacing
 *  aside), an active one first. */
export function accountFor(accounts: AccountNode[], ledger: string): AccountNode | null {
  const same = accounts.filter((a) => nameKey(a.name) === nameKey(ledger));
  return same.find((a) => a.is_active !== false) ?? same[0] ?? null;
}

/** The account made for a Tally ledger the chart lacks, or null when its group is not one of
 *  Tally's standard groups (the class of the account would be a guess). */
export function accountBodyFor(ledger: {
  name: string;
  group: string;
}): { name: string; account_group: string; account_type: string } | null {
  const cls = TALLY_GROUP_TO_ACCOUNT[ledger.group.trim().toLowerCase()];
  return cls ? { name: ledger.name.trim(), ...cls } : null;
}

/** The ledger choice saved on a sheet: under the column that feeds the amount. */
export function ledgerColumnMap(
  sheet: ImportSheet,
  choice: { tally_ledger: string; account_id: number | null; account_name: string },
): LedgerColumnMap {
  const amountColumn = (sheet.headers ?? []).find((h) => sheet.column_mapping?.[h] === 'amount') ?? 'amount';
  return { [amountColumn]: choice };
}

/** The Tally ledger a sheet's saved choice names, if any. */
export function chosenLedger(sheet: ImportSheet): string {
  const map = sheet.ledger_column_map ?? {};
  for (const v of Object.values(map)) if (v && typeof v.tally_ledger === 'string' && v.tally_ledger.trim()) return v.tally_ledger.trim();
  return '';
}

/** Tally's ledgers for the choice: the sales and purchase groups first, then by name. */
export function ledgerChoices<T extends { name: string; group: string }>(ledgers: T[]): T[] {
  const rank = (l: T) => (['sales accounts', 'purchase accounts'].includes(l.group.trim().toLowerCase()) ? 0 : 1);
  return [...ledgers].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

// The created records and Tally ---------------------------------------------------------------

/** The kinds of created record that post to Tally, with their document kind and the ledger their
 *  amount posts to when nobody chose one. */
export const TALLY_KINDS: Record<string, { kind: 'sales' | 'purchase'; ledger: string; label: string }> = {
  sales: { kind: 'sales', ledger: 'Sales', label: 'Sales invoices' },
  purchase: { kind: 'purchase', ledger: 'Purchase', label: 'Purchase bills' },
};

export function postsToTally(r: CreatedInvoiceRecord): boolean {
  return r.invoice_type in TALLY_KINDS;
}

/** The hints the Tally removal takes with it: the number and date the record was posted with. */
export function removalHints(r: CreatedInvoiceRecord): { revertCloud: false; hintNumber: string | null; hintDate: string | null } {
  return { revertCloud: false, hintNumber: r.document_number?.trim() || null, hintDate: r.issued_date?.trim() || null };
}

const ONE_OF_KIND: Record<string, string> = {
  sales: 'sales invoice',
  purchase: 'purchase bill',
  journal: 'journal entry',
  client: 'client',
  vendor: 'vendor',
  account: 'account',
  project: 'project',
};

export interface UndoSelectedReport {
  deleted?: Record<string, number>;
  skipped?: Array<{ type?: string; id?: number; identifier?: string | null; reason?: string | null }>;
}

/** What a partial undo did, in words: what was removed, and each record kept with its reason. */
export function undoReportWords(report: UndoSelectedReport | null | undefined): { removed: string; kept: string[] } {
  const deleted = Object.entries(report?.deleted ?? {}).filter(([, n]) => typeof n === 'number' && n > 0);
  const total = deleted.reduce((t, [, n]) => t + n, 0);
  const parts = deleted.map(([k, n]) => `${n} ${n === 1 ? (ONE_OF_KIND[k] ?? k) : (CREATED_KIND_LABELS[k] ?? k).toLowerCase()}`);
  const removed = total === 0 ? 'Nothing was removed.' : `Removed ${parts.join(', ')}.`;
  const kept = (report?.skipped ?? []).map(
    (s) => `${s.identifier || (s.id != null ? `#${s.id}` : 'A record')} was kept: ${s.reason || 'the server gave no reason'}.`,
  );
  return { removed, kept };
}

/** The undo's progress while the upload's delete waits for it. */
export function undoProgress(totals: BatchTotals | undefined): string {
  const done = totals?.undo_success_count ?? 0;
  const of = totals?.undo_expected_count ?? 0;
  return of > 0 ? `Undoing ${done} of ${of}` : 'Undoing the import';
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
