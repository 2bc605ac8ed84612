// The file auditor: the button on a file, the dock beside it (a drawer on a narrow window), the
// panel with the file's chat, its history menu, and the controller over the chat engine. The
// chat lives in the engine, so closing the dock never stops a turn.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { dateTime } from '../../../shared/lib/format';
import type { FileChatDockProps, FileChatState } from '../../../shared/lib/fileChat';
import { Button, IconButton } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonText, TruncatedText } from '../../../shared/ui/feedback';
import { CloseIcon, Drawer, Menu } from '../../../shared/ui/overlays';
import {
  currentKeyOf,
  loadChat,
  registerHost,
  registerQueryClient,
  reloadAfterDrop,
  runTurn,
  skipQuestion,
  stopTurn,
  sweepCompany,
  useAuditorChats,
} from './auditorSession';
import { draftKey, getDraft, moveDraft, noteCompany, setDraft } from '../../../shared/agent/draftState';
import { useChats, useDraftActions } from '../../../shared/agent/draftActions';
import { ChatDraftCard, ChatReviewDrawer } from '../../../shared/agent/ChatDrafts';
import { REFUSALS, classifyError } from './chatErrors';
import { emptyChat, isDropChecking, type Chat, type ChatScope } from './chatModel';
import { Composer, MessageList, type CardAnswer } from './ChatViews';
import { clampDock, defaultDock, dockKey, DOCK_DRAWER_WIDTH, DOCK_FROM_WIDTH, DOCK_MIN, saveDockWidth, savedDockWidth } from './dockWidth';

// ---------------------------------------------------------------------------------------------
// Availability: read once per program run; a failed read counts as not configured.

let availability: Promise<boolean> | null = null;
export function useAuditorAvailability(companyId: number | null): 'loading' | 'not_configured' | 'ready' {
  const [state, setState] = useState<'loading' | 'not_configured' | 'ready'>('loading');
  useEffect(() => {
    if (companyId == null) return;
    let live = true;
    availability ??= ipc
      .auditorStatus()
      .then((s) => s.configured === true)
      .catch(() => false);
    void availability.then((ok) => live && setState(ok ? 'ready' : 'not_configured'));
    return () => {
      live = false;
    };
  }, [companyId]);
  return companyId == null ? 'loading' : state;
}

// ---------------------------------------------------------------------------------------------
// The controller of one file's chat

const EMPTY = emptyChat();

