// Banking's public face: its pages (loaded when first opened), the scope and the matching
// progress every company workspace carries, and the rail's banking entries.
export { loadBankingView } from './pages';
export { BankingScope } from './bankingStore';
export { MatchingProgressHost } from './MatchingCorner';
export { useBankingNav } from './bankingNav';
