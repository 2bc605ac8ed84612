// The dashboard's sections: each tab asks the cloud for its sections through the program, one
// request per section, keyed by the selected company, fetched afresh whenever the dashboard
// mounts and never retried.
import { useQueries } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import type { DashboardTab } from '../../shared/session/views';

/** The section keys each tab shows, in the order they are drawn. */
export const TAB_SECTIONS: Record<DashboardTab, string[]> = {
  Overview: ['overview_cards', 'overview_receivables_payables', 'overview_graphs', 'overview_accounts', 'overview_tables'],
  Profitability: ['profitability'],
  Liquidity: ['liquidity'],
  Efficiency: ['efficiency'],
  Taxation: ['taxation'],
  'Growth & Performance': ['growth_performance', 'growth_performance_graphs'],
  'Risk & Compliance': ['risk_compliance'],
  VaspInsights: [],
};

export const SECTION_TITLES: Record<string, string> = {
  overview_cards: 'Key figures',
  overview_receivables_payables: 'Receivables and payables',
  overview_graphs: 'Trends',
  overview_accounts: 'Accounts',
  overview_tables: 'Tables',
  profitability: 'Profitability',
  liquidity: 'Liquidity',
  efficiency: 'Efficiency',
  taxation: 'Taxation',
  growth_performance: 'Growth and performance',
  growth_performance_graphs: 'Growth trends',
  risk_compliance: 'Risk and compliance',
};

export const dashboardKey = (companyId: number | null | undefined, section: string) => ['dashboard', companyId ?? null, section] as const;

/** `companyId` undefined while the selected company is still being read: nothing is asked yet. */
export function useDashboard(tab: DashboardTab, companyId: number | null | undefined) {
  const sections = TAB_SECTIONS[tab];
  const results = useQueries({
    queries: sections.map((section) => ({
      queryKey: dashboardKey(companyId, section),
      queryFn: () => ipc.dashboardSection(section),
      enabled: companyId !== undefined,
      retry: false,
      refetchOnMount: 'always' as const,
      refetchOnWindowFocus: false,
      staleTime: 0,
    })),
  });
  return sections.map((section, i) => ({ section, query: results[i] }));
}
