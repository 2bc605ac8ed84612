import { create } from 'zustand';
import { ipc } from '../lib/commands';
import { toast } from '../lib/toast';
import { resetUserState } from '../lib/userChange';
import type { AuthFirm } from '../lib/commands';
import { sessionState } from './signIn';

export type AccountType = 'company' | 'ca_firm';

/** The account type a sign-up reply names, or null for none or one this version does not know. */
export function accountTypeOf(v: unknown): AccountType | null {
  return v === 'company' || v === 'ca_firm' ? v : null;
}

/** A sign-up picked up again: at launch, or after a sign-in that names it. */
export interface Resume {
  state: string;
  email: string;
  accountType: AccountType | null;
  hasSession: boolean;
  notice?: string;
}

export type AuthStatus = 'loading' | 'authenticated' | 'unauthenticated';

interface Session {
  signed_in?: boolean;
  user_email?: string | null;
  user_name?: string | null;
  workspace?: string | null;
  default_workspace?: string | null;
  company_name?: string | null;
  firms?: AuthFirm[];
  onboarding_state?: string | null;
  onboarding_email?: string | null;
}

interface AuthState {
  status: AuthStatus;
  workspace: string | null;
  email: string | null;
  userName: string | null;
  companyName: string | null;
  firms: AuthFirm[];
  /** A sign-up that stopped on this computer, to pick up on the sign-in screen. */
  signup: Resume | null;
  init(): Promise<void>;
  setSignup(r: Resume | null): void;
  signedIn(session: Session): void;
  expireSession(): void;
  signOut(): Promise<void>;
}

export const SESSION_EXPIRED_TEXT = 'Your session has expired. Please sign in again.';

const SIGNED_OUT = { workspace: null, email: null, userName: null, companyName: null, firms: [] };

export const useAuth = create<AuthState>()((set, get) => ({
  status: 'loading',
  ...SIGNED_OUT,
  signup: null,
  async init() {
    try {
      const s = (await ipc.authSession()) as Session | null;
      // The session report says signed_in false (with null fields) when nobody is signed in.
      if (s && typeof s === 'object' && s.signed_in !== false) {
        get().signedIn(s);
        return;
      }
      // A sign-up stopped here holds its session in the vault: it goes on where it stopped.
      const signingUp = s && sessionState({ signed_in: false, onboarding_state: s.onboarding_state ?? null }) === 'signing_up';
      set({
        status: 'unauthenticated',
        signup: signingUp
          ? { state: s.onboarding_state!.trim(), email: s.onboarding_email ?? '', accountType: null, hasSession: true }
          : null,
      });
    } catch {
      set({ status: 'unauthenticated' });
    }
  },
  setSignup(r) {
    set({ signup: r });
  },
  signedIn(s) {
    if (get().status === 'authenticated') resetUserState();
    set({
      status: 'authenticated',
      workspace: s.workspace ?? s.default_workspace ?? null,
      email: s.user_email ?? null,
      userName: s.user_name ?? null,
      companyName: s.company_name ?? null,
      firms: s.firms ?? [],
      signup: null,
    });
  },
  expireSession() {
    if (get().status !== 'authenticated') return;
    toast.error(SESSION_EXPIRED_TEXT);
    resetUserState();
    set({ status: 'unauthenticated', ...SIGNED_OUT });
  },
  async signOut() {
    await ipc.authSignOut().catch(() => {});
    resetUserState();
    set({ status: 'unauthenticated', ...SIGNED_OUT });
  },
}));

export const useIsFirmUser = () => useAuth((s) => s.workspace === 'ca_firm');

/** Raised when a firm switch completes; the signed-in tree is keyed by it. */
export const useFirmSwitch = create<{ epoch: number; bump(): void }>()((set) => ({
  epoch: 0,
  bump: () => set((s) => ({ epoch: s.epoch + 1 })),
}));
