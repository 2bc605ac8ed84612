// The bulk-import wizard's reading of a sheet's model (its questions and figures), the ledgers the
// invoices post to, and the created records as they go to Tally and come back out.
import { TALLY_GROUP_TO_ACCOUNT } from '../../../shared/tally/tallyGroups';
import { CREATED_KIND_LABELS } from './importReport';
import { mappingFromMatch, type BatchTotals, type CreatedInvoiceRecord, type ImportSheet, type LedgerColumnMap } from './importRules';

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
