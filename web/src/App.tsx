import { lazy, Suspense, useEffect } from 'react';
import { hostListen } from './shared/host/host';
import { setUnauthorizedHandler } from './shared/lib/ipc';
import { ToastContainer, ShellSkeleton } from './shared/ui/feedback';
import { SignedOutScreen } from './shell/SignedOut';
import { useAuth, useFirmSwitch } from './shared/session/authStore';
import { StoreStatusBanner } from './shared/ui/StoreStatusBanner';

// Everything after sign-in loads apart from the sign-in screen (see AuthedApp.tsx).
const AuthedApp = lazy(() => import('./AuthedApp').then((m) => ({ default: m.AuthedApp })));

export function AuthSplash() {
  return <ShellSkeleton />;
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
      {status === 'loading' ? (
        <AuthSplash />
      ) : status === 'authenticated' ? (
        <Suspense fallback={<AuthSplash />}>
          <AuthedApp key={epoch} />
        </Suspense>
      ) : (
        <SignedOutScreen />
      )}
      <ToastContainer />
    </>
  );
}
