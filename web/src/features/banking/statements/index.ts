// Statements: the statements page, importing statement files, a statement's sheet and its review
// line by line. Its face: the pages, and the import button, the import host and the status pill the
// accounts and reconciliation screens show.
export { StatementStatusPill } from './StatementBits';
export { openStatementImport } from './statementImport';
export { ImportStatementsButton, StatementImportHost } from './StatementImport';
export { StatementReview } from './StatementReview';
export { StatementsPage } from './StatementsPage';
