// The firm shell's navigation: the practice home, or one of the firm settings pages.
import { create } from 'zustand';
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { resetsWithUser } from '../../shared/lib/userChange';
import type { FirmSettingsPage } from '../../shared/ui/frame/Shell';

interface FirmUi {
  view: 'practice' | 'settings';
  settingsPage: FirmSettingsPage;
  showPractice(): void;
  openSettings(page?: FirmSettingsPage): void;
}

export const useFirmUi = resetsWithUser(
  create<FirmUi>()((set) => ({
    view: 'practice',
    settingsPage: 'general',
    showPractice: () => set({ view: 'practice' }),
    openSettings: (settingsPage = 'general') => set({ view: 'settings', settingsPage }),
  })),
);

export interface FirmClientRow {
  id: number;
  name?: string | null;
}

/** The firm's clients, one cache entry for the rail's practice panel and the jump palette. */
export function useFirmClients(enabled = true) {
  return useQuery({
    queryKey: ['firm-clients'],
    queryFn: () => ipc.firmClients(),
    retry: false,
    enabled,
  });
}
