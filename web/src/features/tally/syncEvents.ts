// The program's sync events: a start's set-up phase, and a refresh of the sync queries for every
// other event but the live frames, so syncs the program starts itself (auto-sync) show without a manual refresh.
import { useEffect } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { hostListen } from '../../shared/host/host';
import { useTallyUi } from '../../shared/session/views';

const whole = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) ? v : 0);

export function useSyncEventBridge(): void {
  const qc = useQueryClient();
  useEffect(() => {
    let off: (() => void) | undefined;
    let alive = true;
    void hostListen('qx-event', (payload) => {
      const e = (payload ?? {}) as Record<string, unknown>;
      // A live frame is the live-events registry's (a chat, an upload, a bank run), not a sync's.
      if (e.type === 'live') return;
      if (e.type === 'sync_setup') {
        useTallyUi.getState().setSetupPhase({
          phase: typeof e.phase === 'string' && e.phase !== '' ? e.phase : 'pulling',
          window_index: whole(e.window_index),
          window_count: whole(e.window_count),
        });
        return;
      }
      void qc.invalidateQueries({ queryKey: ['tally-push-status'] });
      void qc.invalidateQueries({ queryKey: ['tally-push-history'] });
    }).then((u) => (alive ? (off = u) : u()));
    return () => {
      alive = false;
      off?.();
    };
  }, [qc]);
}
