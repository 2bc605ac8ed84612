// The drafts a file's screen points the user at: a card whose waiting row is among them makes
// its Review button stand out. Opening one of them for review, or leaving the screen, clears them.
import { create } from 'zustand';

interface SpotlightState {
  ids: number[];
}
export const useDraftSpotlight = create<SpotlightState>()(() => ({ ids: [] }));

export const draftSpotlight = {
  set: (ids: number[]) => useDraftSpotlight.setState({ ids: [...new Set(ids)] }),
  clear: () => useDraftSpotlight.setState((s) => (s.ids.length ? { ids: [] } : s)),
};
