// The auditor chat's state and the pure steps over it: the key of a chat, applying a streamed
// frame, rebuilding a chat from a stored read, and settling a question card. Nothing here
// calls a command or fails on an odd frame.
import type { ChatAttachment, ChatFrame, MentionRef, MessageBlock, QuestionCard } from '../../../shared/lib/auditorRecords';
import {
  applyAgentEnd,
  applyAgentStart,
  applyAgentStatus,
  applyToolResult,
  applyToolStart,
  applyWaiting,
  emptyTimeline,
  finalizeTimeline,
  fromEvents,
  hasWork,
  type ActivityTimeline,
} from './activity';
import { classifyInteractive, classifyToolData, normalizeParts, type Viz } from './vizBlocks';

export type ChatScope =
  | { kind: 'lane'; companyId: number; uploadId: number }
  | { kind: 'page'; companyId: number; conversationId: string | null; localId: string };

export function chatKey(scope: ChatScope): string {
  if (scope.kind === 'lane') return `${scope.companyId}:${scope.uploadId}`;
  return scope.conversationId ? `${scope.companyId}:page:${scope.conversationId}` : `${scope.companyId}:page:new:${scope.localId}`;
}

/** The company a key belongs to: every key begins with it. */
export const companyOfKey = (key: string): string => key.slice(0, key.indexOf(':'));

export interface Msg {
  id: string;
  role: 'user' | 'assistant';
  quiet?: boolean;
  text: string;
  blocks: MessageBlock[];
  streaming?: boolean;
  kind?: string;
  createdAt?: string | null;
  mentions?: MentionRef[];
  attachments?: ChatAttachment[];
  viz?: Viz[];
  activity?: ActivityTimeline;
  durationMs?: number;
  finishReason?: 'stopped' | 'interrupted';
  usage?: unknown;
  feedback?: 1 | -1;
  event?: unknown;
}

export type PanelNotice =
  | { message: string; retry: { text: string; cardId?: string } }
  | { message: string; reload: true }
  | { message: string; refused: true }
  | { message: string };

export interface Paging {
  hasMore: boolean;
  loading: boolean;
  held: number;
  error?: boolean;
}

export interface Chat {
  conversationId: string | null;
  title: string | null;
  messages: Msg[];
  phase: 'idle' | 'sending' | 'streaming';
  turnId: string | null;
  caption: string | null;
  pendingCard: QuestionCard | null;
  notice: PanelNotice | null;
  refusal: RefusalKind | null;
  newChat: boolean;
  loaded: boolean;
  loading: boolean;
  gotFrame: boolean;
  companyChanged: boolean;
  dismissedCardId: string | null;
  stopping: boolean;
  dropped: boolean;
  older: Paging;
  live: ActivityTimeline | null;
  turnStartedAt: number | null;
  pendingInteractive: { cardId: string; kind: string } | null;
}

export type RefusalKind = 'not_configured' | 'module_disabled' | 'forbidden' | 'lane_bound_elsewhere' | 'not_other_document';

export const CLOSE_GRACE_MS = 3000;
export const STOP_FALLBACK_MS = 15000;
export const DROPPED_LOOKS_MS = [2000, 5000, 10000, 20000];
export const DROPPED_CONFIRM_MS = 2000;
export const PAGE_SIZE = 30;

export const WORDS = {
  stopFailed: 'Could not stop the response. Try again.',
  stopSlow: 'The reply did not stop in time. Reload to see what was saved.',
  notReady: 'The reply is not ready yet. Try again in a moment.',
  approvalRunning: 'An approval is still running. Send this when it finishes.',
  otherFileSend: 'This chat belongs to another file, so nothing was sent. Send again to start a new chat for this file.',
  droppedChecking: 'Connection lost. Checking for the reply...',
  droppedLost: 'Connection lost. The reply may be ready. Reload to check.',
  droppedLostNew: 'Connection lost. The reply may be ready. Open Recents to check.',
  otherFileRead: 'This chat belongs to another file.',
  sendFailed: "VaspAuditor couldn't answer. Try again.",
  companyChanged: 'The company changed, so the chat was closed.',
  quietFile: 'A file was added to this chat.',
  feedbackFailed: "Couldn't save your feedback. Try again.",
  copyFailed: "Couldn't copy. Try again.",
} as const;

