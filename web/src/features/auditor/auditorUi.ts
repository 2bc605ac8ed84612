// Where the VaspAuditor page stands: its tab, the open chat (and whether it is read-only), the
// table of every chat, and the open schedule. The page, the side rail's auditor panel, the jump
// palette and the breadcrumb all read and move it here. It belongs to one company: another
// company starts it again, and until the page has noted its company it reads as the start.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import type { ConvPage, PageConversation, SchedulePage } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { resetsWithUser } from '../../shared/lib/userChange';
import { useAuditorChats } from './chat/auditorSession';
import { chatDisplayTitle } from './chatLists';

export type AuditorTab = 'chats' | 'schedules';

export interface AuditorPlace {
  tab: AuditorTab;
  /** The open chat; null for a new chat. */
  open: string | null;
  /** A chat of the messaging channel: read here, answered on the phone. */
  readOnly: boolean;
  /** The open chat's view: a new chat keeps its view when the server names it. */
  view: string;
  /** The table of every chat is shown in place of the open chat. */
  table: boolean;
  scheduleId: string | null;
}

export const AUDITOR_START: AuditorPlace = { tab: 'chats', open: null, readOnly: false, view: 'new-0', table: false, scheduleId: null };

interface AuditorUi extends AuditorPlace {
  companyId: number | null;
  fresh: number;
  noteCompany(companyId: number | null): void;
  openChat(id: string, readOnly?: boolean): void;
  /** The server named the new chat in hand: it is that chat now, in the same view. */
  adopt(id: string): void;
  newChat(): void;
  /** The open chat is gone: a new chat takes its place, in whichever view the page shows. */
  dropOpenChat(): void;
  openChats(): void;
  toggleTable(): void;
  openSchedules(): void;
  openSchedule(id: string | null): void;
  /** The section's own landing: the chat view of the chats tab. */
  goSection(): void;
}

export const useAuditorUi = resetsWithUser(
  create<AuditorUi>()((set) => ({
    ...AUDITOR_START,
    companyId: null,
    fresh: 0,
    noteCompany: (companyId) =>
      set((s) => (s.companyId === companyId ? s : { ...AUDITOR_START, companyId, fresh: s.fresh + 1, view: `new-${s.fresh + 1}` })),
    openChat: (id, readOnly = false) => set({ tab: 'chats', open: id, view: id, readOnly, table: false }),
    adopt: (id) => set((s) => (s.open === null ? { open: id } : s)),
    newChat: () =>
      set((s) => ({ tab: 'chats', open: null, readOnly: false, table: false, fresh: s.fresh + 1, view: `new-${s.fresh + 1}` })),
    dropOpenChat: () => set((s) => ({ open: null, readOnly: false, fresh: s.fresh + 1, view: `new-${s.fresh + 1}` })),
    openChats: () => set({ tab: 'chats', table: true }),
    toggleTable: () => set((s) => ({ table: !s.table })),
    openSchedules: () => set({ tab: 'schedules', scheduleId: null }),
    openSchedule: (scheduleId) => set({ tab: 'schedules', scheduleId }),
    goSection: () => set({ tab: 'chats', table: false }),
  })),
);

/** The page's place for this company: the start until the store belongs to it. */
export function useAuditorPlace(companyId: number): AuditorPlace {
  const ui = useAuditorUi();
  return ui.companyId === companyId ? ui : AUDITOR_START;
}

// ---------------------------------------------------------------------------------------------
// The breadcrumb

export interface AuditorCrumbs {
  label: string;
  parent?: { label: string; goParent: () => void };
  goSection: () => void;
}

/** The title a chat shows: the open chat's own, else the one the cached sidebar lists give. */
export function cachedChatTitle(qc: QueryClient, companyId: number, id: string): string | null {
  const own = useAuditorChats.getState().chats[`${companyId}:page:${id}`]?.title;
  if (own?.trim()) return own.trim();
  const found = cachedSidebarChats(qc, companyId).find((c) => c.id === id);
  return found ? chatDisplayTitle(found) : null;
}

/** The sidebar's pinned then recent chats of a company, as the cache holds them: no request. */
export function cachedSidebarChats(qc: QueryClient, companyId: number): PageConversation[] {
  return ['pinned', 'recent'].flatMap((list) => qc.getQueryData<ConvPage>(['auditor-page-chats', companyId, list])?.items ?? []);
}

/** Schedules a page of the schedules list holds. */
export const SCHEDULES_PAGE = 30;

/**
 * The side rail's schedules: the first page of every status, read through the list page's own
 * cache entry, so the two show the same schedules and the page's live events move both.
 */
export function useRailSchedules(companyId: number | null) {
  return useQuery<SchedulePage>({
    queryKey: ['auditor-schedules', companyId, null, 1],
    queryFn: () => ipc.schedList(companyId!, null, SCHEDULES_PAGE, 0),
    enabled: companyId != null,
    retry: false,
  });
}

/** What the breadcrumb says of the auditor page, from its place and the titles it can read. */
export function auditorCrumbs(
  place: AuditorPlace,
  titles: { chat: string | null; schedule: string | null },
  go: Pick<AuditorUi, 'openChats' | 'openSchedules' | 'goSection'>,
): AuditorCrumbs {
  const goSection = go.goSection;
  if (place.tab === 'schedules') {
    if (!place.scheduleId) return { label: 'Scheduled', goSection };
    return { label: titles.schedule ?? 'Schedule', parent: { label: 'Scheduled', goParent: go.openSchedules }, goSection };
  }
  if (place.table) return { label: 'Chats', goSection };
  const label = place.open ? (titles.chat ?? 'Chat') : 'New chat';
  return { label, parent: { label: 'Chats', goParent: go.openChats }, goSection };
}

export function useAuditorCrumbs(companyId: number | null): AuditorCrumbs {
  const ui = useAuditorUi();
  const qc = useQueryClient();
  const place = companyId != null && ui.companyId === companyId ? ui : AUDITOR_START;
  const chatTitle = useAuditorChats((s) =>
    companyId != null && place.open ? s.chats[`${companyId}:page:${place.open}`]?.title : undefined,
  );
  const schedule = useQuery({
    queryKey: ['auditor-schedule', companyId, place.scheduleId],
    queryFn: () => ipc.schedGet(companyId!, place.scheduleId!),
    enabled: companyId != null && place.tab === 'schedules' && place.scheduleId != null,
    retry: false,
  });
  const chat = companyId != null && place.open ? chatTitle?.trim() || cachedChatTitle(qc, companyId, place.open) : null;
  return auditorCrumbs(place, { chat, schedule: schedule.data?.title ?? null }, ui);
}
