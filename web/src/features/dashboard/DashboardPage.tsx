// The company dashboard: the open tab's sections, each drawn from the cloud's figures for the
// selected company. A section that fails says so with a retry; the others still show.
import { describeError, IpcError } from '../../shared/lib/ipc';
import { EmptyState, InlineAlert, SkeletonText } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { useActiveCompany } from '../../shared/session/companies';
import { DASHBOARD_TABS, useDashboardTab, type DashboardTab } from '../../shared/session/views';
import { SectionView } from './sectionView';
import { SECTION_TITLES, useDashboard } from './useDashboard';

const NO_COMPANY = 'QX-DASH-NO-COMPANY';
const codeOf = (e: unknown) => (e instanceof IpcError ? e.code : undefined);

export function DashboardPage() {
  const tab = useDashboardTab((s) => s.tab);
  const setTab = useDashboardTab((s) => s.setTab);
  const active = useActiveCompany();
  const company = active.data;
  const sections = useDashboard(tab, active.isPending ? undefined : (company?.id ?? null));
  const noCompany = sections.some((s) => codeOf(s.query.error) === NO_COMPANY);
  return (
    <div className="flex flex-col gap-4">
      <h1 className="text-title-lg font-bold text-qx-navy">Dashboard{company?.name ? ` · ${company.name}` : ''}</h1>
      <Tabs
        label="Dashboard tabs"
        value={tab}
        onChange={(t) => setTab(t as DashboardTab)}
        items={DASHBOARD_TABS.map((t) => ({ id: t, label: t }))}
      />
      {noCompany ? (
        <EmptyState title="No company selected" help="No company selected. Connect a Tally company or sign in again." dashed />
      ) : sections.length === 0 ? (
        <EmptyState title={`${tab} has no figures on the desktop`} help="Open another tab for the company's figures." dashed />
      ) : (
        sections.map(({ section, query }) => (
          <section
            key={section}
            aria-label={SECTION_TITLES[section] ?? section}
            className="flex flex-col gap-2 rounded-panel border border-border bg-white p-4"
          >
            <h2 className="text-title-md font-bold text-qx-navy">{SECTION_TITLES[section] ?? section}</h2>
            {query.isPending ? (
              <SkeletonText lines={3} />
            ) : query.error ? (
              <InlineAlert
                message={`This section could not be loaded: ${describeError(query.error).message}`}
                action={{ label: 'Try again', onClick: () => void query.refetch() }}
              />
            ) : (
              <SectionView data={query.data} />
            )}
          </section>
        ))
      )}
    </div>
  );
}
