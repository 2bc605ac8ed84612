import { useEffect, useRef, useState } from 'react';
import { hostListen } from './shared/host/host';
import { setUnauthorizedHandler, describeError } from './shared/lib/ipc';
import { toast } from './shared/lib/toast';
import { ToastContainer, ShellSkeleton } from './shared/ui/feedback';
import { Shell } from './features/workspace/Shell';
import { PageFrame } from './shared/ui/navigation';
import { AuthScreen } from './features/auth/AuthScreen';
import { useAuth, useFirmSwitch, useIsFirmUser } from './features/auth/authStore';
import { useActiveCompany, useAuthCompanies, useLeaveCompany, useSetActiveCompany, type Company } from './features/workspace/companies';
import { BankingScope } from './features/banking/bankingStore';
import { useFirmUi } from './features/firm/firmUi';
import { PracticeHome } from './features/firm/PracticeHome';
import { FirmSettings } from './features/firm/settings/FirmSettings';
import { useSyncEventBridge } from './features/tally/syncEvents';
import { EntryGate } from './features/workspace/EntryGate';
import { TallyDashboard } from './features/tally/TallyDashboard';
import { PushRequestDriver } from './features/tally/PushRequestDriver';
import { StoreStatusBanner } from './shared/ui/StoreStatusBanner';

export function AuthSplash() {
  return <ShellSkeleton />;
}

function CompanyWorkspace({ company }: { company: Company }) {
  return (
    <PageFrame>
      <BankingScope companyId={company.id} companySeo={company.company_seo} />
      <TallyDashboard />
      <PushRequestDriver />
    </PageFrame>
  );
}

export function AuthedApp() {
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
          {firmUi.view === 'settings' ? <FirmSettings page={firmUi.settingsPage} /> : <PracticeHome onOpenClient={openClient} />}
        </PageFrame>
      </Shell>
    );
  }
  if (only && (setActive.isPending || (tried.current !== only.id && !failed))) return <AuthSplash />;
  return <EntryGate />;
}

export function App() {
  const status = useAuth((s) => s.status);
  const epoch = useFirmSwitch((s) => s.epoch);
  useEffect(() => {
    const { init, expireSession } = useAuth.getState();
    setUnauthorizedHandler(() => useAuth.getState().expireSession());
    void init();
    let off: (() => void) | undefined;
    let alive = true;
    void hostListen('qx-session-expired', () => expireSession()).then((u) => (alive ? (off = u) : u()));
    return () => {
      alive = false;
      off?.();
    };
  }, []);
  return (
    <>
      <StoreStatusBanner />
      {status === 'loading' ? <AuthSplash /> : status === 'authenticated' ? <AuthedApp key={epoch} /> : <AuthScreen />}
      <ToastContainer />
    </>
  );
}
