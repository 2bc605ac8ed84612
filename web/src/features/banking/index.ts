// Banking's public face: its pages (loaded when first opened), the scope and the matching
// progress every company workspace carries, and the rail's banking entries.
export { loadBankingView } from './pages';
export { BankingScope } from './core/bankingStore';
export { MatchingProgressHost } from './reconciliation';
export { useBankingNav } from './core/bankingNav';
