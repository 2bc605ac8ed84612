// The auditor chat engine: every chat's state in one store outside any screen, turns that run
// to their end when the screen goes away, stop, the look for a saved reply after a dropped
// line, reads of a chat, and the sweep that forgets another company's chats. Every frame and
// every late answer is checked against the chat's current turn id or read number, so a late
// frame of a replaced turn, or an answer of an older read, changes nothing.
import type { QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import type { ChatFrame, ChatSendRequest, MentionRef, QuestionCard } from '../../../shared/lib/auditorRecords';
import { ipc } from '../../../shared/lib/commands';
import { onUserChange } from '../../../shared/lib/userChange';
import { chatOf as draftsOf, draftBlockOf, dropChat, layChatOutcomes, openChat } from '../../../shared/agent/draftActions';
import type { DraftBlock } from '../../../shared/agent/draftState';
import {
  applyFrame,
  chatKey,
  CLOSE_GRACE_MS,
  companyOfKey,
  DROPPED_CONFIRM_MS,
  DROPPED_LOOKS_MS,
  emptyChat,
  isDropChecking,
  localMessageId,
  PAGE_SIZE,
  rebuildChat,
  resolveCardIn,
  STOP_FALLBACK_MS,
  WORDS,
  messageFromStored,
  type Chat,
  type ChatScope,
  type Msg,
  type SettledAnswer,
  type StoredChat,
  type StoredMessage,
} from './chatModel';
import { classifyError } from './chatErrors';

// ---------------------------------------------------------------------------------------------
// The store

interface ChatsState {
  chats: Record<string, Chat>;
  patch(key: string, change: Partial<Chat> | ((c: Chat) => Partial<Chat>), create?: boolean): void;
  keepOnlyCompany(companyId: number | null): void;
  drop(key: string): void;
  /** Renames an entry; refused (false) when `to` holds a chat with messages or a running turn. */
  move(from: string, to: string): boolean;
}

export const useAuditorChats = create<ChatsState>()((set, get) => ({
  chats: {},
  patch: (key, change, createIt = false) =>
    set((s) => {
      const prev = s.chats[key] ?? (createIt ? emptyChat() : undefined);
      if (!prev) return s;
      const delta = typeof change === 'function' ? change(prev) : change;
      return { chats: { ...s.chats, [key]: { ...prev, ...delta } } };
    }),
  keepOnlyCompany: (companyId) =>
    set((s) => ({
      chats: Object.fromEntries(Object.entries(s.chats).filter(([k]) => companyId != null && companyOfKey(k) === String(companyId))),
    })),
  drop: (key) =>
    set((s) => {
      if (!(key in s.chats)) return s;
      const next = { ...s.chats };
      delete next[key];
      return { chats: next };
    }),
  move: (from, to) => {
    const s = get();
    const chat = s.chats[from];
    if (!chat || from === to) return false;
    const there = s.chats[to];
    if (there && (there.messages.length > 0 || there.turnId)) return false;
    const next = { ...s.chats, [to]: chat };
    delete next[from];
    set({ chats: next });
    return true;
  },
}));

const store = () => useAuditorChats.getState();

// The draft actions keep their part of a chat (live rows, busy and queued ids, group outcomes)
// in an entry under the same key; it follows the chat's cards, phase and drop state here, and
// goes when the chat goes.
const cardOf = new WeakMap<object, DraftBlock>();
function cardsIn(messages: Msg[], before: DraftBlock[] | undefined): DraftBlock[] {
  // A streamed frame copies the messages but keeps their blocks: a card read once stays the same
  // object, and an unchanged list stays the list the cards already draw.
  const cards = messages.flatMap((m) =>
    m.blocks.flatMap((b) => {
      if (b.type !== 'drafts') return [];
      let card = cardOf.get(b.block);
      if (!card) {
        card = draftBlockOf(b.block);
        cardOf.set(b.block, card);
      }
      return [card];
    }),
  );
  return before && before.length === cards.length && before.every((c, i) => c === cards[i]) ? before : cards;
}
function syncDrafts(chats: Record<string, Chat>, before: Record<string, Chat>) {
  for (const [key, c] of Object.entries(chats)) {
    if (before[key] === c) continue;
    const d = draftsOf(key);
    const blocks = cardsIn(c.messages, d?.blocks);
    const dropChecking = isDropChecking(c);
    if (d && d.blocks === blocks && d.phase === c.phase && d.dropChecking === dropChecking && d.conversationId === c.conversationId)
      continue;
    openChat(key, { blocks, phase: c.phase, dropChecking, conversationId: c.conversationId });
  }
  for (const key of Object.keys(before)) if (!(key in chats)) dropChat(key);
}
useAuditorChats.subscribe((s, prev) => syncDrafts(s.chats, prev.chats));
const chatAt = (key: string): Chat | undefined => store().chats[key];

// ---------------------------------------------------------------------------------------------
// Session state kept beside the store: hosts, timers, read numbers and renames.

export interface ChatHost {
  onChanged?: () => void;
  onCompanyChanged?: () => void;
  onAdopted?: (conversationId: string) => void;
}

const hosts = new Map<string, ChatHost>();
const stopTimers = new Map<string, ReturnType<typeof setTimeout>>();
const dropWatches = new Map<string, { cancelled: boolean; timer?: ReturnType<typeof setTimeout> }>();
const picks = new Map<string, number>();
const moved = new Map<string, string>();
let queryClient: QueryClient | null = null;
let sweptCompany: number | null | undefined;

/** The key a scope names now: a new page chat that the server named has moved. */
function keyOf(scope: ChatScope): string {
  let key = chatKey(scope);
  for (let i = 0; i < 4 && moved.has(key); i += 1) key = moved.get(key)!;
  return key;
}

export function registerQueryClient(client: QueryClient): void {
  queryClient = client;
}

export function registerHost(key: string, host: ChatHost): () => void {
  hosts.set(key, host);
  return () => {
    if (hosts.get(key) === host) hosts.delete(key);
  };
}

function endStopFallback(key: string) {
  const t = stopTimers.get(key);
  if (t) clearTimeout(t);
  stopTimers.delete(key);
}

function endDropWatch(key: string) {
  const w = dropWatches.get(key);
  if (w) {
    w.cancelled = true;
    if (w.timer) clearTimeout(w.timer);
  }
  dropWatches.delete(key);
}

const finished = (messages: Msg[]) => messages.map((m) => (m.streaming ? { ...m, streaming: false } : m));

/** The chat goes back to idle with nothing running. */
const released = (c: Chat): Partial<Chat> => ({
  phase: 'idle',
  turnId: null,
  stopping: false,
  caption: null,
  live: null,
  turnStartedAt: null,
  messages: finished(c.messages),
});

function refreshLists(scope: ChatScope) {
  if (!queryClient) return;
  if (scope.kind === 'lane') void queryClient.invalidateQueries({ queryKey: ['auditor-lane-chats', scope.companyId, scope.uploadId] });
  else void queryClient.invalidateQueries({ queryKey: ['auditor-page-chats', scope.companyId] });
}

/** Everything of a chat is forgotten: the server said the company changed under it. */
function closeForCompany(key: string) {
  endStopFallback(key);
  endDropWatch(key);
  const host = hosts.get(key);
  store().drop(key);
  host?.onCompanyChanged?.();
}

// ---------------------------------------------------------------------------------------------
// Turns

export interface TurnOptions {
  cardId?: string;
  retry?: boolean;
  card?: { answers: (SettledAnswer | null)[]; block: unknown; reply?: string };
  interactive?: boolean;
  attachmentIds?: string[];
  mentions?: MentionRef[];
}

const newTurnId = (): string =>
  typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : 'xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx'.replace(/x/g, () => Math.floor(Math.random() * 16).toString(16));

function approvalRunning(key: string): boolean {
  const d = draftsOf(key);
  return !!d && (d.busy.length > 0 || d.queued.length > 0 || d.groupBusy.length > 0);
}

/** Runs one turn; true when the words were taken, false when they go back in the box. */
export async function runTurn(
  scope: ChatScope,
  text: string,
  options: TurnOptions = {},
  event?: { vaspUploadIds: number[] },
): Promise<boolean> {
  const page = scope.kind === 'page';
  const message = text.trim();
  const attachmentIds = page ? (options.attachmentIds ?? []).slice(0, 10) : [];
  const mentions = page ? (options.mentions ?? []).slice(0, 5) : [];
  if (!message && !event && attachmentIds.length === 0) return false;
  if (!Number.isFinite(scope.companyId)) return false;
  let key = keyOf(scope);
  const start = chatAt(key) ?? emptyChat();
  if (start.phase !== 'idle' || start.refusal || start.loading || isDropChecking(start)) return false;
  if (approvalRunning(key)) {
    if (!event) store().patch(key, { notice: { message: WORDS.approvalRunning } }, true);
    return false;
  }
  endDropWatch(key);
  const turnId = newTurnId();
  const settles = options.cardId && !options.interactive ? options.cardId : undefined;
  const namedCard = options.cardId ?? start.dismissedCardId ?? null;
  const before = { messages: start.messages, pendingCard: start.pendingCard, dismissedCardId: start.dismissedCardId };

  let messages = start.messages;
  const last = messages[messages.length - 1];
  const sameRetry = options.retry && last?.role === 'user' && last.text === message;
  if (event || sameRetry) {
    // nothing added
  } else if (settles && messages.some((m) => m.blocks.some((b) => b.type === 'question' && b.card.card_id === settles))) {
    const answers = options.card?.answers ?? [{ labels: [], custom: message, text: message }];
    messages = resolveCardIn(messages, settles, { answers, reply: options.card?.reply });
  } else {
    const user: Msg = { id: localMessageId('u'), role: 'user', text: message, blocks: [] };
    if (page) {
      user.createdAt = new Date().toISOString();
      user.mentions = mentions;
    }
    messages = [...messages, user];
  }
  store().patch(
    key,
    {
      phase: 'sending',
      turnId,
      notice: null,
      gotFrame: false,
      companyChanged: false,
      caption: null,
      stopping: false,
      dropped: false,
      pendingCard: settles ? null : start.pendingCard,
      dismissedCardId: null,
      messages,
      ...(page ? { loaded: true, live: null, turnStartedAt: Date.now(), pendingInteractive: null } : {}),
    },
    true,
  );

  const putBack = () =>
    store().patch(key, { messages: before.messages, pendingCard: before.pendingCard, dismissedCardId: before.dismissedCardId });
  const current = () => chatAt(key)?.turnId === turnId;
  let ended = false; // done, error or dropped arrived
  let closed = false;
  let graceEnd: (() => void) | null = null;
  let taken = true;
  let droppedHeld: string[] | null = null;
  let adopted = false; // a new page chat the server named during this turn

  try {
    let conversationId = start.conversationId;
    if (scope.kind === 'lane' && (!conversationId || start.newChat)) {
      const opened = await ipc.auditorLaneOpen(scope.companyId, scope.uploadId, start.newChat);
      conversationId = opened.conversation_id;
      store().patch(key, { conversationId, newChat: false });
    }
    if (!chatAt(key)) return true;
    const request: ChatSendRequest = {
      conversationId,
      message: event ? '' : message,
      turnId,
      pendingDockedCardId: namedCard,
      resolvedBlock: options.card?.block ?? null,
    };
    if (scope.kind === 'lane') request.vaspUploadId = scope.uploadId;
    else {
      request.attachmentIds = event ? [] : attachmentIds;
      request.mentions = event ? [] : mentions;
      if (event) request.event = event;
    }
    const onFrame = (raw: ChatFrame) => {
      let frame = raw;
      if (!current()) return;
      if (frame.type === 'done' || frame.type === 'error' || frame.type === 'dropped') ended = true;
      if (frame.type === 'closed') {
        closed = true;
        if (!ended && !chatAt(key)!.stopping) {
          // The line was cut without an end: the turn may well go on at the server.
          ended = true;
          droppedHeld = chatAt(key)!.messages.map((m) => m.id);
          store().patch(key, (c) => applyFrame(c, { type: 'dropped' }, { page, now: Date.now() }));
        }
      }
      if (frame.type === 'dropped') droppedHeld = chatAt(key)!.messages.map((m) => m.id);
      if ((frame.type === 'title' || frame.type === 'done') && typeof frame.conversation_id === 'string') {
        const to = adopt(scope, key, turnId, frame.conversation_id);
        if (to !== key) adopted = true;
        key = to;
      }
      if (frame.type === 'error' && frame.code !== 'company_changed' && !event) frame = { ...frame, retry: true };
      store().patch(key, (c) => {
        const next = applyFrame(c, frame, { page, now: Date.now() });
        if (frame.type === 'error' && frame.retry && next.notice)
          return { ...next, notice: { message: next.notice.message, retry: { text: message, cardId: options.cardId } } };
        return next;
      });
      if (frame.type === 'done' || frame.type === 'closed') endStopFallback(key);
      if (frame.type === 'error' && frame.code === 'company_changed') closeForCompany(key);
      if (frame.type === 'closed') graceEnd?.();
    };
    await ipc.auditorChatSend(scope.companyId, request, onFrame);
    if (!closed && chatAt(key) && current())
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, CLOSE_GRACE_MS);
        graceEnd = () => {
          clearTimeout(t);
          resolve();
        };
      });
  } catch (error) {
    const failure = classifyError(error, 'send');
    const c = chatAt(key);
    if (failure.companyChanged) {
      closeForCompany(key);
      return true;
    }
    if (event) {
      if (c && current()) putBack();
      taken = false;
    } else if (c && current()) {
      const gotFrame = c.gotFrame;
      if ((failure.refused || failure.refusal) && !gotFrame) {
        putBack(); // the skipped card stays named for the next turn
        if (failure.otherFile) {
          store().patch(key, { ...emptyChat(), loaded: true, newChat: true, notice: { message: WORDS.otherFileSend, refused: true } });
        } else if (failure.refusal) {
          store().patch(key, { refusal: failure.refusal, notice: null });
        } else {
          store().patch(key, { notice: { message: failure.message, refused: true } });
        }
        taken = false;
      } else {
        const putBackAnswer = !!settles && !gotFrame;
        if (putBackAnswer) putBack();
        store().patch(key, {
          notice: putBackAnswer
            ? { message: failure.message }
            : { message: failure.message, retry: { text: message, cardId: options.cardId } },
        });
      }
    }
  } finally {
    endStopFallback(key);
    const c = chatAt(key);
    if (c && c.turnId === turnId) store().patch(key, released(c));
    const after = chatAt(key);
    if (after) {
      refreshLists(scope);
      if (droppedHeld && after.dropped) {
        if (after.conversationId) startDropWatch(scope, key, after.conversationId, droppedHeld);
        else if (page) store().patch(key, { dropped: false, notice: { message: WORDS.droppedLostNew } });
      }
      if (adopted && !after.title && after.conversationId) void readTitle(scope.companyId, key, after.conversationId);
      if (!after.companyChanged) {
        const host = hosts.get(key);
        if (host?.onChanged) host.onChanged();
        else if (queryClient && scope.kind === 'lane')
          void queryClient.invalidateQueries({ queryKey: ['auditor-file', scope.companyId, scope.uploadId] });
      }
    }
  }
  return taken;
}

