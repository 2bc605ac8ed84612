// The company workspace's view switch: which feature's page renders for which view. Each page
// but Tally's loads when first opened.
import { lazy } from 'react';
import { EmptyState, PageLoads } from '../shared/ui/feedback';
import { PAGE_LABELS, SECTION_LABELS, sectionOfView, useTallyUi, type View } from '../shared/session/views';
import { loadBooksPages } from '../features/accounting';
import { loadAuditorPage } from '../features/auditor';
import { loadBankingView } from '../features/banking';
import { loadBusyPages } from '../features/busy';
import { loadDashboardPage } from '../features/dashboard';
import { TallyDashboard } from '../features/tally';

const DashboardPage = lazy(() => loadDashboardPage().then((m) => ({ default: m.DashboardPage })));
const BankingView = lazy(() => loadBankingView().then((m) => ({ default: m.BankingView })));
const VouchersPage = lazy(() => loadBooksPages().then((m) => ({ default: m.VouchersPage })));
const AccountsPage = lazy(() => loadBooksPages().then((m) => ({ default: m.AccountsPage })));
const BusyPages = lazy(() => loadBusyPages().then((m) => ({ default: m.BusyPages })));
const UploadsPage = lazy(() => import('./UploadsWithChat').then((m) => ({ default: m.UploadsWithChat })));
const AuditorPage = lazy(() => loadAuditorPage().then((m) => ({ default: m.AuditorPage })));

/** A page whose screen this version does not have yet: its title, and that plain fact. */
function NotInThisVersion({ view }: { view: View }) {
  const section = SECTION_LABELS[sectionOfView(view)];
  const page = PAGE_LABELS[view] ?? section;
  const what = page === section ? section : `${section} · ${page}`;
  return (
    <>
      <h1 className="mb-4 text-title-lg font-bold text-qx-navy" data-view={view}>
        {page}
      </h1>
      <EmptyState
        title={`${what} is not available in this version`}
        help="This version of Quorvane desktop links Tally, syncs it and reconciles it with Quorvane. This area comes in a later version."
        dashed
      />
    </>
  );
}

export function WorkspaceView() {
  const view = useTallyUi((s) => s.view);
  switch (view) {
    case 'overview':
    case 'import':
    case 'activity':
    case 'reconcile':
      return <TallyDashboard />;
    case 'dashboard':
      return (
        <PageLoads label="Loading the dashboard">
          <DashboardPage />
        </PageLoads>
      );
    case 'vouchers':
      return (
        <PageLoads label="Loading vouchers">
          <VouchersPage />
        </PageLoads>
      );
    case 'accounts':
      return (
        <PageLoads label="Loading the chart of accounts">
          <AccountsPage />
        </PageLoads>
      );
    case 'uploads':
      return (
        <PageLoads label="Loading uploads">
          <UploadsPage />
        </PageLoads>
      );
    case 'auditor':
      return (
        <PageLoads label="Loading VaspAuditor">
          <AuditorPage />
        </PageLoads>
      );
    case 'bank-statements':
    case 'bank-statement-review':
    case 'bank-accounts':
    case 'bank-reconciliation':
    case 'bank-matching-rules':
      return (
        <PageLoads label="Loading banking">
          <BankingView view={view} />
        </PageLoads>
      );
    case 'busy':
    case 'busy-sync':
    case 'busy-activity':
      return (
        <PageLoads label="Loading Busy">
          <BusyPages view={view} />
        </PageLoads>
      );
    default:
      return <NotInThisVersion view={view} />;
  }
}