export function emptyChat(): Chat {
  return {
    conversationId: null,
    title: null,
    messages: [],
    phase: 'idle',
    turnId: null,
    caption: null,
    pendingCard: null,
    notice: null,
    refusal: null,
    newChat: false,
    loaded: false,
    loading: false,
    gotFrame: false,
    companyChanged: false,
    dismissedCardId: null,
    stopping: false,
    dropped: false,
    older: { hasMore: false, loading: false, held: 0 },
    live: null,
    turnStartedAt: null,
    pendingInteractive: null,
  };
}

/** A chat is drop-checking while the turn may still run on the server: nothing is decided. */
export const isDropChecking = (c: Chat): boolean => c.dropped && c.notice?.message === WORDS.droppedChecking;

let localCounter = 0;
export function localMessageId(role: 'a' | 'u', now = Date.now()): string {
  localCounter += 1;
  return `${role}-${now.toString(36)}-${localCounter.toString(36)}`;
}

const CAPTIONS: Record<string, string> = {
  ask_user_question: 'Asking you a question',
  ask_user_questions: 'Asking you a few questions',
  find_party: 'Looking up a client or vendor',
  draft_sales_invoices: 'Drafting invoices',
  draft_purchase_invoices: 'Drafting bills',
  draft_clients: 'Drafting a client',
  draft_vendors: 'Drafting a vendor',
  read_draft: 'Reading the draft',
  update_draft: 'Updating the draft',
  sql_query: 'Analyzing your data',
  list_tables: 'Exploring your data',
  describe_table: 'Exploring your data',
  read_attachment: 'Reading the file',
  read_files: 'Reading your files',
  find_records: 'Looking up records',
  review_invoices: 'Preparing the posting',
};

/** What a running tool is doing, in words. */
export function toolCaption(tool: string): string {
  const own = CAPTIONS[tool];
  if (own) return own;
  const t = tool.toLowerCase();
  const has = (...w: string[]) => w.some((x) => t.includes(x));
  if (has('ask_user')) return 'Preparing a question';
  if (has('draft', 'stage')) return 'Drafting records';
  if (has('search', 'find', 'lookup', 'sql', 'query')) return 'Looking things up';
  if (has('read', 'document', 'file')) return 'Reading the file';
  if (has('chart', 'report')) return 'Preparing a report';
  return 'Working';
}

const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';

/** The streaming tail: the last message when it streams, else a new assistant message. */
function withTail(c: Chat, change: (m: Msg) => Msg): Chat {
  const last = c.messages[c.messages.length - 1];
  if (last && last.role === 'assistant' && last.streaming) return { ...c, messages: [...c.messages.slice(0, -1), change(last)] };
  const fresh: Msg = { id: localMessageId('a'), role: 'assistant', text: '', blocks: [], streaming: true };
  return { ...c, messages: [...c.messages, change(fresh)] };
}

const finishStreaming = (messages: Msg[]): Msg[] => messages.map((m) => (m.streaming ? { ...m, streaming: false } : m));

const hasTimeline = (f: ChatFrame) => f.seq != null || f.ts != null;

function liveTree(c: Chat, step: (t: ActivityTimeline) => ActivityTimeline): Chat {
  return { ...c, live: step(c.live ?? emptyTimeline()) };
}

const settledCard = (card: QuestionCard, dismissed: string | null) => card.resolved || card.skipped || card.card_id === dismissed;

export interface FrameContext {
  page: boolean;
  now: number;
}