export const runPageTurn = runTurn;

/** The follow-up turn of a page chat once its files are read. */
export function runEventTurn(scope: ChatScope, uploadIds: number[]): Promise<boolean> {
  if (uploadIds.length === 0) return Promise.resolve(false);
  return runTurn(scope, '', {}, { vaspUploadIds: uploadIds });
}

/**
 * A new chat the server named without a title frame takes its title from the server, so its
 * header stops saying "New chat"; only the title is read, the answer just shown stays as it is.
 */
async function readTitle(companyId: number, key: string, conversationId: string): Promise<void> {
  try {
    const d = (await ipc.auditorConvGet(companyId, conversationId, 1)) as unknown as PageRead;
    const c = chatAt(key);
    const title = d.conversation?.title?.trim();
    if (c && !c.title && c.conversationId === conversationId && title) store().patch(key, { title });
  } catch {
    // The header keeps its placeholder; the chat lists show the title once they are read again.
  }
}

/** A new page chat named by the server moves to its own key. */
function adopt(scope: ChatScope, key: string, turnId: string, conversationId: string): string {
  if (scope.kind !== 'page' || scope.conversationId) return key;
  const c = chatAt(key);
  if (!c || c.turnId !== turnId) return key;
  const to = `${scope.companyId}:page:${conversationId}`;
  if (to === key) return key;
  if (!store().move(key, to)) return key;
  moved.set(key, to);
  const host = hosts.get(key);
  if (host) {
    hosts.delete(key);
    hosts.set(to, host);
  }
  const stop = stopTimers.get(key);
  if (stop) {
    stopTimers.delete(key);
    stopTimers.set(to, stop);
  }
  const pick = picks.get(key);
  if (pick !== undefined) picks.set(to, pick);
  store().patch(to, { conversationId });
  host?.onAdopted?.(conversationId);
  refreshLists(scope);
  return to;
}

