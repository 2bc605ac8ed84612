// The Tally section's pages: the overview, the Sync page behind its gate, the activity and the
// reconciliation.
import { lazy, useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState, PageLoads } from '../../shared/ui/feedback';
import { useActiveCompany } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import { TallyOverviewCard } from './OverviewCard';
import { useTallyActions } from './pushData';
import { ImportHistoryTable } from './SyncHistoryTable';
import { PageHeader } from '../../shared/ui/pageHeader';
import { ImportView } from './SyncPage';
import { useTallyState } from '../../shared/tally/tallyState';

const ReconcilePage = lazy(() => import('./ReconcilePage').then((m) => ({ default: m.ReconcilePage })));

function SyncGate() {
  const s = useTallyState();
  const setView = useTallyUi((u) => u.setView);
  const { checkTallyAgain: checkAgain } = useTallyActions();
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
          <ImportHistoryTable limit={5} />
        </>
      );
    case 'import':
      // History mode reads the local store, so a past run opens offline too.
      return tally.ready || pastOpen ? <ImportView /> : <SyncGate />;
    case 'reconcile':
      return (
        <PageLoads label="Loading reconciliation">
          <ReconcilePage />
        </PageLoads>
      );
    case 'activity':
      return (
        <>
          <PageHeader title="Activity" />
          <ImportHistoryTable />
        </>
      );
    default:
      return null;
  }
}
