// The feature's pages, each loaded when first opened.
export const loadBankingView = () => import('./BankingView');