export async function stopTurn(scope: ChatScope): Promise<void> {
  const key = keyOf(scope);
  const c = chatAt(key);
  if (!c || c.phase === 'idle' || !c.turnId || c.stopping) return;
  const turnId = c.turnId;
  store().patch(key, { stopping: true, caption: 'Stopping' });
  endStopFallback(key);
  stopTimers.set(
    key,
    setTimeout(() => {
      stopTimers.delete(key);
      const now = chatAt(key);
      if (!now || now.turnId !== turnId) return;
      store().patch(key, { ...released(now), notice: { message: WORDS.stopSlow, reload: true } });
      hosts.get(key)?.onChanged?.();
    }, STOP_FALLBACK_MS),
  );
  try {
    await ipc.auditorChatStop(scope.companyId, turnId);
  } catch {
    endStopFallback(key);
    if (chatAt(key)?.turnId === turnId) store().patch(key, { stopping: false, caption: null, notice: { message: WORDS.stopFailed } });
  }
}

// ---------------------------------------------------------------------------------------------
// Reads

interface PageRead {
  conversation: { id: string; title: string | null };
  messages: StoredMessage[];
  total: number | null;
  pending_card: QuestionCard | null;
  outcomes?: unknown[];
}

async function readStored(scope: ChatScope, conversationId: string): Promise<StoredChat> {
  if (scope.kind === 'lane') {
    const d = await ipc.auditorConversation(scope.companyId, scope.uploadId, conversationId);
    return {
      conversationId: d.conversation.id,
      title: d.conversation.title,
      messages: d.messages,
      pendingCard: d.pending_card,
      total: d.total,
      outcomes: Array.isArray(d.outcomes) ? d.outcomes : [],
    };
  }
  const d = (await ipc.auditorConvGet(scope.companyId, conversationId, PAGE_SIZE)) as unknown as PageRead;
  return {
    conversationId: d.conversation.id,
    title: d.conversation.title,
    messages: d.messages,
    pendingCard: d.pending_card,
    total: d.total,
    outcomes: Array.isArray(d.outcomes) ? d.outcomes : [],
  };
}

