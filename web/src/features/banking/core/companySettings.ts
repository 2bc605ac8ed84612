// The company's settings as the banking service keeps them, read once per company.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { useBankingStore } from './bankingStore';
import type { BankingReply } from '../../../shared/lib/bankingRecords';
export type { BankingReply };

export interface CompanySettings {
  app_preference?: { app_currency?: string | null } | null;
}

const FIVE_MIN = 5 * 60_000;

/** Reads `company_show` for the company; a time-out or a status outside 2xx fails the read. */
export async function fetchCompanySettings(companyId: number): Promise<CompanySettings> {
  const reply = await ipc.bankingCall(companyId, { op: 'company_show' });
  if (reply.timed_out) throw new Error('The company settings did not arrive in time.');
  if (reply.status < 200 || reply.status > 299) throw new Error(`The company settings could not be read (${reply.status}).`);
  return (reply.body ?? {}) as CompanySettings;
}

export function useCompanySettings() {
  const companyId = useBankingStore((s) => s.user?.company_id ?? null);
  return useQuery({
    queryKey: ['banking-company-settings', companyId],
    queryFn: () => fetchCompanySettings(companyId!),
    enabled: companyId != null,
    staleTime: FIVE_MIN,
    retry: false,
  });
}

/** The company's base currency code in lower case ("inr" when its settings name none), for
 *  lists, tables, dashboards and reports; documents carry their own currency. */
export function useAppCurrency(): string {
  const { data } = useCompanySettings();
  const code = data?.app_preference?.app_currency;
  return typeof code === 'string' && code.trim() !== '' ? code.trim().toLowerCase() : 'inr';
}
