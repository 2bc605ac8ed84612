// The shell's half of banking: the shell views banking pages map to, the navigation's two
// handlers, and opening a statement file's review from anywhere in the program.
import { openExternal, WEB_APP_URL } from '../../../shared/lib/links';
import { bankingToast as toast } from './bankingToast';
import { useView, type View } from '../../../shared/session/views';
import { bankingNavigate, setBankingNavCompany, setBankingNavigator, showBankingPage, useBankingNav, type BankingPage } from './bankingNav';

export type BankingViewName = 'bank-statements' | 'bank-statement-review' | 'bank-reconciliation' | 'bank-accounts' | 'bank-matching-rules';

export const VIEW_OF_PAGE: Record<BankingPage, BankingViewName> = {
  'bank-statements': 'bank-statements',
  'bank-statement-review': 'bank-statement-review',
  'bank-reconciliation': 'bank-reconciliation',
  'bank-accounts': 'bank-accounts',
  'bank-accounts-create': 'bank-accounts',
  'bank-matching-rules': 'bank-matching-rules',
  'bank-matching-rules-new': 'bank-matching-rules',
};

/** The page a view opens on: a review needs a file, so with none named the list opens. */
export const PAGE_OF_VIEW: Record<BankingViewName, BankingPage> = {
  'bank-statements': 'bank-statements',
  'bank-statement-review': 'bank-statements',
  'bank-reconciliation': 'bank-reconciliation',
  'bank-accounts': 'bank-accounts',
  'bank-matching-rules': 'bank-matching-rules',
};

export const isBankingView = (v: View): v is BankingViewName => v in PAGE_OF_VIEW;

/** A path outside banking: the chart of accounts and the uploads open here, the rest in the browser. */
export async function openOutside(path: string): Promise<void> {
  const segs = path.split('?')[0].split('/');
  if (segs.includes('chart-of-accounts')) return useView.getState().setView('accounts');
  if (segs.includes('vasp-uploads')) return useView.getState().setView('uploads');
  if (!(await openExternal(`${WEB_APP_URL}${path.startsWith('/') ? path : `/${path}`}`))) toast.error('Could not open the web app.');
}

let connected = false;
export function connectBankingNav(): void {
  if (connected) return;
  connected = true;
  setBankingNavigator(
    (page) => {
      const view = VIEW_OF_PAGE[page];
      if (useView.getState().view !== view) useView.getState().setView(view);
    },
    (path) => void openOutside(path),
  );
}

/** When the open banking page belongs to another view, shows the page that view opens on. */
export function syncBankingPage(view: BankingViewName): void {
  const page = useBankingNav.getState().page;
  if (VIEW_OF_PAGE[page] !== view) showBankingPage(PAGE_OF_VIEW[view]);
}

export function openBankStatementReview(companyId: number | null, vaspUploadId: number): void {
  if (companyId == null) return;
  connectBankingNav();
  setBankingNavCompany(companyId);
  bankingNavigate(`/bank-statements/${vaspUploadId}/review`);
}
