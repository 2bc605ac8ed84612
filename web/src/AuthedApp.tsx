// The signed-in app: the entry gate, a company's workspace and the firm's practice. It loads
// after sign-in, apart from the sign-in screen, so the first screen carries only what it shows;
// each area's pages load when first opened.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { describeError } from './shared/lib/ipc';
import { toast } from './shared/lib/toast';
import { ShellSkeleton } from './shared/ui/feedback';
import { Shell } from './shell/Shell';
import { PageFrame } from './shared/ui/navigation';
import { useIsFirmUser } from './shared/session/authStore';
import { useActiveCompany, useAuthCompanies, useLeaveCompany, useSetActiveCompany, type Company } from './shared/session/companies';
import { VoucherPanelHost } from './features/accounting';
import { BankingScope, MatchingProgressHost } from './features/banking';
import { loadFirmSettings, loadPracticeHome, useFirmUi } from './features/firm';
import { PushRequestDriver, useSyncEventBridge } from './features/tally';
import { EntryGate } from './shell/EntryGate';
import { WorkspaceView } from './shell/WorkspaceView';
import { WebUiProvider } from './shared/ui/WebUiProvider';

const PracticeHome = lazy(() => loadPracticeHome().then((m) => ({ default: m.PracticeHome })));
const FirmSettings = lazy(() => loadFirmSettings().then((m) => ({ default: m.FirmSettings })));

const AuthSplash = () => <ShellSkeleton />;

function CompanyWorkspace({ company }: { company: Company }) {
  return (
    <PageFrame>
      <BankingScope companyId={company.id} companySeo={company.company_seo} />
      <MatchingProgressHost companyId={company.id} />
      <WorkspaceView />
      <VoucherPanelHost companyId={company.id} />
      <PushRequestDriver />
    </PageFrame>
  );
}

/** The web components' theme is needed only after sign-in (the sign-in and sign-up screens use none). */
export function AuthedApp() {
  return (
    <WebUiProvider>
      <SignedIn />
    </WebUiProvider>
  );
}

function SignedIn() {
  const firm = useIsFirmUser();
  const companies = useAuthCompanies();
  const active = useActiveCompany();
  const setActive = useSetActiveCompany();
  const leave = useLeaveCompany();
  const firmUi = useFirmUi();
  useSyncEventBridge();
  const tried = useRef<number | null>(null);
  const [failed, setFailed] = useState(false);

  // Entering a client from the practice: a failure is said, and the practice stays.
  const openClient = (id: number) =>
    setActive.mutate(id, { onError: (e) => toast.error(describeError(e).message || 'Could not select that company') });

  const list = companies.data ?? [];
  const only = list.length === 1 ? list[0] : null;
  useEffect(() => {
    if (firm || !only || active.data || active.isLoading || setActive.isPending) return;
    if (tried.current === only.id) return;
    tried.current = only.id;
    setFailed(false);
    setActive.mutate(only.id, {
      onError: (e) => {
        setFailed(true);
        toast.error(describeError(e).message || 'Could not open your company');
      },
    });
  }, [firm, only, active.data, active.isLoading, setActive]);

  if (active.isLoading || companies.isLoading) return <AuthSplash />;
  if (active.data) {
    const c = active.data;
    return (
      <Shell onBackToPractice={firm ? () => leave.mutate() : undefined}>
        <CompanyWorkspace company={c} />
      </Shell>
    );
  }
  if (firm) {
    return (
      <Shell
        variant="firm"
        onOpenClient={openClient}
        firm={{
          view: firmUi.view,
          settingsPage: firmUi.settingsPage,
          onShowPractice: firmUi.showPractice,
          onOpenSettings: firmUi.openSettings,
        }}
      >
        <PageFrame>
          <Suspense fallback={<ShellSkeleton label="Loading the practice" />}>
            {firmUi.view === 'settings' ? <FirmSettings page={firmUi.settingsPage} /> : <PracticeHome onOpenClient={openClient} />}
          </Suspense>
        </PageFrame>
      </Shell>
    );
  }
  if (only && (setActive.isPending || (tried.current !== only.id && !failed))) return <AuthSplash />;
  return <EntryGate />;
}