export interface LoadOptions {
  quiet?: boolean;
  /** The read is dropped when the user has left this conversation meanwhile. */
  expect?: string;
  onCompanyChanged?: () => void;
  onFailed?: (code: string | undefined) => void;
}

/** Reads a chat; only the newest read of a chat is applied. */
export async function loadChat(scope: ChatScope, conversationId: string, options: LoadOptions = {}): Promise<StoredChat | null> {
  const key = keyOf(scope);
  const pick = (picks.get(key) ?? 0) + 1;
  picks.set(key, pick);
  if (!options.quiet) {
    endDropWatch(key);
    store().patch(key, { loading: true, notice: null }, true);
  }
  const stale = () => {
    const c = chatAt(key);
    return (
      !c || picks.get(key) !== pick || (options.expect !== undefined && c.conversationId !== null && c.conversationId !== options.expect)
    );
  };
  try {
    const read = await readStored(scope, conversationId);
    if (stale()) return null;
    const c = chatAt(key)!;
    if (c.phase !== 'idle') {
      store().patch(key, { loading: false });
      return null;
    }
    store().patch(key, (prev) => rebuildChat(prev, read, { page: scope.kind === 'page', quiet: !!options.quiet }));
    void layChatOutcomes(key, read.outcomes ?? [], { quiet: options.quiet });
    return read;
  } catch (error) {
    const failure = classifyError(error, 'open');
    if (failure.companyChanged) {
      options.onCompanyChanged?.();
      return null;
    }
    if (stale() || options.quiet) return null;
    if (failure.otherFile && scope.kind === 'lane') {
      store().patch(key, { loading: false, loaded: true, notice: { message: WORDS.otherFileRead } });
    } else {
      store().patch(
        key,
        failure.refusal
          ? { loading: false, loaded: true, refusal: failure.refusal }
          : { loading: false, loaded: true, notice: { message: failure.message } },
      );
    }
    options.onFailed?.(failure.code);
    return null;
  }
}

