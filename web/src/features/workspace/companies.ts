import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from '../../shared/lib/ipc';
import { setLiveEventsCompany } from '../../shared/lib/liveEvents';

export interface Company {
  id: number;
  name?: string;
  gst?: string | null;
  slug?: string;
  company_seo?: string | null;
}

const FIVE_MIN = 5 * 60_000;

export function useAuthCompanies() {
  return useQuery({ queryKey: ['auth-companies'], queryFn: () => invoke<Company[]>('auth_companies'), staleTime: FIVE_MIN, retry: false });
}

export function useActiveCompany() {
  return useQuery({
    queryKey: ['active-company'],
    queryFn: async () => {
      const c = await invoke<Company | null>('tally_active_company');
      setLiveEventsCompany(c?.id ?? null);
      return c ?? null;
    },
    staleTime: FIVE_MIN,
    retry: false,
  });
}

export function useSetActiveCompany() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (companyId: number) => invoke<Company | null>('tally_set_active_company', { companyId }),
    onSuccess: () => qc.invalidateQueries(),
  });
}

export function useLeaveCompany() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke<void>('firm_leave_company'),
    onSuccess: () => {
      qc.setQueryData(['active-company'], null);
      setLiveEventsCompany(null);
    },
  });
}
