// The firm settings pages: general, users and roles, activity logs, archives. The rail's panel
// and the tabs above the page choose the same page.
import { describeError } from '../../../shared/lib/ipc';
import { InlineAlert } from '../../../shared/ui/feedback';
import { FIRM_SETTINGS_PAGES, type FirmSettingsPage } from '../firmPages';
import { Tabs } from '../../../shared/ui/navigation';
import { useFirmUi } from '../firmUi';
import { useFirmHome } from '../useFirm';
import { ActivityLogsPage } from './ActivityLogsPage';
import { ArchivesPage } from './ArchivesPage';
import { FirmUsersPage } from './FirmUsersPage';
import { GeneralSettings } from './GeneralSettings';

const PAGES = Object.keys(FIRM_SETTINGS_PAGES) as FirmSettingsPage[];

export function FirmSettings({ page }: { page: FirmSettingsPage }) {
  const home = useFirmHome();
  const openSettings = useFirmUi((s) => s.openSettings);
  const manage = !!home.data?.membership.can_manage_firm;
  return (
    <div className="flex flex-col gap-4 p-4">
      <h1 className="text-title-lg font-bold text-qx-navy">Firm settings</h1>
      <Tabs
        label="Settings pages"
        value={page}
        onChange={(p) => openSettings(p as FirmSettingsPage)}
        items={PAGES.map((p) => ({ id: p, label: FIRM_SETTINGS_PAGES[p] }))}
      />
      {home.error && (
        <InlineAlert message={describeError(home.error).message} action={{ label: 'Try again', onClick: () => void home.refetch() }} />
      )}
      {page === 'general' && home.data && <GeneralSettings home={home.data} />}
      {page === 'users' && <FirmUsersPage canManage={manage} />}
      {page === 'activity-logs' && <ActivityLogsPage />}
      {page === 'archives' && <ArchivesPage canManage={manage} />}
    </div>
  );
}
