// The bulk-import wizard's validation report (handed to the workbook writer) and its results
// view (the failed-rows CSV, the run's words and figures).
import type { ExportCell, ExportReport, SummaryBlock } from '../../../shared/lib/uploadsRecords';
import { countInvoices, fieldLabel, type BatchTotals, type ImportSheet, type PreviewInvoice, type PreviewSheet } from './importRules';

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

/** The report's columns: every header of the sheet in its order, mapped or not. */
export function reportColumns(sheet: ImportSheet): Array<{ header: string; field: string | null }> {
  const mapping = sheet.column_mapping ?? {};
  return (sheet.headers ?? []).map((h) => ({ header: h, field: mapping[h] || null }));
}

/** The source rows an invoice stands for: its rows of the sheet, or one row for an invoice added
 *  by hand. */
export function sourceRowsOf(inv: PreviewInvoice): number[] {
  return inv.row_numbers?.length ? [...new Set(inv.row_numbers)] : [0];
}

/** How many rows the report writes for these invoices: one per source row. */
export function reportRowCount(invoices: PreviewInvoice[]): number {
  return invoices.reduce((n, inv) => n + sourceRowsOf(inv).length, 0);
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
  const shown = reportRowCount(rows);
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
      { label: 'Rows in the whole import', value: reportRowCount(all), tone: 'muted' },
    );
  } else {
    about.push({ label: 'Rows in the file', value: reportRowCount(all) });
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
    return [
      sheetTitle(s, i),
      reportRowCount(own),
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
      const cols = reportColumns(s);
      const own = rows.filter((r) => String(r.sheet_id) === String(s.id));
      // Each source row of an invoice is a row of its own, with the invoice's status, findings and
      // values (the projection reads the invoice, not its rows one by one).
      return {
        name: sheetTitle(s, i),
        columns: cols.map((c) => `${c.header}\n${c.field ? `→ ${fieldLabel(c.field)}` : '(not imported)'}`),
        rows: own
          .flatMap((inv) => sourceRowsOf(inv).map((row) => ({ row, inv })))
          .map(({ row, inv }) => ({
            row_number: row,
            status: STATUS_WORD[inv.status] ?? 'READY',
            issues: (inv.issues ?? []).map((x) => x.message).join(' · '),
            cells: cols.map((c) => (c.field ? reportCell(c.field, inv[c.field]) : null)),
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
