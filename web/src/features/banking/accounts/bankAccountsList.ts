// The Bank Accounts list's state over the rows in hand: the views with their counts, the search,
// the filters, the sort and the table's pages, shared by the table and the cards.
import { isFilterActive, type ColumnDef, type FilterValue } from '../../../shared/ui/tables/core';
import type { FilterDef } from '../../../shared/ui/tables/filters';
import type { BankAccountsSummary, BankDetailItem } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { formatDay, plural } from '../core/bankingFormat';

export type BankAccountsView = 'all' | 'active' | 'attention' | 'archived';
export const BANK_ACCOUNT_VIEWS: ReadonlyArray<{ id: BankAccountsView; label: string }> = [
  { id: 'all', label: 'All accounts' },
  { id: 'active', label: 'Active' },
  { id: 'attention', label: 'Needs attention' },
  { id: 'archived', label: 'Archived' },
];

export type BankAccountsSort =
  'primary_first' | 'account' | 'type' | 'ifsc' | 'balance' | 'open' | 'statements' | 'last_line' | 'ledger' | 'holder';
export const BANK_ACCOUNT_SORTS: ReadonlyArray<{ id: BankAccountsSort; label: string }> = [
  { id: 'primary_first', label: 'Primary first' },
  { id: 'account', label: 'Account' },
  { id: 'type', label: 'Account type' },
  { id: 'ifsc', label: 'IFSC' },
  { id: 'balance', label: 'Bank balance' },
  { id: 'open', label: 'Lines to reconcile' },
  { id: 'statements', label: 'Statements' },
  { id: 'last_line', label: 'Latest line' },
  { id: 'ledger', label: 'Bank ledger' },
  { id: 'holder', label: 'Account holder' },
];

export type ReconciliationState = 'open' | 'done' | 'none';
export const RECONCILIATION_STATES: ReadonlyArray<{ id: ReconciliationState; label: string }> = [
  { id: 'open', label: 'Lines to reconcile' },
  { id: 'done', label: 'Up to date' },
  { id: 'none', label: 'No lines yet' },
];

export const BANK_ACCOUNTS_SEARCH_PLACEHOLDER = 'Search bank, account number, IFSC or branch';

export type BankAccountsFilterKey = 'bank' | 'type' | 'reconciliation' | 'balance' | 'last_line';
export type BankAccountsFilters = Partial<Record<BankAccountsFilterKey, FilterValue>>;

export interface BankAccountsQuery {
  view: BankAccountsView;
  search: string;
  filters: BankAccountsFilters;
  sort: BankAccountsSort;
  descending: boolean;
}

export const BANK_ACCOUNTS_PAGE_SIZE = 25;

// The values of a choice list, most carried first (ties in the order first met).
function byCount(values: string[]): Array<{ value: string; label: string }> {
  const counts = new Map<string, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  return [...counts.entries()].sort((x, y) => y[1] - x[1]).map(([v]) => ({ value: v, label: v }));
}
const present = (v: string | null | undefined): string | null => (v && v.trim() !== '' ? v.trim() : null);

/** The filters of the list, their choices drawn from the rows in hand. */
export function bankAccountsFilterDefs(rows: BankDetailItem[], currencySymbol: string): FilterDef[] {
  return [
    { key: 'bank', label: 'Bank', kind: 'multi', options: byCount(rows.map((a) => bankAccountDisplay(a).name)) },
    {
      key: 'type',
      label: 'Account type',
      kind: 'multi',
      options: byCount(rows.map((a) => present(a.account_type)).filter((v): v is string => v !== null)),
    },
    {
      key: 'reconciliation',
      label: 'Reconciliation',
      kind: 'multi',
      options: RECONCILIATION_STATES.map((r) => ({ value: r.id, label: r.label })),
    },
    { key: 'balance', label: 'Bank balance', kind: 'range', prefix: currencySymbol },
    { key: 'last_line', label: 'Latest line', kind: 'dateRange' },
  ];
}