/** One frame of the running turn applied to the chat. */
export function applyFrame(chat: Chat, frame: ChatFrame, ctx: FrameContext): Chat {
  let c: Chat = { ...chat, gotFrame: true, phase: chat.phase === 'sending' ? 'streaming' : chat.phase };
  switch (frame.type) {
    case 'thinking':
      return c.caption ? c : { ...c, caption: 'Thinking' };
    case 'status':
      return blank(frame.text) ? c : { ...c, caption: str(frame.text)! };
    case 'content':
      return withTail({ ...c, caption: null }, (m) => ({ ...m, text: m.text + (str(frame.delta) ?? '') }));
    case 'tool_start': {
      const tool = str(frame.tool) ?? '';
      if (hasTimeline(frame)) c = liveTree(c, (t) => applyToolStart(t, frame));
      if (tool === 'report_status') return c;
      return { ...c, caption: str(frame.label)?.trim() || toolCaption(tool) };
    }
    case 'tool_result':
      if (hasTimeline(frame)) c = liveTree(c, (t) => applyToolResult(t, frame));
      return { ...c, caption: null };
    case 'tool_data':
    case 'interactive': {
      const viz = frame.type === 'tool_data' ? classifyToolData(frame) : classifyInteractive(frame);
      if (viz) c = withTail(c, (m) => (m.viz?.some((v) => v.id === viz.id) ? m : { ...m, viz: [...(m.viz ?? []), viz] }));
      if (frame.type === 'interactive' && frame.waiting === true && ctx.page && typeof frame.card_id === 'string')
        c = { ...c, pendingInteractive: { cardId: frame.card_id, kind: str(frame.kind) ?? 'card' } };
      return c;
    }
    case 'agent_status':
      return liveTree(c, (t) => applyAgentStatus(t, frame));
    case 'drafts': {
      const block = frame.block as Record<string, unknown> | undefined;
      if (!block) return c;
      return withTail(c, (m) => ({ ...m, blocks: [...m.blocks, { type: 'drafts', block }] }));
    }
    case 'question': {
      const card = frame.card as QuestionCard | undefined;
      if (!card || typeof card.card_id !== 'string') return c;
      c = withTail(c, (m) => ({ ...m, blocks: [...m.blocks, { type: 'question', card }] }));
      if (!settledCard(card, c.dismissedCardId)) c = { ...c, pendingCard: card };
      if (c.live) c = { ...c, live: applyWaiting(c.live) };
      return c;
    }
    case 'agent_start':
      if (hasTimeline(frame)) c = liveTree(c, (t) => applyAgentStart(t, frame));
      return { ...c, caption: str(frame.task_title) || str(frame.display_name) || c.caption };
    case 'agent_end':
      if (hasTimeline(frame)) c = liveTree(c, (t) => applyAgentEnd(t, frame));
      return { ...c, caption: null };
    case 'title':
      return blank(frame.title) ? c : { ...c, title: str(frame.title)! };
    case 'done':
      return applyDone(c, frame, ctx);
    case 'dropped':
      if (c.stopping) return { ...c, caption: null };
      return { ...c, caption: null, dropped: true, notice: { message: WORDS.droppedChecking, reload: true } };
    case 'error':
      if (frame.code === 'company_changed') return { ...c, caption: null, companyChanged: true };
      return { ...c, caption: null, notice: { message: str(frame.message)?.trim() || WORDS.sendFailed } };
    case 'closed':
      return {
        ...c,
        phase: 'idle',
        caption: null,
        stopping: false,
        turnId: null,
        live: null,
        turnStartedAt: null,
        messages: finishStreaming(c.messages),
      };
    default:
      return chat;
  }
}