export const loadPageChat = loadChat;

/** Coming back to a file: a chat already read is read again quietly. */
export function reloadOnReturn(companyId: number, uploadId: number): void {
  const scope: ChatScope = { kind: 'lane', companyId, uploadId };
  const c = chatAt(keyOf(scope));
  if (c && c.loaded && c.phase === 'idle' && c.conversationId && !c.newChat) void loadChat(scope, c.conversationId, { quiet: true });
}

/** The reply is the last assistant message that was not held before the drop. */
function replyAfterDrop(read: StoredChat, held: string[]): string | null {
  const last = read.messages[read.messages.length - 1];
  return last && last.role !== 'user' && !held.includes(last.id) ? last.id : null;
}

function settleDrop(key: string) {
  store().patch(key, { dropped: false, notice: null });
  hosts.get(key)?.onChanged?.();
}

const heldAtDrop = new Map<string, string[]>();

function startDropWatch(scope: ChatScope, key: string, conversationId: string, held: string[]) {
  endDropWatch(key);
  heldAtDrop.set(key, held);
  const watch: { cancelled: boolean; timer?: ReturnType<typeof setTimeout> } = { cancelled: false };
  dropWatches.set(key, watch);
  const wait = (ms: number) =>
    new Promise<void>((resolve) => {
      watch.timer = setTimeout(resolve, ms);
    });
  const gone = () => {
    const c = chatAt(key);
    return watch.cancelled || !c || c.phase !== 'idle' || c.conversationId !== conversationId;
  };
  void (async () => {
    let seen: string | null = null;
    for (const ms of DROPPED_LOOKS_MS) {
      await wait(ms);
      if (gone()) return;
      for (;;) {
        const read = await readStored(scope, conversationId).catch(() => null);
        if (gone()) return;
        const reply = read ? replyAfterDrop(read, held) : null;
        if (!reply) break;
        if (reply === seen) {
          store().patch(key, (prev) => rebuildChat(prev, read!, { page: scope.kind === 'page', quiet: true }));
          void layChatOutcomes(key, read!.outcomes ?? [], { quiet: true });
          dropWatches.delete(key);
          settleDrop(key);
          return;
        }
        seen = reply; // a step saved mid-turn must not end the watch: look once more
        await wait(DROPPED_CONFIRM_MS);
        if (gone()) return;
      }
    }
    dropWatches.delete(key);
    store().patch(key, { notice: { message: WORDS.droppedLost, reload: true } });
  })();
}

