// The practice home's and the firm settings' reads and writes, one cache entry each. A failed
// list read is an error the screen shows with a retry, never an empty list.
import { useEffect, useRef } from 'react';
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { hostListen } from '../../shared/host/host';
import { ipc } from '../../shared/lib/commands';
import type { FirmClient, OpenTally } from '../../shared/lib/firmRecords';

export const firmKeys = {
  home: ['firm-active'] as const,
  tour: ['firm-tour'] as const,
  setupHidden: ['firm-setup-hidden'] as const,
  clients: ['firm-clients'] as const,
  health: ['firm-client-health'] as const,
  openTally: (ids: number[]) => ['firm-open-tally', ids] as const,
  users: ['firm-users'] as const,
  roles: ['firm-roles'] as const,
  me: ['firm-me'] as const,
  archives: ['firm-archives'] as const,
  logFilters: ['firm-log-filters'] as const,
  logs: (query: unknown) => ['firm-logs', query] as const,
  log: (id: number) => ['firm-log', id] as const,
};

/** The active firm's home, kept five minutes and asked again at most once after a failure. */
export function useFirmHome() {
  return useQuery({ queryKey: firmKeys.home, queryFn: () => ipc.firmActive(), staleTime: 5 * 60_000, retry: 1 });
}

export function useFirmTour() {
  return useQuery({ queryKey: firmKeys.tour, queryFn: () => ipc.firmTour(), retry: 1 });
}

export function useSetupHidden() {
  return useQuery({ queryKey: firmKeys.setupHidden, queryFn: () => ipc.firmSetupHidden(), retry: 1 });
}

/** Client health: every 2 minutes, never retried; a server without it answers QX-FIRM-HEALTH-NA. */
export function useClientHealth() {
  return useQuery({
    queryKey: firmKeys.health,
    queryFn: () => ipc.firmClientHealth(false),
    retry: false,
    refetchInterval: 2 * 60_000,
  });
}

/** Polls what Tally has open: 5 s, 1.5 s while a sync runs, 15 s while Tally does not answer. */
export function useOpenTally(clients: FirmClient[] | undefined) {
  const shown = (clients ?? []).map((c) => ({ id: c.id, name: c.name }));
  return useQuery({
    queryKey: firmKeys.openTally(shown.map((c) => c.id)),
    queryFn: () => ipc.firmOpenTally(shown),
    enabled: clients !== undefined,
    retry: false,
    refetchInterval: (q) => {
      const d = q.state.data as OpenTally | undefined;
      if (d?.sync_running_for != null) return 1500;
      if (d && !d.tally_reachable) return 15_000;
      return 5000;
    },
  });
}

/** After a client is added or a sync from here ends: the list again, and health worked out anew. */
export async function refreshClients(qc: QueryClient) {
  await qc.invalidateQueries({ queryKey: firmKeys.clients });
  try {
    qc.setQueryData(firmKeys.health, await ipc.firmClientHealth(true));
  } catch {
    // The 2-minute read tells; the list itself is not held back.
  }
}

// A sync's end is seen twice, by the program's event and by the open-Tally poll; one refresh
// serves both.
const SAME_END_MS = 5000;

/** While the practice home shows: when a sync running from this computer ends, the client list
 * is read again and the health worked out anew. */
export function useRefreshOnSyncEnd(open: OpenTally | undefined) {
  const qc = useQueryClient();
  const last = useRef(0);
  const was = useRef<number | null>(null);
  const running = open?.sync_running_for ?? null;
  const refreshRef = useRef<() => void>(() => {});
  useEffect(() => {
    const refresh = () => {
      const now = Date.now();
      if (now - last.current < SAME_END_MS) return;
      last.current = now;
      void refreshClients(qc);
    };
    if (was.current != null && running == null) refresh();
    was.current = running;
    refreshRef.current = refresh;
  });
  useEffect(() => {
    let off: (() => void) | undefined;
    let alive = true;
    void hostListen('qx-event', (payload) => {
      const type = (payload as { type?: unknown } | null)?.type;
      if (type === 'sync_completed' || type === 'sync_failed') refreshRef.current();
    }).then((u) => (alive ? (off = u) : u()));
    return () => {
      alive = false;
      off?.();
    };
  }, []);
}

export function useCreateClient() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ipc.firmCreateClient,
    onSuccess: () => refreshClients(qc),
  });
}

export function useMarkTaskDone() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (taskId: string) => ipc.firmTourMarkDone(taskId),
    // The returned tour is shown as it is, without asking for it again.
    onSuccess: (tour) => qc.setQueryData(firmKeys.tour, tour),
  });
}

/** Hides or shows the set-up card; the card follows the choice before the program answers. */
export function useSetSetupHidden() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (hidden: boolean) => ipc.firmSetSetupHidden(hidden),
    onMutate: (hidden) => {
      const before = qc.getQueryData<boolean>(firmKeys.setupHidden);
      qc.setQueryData(firmKeys.setupHidden, hidden);
      return { before };
    },
    onError: (_e, _hidden, ctx) => qc.setQueryData(firmKeys.setupHidden, ctx?.before),
  });
}
