// The banking screens' state store: the company on screen and the request flags. Requests are
// actions named NAME_REQUEST, answered by NAME_SUCCESS or NAME_FAIL; the loading and failed
// flags of NAME come from those names alone, so a screen never keeps its own.
import { useEffect } from 'react';
import { create } from 'zustand';
import { onUserChange } from '../../../shared/lib/userChange';
import { useToast } from '../../../shared/lib/toast';
import { setBankingCompany } from './bankingClient';
import { setBankingNavCompany } from './bankingNav';
import { connectBankingNav } from './bankingShell';

export interface BankingUser {
  company_id: number;
  company_seo: string;
  currency?: string;
}

export interface BankingAction {
  type: string;
  payload?: unknown;
  meta?: unknown;
}

interface BankingState {
  user: BankingUser | null;
  loading: Record<string, boolean>;
  failed: Record<string, boolean>;
}

const INITIAL: BankingState = { user: null, loading: {}, failed: {} };

export const useBankingStore = create<BankingState>()(() => INITIAL);

const REQUEST_NAME = /^(.+)_(REQUEST|SUCCESS|FAIL)$/;

/** Applies an action; one without a text type comes back untouched and changes nothing. */
export function bankingDispatch<A>(action: A): A {
  const type = (action as { type?: unknown } | null)?.type;
  if (typeof type !== 'string') return action;
  const m = REQUEST_NAME.exec(type);
  if (m) {
    const [, name, phase] = m;
    const s = useBankingStore.getState();
    const loading = phase === 'REQUEST';
    const failed = phase === 'FAIL';
    const patch: Partial<BankingState> = {};
    if (Boolean(s.loading[name]) !== loading) patch.loading = { ...s.loading, [name]: loading };
    if (Boolean(s.failed[name]) !== failed) patch.failed = { ...s.failed, [name]: failed };
    if (patch.loading || patch.failed) useBankingStore.setState(patch);
  }
  return action;
}

export function resetBankingState(): void {
  // A toast's button acts for the company it was shown under, so it goes with that company.
  useToast.getState().dismissActions();
  useBankingStore.setState({ loading: {}, failed: {} });
}

/** Sets the company the banking screens show; another company (none counts) resets first. */
export function setBankingUser(user: BankingUser | null): void {
  const prev = useBankingStore.getState().user;
  if ((prev?.company_id ?? null) !== (user?.company_id ?? null)) resetBankingState();
  useBankingStore.setState({ user });
}

export const getCompanyIdHeaderValue = (): string | null => {
  const id = useBankingStore.getState().user?.company_id;
  return id == null ? null : String(id);
};

export const getCurrentCompanySeo = (): string | null => useBankingStore.getState().user?.company_seo ?? null;

export interface RequestStatus {
  loading: boolean;
  failed: boolean;
}

/** Whether the request named `name` is in flight, and whether it last failed. */
export function useRequestStatus(name: string): RequestStatus {
  const loading = useBankingStore((s) => Boolean(s.loading[name]));
  const failed = useBankingStore((s) => Boolean(s.failed[name]));
  return { loading, failed };
}

/** Keeps the banking store on the company on screen; none once the scope goes away, so no late
 *  answer lands under a company that is gone. */
export function BankingScope({ companyId, companySeo }: { companyId: number | null; companySeo?: string | null }) {
  useEffect(() => {
    connectBankingNav();
    setBankingCompany(companyId);
    setBankingNavCompany(companyId);
    setBankingUser(companyId == null ? null : { company_id: companyId, company_seo: companySeo || 'company' });
  }, [companyId, companySeo]);
  useEffect(
    () => () => {
      setBankingCompany(null);
      setBankingUser(null);
    },
    [],
  );
  return null;
}

onUserChange(() => useBankingStore.setState(INITIAL, true));
