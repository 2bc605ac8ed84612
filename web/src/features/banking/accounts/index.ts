// Bank accounts: the accounts page and its table, and an account's sheet with its balances, its
// statements' coverage by month and its ledger's figures. Its face: the page the banking view shows.
export { BankAccountsPage } from './BankAccountsPage';