function applyDone(c: Chat, frame: ChatFrame, ctx: FrameContext): Chat {
  const final = blank(frame.content) ? undefined : str(frame.content);
  const last = c.messages[c.messages.length - 1];
  const tail = last && last.role === 'assistant' && last.streaming;
  let messages = c.messages;
  if (tail || final !== undefined) {
    const withText = withTail(c, (m) => {
      const out: Msg = { ...m, text: final ?? m.text, streaming: false, id: str(frame.message_id) ?? m.id };
      if (ctx.page) {
        const tree = c.live ? finalizeTimeline(c.live, { pendingInteractive: c.pendingInteractive != null }) : null;
        if (tree && hasWork(tree)) out.activity = tree;
        if (c.turnStartedAt != null) out.durationMs = Math.max(0, ctx.now - c.turnStartedAt);
        const reason =
          frame.finish_reason === 'stopped' || frame.finish_reason === 'interrupted'
            ? frame.finish_reason
            : frame.stopped === true
              ? 'stopped'
              : undefined;
        if (reason) out.finishReason = reason;
        if (frame.usage != null) out.usage = frame.usage;
      }
      return out;
    });
    messages = withText.messages;
  }
  const files = Array.isArray(frame.attachments) ? (frame.attachments as ChatAttachment[]) : [];
  if (files.length > 0) {
    for (let i = messages.length - 1; i >= 0; i -= 1) {
      const m = messages[i];
      if (m.role === 'user' && !m.quiet) {
        messages = messages.map((x, j) => (j === i ? { ...x, attachments: files } : x));
        break;
      }
    }
  }
  return {
    ...c,
    messages,
    phase: 'idle',
    caption: null,
    stopping: false,
    live: null,
    conversationId: str(frame.conversation_id) ?? c.conversationId,
  };
}

/** A question card settled in the messages: its answers laid over it, no waiting block. */
export function resolveCardIn(
  messages: Msg[],
  cardId: string,
  how: { skipped?: boolean; reply?: string; answers?: (SettledAnswer | null)[] },
): Msg[] {
  return messages.map((m) => {
    if (!m.blocks.some((b) => b.type === 'question' && b.card.card_id === cardId)) return m;
    const blocks = m.blocks.map((b): MessageBlock => {
      if (b.type !== 'question' || b.card.card_id !== cardId) return b;
      const questions = b.card.questions.map((q, i) => {
        const a = how.answers?.[i];
        if (!a) return q;
        return {
          ...q,
          answer: a.text,
          ...(a.labels.length ? { answered_labels: a.labels } : {}),
          ...(a.custom ? { answered_custom: a.custom } : {}),
          answered_reply: a.text,
        };
      });
      const { block: _waiting, ...rest } = b.card;
      void _waiting;
      return {
        type: 'question',
        card: { ...rest, questions, resolved: !how.skipped, skipped: !!how.skipped, ...(how.reply ? { answered_reply: how.reply } : {}) },
      };
    });
    return { ...m, blocks };
  });
}

export interface SettledAnswer {
  labels: string[];
  custom: string | null;
  text: string;
}

/** A stored message of either chat kind, as the read gives it. */
export interface StoredMessage {
  id: string;
  role: string;
  kind?: string;
  content: string;
  created_at?: string | null;
  blocks?: MessageBlock[];
  parts?: unknown[];
  activity_events?: unknown[];
  attachments?: ChatAttachment[];
  mentions?: MentionRef[];
  event?: unknown;
  duration_ms?: number | null;
  finish_reason?: string | null;
}