// keeps: whether one row passes one filter. A value the row does not have falls outside any bound.
function keeps(a: BankDetailItem, key: BankAccountsFilterKey, f: FilterValue): boolean {
  const d = bankAccountDisplay(a);
  if (f.kind === 'multi') {
    if (f.values.length === 0) return true;
    const v = key === 'bank' ? d.name : key === 'type' ? present(a.account_type) : key === 'reconciliation' ? d.state : null;
    return v !== null && f.values.includes(v);
  }
  if (f.kind === 'range') {
    if (f.min == null && f.max == null) return true;
    if (d.noStatements) return false;
    return (f.min == null || d.balance >= f.min) && (f.max == null || d.balance <= f.max);
  }
  if (f.kind === 'dateRange') {
    if (!f.from && !f.to) return true;
    const day = present(a.last_transaction_date)?.slice(0, 10) ?? null;
    if (day === null) return false;
    return (!f.from || day >= f.from) && (!f.to || day <= f.to);
  }
  return true;
}

/** The rows of one page of the table (pages counted from 1; a page past the end shows the last). */
export function bankAccountsPage<T>(rows: T[], page: number, size = BANK_ACCOUNTS_PAGE_SIZE) {
  const pageCount = Math.max(1, Math.ceil(rows.length / size));
  const current = Math.min(Math.max(1, page), pageCount);
  return { page: current, pageCount, rows: rows.slice((current - 1) * size, current * size) };
}

/** Not archived, and a statement waits for review or lines are open. */
export function needsAttention(a: BankDetailItem, waiting: number): boolean {
  return !a.archived_at && (waiting > 0 || (a.open_items_count ?? 0) > 0);
}

function searchText(a: BankDetailItem): string {
  const d = bankAccountDisplay(a);
  return [
    d.label,
    a.bank_name,
    a.account_name,
    a.account_number,
    a.ifsc,
    a.branch,
    a.account_holder_name,
    a.bank_ledger_name,
    a.account_type,
  ]
    .filter((v): v is string => typeof v === 'string' && v !== '')
    .join(' ')
    .toLowerCase();
}

// sortValue: what a row sorts by; null sorts last in either direction.
function sortValue(a: BankDetailItem, key: BankAccountsSort): string | number | null {
  const d = bankAccountDisplay(a);
  const t = (v: string | null | undefined) => (v && v.trim() !== '' ? v : null);
  switch (key) {
    case 'primary_first':
      return a.is_primary ? 0 : 1;
    case 'account':
      return d.label.toLowerCase();
    case 'type':
      return t(a.account_type);
    case 'ifsc':
      return t(a.ifsc);
    case 'balance':
      return d.noStatements ? null : d.balance;
    case 'open':
      return d.lines === 0 ? null : (a.open_items_count ?? 0);
    case 'statements':
      return a.statements_count ?? 0;
    case 'last_line':
      return t(a.last_transaction_date);
    case 'ledger':
      return t(a.bank_ledger_name);
    case 'holder':
      return t(a.account_holder_name);
  }
}

const collator = new Intl.Collator('en-IN', { numeric: true, sensitivity: 'base' });

function compare(x: string | number | null, y: string | number | null, descending: boolean): number {
  if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
  const c = typeof x === 'number' && typeof y === 'number' ? x - y : collator.compare(String(x), String(y));
  return descending ? -c : c;
}

/** The rows of the view, searched, filtered and sorted (stable: ties keep the service's order),
 *  and each view's count over the rows the search and filters keep. */
export function listBankAccounts(rows: BankDetailItem[], q: BankAccountsQuery, waiting: (id: number) => number) {
  const term = q.search.trim().toLowerCase();
  const filters = Object.entries(q.filters) as Array<[BankAccountsFilterKey, FilterValue]>;
  const kept = rows.filter((a) => (!term || searchText(a).includes(term)) && filters.every(([k, f]) => keeps(a, k, f)));
  const inView = (a: BankDetailItem, v: BankAccountsView) =>
    v === 'all' ? true : v === 'active' ? !a.archived_at : v === 'archived' ? !!a.archived_at : needsAttention(a, waiting(a.id));
  const counts = Object.fromEntries(BANK_ACCOUNT_VIEWS.map((v) => [v.id, kept.filter((a) => inView(a, v.id)).length])) as Record<
    BankAccountsView,
    number
  >;
  const shown = kept
    .filter((a) => inView(a, q.view))
    .map((a, i) => ({ a, i }))
    .sort((x, y) => compare(sortValue(x.a, q.sort), sortValue(y.a, q.sort), q.sort !== 'primary_first' && q.descending) || x.i - y.i)
    .map((x) => x.a);
  return { rows: shown, counts };
}

