import { create } from 'zustand';

export type Audience = 'company' | 'firm';

export const usePermissionAudience = create<{ audience: Audience; setAudience(a: Audience): void }>()((set) => ({
  audience: 'company',
  setAudience: (audience) => set({ audience }),
}));

const ask = (a: Audience) => (a === 'firm' ? 'Ask your firm owner or admin' : 'Ask your company admin');

export function permissionDeniedCopy(a: Audience = usePermissionAudience.getState().audience) {
  return {
    ask: ask(a),
    askSentence: `${ask(a)}.`,
    noPermissionHint: `You don’t have permission to do this. ${ask(a)}.`,
    permissionDeniedMessage: `You don’t have permission to do this. ${ask(a)}.`,
    noAccessCaption: (what: string) => `No access to ${what}`,
    accessDeniedDescription: `Your role doesn’t include it. ${ask(a)} if you need access.`,
    chatPermissionDeniedMessage: `You don’t have permission to do that. If you think you should, ${ask(a).replace(/^A/, 'a')}.`,
  };
}

/** Re-renders when the audience changes. */
export function usePermissionDeniedCopy() {
  const a = usePermissionAudience((s) => s.audience);
  return permissionDeniedCopy(a);
}

export const FIRM_TEAM_HIDDEN = 'Your role can’t see the firm’s team. Ask your firm owner or admin for View users.';
