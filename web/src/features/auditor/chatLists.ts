// What the VaspAuditor page asks for its chat lists: the sidebar's pinned and recent chats,
// the search dialog and the full table of chats, and the rules read off their answers.
import type { ChatAttachment, ConvListFilter, MentionItem, MentionRef, PageConversation } from '../../shared/lib/auditorRecords';
import { onUserChange } from '../../shared/lib/userChange';

export const PINNED_FILTER: ConvListFilter = { channel: 'web', archived: false, pinned: true, limit: 50 };
export const RECENT_FILTER: ConvListFilter = { channel: 'web', archived: false, pinned: false, limit: 15 };
/** The sidebar reads both lists again this often while a recent chat still waits for its title. */
export const LISTS_REREAD_MS = 4000;
export const SEARCH_LIMIT = 20;
export const TABLE_PAGE_SIZES = [10, 30, 50, 100] as const;
export const TABLE_PAGE_SIZE = 30;

export const SORTS = [
  { id: '-updated_at', label: 'Last active' },
  { id: 'updated_at', label: 'Least recently active' },
  { id: '-created_at', label: 'Newest' },
  { id: 'created_at', label: 'Oldest' },
  { id: 'title', label: 'Title A–Z' },
  { id: '-title', label: 'Title Z–A' },
  { id: '-message_count', label: 'Most messages' },
  { id: 'message_count', label: 'Fewest messages' },
] as const;

/** A chat the server has not named yet. */
export const awaitsTitle = (c: Pick<PageConversation, 'title'>) => !c.title?.trim();

export const chatDisplayTitle = (c: Pick<PageConversation, 'title'>) => c.title?.trim() || 'New chat';

export const isWhatsappChat = (c: Pick<PageConversation, 'channel'>) => c.channel === 'whatsapp';

/** How often the sidebar reads its lists again: only while some recent chat waits for its title. */
export const listsRereadMs = (recent: Pick<PageConversation, 'title'>[] | undefined): number | false =>
  recent?.some(awaitsTitle) ? LISTS_REREAD_MS : false;

/** The search dialog's filter: the trimmed words while typing, else the latest active chats. */
export function searchFilter(typed: string): ConvListFilter {
  const q = typed.trim();
  return q ? { limit: SEARCH_LIMIT, q } : { limit: SEARCH_LIMIT, archived: false, sort: '-updated_at' };
}

export interface TableState {
  channel: 'web' | 'whatsapp';
  archived: boolean;
  pinnedOnly: boolean;
  phoneNumber: string | null;
  q: string;
  sort: string;
  page: number;
  pageSize: number;
}

export const TABLE_START: TableState = {
  channel: 'web',
  archived: false,
  pinnedOnly: false,
  phoneNumber: null,
  q: '',
  sort: '-updated_at',
  page: 1,
  pageSize: TABLE_PAGE_SIZE,
};

/** The table's filter for its page; a phone number only narrows WhatsApp chats. */
export function tableFilter(t: TableState): ConvListFilter {
  const q = t.q.trim();
  return {
    channel: t.channel,
    archived: t.archived,
    pinned: t.pinnedOnly ? true : null,
    phoneNumber: t.channel === 'whatsapp' && t.phoneNumber ? t.phoneNumber : null,
    q: q || null,
    limit: t.pageSize,
    offset: (Math.max(1, t.page) - 1) * t.pageSize,
    sort: t.sort,
  };
}

export const pageCount = (total: number, pageSize: number) => Math.max(1, Math.ceil(Math.max(0, total) / pageSize));

/** The ids a selection keeps once the table shows other rows: only those still on the page. */
export const keepSelected = (selected: ReadonlySet<string>, shown: { id: string }[]) =>
  new Set(shown.map((c) => c.id).filter((id) => selected.has(id)));

// ---------------------------------------------------------------------------------------------
// Files of a chat and its follow-up turn

/**
 * The uploads of a chat's files that are read and whose follow-up turn is still owed, less
 * those a follow-up was already sent for.
 */
export function followUpUploads(files: ChatAttachment[] | undefined, sent: ReadonlySet<number>): number[] {
  const ids: number[] = [];
  for (const f of files ?? []) {
    const id = f.vasp_upload_id;
    if (f.awaiting_followup === true && typeof id === 'number' && !sent.has(id) && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

/** An upload's progress in whole per cent; 100 only once every byte is out. */
export const uploadPercent = (sent: number, total: number) =>
  total > 0 ? Math.min(100, Math.floor((Math.max(0, sent) * 100) / total)) : 0;

/** A file a message took in that the service is still reading. */
export const stillReading = (files: ChatAttachment[] | undefined) =>
  (files ?? []).some((f) => f.state === 'sent' && f.awaiting_followup !== true && (f.outcome == null || f.outcome === 'processing'));

// ---------------------------------------------------------------------------------------------
// Mentions

export const MENTIONS_MAX = 5;
/** How long a send waits for typed mentions to be looked up before it goes with the text as typed. */
export const MENTION_RESOLVE_WAIT_MS = 3000;
export const MENTION_SEARCH_DELAY_MS = 200;

/** The term the picker searches: what follows the at sign before the caret, trimmed and lower-cased; none outside a mention. */
export function mentionTermAt(text: string, caret: number): { start: number; term: string } | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0 || (at > 0 && !/\s/.test(before[at - 1]))) return null;
  const typed = before.slice(at + 1);
  if (/\n/.test(typed) || typed.length > 60) return null;
  return { start: at, term: typed.trim().toLowerCase() };
}

export const mentionRef = (item: MentionItem): MentionRef => ({
  kind: item.kind,
  id: String(item.id),
  label: item.label,
  slug: item.slug ?? null,
});

/**
 * The loose mentions of a message: an at sign at a word's start followed by a label, typed
 * rather than picked; the picked ones' "@label" is left out first.
 */
export function looseMentions(text: string, picked: MentionRef[]): string[] {
  let rest = text;
  for (const m of picked) rest = rest.split(`@${m.label}`).join(' ');
  const out: string[] = [];
  for (const match of rest.matchAll(/(^|\s)@([^\s@]+)/g)) {
    const label = match[2].replace(/[.,;:!?)]+$/, '');
    if (label && !out.includes(label)) out.push(label);
  }
  return out;
}

/** The picked mentions with the first match of each looked-up label added, at most five, no record twice. */
export function withResolved(picked: MentionRef[], found: MentionItem[][]): MentionRef[] {
  const out = [...picked];
  for (const items of found) {
    const first = items?.[0];
    if (!first || out.length >= MENTIONS_MAX) continue;
    const ref = mentionRef(first);
    if (!out.some((m) => m.kind === ref.kind && m.id === ref.id)) out.push(ref);
  }
  return out.slice(0, MENTIONS_MAX);
}

// ---------------------------------------------------------------------------------------------
// The last open chat

const lastChats = new Map<number, string>();
onUserChange(() => lastChats.clear());

/** The chat the page had open last for a company in this run of the program; none for a new chat. */
export const lastChatOf = (companyId: number) => lastChats.get(companyId) ?? null;

export function rememberLastChat(companyId: number, conversationId: string | null): void {
  if (conversationId) lastChats.set(companyId, conversationId);
  else lastChats.delete(companyId);
}

export const forgetLastChat = (companyId: number) => lastChats.delete(companyId);

/** A failed check of the last chat forgets it only when the chat is gone or not the user's. */
export const keepsLastChat = (code: string | undefined) => code !== 'QX-AUDITOR-NOT-FOUND' && code !== 'QX-AUDITOR-FORBIDDEN';
