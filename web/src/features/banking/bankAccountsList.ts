// The Bank Accounts list's state over the rows in hand: the views with their counts, the search,
// the reconciliation filter and the sort, shared by the table and the cards.
import type { BankDetailItem } from './bankingApi';
import { bankAccountDisplay } from './bankAccountDisplay';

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

export interface BankAccountsQuery {
  view: BankAccountsView;
  search: string;
  reconciliation: ReconciliationState[];
  sort: BankAccountsSort;
  descending: boolean;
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
  const kept = rows.filter(
    (a) =>
      (!term || searchText(a).includes(term)) && (q.reconciliation.length === 0 || q.reconciliation.includes(bankAccountDisplay(a).state)),
  );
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