export function useAuditorChat(companyId: number, uploadId: number, hooks: { onChanged?: () => void; onCompanyChanged?: () => void }) {
  const scope: ChatScope = { kind: 'lane', companyId, uploadId };
  const key = currentKeyOf(scope);
  const chat = useAuditorChats((s) => s.chats[key]) ?? EMPTY;
  const qc = useQueryClient();
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  useEffect(() => {
    registerQueryClient(qc);
    sweepCompany(companyId);
    return registerHost(key, {
      onChanged: () => hooksRef.current.onChanged?.(),
      onCompanyChanged: () => hooksRef.current.onCompanyChanged?.(),
    });
  }, [qc, companyId, key]);

  // The chat's draft actions: the host reads the file again after each decision, and a company
  // change closes the chat.
  const draftHooks = useMemo(
    () => ({ onChanged: () => hooksRef.current.onChanged?.(), onCompanyChanged: () => hooksRef.current.onCompanyChanged?.() }),
    [],
  );
  const drafts = useDraftActions(key, draftHooks);
  const draftNotice = useChats((s) => s.chats[key]?.notice ?? null);

  const firstRead = useCallback(async () => {
    const c = useAuditorChats.getState().chats[key];
    if (c?.loaded && c.conversationId) {
      void loadChat(scope, c.conversationId, { quiet: true });
      return;
    }
    if (c?.loaded || c?.loading) return;
    useAuditorChats.getState().patch(key, { loading: true }, true);
    try {
      const lane = await ipc.auditorLaneGet(companyId, uploadId);
      if (lane.conversation_id)
        await loadChat(scope, lane.conversation_id, { onCompanyChanged: () => hooksRef.current.onCompanyChanged?.() });
      else useAuditorChats.getState().patch(key, { loading: false, loaded: true });
    } catch (error) {
      const f = classifyError(error, 'open');
      if (f.companyChanged) hooksRef.current.onCompanyChanged?.();
      else if (f.refusal) useAuditorChats.getState().patch(key, { loading: false, loaded: true, refusal: f.refusal });
      else useAuditorChats.getState().patch(key, { loading: false, loaded: true, notice: { message: f.message } });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, uploadId, key]);

  return {
    chat,
    key,
    drafts,
    draftNotice,
    open: firstRead,
    send: (text: string) => runTurn(scope, text),
    stop: () => void stopTurn(scope),
    answer: (cardId: string, a: CardAnswer) =>
      runTurn(scope, a.text, { cardId, card: { answers: a.answers, block: a.block, reply: a.reply } }),
    skipCard: (cardId: string) => void skipQuestion(scope, cardId),
    dismissNotice: () => useAuditorChats.getState().patch(key, { notice: null }),
    loadConversation: (id: string) => loadChat(scope, id, { expect: undefined }),
    retry: async () => {
      const c = useAuditorChats.getState().chats[key];
      const notice = c?.notice;
      if (!c || !notice) return;
      if ('reload' in notice) return reloadAfterDrop(scope);
      if (c.phase !== 'idle') return useAuditorChats.getState().patch(key, { notice: null });
      if ('retry' in notice) {
        if (c.conversationId) await loadChat(scope, c.conversationId, { quiet: true });
        if (useAuditorChats.getState().chats[key]?.refusal) return;
        useAuditorChats.getState().patch(key, { notice: null });
        await runTurn(scope, notice.retry.text, { retry: true, cardId: notice.retry.cardId });
        return;
      }
      useAuditorChats.getState().patch(key, { notice: null, loaded: false });
      await firstRead();
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The button on a file

/** The company's file chats this run knows of, by upload id: whether the file has a chat (one
 *  read or started) and whether the agent is writing in it now. */
export function useLaneChatStates(companyId: number | null): ReadonlyMap<number, FileChatState> {
  const chats = useAuditorChats((s) => s.chats);
  return useMemo(() => {
    const out = new Map<number, FileChatState>();
    if (companyId == null) return out;
    for (const [key, c] of Object.entries(chats)) {
      const uploadId = Number(key.slice(`${companyId}:`.length));
      if (!key.startsWith(`${companyId}:`) || !Number.isSafeInteger(uploadId)) continue;
      out.set(uploadId, { hasChat: c.conversationId != null || c.messages.length > 0, working: c.phase !== 'idle' });
    }
    return out;
  }, [chats, companyId]);
}

export function AuditorTrigger({
  companyId,
  open,
  onClick,
  hasChat,
  working,
  compact,
  prominent,
}: {
  companyId: number | null;
  uploadId: number;
  open: boolean;
  onClick: () => void;
  hasChat?: boolean;
  working?: boolean;
  compact?: boolean;
  prominent?: boolean;
}) {
  if (useAuditorAvailability(companyId) !== 'ready') return null;
  const label = hasChat || (working && !open) ? 'Continue with VaspAuditor' : 'Process with VaspAuditor';
  const icon = working ? (
    <span className="size-2 rounded-full bg-current motion-safe:animate-pulse" aria-hidden="true" />
  ) : (
    <span aria-hidden="true">✦</span>
  );
  return (
    <Button
      variant={prominent ? 'primary' : 'secondary'}
      size="sm"
      fullWidth={prominent}
      aria-pressed={open}
      aria-label={compact ? label : undefined}
      title={working && !open ? 'VaspAuditor is still working on this file' : undefined}
      onClick={onClick}
      icon={icon}
    >
      {compact ? null : label}
    </Button>
  );
}

// ---------------------------------------------------------------------------------------------
// History

function HistoryMenu({
  companyId,
  uploadId,
  chat,
  onPick,
}: {
  companyId: number;
  uploadId: number;
  chat: Chat;
  onPick: (id: string) => void;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [term, setTerm] = useState('');
  const [search, setSearch] = useState('');
  useEffect(() => {
    const t = setTimeout(() => setSearch(term.trim()), 250);
    return () => clearTimeout(t);
  }, [term]);
  const count = useQuery({
    queryKey: ['auditor-lane-chats', companyId, uploadId, null],
    queryFn: () => ipc.auditorConversations(companyId, uploadId, null),
    staleTime: 30_000,
  });
  const list = useQuery({
    queryKey: ['auditor-lane-chats', companyId, uploadId, search || null],
    queryFn: () => ipc.auditorConversations(companyId, uploadId, search || null),
    enabled: open,
    staleTime: 0,
  });
  if (!count.data || count.data.length <= 1) return null;
  const items = (list.data ?? []).filter((c) => c.bound_vasp_upload_id == null || c.bound_vasp_upload_id === uploadId);
  return (
    <>
      <Button ref={anchor} size="sm" variant="ghost" disabled={chat.phase !== 'idle' || isDropChecking(chat)} onClick={() => setOpen(true)}>
        History
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" role="dialog" label="Chat history" minWidth={260}>
        <div className="flex w-[260px] flex-col gap-1 p-2">
          <input
            aria-label="Search chats"
            placeholder="Search chats"
            className="rounded border border-border px-2 py-1 text-body-sm"
            value={term}
            onChange={(e) => setTerm(e.target.value)}
          />
          {list.isPending ? (
            <LoadingRegion label="Loading chats">
              <SkeletonText lines={3} />
            </LoadingRegion>
          ) : list.isError ? (
            <p className="text-body-sm">Couldn&apos;t load the chats. Try again.</p>
          ) : items.length === 0 ? (
            <p className="text-body-sm">{search ? 'No chats match.' : 'No earlier chats for this file.'}</p>
          ) : (
            items.map((c) => (
              <button
                key={c.id}
                type="button"
                className="rounded px-2 py-1 text-left text-body-sm hover:bg-canvas-muted"
                aria-current={c.id === chat.conversationId || undefined}
                onClick={() => {
                  setOpen(false);
                  onPick(c.id);
                }}
              >
                {c.title || 'Chat'}
                {c.updated_at && <span className="block text-[11px] text-ink-muted">{dateTime(c.updated_at, c.updated_at)}</span>}
              </button>
            ))
          )}
        </div>
      </Menu>
    </>
  );
}

// ---------------------------------------------------------------------------------------------
// The panel

export interface AuditorPanelProps {
  companyId: number;
  file: { id: number; name: string };
  inDock: boolean;
  onClose: () => void;
  onChanged?: () => void;
  suggestions?: string[];
  intro?: string;
  pinned?: string;
  autoFocus?: boolean;
  /** A suggestion chip's words to put in the box (sending nothing); a new nonce applies them again. */
  prefill?: { text: string; nonce: number } | null;
  onPrefillUsed?: () => void;
  /** What in the file a draft was made from, shown in its review. */
  draftSource?: (draftId: number) => ReactNode;
}

export function AuditorPanel({
  companyId,
  file,
  inDock,
  onClose,
  onChanged,
  suggestions = [],
  intro,
  pinned,
  autoFocus = true,
  prefill: chip,
  onPrefillUsed,
  draftSource,
}: AuditorPanelProps) {
  const ctl = useAuditorChat(companyId, file.id, { onChanged, onCompanyChanged: onClose });
  const { chat } = ctl;
  const [prefill, setPrefill] = useState<{ text: string; nonce: number } | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  // The unsent text of this chat; what was typed before the chat had an id follows the id.
  const named = useRef(chat.conversationId);
  if (named.current !== chat.conversationId) {
    if (named.current === null && chat.conversationId)
      moveDraft(draftKey(companyId, file.id, null), draftKey(companyId, file.id, chat.conversationId));
    named.current = chat.conversationId;
  }
  const textKey = draftKey(companyId, file.id, chat.conversationId);
  useEffect(() => noteCompany(companyId), [companyId]);
  useEffect(() => {
    void ctl.open();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, file.id]);
  useEffect(() => {
    if (!chat.pendingCard) setHint(null);
  }, [chat.pendingCard]);
  const running = chat.phase !== 'idle';
  const refusal = chat.refusal ? REFUSALS[chat.refusal] : null;
  const notice = chat.notice;
  const action =
    !notice || 'refused' in notice ? undefined : { label: 'reload' in notice ? 'Reload' : 'Try again', onClick: () => void ctl.retry() };
  const suggest = (text: string) => {
    if (chat.pendingCard) {
      setHint('Answer or skip the question first.');
      return;
    }
    if (chat.refusal) return;
    setPrefill({ text, nonce: Date.now() });
  };
  // The host's chip: its words go in the box, or, while a question waits or the panel is
  // refused, the chip is forgotten.
  useEffect(() => {
    if (!chip) return;
    suggest(chip.text);
    onPrefillUsed?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chip?.nonce]);
  // The box takes the focus when the panel opens and again when the first read ends.
  const focusOn = autoFocus ? (chat.loaded ? 'read' : 'open') : null;
  let body;
  if (refusal && chat.messages.length === 0) body = <EmptyState title={refusal.title} help={refusal.text} />;
  // Until the chat's first read has ended nothing is offered: a way to start taken before it
  // would be lost when the read lays the chat down.
  else if (!chat.loaded && (chat.loading || (chat.messages.length === 0 && !running)))
    body = (
      <LoadingRegion label="Loading the chat" className="p-3">
        <SkeletonText lines={4} />
      </LoadingRegion>
    );
  else if (chat.messages.length === 0 && !running)
    body = (
      <div className="flex-1 overflow-y-auto p-3">
        {intro && <p className="mb-3 text-body-sm text-ink-muted">{intro}</p>}
        <EmptyState
          title="Ask about this file"
          help="VaspAuditor has read it. Ask a question, or tell it what to record: vendors, clients, journal entries, bills."
        />
        {suggestions.length > 0 && (
          <ul aria-label="Ways to start" className="flex flex-wrap justify-center gap-2">
            {suggestions.slice(0, 4).map((s) => (
              <li key={s}>
                <button
                  type="button"
                  className="rounded-full border border-border px-3 py-1 text-[12px] hover:bg-canvas-muted"
                  onClick={() => suggest(s)}
                >
                  {s}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    );
  else
    body = (
      <MessageList
        chat={chat}
        companyId={companyId}
        intro={intro ? <p className="text-body-sm text-ink-muted">{intro}</p> : undefined}
        onAnswer={(cardId, a) => void ctl.answer(cardId, a)}
        onSkip={(cardId) => ctl.skipCard(cardId)}
        draftCard={(n) => <ChatDraftCard scope={ctl.key} companyId={companyId} uploadId={file.id} n={n} actions={ctl.drafts} />}
      />
    );
  return (
    <section className="flex h-full min-h-0 flex-col bg-white" aria-label="VaspAuditor">
      <header className="flex items-center gap-2 border-b border-border px-3 py-2">
        <div className="min-w-0 flex-1">
          {inDock && <p className="text-body font-semibold text-qx-navy">VaspAuditor</p>}
          <TruncatedText text={file.name} mode="middle" className="text-[12px] text-ink-muted" />
        </div>
        <HistoryMenu companyId={companyId} uploadId={file.id} chat={chat} onPick={(id) => void ctl.loadConversation(id)} />
        {inDock && (
          <IconButton aria-label="Close" size="sm" variant="ghost" onClick={onClose}>
            <CloseIcon />
          </IconButton>
        )}
      </header>
      {pinned && <p className="border-b border-border bg-amber-50 px-3 py-1 text-[12px]">{pinned}</p>}
      {body}
      {refusal && chat.messages.length > 0 ? (
        <p className="border-t border-border p-3 text-body-sm text-ink-muted">{refusal.text}</p>
      ) : (
        !refusal && (
          <>
            <div className="px-2">
              <InlineAlert message={notice?.message} tone="warning" compact onDismiss={ctl.dismissNotice} action={action} />
              <InlineAlert message={ctl.draftNotice ?? undefined} tone="warning" compact onDismiss={ctl.drafts.dismissNotice} />
              {hint && <p className="py-1 text-[12px] text-ink-muted">{hint}</p>}
            </div>
            <Composer
              placeholder={
                chat.pendingCard ? 'Answer or skip the question above' : 'Ask about this file, or tell VaspAuditor what to record'
              }
              running={running}
              stopping={chat.stopping}
              disabled={!!chat.pendingCard || chat.loading || isDropChecking(chat)}
              prefill={prefill}
              draft={getDraft(textKey)}
              onDraft={(text) => setDraft(textKey, text)}
              onSend={ctl.send}
              onStop={ctl.stop}
              below={<p className="mt-1 text-[11px] text-ink-muted">Drafts wait for your approval.</p>}
              focusOn={focusOn}
            />
          </>
        )
      )}
      <ChatReviewDrawer scope={ctl.key} companyId={companyId} uploadId={file.id} actions={ctl.drafts} source={draftSource} />
    </section>
  );
}

// ---------------------------------------------------------------------------------------------
// The dock

export function AuditorDock({
  companyId,
  file,
  open,
  onOpenChange,
  onChanged,
  suggestions,
  intro,
  pinned,
  draftSource,
  autoFocus,
  prefill,
  onPrefillUsed,
  rightInset = 0,
  side = 'right',
}: FileChatDockProps & {
  rightInset?: number;
  side?: 'left' | 'right';
  autoFocus?: boolean;
  prefill?: { text: string; nonce: number } | null;
  onPrefillUsed?: () => void;
}) {
  const available = useAuditorAvailability(companyId);
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth);
  const [width, setWidth] = useState<number | null>(() => savedDockWidth());
  const dock = useRef<HTMLElement>(null);
  useEffect(() => {
    const on = () => setWindowWidth(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  if (companyId == null || available !== 'ready' || !open) return null;
  const close = () => onOpenChange(false);
  const panel = (inDock: boolean) => (
    <AuditorPanel
      companyId={companyId}
      file={file}
      inDock={inDock}
      onClose={close}
      onChanged={onChanged}
      suggestions={suggestions}
      intro={intro}
      pinned={pinned}
      autoFocus={autoFocus}
      prefill={prefill}
      onPrefillUsed={onPrefillUsed}
      draftSource={draftSource}
    />
  );
  if (windowWidth < DOCK_FROM_WIDTH)
    return (
      <Drawer open onClose={close} title="VaspAuditor" width={DOCK_DRAWER_WIDTH} pageInteractive dismissOnOutside>
        {panel(false)}
      </Drawer>
    );
  const room = windowWidth - rightInset;
  const shown = clampDock(width ?? defaultDock(windowWidth), room);
  const drag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const edge = side === 'right' ? room : (dock.current?.getBoundingClientRect().left ?? 0);
    let last = shown;
    const move = (ev: PointerEvent) => {
      last = clampDock(side === 'right' ? edge - ev.clientX : ev.clientX - edge, room);
      setWidth(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      saveDockWidth(last);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const divider = (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label="Resize the VaspAuditor panel"
      aria-valuemin={DOCK_MIN}
      aria-valuenow={shown}
      title="Drag to resize. Double-click to reset."
      className="w-1.5 shrink-0 cursor-col-resize bg-border/60 hover:bg-qx-navy/40 focus-visible:bg-qx-navy/60"
      onPointerDown={drag}
      onDoubleClick={() => {
        setWidth(null);
        saveDockWidth(null);
      }}
      onKeyDown={(e) => {
        const next = dockKey(e.key, shown, room, side);
        if (next == null) return;
        e.preventDefault();
        const w = next === 'reset' ? null : next;
        setWidth(w);
        saveDockWidth(w);
      }}
    />
  );
  return (
    <aside
      ref={dock}
      className="flex h-full shrink-0 border-border"
      style={{ width: shown }}
      data-dock-width={shown}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !document.querySelector('[role="dialog"][aria-label="Chat history"]')) close();
      }}
    >
      {side === 'right' && divider}
      <div className="min-w-0 flex-1">{panel(true)}</div>
      {side === 'left' && divider}
    </aside>
  );
}
