// The workspace view switch: which page renders for which view, and the gate before the Sync page.
import { useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState } from '../../shared/ui/feedback';
import { DashboardPage } from '../dashboard/DashboardPage';
import { useActiveCompany } from '../workspace/companies';
import { PAGE_LABELS, SECTION_LABELS, sectionOfView, useTallyUi } from '../workspace/views';
import { TallyOverviewCard } from './OverviewCard';
import { useCheckTallyAgain } from './pushData';
import { SyncHistoryTable } from './SyncHistoryTable';
import { ReconcilePage } from './ReconcilePage';
import { ImportView, PageHeader } from './SyncPage';
import { useTallyState } from './tallyState';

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
      return <ReconcilePage />;
    case 'dashboard':
      return <DashboardPage />;
    case 'activity':
      return (
        <>
          <PageHeader title="Activity" />
          <SyncHistoryTable />
        </>
      );
    default:
      // The page's title until its screen stands here: every page has one level-one heading.
      return (
        <h1 className="text-title-lg font-bold text-qx-navy" data-view={view}>
          {PAGE_LABELS[view] ?? SECTION_LABELS[sectionOfView(view)]}
        </h1>
      );
  }
}
