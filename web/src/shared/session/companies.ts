import { useIsMutating, useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ipc } from '../lib/commands';
import { describeError } from '../lib/ipc';
import { setLiveEventsCompany } from '../lib/liveEvents';
import { toast } from '../lib/toast';
import type { Company, CompanySwitch } from '../lib/companyRecords';
export type { Company, CompanySwitch };

const FIVE_MIN = 5 * 60_000;

export function useAuthCompanies() {
  return useQuery({
    queryKey: ['auth-companies'],
    queryFn: (): Promise<Company[]> => ipc.authCompanies(),
    staleTime: FIVE_MIN,
    retry: false,
  });
}

export function useActiveCompany() {
  return useQuery({
    queryKey: ['active-company'],
    queryFn: async () => {
      const c = await ipc.tallyActiveCompany();
      setLiveEventsCompany(c?.id ?? null);
      return c ?? null;
    },
    staleTime: FIVE_MIN,
    retry: false,
  });
}

export type SelectCompany = number | { companyId: number; startSync?: boolean };

// What a change of company reads again: everything keyed by the company.
const COMPANY_SCOPED = [
  'active-company',
  'auth-companies',
  'dashboard',
  'tally-push-history',
  'tally-push-status',
  'tally-link-status',
  'tally-recon-runs',
  'tally-recon-run',
];

/** A company made active (selected, or just created and selected by the program): it becomes
 *  the active company and everything keyed by the company is read again. */
export function refreshAfterCompanyChange(qc: QueryClient, company: Company) {
  qc.setQueryData(['active-company'], company);
  setLiveEventsCompany(company.id);
  for (const key of COMPANY_SCOPED) void qc.invalidateQueries({ queryKey: [key] });
}

const SET_ACTIVE_COMPANY = ['set-active-company'];

export function useSetActiveCompany() {
  const qc = useQueryClient();
  return useMutation({
    mutationKey: SET_ACTIVE_COMPANY,
    mutationFn: (sel: SelectCompany) =>
      typeof sel === 'number' ? ipc.tallySetActiveCompany(sel) : ipc.tallySetActiveCompany(sel.companyId, sel.startSync),
    onSuccess: (sw) => {
      if (sw?.company) {
        qc.setQueryData(['active-company'], sw.company);
        setLiveEventsCompany(sw.company.id);
      }
      for (const key of COMPANY_SCOPED) void qc.invalidateQueries({ queryKey: [key] });
      if (sw?.sync_start_error) {
        toast.error(`Opened ${sw.company?.name || 'the company'}, but the sync did not start. ${sw.sync_start_error}`);
      }
      if (sw?.stopped_sync) toast.info('The sync running for the previous company was stopped.');
    },
  });
}

/** Whether another company is being made active: until the change lands, what the screens hold
 *  still belongs to the company being left. */
export function useCompanySwitching(): boolean {
  return useIsMutating({ mutationKey: SET_ACTIVE_COMPANY }) > 0;
}

export function useLeaveCompany() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => ipc.firmLeaveCompany(),
    onSuccess: () => {
      qc.setQueryData(['active-company'], null);
      setLiveEventsCompany(null);
      void qc.invalidateQueries({ queryKey: ['firm-clients'] });
      void qc.invalidateQueries({ queryKey: ['firm-client-health'] });
      void qc.invalidateQueries({ queryKey: ['firm-tour'] });
      void qc.invalidateQueries({ queryKey: ['firm-open-tally'] });
    },
    onError: (e) => toast.error(describeError(e).message || 'Could not return to the practice'),
  });
}
