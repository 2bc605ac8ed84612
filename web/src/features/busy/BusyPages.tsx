// The three Busy pages: the Overview (the Busy card and the five newest syncs), the Sync page
// (the report of one sync, or the gate while Busy is not ready) and Activity (every sync, page by
// page). The frame is the one fast watcher of the status and of the sync. Nothing here writes to
// Busy; every call goes through the hooks and steps of busyState.
import { useActiveCompany } from '../../shared/session/companies';
import type { View } from '../../shared/session/views';
import { PageHeader } from '../../shared/ui/pageHeader';
import { useBusyStatus, useBusySync } from './busyState';
import { BUSY_HISTORY } from './busyWords';
import { BusyCard } from './BusyCard';
import { BusySyncPage, BusyHistoryTable } from './BusySyncPage';

/** The Busy pages of the active company, rebuilt for every company. */
export function BusyPages({ view }: { view: View }) {
  const companyId = useActiveCompany().data?.id ?? null;
  useBusyStatus('page');
  useBusySync(true);
  return (
    <div key={companyId ?? 'none'} data-view={view}>
      {view === 'busy-sync' ? <BusySyncPage /> : view === 'busy-activity' ? <BusyActivityPage /> : <BusyOverviewPage />}
    </div>
  );
}

function BusyOverviewPage() {
  const name = useActiveCompany().data?.name ?? null;
  return (
    <div className="max-w-[1100px]">
      <PageHeader title="Busy" />
      <BusyCard />
      <h2 className="mt-6 mb-2 text-title-md font-bold text-qx-navy">{BUSY_HISTORY.recent(name)}</h2>
      <BusyHistoryTable limit={5} />
    </div>
  );
}

function BusyActivityPage() {
  return (
    <div className="max-w-[1100px]">
      <PageHeader title="Activity" />
      <BusyHistoryTable />
    </div>
  );
}