export function messageFromStored(s: StoredMessage, page: boolean): Msg {
  const kind = s.kind ?? 'chat';
  const quietEvent = page && s.event != null && blank(s.content);
  const quiet = kind === 'attachment_event' || (page && kind === 'review_event') || quietEvent;
  const m: Msg = {
    id: s.id,
    role: s.role === 'user' ? 'user' : 'assistant',
    quiet,
    text: kind === 'attachment_event' ? WORDS.quietFile : s.content,
    blocks: Array.isArray(s.blocks) ? s.blocks : [],
    kind,
  };
  if (!page) return m;
  m.createdAt = s.created_at ?? null;
  m.mentions = s.mentions ?? [];
  m.attachments = s.attachments ?? [];
  m.viz = normalizeParts(s.parts, s.id);
  const tree = fromEvents(s.activity_events);
  if (tree) m.activity = tree;
  if (typeof s.duration_ms === 'number') m.durationMs = s.duration_ms;
  if (s.finish_reason === 'stopped' || s.finish_reason === 'interrupted') m.finishReason = s.finish_reason;
  if (s.event != null) m.event = s.event;
  return m;
}

/** The replies a settled question card could have been sent as (its stored echo). */
function echoesOf(card: QuestionCard): string[] {
  const out = [card.answered_reply, ...card.questions.map((q) => q.answered_reply)];
  if (card.questions.length === 1) out.push(card.questions[0].answer ?? undefined);
  return out.map((x) => x?.trim()).filter((x): x is string => !!x);
}

/** The user message that only repeats an answered card's reply is folded out. */
export function foldEchoes(messages: Msg[]): Msg[] {
  const hidden = new Set<number>();
  messages.forEach((m, i) => {
    for (const b of m.blocks) {
      if (b.type !== 'question' || !b.card.resolved || b.card.skipped) continue;
      const replies = echoesOf(b.card);
      if (replies.length === 0) continue;
      const j = messages.findIndex((x, k) => k > i && x.role === 'user' && !x.quiet && x.kind !== 'review_event');
      if (j >= 0 && replies.includes(messages[j].text.trim())) hidden.add(j);
    }
  });
  return messages.filter((_, i) => !hidden.has(i));
}

export interface StoredChat {
  conversationId: string;
  title: string | null;
  messages: StoredMessage[];
  pendingCard: QuestionCard | null;
  total: number | null;
  /** The outcome of each decided draft the chat shows (lay them over the cards' rows). */
  outcomes?: unknown[];
}

/** A chat rebuilt from a read; a quiet read keeps its notice and drop state. */
export function rebuildChat(prev: Chat, read: StoredChat, opts: { page: boolean; quiet: boolean }): Chat {
  const messages = foldEchoes(read.messages.map((m) => messageFromStored(m, opts.page)));
  let pendingCard = read.pendingCard && !settledCard(read.pendingCard, null) ? read.pendingCard : null;
  if (pendingCard && pendingCard.card_id === prev.dismissedCardId) pendingCard = null;
  const next: Chat = {
    ...prev,
    messages,
    conversationId: read.conversationId,
    title: read.title ?? prev.title,
    stopping: false,
    dropped: opts.quiet ? prev.dropped : false,
    dismissedCardId: null,
    pendingCard,
    loaded: true,
    loading: false,
    newChat: false,
    notice: opts.quiet ? prev.notice : null,
  };
  if (!opts.page) return next;
  const held = read.messages.length;
  const hasMore = read.total != null ? read.total > held : held >= PAGE_SIZE;
  let older = { hasMore, loading: false, held };
  if (opts.quiet && prev.older.held > held) {
    // Older pages the user loaded stay in front of the latest page.
    const shown = new Set(messages.map((m) => m.id));
    const earlier = prev.messages.filter((m) => !shown.has(m.id) && !m.id.startsWith('u-') && !m.id.startsWith('a-'));
    next.messages = [...earlier, ...messages];
    older = { ...prev.older, loading: false, held: earlier.length + held };
  }
  const last = messages[messages.length - 1];
  const waiting = last?.viz?.find(
    (v) => (v.type === 'schedule_proposal' && v.waiting) || (v.type === 'email_preview' && !v.decision && v.cardId),
  );
  return {
    ...next,
    older,
    live: null,
    pendingInteractive: waiting && 'cardId' in waiting && waiting.cardId ? { cardId: waiting.cardId, kind: waiting.type } : null,
  };
}