/** The notice's Reload after a drop: one quiet read decides. */
export async function reloadAfterDrop(scope: ChatScope): Promise<void> {
  const key = keyOf(scope);
  const c = chatAt(key);
  if (!c || !c.conversationId) return;
  endDropWatch(key);
  store().patch(key, { notice: { message: WORDS.droppedChecking, reload: true } });
  const read = await readStored(scope, c.conversationId).catch(() => null);
  const now = chatAt(key);
  if (!now || now.phase !== 'idle') return;
  const held = heldAtDrop.get(key) ?? [];
  if (read && (!now.dropped || replyAfterDrop(read, held))) {
    store().patch(key, (prev) => rebuildChat(prev, read, { page: scope.kind === 'page', quiet: true }));
    void layChatOutcomes(key, read.outcomes ?? [], { quiet: true });
    settleDrop(key);
  } else {
    store().patch(key, { notice: { message: WORDS.notReady, reload: true } });
  }
}

// ---------------------------------------------------------------------------------------------
// Questions

export async function skipQuestion(scope: ChatScope, cardId: string, onFailure?: (message: string) => void): Promise<void> {
  const key = keyOf(scope);
  const c = chatAt(key);
  if (!c?.conversationId) return;
  const card = c.pendingCard?.card_id === cardId ? c.pendingCard : null;
  try {
    await ipc.auditorResolveCard(scope.companyId, c.conversationId, cardId, 'dismissed', card ? skippedBlock(card.block, card.kind) : null);
    store().patch(key, (now) => ({
      pendingCard: null,
      dismissedCardId: cardId,
      messages: resolveCardIn(now.messages, cardId, { skipped: true }),
    }));
  } catch (error) {
    const message = classifyError(error, 'open').message;
    store().patch(key, { notice: { message } });
    onFailure?.(message);
  }
}

