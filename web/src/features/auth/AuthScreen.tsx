import { useEffect, useState } from 'react';
import { ipc } from '../../shared/lib/commands';

/** The signed-out screen. */
export function AuthScreen() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    ipc.appInfo().then((i) => setVersion(i.version), () => {});
  }, []);
  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 bg-sup-navy-bg">
      <h1 className="text-[24px] font-bold text-qx-navy">Sign in to Quorvane</h1>
      <p className="text-body text-ink-muted">Sign in to link your books.</p>
      {version && <p className="text-[12px] text-ink-dim" data-testid="app-version">Version {version}</p>}
    </main>
  );
}