export const BANK_ACCOUNTS_LAYOUT_KEY = 'bank-accounts-view-mode';
/** "grid" shows cards; anything else, or storage out of reach, the table. */
export function readBankAccountsLayout(): 'grid' | 'table' {
  try {
    return window.localStorage.getItem(BANK_ACCOUNTS_LAYOUT_KEY) === 'grid' ? 'grid' : 'table';
  } catch {
    return 'table';
  }
}
export function keepBankAccountsLayout(layout: 'grid' | 'table') {
  try {
    window.localStorage.setItem(BANK_ACCOUNTS_LAYOUT_KEY, layout);
  } catch {
    // the layout is then kept for this showing only
  }
}

// The table's columns in order: the sort each header sets, and the four hidden until picked.
export type BankAccountColumnKey =
  'account' | 'ifsc' | 'balance' | 'reconciliation' | 'statements' | 'status' | 'type' | 'ledger' | 'last_line' | 'holder' | 'action';
export interface BankAccountColumn {
  key: BankAccountColumnKey;
  header: string;
  sort?: BankAccountsSort;
  hidden?: boolean;
  locked?: boolean;
  tooltip?: string;
  right?: boolean;
}
export const BANK_ACCOUNT_COLUMNS: ReadonlyArray<BankAccountColumn> = [
  { key: 'account', header: 'Account', sort: 'account', locked: true },
  { key: 'ifsc', header: 'IFSC', sort: 'ifsc' },
  {
    key: 'balance',
    header: 'Bank balance',
    sort: 'balance',
    right: true,
    tooltip: "The latest statement's closing balance: the bank's figure, not the balance in your books.",
  },
  { key: 'reconciliation', header: 'Reconciliation', sort: 'open' },
  { key: 'statements', header: 'Statements', sort: 'statements', right: true },
  { key: 'status', header: 'Status' },
  { key: 'type', header: 'Account type', sort: 'type', hidden: true },
  { key: 'ledger', header: 'Bank ledger', sort: 'ledger', hidden: true },
  { key: 'last_line', header: 'Latest line', sort: 'last_line', hidden: true },
  { key: 'holder', header: 'Account holder', sort: 'holder', hidden: true },
  { key: 'action', header: 'Action', locked: true, right: true },
];
export const DEFAULT_BANK_ACCOUNT_COLUMNS: BankAccountColumnKey[] = BANK_ACCOUNT_COLUMNS.filter((c) => !c.hidden).map((c) => c.key);

/** The table's density and shown columns are remembered under this key. */
export const BANK_ACCOUNTS_TABLE_KEY = 'bank-accounts';
export const BANK_ACCOUNT_PREF_COLUMNS: ColumnDef[] = BANK_ACCOUNT_COLUMNS.map((c) => ({
  key: c.key,
  locked: c.locked,
  hiddenByDefault: c.hidden,
}));

/** The columns shown after one is picked or dropped; the locked ones always stay. */
export function toggleBankAccountColumn(shown: BankAccountColumnKey[], key: BankAccountColumnKey): BankAccountColumnKey[] {
  const col = BANK_ACCOUNT_COLUMNS.find((c) => c.key === key);
  if (!col || col.locked) return shown;
  const next = shown.includes(key) ? shown.filter((k) => k !== key) : [...shown, key];
  return BANK_ACCOUNT_COLUMNS.filter((c) => c.locked || next.includes(c.key)).map((c) => c.key);
}

const waitingWords = (n: number) =>
  `${plural(n, 'statement')} waiting for review. Nothing from ${n === 1 ? 'it' : 'them'} reaches your books until the review is confirmed.`;

/** An account's status chip: Archived, "<n> to review", or Active, with its tooltip. */
export function accountStatus(a: BankDetailItem, waiting: number): { label: string; tone: 'gray' | 'amber' | 'green'; tooltip?: string } {
  if (a.archived_at) {
    const day = formatDay(a.archived_at);
    return { label: 'Archived', tone: 'gray', tooltip: `${day !== '-' ? `Archived on ${day}. ` : ''}Its lines stay in your books.` };
  }
  if (waiting > 0) return { label: `${waiting} to review`, tone: 'amber', tooltip: waitingWords(waiting) };
  return { label: 'Active', tone: 'green' };
}

/** The Review button's tooltip. */
export const reviewTooltip = (n: number) => (n > 1 ? `${n} statements are waiting for review` : 'A statement is waiting for review');