/** The waiting block marked skipped: every question object of a batch, else the block itself. */
export function skippedBlock(block: unknown, kind: string): unknown {
  if (!block || typeof block !== 'object') return null;
  const b = block as Record<string, unknown>;
  if (kind === 'mcq_batch' && Array.isArray(b.questions))
    return { ...b, questions: b.questions.map((q) => (q && typeof q === 'object' ? { ...(q as object), skipped: true } : q)) };
  return { ...b, skipped: true };
}

// ---------------------------------------------------------------------------------------------
// Page chats: older messages, feedback, copy

export async function loadOlder(scope: ChatScope): Promise<number> {
  const key = keyOf(scope);
  const c = chatAt(key);
  if (!c || c.phase !== 'idle' || !c.conversationId || !c.older.hasMore || c.older.loading) return 0;
  store().patch(key, (now) => ({ older: { ...now.older, loading: true, error: false } }));
  try {
    const page = (await ipc.auditorConvMessages(scope.companyId, c.conversationId, PAGE_SIZE, c.older.held)) as unknown as {
      messages: StoredMessage[];
      total: number | null;
    };
    const now = chatAt(key);
    if (!now) return 0;
    const shown = new Set(now.messages.map((m) => m.id));
    const added = page.messages.filter((m) => !shown.has(m.id)).map((m) => messageFromStored(m, true));
    const held = now.older.held + page.messages.length;
    const hasMore = added.length === 0 ? false : page.total != null ? page.total > held : page.messages.length >= PAGE_SIZE;
    store().patch(key, { messages: [...added, ...now.messages], older: { hasMore, loading: false, held } });
    return added.length;
  } catch (error) {
    if (classifyError(error, 'open').companyChanged) closeForCompany(key);
    else store().patch(key, (now) => ({ older: { ...now.older, loading: false, error: true } }));
    return 0;
  }
}

export async function submitFeedback(scope: ChatScope, messageId: string, rating: 1 | -1): Promise<void> {
  const key = keyOf(scope);
  const m = chatAt(key)?.messages.find((x) => x.id === messageId);
  if (!m || m.streaming || m.id.startsWith('a-') || m.feedback === rating) return;
  const was = m.feedback;
  const set = (value: 1 | -1 | undefined) =>
    store().patch(key, (c) => ({ messages: c.messages.map((x) => (x.id === messageId ? { ...x, feedback: value } : x)) }));
  set(rating);
  try {
    await ipc.auditorFeedbackSubmit(scope.companyId, messageId, { rating });
  } catch {
    if (chatAt(key)?.messages.find((x) => x.id === messageId)?.feedback === rating) set(was);
    store().patch(key, { notice: { message: WORDS.feedbackFailed } });
  }
}

export async function copyAnswer(scope: ChatScope, messageId: string, text: string): Promise<void> {
  const key = keyOf(scope);
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    store().patch(key, { notice: { message: WORDS.copyFailed } });
    return;
  }
  if (!messageId.startsWith('a-')) void ipc.auditorMessageCopyLog(scope.companyId, messageId, text).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Company sweep and sign-out

function forgetKey(key: string) {
  endStopFallback(key);
  endDropWatch(key);
  picks.delete(key);
  heldAtDrop.delete(key);
}

/** Keeps only this company's chats; every other company's running turn is stopped. */
export function sweepCompany(companyId: number | null): void {
  sweptCompany = companyId;
  const own = companyId == null ? null : String(companyId);
  for (const [key, chat] of Object.entries(store().chats)) {
    const company = companyOfKey(key);
    if (company === own) continue;
    if (chat.turnId && chat.phase !== 'idle') void ipc.auditorChatStop(Number(company), chat.turnId).catch(() => {});
    forgetKey(key);
  }
  for (const [from] of moved) if (companyOfKey(from) !== own) moved.delete(from);
  store().keepOnlyCompany(companyId);
}

/** The cached active company changed: a value not read yet is no news. */
export function noteActiveCompany(companyId: number | null | undefined): void {
  if (companyId === undefined) return;
  if (companyId === sweptCompany) return;
  sweepCompany(companyId);
}

onUserChange(() => {
  for (const [key, chat] of Object.entries(store().chats)) {
    if (chat.turnId && chat.phase !== 'idle') void ipc.auditorChatStop(Number(companyOfKey(key)), chat.turnId).catch(() => {});
    forgetKey(key);
  }
  moved.clear();
  sweptCompany = undefined;
  useAuditorChats.setState({ chats: {} });
});

export { chatKey, keyOf as currentKeyOf };
