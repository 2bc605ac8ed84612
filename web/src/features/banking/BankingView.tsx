// The banking section of the company workspace: which banking page shows for the shell's view,
// once the banking scope holds the company on screen.
import { useEffect } from 'react';
import { EmptyState } from '../../shared/ui/feedback';
import { useActiveCompany } from '../../shared/session/companies';
import { setTableQueryScope, useTableQueryScope } from '../../shared/ui/tables/tableQueryStore';
import { useCompanyCan } from './core/bankingAccess';
import { setBankingOnScreen, useBankingNav } from './core/bankingNav';
import { syncBankingPage, type BankingViewName } from './core/bankingShell';
import { useBankingStore } from './core/bankingStore';
import { BankAccountsPage } from './accounts';
import { BankLineTallySendHost } from './lines';
import { MatchingRulesPage } from './rules';
import { ReconciliationPage } from './reconciliation';
import { StatementReview, StatementsPage } from './statements';

export function BankingView({ view }: { view: BankingViewName }) {
  const active = useActiveCompany().data?.id ?? null;
  const scoped = useBankingStore((s) => s.user?.company_id ?? null);
  const page = useBankingNav((s) => s.page);
  const canRead = useCompanyCan('bank_details', 'read');
  const tableScope = useTableQueryScope();

  // The registers' table state belongs to the company on screen.
  useEffect(() => {
    if (active != null) setTableQueryScope(String(active));
  }, [active]);

  useEffect(() => {
    setBankingOnScreen(true);
    return () => setBankingOnScreen(false);
  }, []);
  useEffect(() => syncBankingPage(view), [view]);

  // Nothing draws, and nothing is asked, until the banking scope and the table state both hold
  // the company on screen.
  if (active == null || scoped !== active || tableScope !== String(active)) return null;
  if (!canRead)
    return <EmptyState title="You don't have access to Banking" help="Ask an admin of this company for the Banking permission." />;
  return <div key={active}>{body(view, page)}</div>;
}

function body(view: BankingViewName, page: string) {
  switch (view) {
    case 'bank-reconciliation':
      return (
        <>
          <ReconciliationPage />
          <BankLineTallySendHost />
        </>
      );
    case 'bank-matching-rules':
      return <MatchingRulesPage />;
    case 'bank-accounts':
      return <BankAccountsPage />;
    default:
      return page === 'bank-statement-review' ? <StatementReview /> : <StatementsPage />;
  }
}
