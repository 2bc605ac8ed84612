// The auditor's public face: its page (loaded when first opened), the chat dock uploads shows
// beside its list, and what the shell's rail, palette and breadcrumb read of the auditor.
export { loadAuditorPage } from './pages';
export { AuditorDock, AuditorTrigger, useLaneChatStates } from './chat/AuditorDock';
export { noteActiveCompany } from './chat/auditorSession';
export { ChatSearchDialog } from './ChatSidebar';
export { cachedSidebarChats, useAuditorCrumbs, useAuditorPlace, useAuditorUi, useRailSchedules } from './auditorUi';
export { PINNED_FILTER, RECENT_FILTER, chatDisplayTitle, forgetLastChat, isWhatsappChat, lastChatOf, rememberLastChat } from './chatLists';
