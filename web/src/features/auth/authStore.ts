import { create } from 'zustand';
import { ipc } from '../../shared/lib/commands';
import { toast } from '../../shared/lib/toast';
import { resetUserState } from '../../shared/lib/userChange';

export type AuthStatus = 'loading' | 'authenticated' | 'unauthenticated';

interface Session {
  signed_in?: boolean;
  user_email?: string | null;
  user_name?: string | null;
  workspace?: string | null;
  default_workspace?: string | null;
}

interface AuthState {
  status: AuthStatus;
  workspace: string | null;
  email: string | null;
  init(): Promise<void>;
  signedIn(session: Session): void;
  expireSession(): void;
  signOut(): Promise<void>;
}

export const SESSION_EXPIRED_TEXT = 'Your session has expired. Please sign in again.';

export const useAuth = create<AuthState>()((set, get) => ({
  status: 'loading',
  workspace: null,
  email: null,
  async init() {
    try {
      const s = (await ipc.authSession()) as Session | null;
      // The session report says signed_in false (with null fields) when nobody is signed in.
      if (s && typeof s === 'object' && s.signed_in !== false) get().signedIn(s);
      else set({ status: 'unauthenticated' });
    } catch {
      set({ status: 'unauthenticated' });
    }
  },
  signedIn(s) {
    if (get().status === 'authenticated') resetUserState();
    set({ status: 'authenticated', workspace: s.workspace ?? s.default_workspace ?? null, email: s.user_email ?? null });
  },
  expireSession() {
    if (get().status !== 'authenticated') return;
    toast.error(SESSION_EXPIRED_TEXT);
    resetUserState();
    set({ status: 'unauthenticated', workspace: null, email: null });
  },
  async signOut() {
    await ipc.authSignOut().catch(() => {});
    resetUserState();
    set({ status: 'unauthenticated', workspace: null, email: null });
  },
}));

export const useIsFirmUser = () => useAuth((s) => s.workspace === 'ca_firm');

/** Raised when a firm switch completes; the signed-in tree is keyed by it. */
export const useFirmSwitch = create<{ epoch: number; bump(): void }>()((set) => ({
  epoch: 0,
  bump: () => set((s) => ({ epoch: s.epoch + 1 })),
}));
