// The firm shell's navigation: the practice home, or one of the firm settings pages.
import { create } from 'zustand';
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { resetsWithUser } from '../../shared/lib/userChange';
import type { FirmSettingsPage } from './firmPages';

interface FirmUi {
  view: 'practice' | 'settings';
  settingsPage: FirmSettingsPage;
  /** The work queue was asked for (the sidebar's practice line) and has not come into view yet. */
  queueWanted: boolean;
  showPractice(): void;
  openSettings(page?: FirmSettingsPage): void;
  openQueue(): void;
  queueShown(): void;
}

export const useFirmUi = resetsWithUser(
  create<FirmUi>()((set) => ({
    view: 'practice',
    settingsPage: 'general',
    queueWanted: false,
    showPractice: () => set({ view: 'practice' }),
    openSettings: (settingsPage = 'general') => set({ view: 'settings', settingsPage, queueWanted: false }),
    openQueue: () => set({ view: 'practice', queueWanted: true }),
    queueShown: () => set({ queueWanted: false }),
  })),
);

/** The firm's clients, one cache entry for the practice home, the rail's panel and the jump
 * palette; read again when the window regains focus and the list is older than a minute. */
export function useFirmClients(enabled = true) {
  return useQuery({
    queryKey: ['firm-clients'],
    queryFn: () => ipc.firmClients(),
    retry: false,
    staleTime: 60_000,
    refetchOnWindowFocus: true,
    enabled,
  });
}
