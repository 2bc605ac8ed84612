// The workspace view switch: which page renders for which view, and the gate before the Sync page.
import { lazy, Suspense, useState, type ReactNode } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { useActiveCompany } from '../../shared/session/companies';
import { PAGE_LABELS, SECTION_LABELS, sectionOfView, useTallyUi, type View } from '../../shared/session/views';
import { TallyOverviewCard } from './OverviewCard';
import { useCheckTallyAgain } from './pushData';
import { SyncHistoryTable } from './SyncHistoryTable';
import { PageHeader } from '../../shared/ui/pageHeader';
import { ImportView } from './SyncPage';
import { useTallyState } from '../../shared/tally/tallyState';

// Pages of their own, loaded when first opened.
const ReconcilePage = lazy(() => import('./ReconcilePage').then((m) => ({ default: m.ReconcilePage })));
const DashboardPage = lazy(() => import('../dashboard/DashboardPage').then((m) => ({ default: m.DashboardPage })));
const BankingView = lazy(() => import('../banking/BankingView').then((m) => ({ default: m.BankingView })));
const VouchersPage = lazy(() => import('../accounting/BooksPages').then((m) => ({ default: m.VouchersPage })));
const AccountsPage = lazy(() => import('../accounting/BooksPages').then((m) => ({ default: m.AccountsPage })));
const BusyPages = lazy(() => import('../busy/BusyPages').then((m) => ({ default: m.BusyPages })));
const UploadsPage = lazy(() => import('../uploads/UploadsPage').then((m) => ({ default: m.UploadsPage })));
const AuditorPage = lazy(() => import('../auditor/AuditorPage').then((m) => ({ default: m.AuditorPage })));

function Loads({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Suspense
      fallback={
        <LoadingRegion label={label}>
          <SkeletonRows rows={4} columns={4} />
        </LoadingRegion>
      }
    >
      {children}
    </Suspense>
  );
}

function SyncGate() {
  const s = useTallyState();
  const setView = useTallyUi((u) => u.setView);
  const checkAgain = useCheckTallyAgain();
  const [busy, setBusy] = useState(false);
  return (
    <>
      <PageHeader title="Sync from Tally" />
      <EmptyState
        title={s.label}
        help={s.sentence}
        dashed
        action={
          <div className="flex gap-2">
            <Button variant="secondary" onClick={() => setView('overview')}>
              Go to Overview
            </Button>
            <Button
              variant="primary"
              loading={busy}
              onClick={() => {
                setBusy(true);
                void checkAgain().finally(() => setBusy(false));
              }}
            >
              Check again
            </Button>
          </div>
        }
      />
    </>
  );
}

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

export function TallyDashboard() {
  const view = useTallyUi((s) => s.view);
  const pastOpen = useTallyUi((s) => s.historySessionId != null);
  const tally = useTallyState();
  const name = useActiveCompany().data?.name;
  switch (view) {
    case 'overview':
      return (
        <>
          <PageHeader title="Overview" />
          <TallyOverviewCard />
          <h2 className="mt-6 mb-2 text-title-md font-bold text-qx-navy">Recent syncs{name ? ` · ${name}` : ''}</h2>
          <SyncHistoryTable limit={5} />
        </>
      );
    case 'import':
      // History mode reads the local store, so a past run opens offline too.
      return tally.ready || pastOpen ? <ImportView /> : <SyncGate />;
    case 'reconcile':
      return (
        <Loads label="Loading reconciliation">
          <ReconcilePage />
        </Loads>
      );
    case 'dashboard':
      return (
        <Loads label="Loading the dashboard">
          <DashboardPage />
        </Loads>
      );
    case 'activity':
      return (
        <>
          <PageHeader title="Activity" />
          <SyncHistoryTable />
        </>
      );
    case 'vouchers':
      return (
        <Loads label="Loading vouchers">
          <VouchersPage />
        </Loads>
      );
    case 'accounts':
      return (
        <Loads label="Loading the chart of accounts">
          <AccountsPage />
        </Loads>
      );
    case 'uploads':
      return (
        <Loads label="Loading uploads">
          <UploadsPage />
        </Loads>
      );
    case 'auditor':
      return (
        <Loads label="Loading VaspAuditor">
          <AuditorPage />
        </Loads>
      );
    case 'bank-statements':
    case 'bank-statement-review':
    case 'bank-accounts':
    case 'bank-reconciliation':
    case 'bank-matching-rules':
      return (
        <Loads label="Loading banking">
          <BankingView view={view} />
        </Loads>
      );
    case 'busy':
    case 'busy-sync':
    case 'busy-activity':
      return (
        <Loads label="Loading Busy">
          <BusyPages view={view} />
        </Loads>
      );
    default:
      return <NotInThisVersion view={view} />;
  }
}
