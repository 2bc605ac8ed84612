import { create } from 'zustand';
import { ipc } from '../lib/commands';
import { resetsWithUser } from '../lib/userChange';
import { useToast } from '../lib/toast';
import { setDesktopPaths } from '../ui/starters';

export type View =
  | 'overview'
  | 'import'
  | 'activity'
  | 'reconcile'
  | 'dashboard'
  | 'uploads'
  | 'vouchers'
  | 'accounts'
  | 'auditor'
  | 'bank-statements'
  | 'bank-statement-review'
  | 'bank-reconciliation'
  | 'bank-accounts'
  | 'bank-matching-rules'
  | 'busy'
  | 'busy-sync'
  | 'busy-activity';

export type Section = 'tally' | 'dashboard' | 'vasp-uploads' | 'accounting' | 'vasp-auditor' | 'banking' | 'busy';

const SECTION_OF: Record<View, Section> = {
  overview: 'tally',
  import: 'tally',
  activity: 'tally',
  reconcile: 'tally',
  dashboard: 'dashboard',
  uploads: 'vasp-uploads',
  vouchers: 'accounting',
  accounts: 'accounting',
  auditor: 'vasp-auditor',
  'bank-statements': 'banking',
  'bank-statement-review': 'banking',
  'bank-reconciliation': 'banking',
  'bank-accounts': 'banking',
  'bank-matching-rules': 'banking',
  busy: 'busy',
  'busy-sync': 'busy',
  'busy-activity': 'busy',
};

export const SECTION_DEFAULT_VIEW: Record<Section, View> = {
  dashboard: 'dashboard',
  'vasp-auditor': 'auditor',
  'vasp-uploads': 'uploads',
  accounting: 'vouchers',
  banking: 'bank-statements',
  tally: 'overview',
  busy: 'busy',
};

export const sectionOfView = (v: View): Section => SECTION_OF[v];

export const SECTION_LABELS: Record<Section, string> = {
  dashboard: 'Dashboard',
  'vasp-auditor': 'Vasp Auditor',
  'vasp-uploads': 'VaspUploads',
  accounting: 'Accounting',
  banking: 'Banking',
  tally: 'Tally',
  busy: 'Busy',
};

export const PAGE_LABELS: Partial<Record<View, string>> = {
  overview: 'Overview',
  import: 'Sync',
  activity: 'Activity',
  reconcile: 'Reconcile',
  busy: 'Overview',
  'busy-sync': 'Sync',
  'busy-activity': 'Activity',
  'bank-statements': 'Statements',
  'bank-statement-review': 'Statement review',
  'bank-reconciliation': 'Bank Reconciliation',
  'bank-accounts': 'Bank Accounts',
  'bank-matching-rules': 'Matching Rules',
  vouchers: 'Vouchers',
  accounts: 'Chart of Accounts',
};

// Every navigation doubles as the update check; its answer and failures are not ours.
const updateCheck = () => void ipc.updateCheck().catch(() => {});

/** What a sync start does while it reads from Tally, before any batch exists. */
export interface SetupPhase {
  phase: string;
  window_index: number;
  window_count: number;
}

interface TallyUi {
  view: View;
  setupPhase: SetupPhase | null;
  setSetupPhase(p: SetupPhase | null): void;
  /** From a press on "Sync now" until the start command answers. */
  syncStarting: boolean;
  /** When that press happened: anchors the elapsed time while the start reads Tally. */
  syncStartedAtMs: number | null;
  /** When a start last answered "nothing new to sync"; cleared by the next start. */
  upToDateCheckedAtMs: number | null;
  /** A past sync opened read-only on the Sync page. */
  historySessionId: string | null;
  /** The run a start answered with, until its end is known (nothing to send, or a failure). */
  awaitingRunId: string | null;
  awaitRun(id: string | null): void;
  setView(v: View): void;
  openHistory(sessionId: string | null): void;
  beginStart(): void;
  endStart(upToDate: boolean): void;
  openSection(s: Section): void;
  setSyncStarting(on: boolean): void;
}

/** The owner of the toast that asks for the first sync after a link: gone once a sync starts. */
export const FIRST_SYNC_HINT = 'first-sync-hint';

export const useView = resetsWithUser(
  create<TallyUi>()((set) => ({
    view: 'overview',
    syncStarting: false,
    syncStartedAtMs: null,
    upToDateCheckedAtMs: null,
    historySessionId: null,
    awaitingRunId: null,
    awaitRun: (awaitingRunId) => set({ awaitingRunId }),
    setupPhase: null,
    setSetupPhase: (setupPhase) => set({ setupPhase }),
    setView: (view) => {
      updateCheck();
      set({ view, historySessionId: null });
    },
    openHistory: (historySessionId) => {
      updateCheck();
      set({ view: 'import', historySessionId });
    },
    openSection: (s) => {
      updateCheck();
      set({ view: SECTION_DEFAULT_VIEW[s], historySessionId: null });
    },
    beginStart: () => {
      // The link's "start the first sync" hint has been followed.
      useToast.getState().dismissOwner(FIRST_SYNC_HINT);
      set({ syncStarting: true, syncStartedAtMs: Date.now(), upToDateCheckedAtMs: null, setupPhase: null });
    },
    endStart: (upToDate) =>
      set((s) => ({ syncStarting: false, setupPhase: null, upToDateCheckedAtMs: upToDate ? Date.now() : s.upToDateCheckedAtMs })),
    setSyncStarting: (syncStarting) => set({ syncStarting }),
  })),
);

/** The Tally navigation state under the name the Tally screens use. */
export const useTallyUi = useView;

export const DASHBOARD_TABS = [
  'Overview',
  'Profitability',
  'Liquidity',
  'Efficiency',
  'Taxation',
  'Growth & Performance',
  'Risk & Compliance',
  'VaspInsights',
] as const;
export type DashboardTab = (typeof DASHBOARD_TABS)[number];

export const useDashboardTab = resetsWithUser(
  create<{ tab: DashboardTab; setTab(t: DashboardTab): void }>()((set) => ({
    tab: 'Overview',
    setTab: (tab) => set({ tab }),
  })),
);

/** The in-app paths the desktop can follow, and the view each opens. */
export const DESKTOP_PAGES: Record<string, View> = {
  '/bank-statements': 'bank-statements',
  '/bank-reconciliation': 'bank-reconciliation',
  '/bank-accounts': 'bank-accounts',
  '/bank-matching-rules': 'bank-matching-rules',
};

setDesktopPaths({
  has: (path) => path in DESKTOP_PAGES,
  open: (path) => useView.getState().setView(DESKTOP_PAGES[path]),
});
