// Banking navigation: which banking page is open and with which parameters, standing in for the
// web's router. The shell's page handler follows it; a path outside banking goes to the shell's
// outside handler.
import { create } from 'zustand';

export type BankingPage =
  | 'bank-accounts'
  | 'bank-accounts-create'
  | 'bank-reconciliation'
  | 'bank-statements'
  | 'bank-statement-review'
  | 'bank-matching-rules'
  | 'bank-matching-rules-new';

export type BankingSearch = Record<string, string | number | boolean>;

interface NavState {
  companyId: number | null;
  page: BankingPage;
  search: BankingSearch;
  vaspUploadId: string | null;
  onScreen: boolean;
}

export const useBankingNav = create<NavState>()(() => ({
  companyId: null,
  page: 'bank-statements',
  search: {},
  vaspUploadId: null,
  onScreen: false,
}));

const positive = (v: string | null) => (v !== null && /^\d+$/.test(v.trim()) && Number(v) > 0 ? Number(v) : undefined);
const text = (v: string | null) => (v !== null && v.trim() !== '' ? v.trim() : undefined);

function pick(page: BankingPage, q: URLSearchParams): BankingSearch {
  const out: Record<string, string | number | boolean | undefined> = {};
  if (page === 'bank-reconciliation') {
    out.bank = positive(q.get('bank'));
    out.statement = positive(q.get('statement'));
    out.status = text(q.get('status'));
  } else if (page === 'bank-statements') {
    out.status = text(q.get('status'));
    out.bank = positive(q.get('bank'));
    const imp = q.get('import');
    out.import = imp === '1' || imp === 'true' ? true : undefined;
    out.statement = positive(q.get('statement'));
  } else if (page === 'bank-statement-review') {
    out.statement = positive(q.get('statement'));
  }
  return Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined)) as BankingSearch;
}

export interface ParsedBankingPath {
  page: BankingPage;
  search: BankingSearch;
  vaspUploadId: string | null;
}

/** A banking path ("/acme/bank-statements/12/review?statement=4") as its page, or null. */
export function parseBankingPath(path: string): ParsedBankingPath | null {
  const [pathPart, query = ''] = path.split('?', 2);
  const segs = pathPart.split('/').filter(Boolean);
  const at = segs.findIndex((s) => s.startsWith('bank-'));
  if (at < 0 || at > 1) return null;
  const rest = segs.slice(at);
  const q = new URLSearchParams(query);
  const page = (p: BankingPage, extra: Partial<ParsedBankingPath> = {}): ParsedBankingPath => ({
    page: p,
    search: pick(p, q),
    vaspUploadId: null,
    ...extra,
  });
  const [head, second, third] = rest;
  if (head === 'bank-statements') {
    if (rest.length === 1) return page('bank-statements');
    if (rest.length === 3 && /^\d+$/.test(second) && third === 'review') return page('bank-statement-review', { vaspUploadId: second });
    return null;
  }
  if (head === 'bank-reconciliation') {
    if (rest.length === 1) return page('bank-reconciliation');
    if (rest.length === 2 && second === 'new')
      return { page: 'bank-statements', search: { ...pick('bank-statements', q), import: true }, vaspUploadId: null };
    return null;
  }
  if (head === 'bank-accounts') {
    if (rest.length === 1) return page('bank-accounts');
    if (rest.length === 2 && second === 'create') return page('bank-accounts-create');
    return null;
  }
  if (head === 'bank-matching-rules') {
    if (rest.length === 1) return page('bank-matching-rules');
    if (rest.length === 2 && second === 'new') return page('bank-matching-rules-new');
    return null;
  }
  return null;
}

let pageHandler: ((page: BankingPage) => void) | null = null;
let outsideHandler: ((path: string) => void) | null = null;

export function setBankingNavigator(onPage: ((page: BankingPage) => void) | null, onOutside: ((path: string) => void) | null): void {
  pageHandler = onPage;
  outsideHandler = onOutside;
}

/** A banking path opens its page; a number (the web's "back") goes to the page's list. */
export function bankingNavigate(to: string | number): void {
  if (typeof to === 'number') {
    const from = useBankingNav.getState().page;
    const page: BankingPage =
      from === 'bank-accounts-create' ? 'bank-accounts' : from === 'bank-matching-rules-new' ? 'bank-matching-rules' : 'bank-statements';
    useBankingNav.setState({ page, search: {}, vaspUploadId: null });
    pageHandler?.(page);
    return;
  }
  const parsed = parseBankingPath(to);
  if (!parsed) {
    outsideHandler?.(to);
    return;
  }
  useBankingNav.setState(parsed);
  pageHandler?.(parsed.page);
}

/** A sidebar click: a page already open stays as it is. */
export function showBankingPage(page: BankingPage): void {
  if (useBankingNav.getState().page === page) return;
  useBankingNav.setState({ page, search: {}, vaspUploadId: null });
}

export function setBankingOnScreen(onScreen: boolean): void {
  if (useBankingNav.getState().onScreen !== onScreen) useBankingNav.setState({ onScreen });
}

/** Another company opens the statements page afresh; none, or the same one, keeps the page. */
export function setBankingNavCompany(companyId: number | null): void {
  const s = useBankingNav.getState();
  if (companyId === null || companyId === s.companyId) return;
  useBankingNav.setState({ companyId, page: 'bank-statements', search: {}, vaspUploadId: null });
}

/** Replaces the open page's parameters (a filter or the open sheet), keeping the page. */
export function setBankingSearch(search: BankingSearch): void {
  useBankingNav.setState({ search });
}
