// The hooks that read and act through the reconciliation commands. The reading of the cloud's
// replies is in reconRead, the page's words in reconWords, the answers a difference offers in
// reconActions.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { useActiveCompany } from '../../shared/session/companies';
import { toRuns, readRunPage } from './reconRead';
import { QUEUES_PUSH_REQUEST } from './reconActions';

export const RUN_FILTERS = { per_page: '20' };

export function useReconRuns(busy: boolean) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-runs', companyId],
    queryFn: async () => toRuns(await ipc.tallyReconRuns(RUN_FILTERS)),
    enabled: companyId != null,
    retry: false,
    refetchOnMount: 'always',
    refetchInterval: (q) =>
      busy || (q.state.data ?? []).some((r) => r.status === 'receiving' || r.status === 'waiting_for_import') ? 3000 : 30_000,
  });
}

export function useReconRun(runId: string | null, filters: Record<string, string>) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-run', companyId, runId, filters],
    queryFn: async () => readRunPage(await ipc.tallyReconRun(runId as string, filters)),
    enabled: companyId != null && runId != null,
    // Another tile or tab of the same run: the page on screen stays until the new one arrives;
    // another company's or another run's page is never shown.
    placeholderData: (previous, previousQuery) =>
      previousQuery?.queryKey[1] === companyId && previousQuery?.queryKey[2] === runId ? previous : undefined,
    retry: false,
    refetchInterval: (q) => {
      const p = q.state.data;
      if (!p) return false;
      if (p.run.status === 'receiving' || p.run.status === 'waiting_for_import') return 3000;
      return p.items.some((i) => i.waitingForDesktop) ? 15_000 : false;
    },
  });
}

export function useReconAction() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { itemId: string; action: string; reason: string | null; target: unknown }) =>
      ipc.tallyReconItemAction(a.itemId, a.action, a.reason, a.target),
    // An answer that queues work for a desktop is looked for at once, so this desktop's runner
    // takes it without waiting for the next minute's look.
    onSuccess: (_item, a) => {
      if (QUEUES_PUSH_REQUEST.has(a.action)) void qc.invalidateQueries({ queryKey: ['tally-push-requests'] });
    },
    onSettled: () =>
      Promise.all([qc.invalidateQueries({ queryKey: ['tally-recon-runs'] }), qc.invalidateQueries({ queryKey: ['tally-recon-run'] })]),
  });
}

export function useReconUnsent() {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-unsent', companyId],
    queryFn: () => ipc.tallyReconUnsent(),
    enabled: companyId != null,
    retry: false,
    refetchInterval: 60_000,
  });
}