export type RowButton =
  | { kind: 'restore'; label: 'Restore' }
  | { kind: 'review'; label: string; tooltip: string }
  | { kind: 'reconcile'; label: 'Up to date' | 'Reconcile'; tooltip?: string };

/** The one button of a row: the next thing to do with the account (none may be allowed). */
export function rowButton(a: BankDetailItem, waiting: number, canUpdate: boolean): RowButton | null {
  if (a.archived_at) return canUpdate ? { kind: 'restore', label: 'Restore' } : null;
  if (waiting > 0) return { kind: 'review', label: waiting > 1 ? `Review (${waiting})` : 'Review', tooltip: reviewTooltip(waiting) };
  return bankAccountDisplay(a).upToDate
    ? { kind: 'reconcile', label: 'Up to date', tooltip: 'Every line is in your books' }
    : { kind: 'reconcile', label: 'Reconcile' };
}

export type RowMenuKey = 'details' | 'reconcile' | 'import' | 'statements' | 'edit' | 'archive';
export interface RowMenuItem {
  key: RowMenuKey;
  label: string;
  disabled?: boolean;
  hint?: string;
  danger?: boolean;
}

/** The row menu "More account actions", each item only when it applies. */
export function rowMenuItems(
  a: BankDetailItem,
  waiting: number,
  can: { canImport: boolean; canUpdate: boolean; slugKnown: boolean; busy: boolean },
): RowMenuItem[] {
  const archived = !!a.archived_at;
  const items: RowMenuItem[] = [{ key: 'details', label: 'View details' }];
  if (rowButton(a, waiting, can.canUpdate)?.kind === 'review')
    items.push({ key: 'reconcile', label: bankAccountDisplay(a).upToDate ? 'Open reconciliation' : 'Reconcile' });
  if (can.canImport)
    items.push(
      archived
        ? { key: 'import', label: 'Import statement', disabled: true, hint: 'Restore this account to import into it' }
        : { key: 'import', label: 'Import statement' },
    );
  if (can.slugKnown && (a.statements_count ?? 0) > 0) items.push({ key: 'statements', label: 'View statements' });
  if (can.canUpdate) items.push({ key: 'edit', label: 'Edit account' });
  if (can.canUpdate && !archived) items.push({ key: 'archive', label: 'Archive account', danger: true, disabled: can.busy });
  return items;
}

// The texts of a view with nothing in it, no search or filter narrowing it.
const VIEW_EMPTY: Record<Exclude<BankAccountsView, 'all'>, { title: string; description: string }> = {
  active: {
    title: 'No active accounts',
    description: 'Every account is archived. Restore one from Archived to import into it or reconcile it again.',
  },
  attention: {
    title: 'Nothing needs attention',
    description: 'No statement is waiting for review, and every line of every active account is reconciled.',
  },
  archived: {
    title: 'No archived accounts',
    description: 'An account you archive moves here, with its lines and reconciliation history kept.',
  },
};

/** What an empty list says: narrowed by a search or filter, by the view alone, or not at all. */
export function emptyListTexts(q: BankAccountsQuery): { title: string; description: string; clear: 'filters' | 'view' | null } {
  const filtered = q.search.trim() !== '' || Object.values(q.filters).some((f) => f != null && isFilterActive(f));
  if (filtered)
    return { title: 'No accounts match these filters', description: 'Try a broader search, or clear a filter.', clear: 'filters' };
  if (q.view !== 'all') return { ...VIEW_EMPTY[q.view], clear: 'view' };
  return {
    title: 'No bank accounts yet',
    description: 'Import a bank statement: the account is created when you confirm it. Or add an account by hand.',
    clear: null,
  };
}

/**
 * The statements the Statements card counts: the service's own count, else, when every account is
 * in hand, the accounts' approved statements added up; null when neither is known (the card then
 * says it counts lines). Lines are never shown as statements.
 */
export function statementsTotal(
  summary: BankAccountsSummary | null | undefined,
  rows: ReadonlyArray<BankDetailItem>,
  listed: number | undefined,
): number | null {
  if (!summary) return null;
  if (summary.statements_count != null) return summary.statements_count;
  if (rows.length < Math.max(summary.total_count ?? 0, listed ?? 0)) return null;
  if (rows.some((a) => typeof a.statements_count !== 'number')) return null;
  return rows.reduce((n, a) => n + a.statements_count, 0);
}
