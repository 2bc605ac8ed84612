// The VaspAuditor page: the company's chats (the sidebar's lists, or the table of every chat)
// beside the open chat, with files attached to a message, records mentioned, unsent words kept
// per chat and the follow-up turn once the attached files are read; and the scheduled runs.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ChatAttachment, MentionRef } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { ChatDraftCard, ChatReviewDrawer } from '../../shared/agent/ChatDrafts';
import { useChats, useDraftActions } from '../../shared/agent/draftActions';
import { draftKey, getDraft, moveDraft, noteCompany, setDraft } from '../../shared/agent/draftState';
import { useActiveCompany } from '../../shared/session/companies';
import {
  copyAnswer,
  currentKeyOf,
  loadOlder,
  loadPageChat,
  registerHost,
  registerQueryClient,
  reloadAfterDrop,
  runEventTurn,
  runPageTurn,
  skipQuestion,
  stopTurn,
  submitFeedback,
  sweepCompany,
  useAuditorChats,
} from './chat/auditorSession';
import { emptyChat, isDropChecking, type ChatScope, type Msg } from './chat/chatModel';
import { AttachmentChip } from './chat/attachmentFiles';
import { MessageList } from './chat/ChatViews';
import { activityLabel } from './chat/activity';
import { answerText, buildTranscript, type AnswerGroupView } from './chat/answers';
import { BlockFiles } from './BlockFiles';
import { ScheduleCardActions } from './ScheduleCardActions';
import { useChatActions } from './chatActions';
import { followUpUploads, forgetLastChat, uploadPercent, keepsLastChat, lastChatOf, rememberLastChat, stillReading } from './chatLists';
import { ChatSidebar } from './ChatSidebar';
import { ConversationsTable } from './ConversationsTable';
import { PageComposer } from './PageComposer';
import { SchedulesView } from './SchedulesView';
import { AUDITOR_START, useAuditorPlace, useAuditorUi } from './auditorUi';

const EMPTY = emptyChat();
let localIds = 0;
const FILES_FRESH_MS = 30_000;

/**
 * The files of an open chat, and its follow-up turn: once files its messages took in are read
 * (the service marks them as owed a follow-up), one turn without words names their uploads.
 */
function useFollowUp(scope: ChatScope, conversationId: string | null, idle: boolean) {
  const files = useQuery({
    queryKey: ['auditor-chat-files', scope.companyId, conversationId],
    queryFn: () => ipc.auditorAttachList(scope.companyId, conversationId),
    enabled: conversationId != null,
    staleTime: FILES_FRESH_MS,
    retry: false,
    refetchInterval: (q) => (stillReading(q.state.data) ? FILES_FRESH_MS : false),
  });
  const sent = useRef(new Set<number>());
  const owed = idle ? followUpUploads(files.data, sent.current) : [];
  const key = owed.join(',');
  useEffect(() => {
    if (!key) return;
    const ids = key.split(',').map(Number);
    for (const id of ids) sent.current.add(id);
    void runEventTurn(scope, ids).then((taken) => {
      if (!taken) for (const id of ids) sent.current.delete(id);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}

function PageChat({
  companyId,
  conversationId,
  readOnly = false,
  onAdopted,
}: {
  companyId: number;
  conversationId: string | null;
  /** A chat of the messaging channel: its messages are read here, not answered. */
  readOnly?: boolean;
  onAdopted: (id: string) => void;
}) {
  const [localId] = useState(() => `local-${++localIds}`);
  const scope: ChatScope = { kind: 'page', companyId, conversationId, localId };
  const key = currentKeyOf(scope);
  const chat = useAuditorChats((s) => s.chats[key]) ?? EMPTY;
  const qc = useQueryClient();
  // The chat's draft actions; a company change under them closes the chat.
  const draftHooks = useMemo(() => ({ onCompanyChanged: () => useAuditorChats.getState().drop(key) }), [key]);
  const drafts = useDraftActions(key, draftHooks);
  const draftNotice = useChats((s) => s.chats[key]?.notice ?? null);
  // The unsent words of this chat; what was typed before the chat had an id follows the id.
  const named = useRef(chat.conversationId);
  if (named.current !== chat.conversationId) {
    if (named.current === null && chat.conversationId)
      moveDraft(draftKey(companyId, 'page', null), draftKey(companyId, 'page', chat.conversationId));
    named.current = chat.conversationId;
  }
  const textKey = draftKey(companyId, 'page', chat.conversationId ?? conversationId);
  useEffect(() => noteCompany(companyId), [companyId]);
  const [files, setFiles] = useState<ChatAttachment[]>([]);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState<{ key: string; name: string; percent: number | null }[]>([]);
  const [fileError, setFileError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const adopted = useRef(onAdopted);
  adopted.current = onAdopted;
  // The id the server gave this chat while it was open here: the chat in hand is that chat.
  const adoptedId = useRef<string | null>(null);
  useEffect(
    () =>
      registerHost(key, {
        // A turn that ended may have sent files: they are read again, for their follow-up.
        onChanged: () => void qc.invalidateQueries({ queryKey: ['auditor-chat-files', companyId] }),
        onAdopted: (id) => {
          adoptedId.current = id;
          adopted.current(id);
        },
      }),
    [key, qc, companyId],
  );
  useEffect(() => {
    if (conversationId && conversationId !== adoptedId.current)
      void loadPageChat(scope, conversationId, { quiet: !!useAuditorChats.getState().chats[key]?.loaded });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, conversationId]);

  // A file taken off while it goes up: once its upload lands it is removed on the service too
  // (that removal's failure is not the user's to see), and it never joins the box.
  const dropped = useRef(new Set<string>());
  const goUp = async (key: string, name: string, percent: number | null, upload: (key: string) => Promise<ChatAttachment>) => {
    setProgress((now) => [...now, { key, name, percent }]);
    try {
      const a = await upload(key);
      if (dropped.current.delete(key)) void ipc.auditorAttachRemove(companyId, a.id).catch(() => {});
      else setFiles((now) => [...now, a]);
    } finally {
      dropped.current.delete(key);
      setProgress((now) => now.filter((p) => p.key !== key));
    }
  };
  const takeOff = (key: string) => {
    dropped.current.add(key);
    setProgress((now) => now.filter((p) => p.key !== key));
  };
  const attach = async (list: FileList | null) => {
    if (!list || list.length === 0) return;
    setUploading(true);
    setFileError(null);
    try {
      for (const f of Array.from(list).slice(0, 10 - files.length))
        await goUp(`${f.name}#${++localIds}`, f.name, null, () => ipc.auditorAttachUploadBytes(companyId, chat.conversationId, f));
    } catch (e) {
      setFileError(describeError(e).message);
    } finally {
      setUploading(false);
      if (picker.current) picker.current.value = '';
    }
  };
  // A file picked in the file dialog goes up from its path with its progress; where the window
  // has no file dialog the page's own file input stands in (its files go up as bytes, as dropped
  // ones do).
  const attachPicked = async () => {
    let paths: string[];
    try {
      paths = await ipc.pickDocumentFiles('Attach files');
    } catch {
      picker.current?.click();
      return;
    }
    if (paths.length === 0) return;
    setUploading(true);
    setFileError(null);
    try {
      for (const path of paths.slice(0, 10 - files.length))
        await goUp(`${path}#${++localIds}`, path.split(/[\\/]/).pop() || 'upload', 0, (key) =>
          ipc.auditorAttachUpload(companyId, chat.conversationId, path, (sent, total) =>
            setProgress((now) => now.map((p) => (p.key === key ? { ...p, percent: uploadPercent(sent, total) } : p))),
          ),
        );
    } catch (e) {
      setFileError(describeError(e).message);
    } finally {
      setUploading(false);
    }
  };
  // The box's drafts as the service holds them (a box it does not know is empty), kept beside
  // any file attached while the read ran.
  const readBox = () =>
    ipc.auditorAttachList(companyId, conversationId).then(
      (list) =>
        setFiles((now) => {
          const drafts = list.filter((f) => f.state === 'draft');
          return [...drafts, ...now.filter((f) => !drafts.some((d) => d.id === f.id))].slice(0, 10);
        }),
      (e) => {
        if (describeError(e).code !== 'QX-AUDITOR-NOT-FOUND') setFileError(describeError(e).message);
      },
    );
  useEffect(() => {
    void readBox();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, conversationId]);
  const remove = (id: string) => {
    setFiles((now) => now.filter((f) => f.id !== id));
    // A draft the service kept after all comes back with the box read again.
    void ipc.auditorAttachRemove(companyId, id).catch(() => {
      setFiles([]);
      void readBox();
    });
  };
  const send = async (text: string, mentions: MentionRef[]) => {
    // The files go with the message; a send that is not taken gives them back to the box.
    const sent = files;
    setFiles([]);
    const taken = await runPageTurn(scope, text, { attachmentIds: sent.map((f) => f.id), mentions });
    if (!taken) setFiles((now) => (now.length === 0 ? sent : now));
    return taken;
  };
  const running = chat.phase !== 'idle';
  useFollowUp(scope, chat.conversationId, !running && !isDropChecking(chat) && chat.loaded);
  const notice = chat.notice;
  const action =
    !notice || 'refused' in notice
      ? undefined
      : 'reload' in notice
        ? { label: 'Reload', onClick: () => void reloadAfterDrop(scope) }
        : 'retry' in notice
          ? {
              label: 'Try again',
              onClick: () => {
                useAuditorChats.getState().patch(key, { notice: null });
                void runPageTurn(scope, notice.retry.text, { retry: true, cardId: notice.retry.cardId });
              },
            }
          : undefined;
  // The chat as answers: one activity line, one pair of thumbs and one Copy per answer, on its
  // last message; system lines that came inside an answer are drawn after it.
  const transcript = buildTranscript(chat.messages, { live: chat.live, working: running });
  const answers = new Map<string, { group: AnswerGroupView; messages: Msg[] }>();
  for (const item of transcript) if (item.type === 'answer') answers.set(item.group.lastId, item);
  const ordered = transcript.flatMap((item) => (item.type === 'answer' ? item.messages : item.type === 'working' ? [] : [item.message]));
  const working = transcript.find((item) => item.type === 'working');
  const shownChat = ordered.every((m, i) => m === chat.messages[i]) ? chat : { ...chat, messages: ordered };
  const footer = (m: Msg) => {
    if (m.role !== 'assistant' || m.quiet) return null;
    const answer = answers.get(m.id);
    const settled = !m.streaming;
    if (!answer && !settled) return null;
    return (
      <div className="flex flex-wrap items-center gap-2">
        {settled && <BlockFiles companyId={companyId} viz={m.viz} />}
        {settled && <ScheduleCardActions companyId={companyId} viz={m.viz} />}
        {answer?.group.summary && <p className="text-[11px] text-ink-muted">{activityLabel(answer.group.summary)}</p>}
        {answer && !answer.group.streaming && !m.id.startsWith('a-') && (
          <>
            <button
              type="button"
              aria-label="Good answer"
              aria-pressed={m.feedback === 1}
              className="text-[12px]"
              onClick={() => void submitFeedback(scope, m.id, 1)}
            >
              👍
            </button>
            <button
              type="button"
              aria-label="Bad answer"
              aria-pressed={m.feedback === -1}
              className="text-[12px]"
              onClick={() => void submitFeedback(scope, m.id, -1)}
            >
              👎
            </button>
            <button
              type="button"
              className="text-[12px] text-ink-muted"
              onClick={() => void copyAnswer(scope, m.id, answerText(answer.messages))}
            >
              Copy
            </button>
          </>
        )}
      </div>
    );
  };
  return (
    <section
      className="flex min-h-0 flex-1 flex-col rounded-panel border border-border bg-white"
      aria-label={chat.title ?? 'New chat'}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes('Files')) e.preventDefault();
      }}
      onDrop={(e) => {
        if (e.dataTransfer.files.length === 0) return;
        e.preventDefault();
        if (!running && files.length < 10) void attach(e.dataTransfer.files);
      }}
    >
      <header className="flex items-center justify-between border-b border-border px-3 py-2">
        <h2 className="truncate text-body font-semibold text-qx-navy">{chat.title ?? 'New chat'}</h2>
        {chat.older.hasMore && (
          <Button size="sm" variant="ghost" loading={chat.older.loading} onClick={() => void loadOlder(scope)}>
            Earlier messages
          </Button>
        )}
      </header>
      {chat.loading && !chat.loaded ? (
        <LoadingRegion label="Loading the chat" className="p-3">
          <SkeletonRows rows={3} columns={1} />
        </LoadingRegion>
      ) : chat.messages.length === 0 && !running ? (
        <div className="flex-1 p-6">
          <EmptyState title="Ask VaspAuditor" help="Ask about your books, attach files to read, or ask for a report." />
        </div>
      ) : (
        <MessageList
          chat={shownChat}
          companyId={companyId}
          footer={footer}
          after={
            working?.type === 'working' && working.summary ? (
              <p className="text-[11px] text-ink-muted">{activityLabel(working.summary)}</p>
            ) : undefined
          }
          onAnswer={(cardId, a) =>
            void runPageTurn(scope, a.text, { cardId, card: { answers: a.answers, block: a.block, reply: a.reply } })
          }
          onSkip={(cardId) => void skipQuestion(scope, cardId)}
          onInteractive={(cardId, text) => void runPageTurn(scope, text, { cardId, interactive: true })}
          draftCard={(n) => <ChatDraftCard scope={key} companyId={companyId} uploadId={key} n={n} actions={drafts} />}
        />
      )}
      <div className="px-2">
        <InlineAlert
          message={notice?.message ?? fileError}
          tone="warning"
          compact
          onDismiss={() => (notice ? useAuditorChats.getState().patch(key, { notice: null }) : setFileError(null))}
          action={action}
        />
        <InlineAlert message={draftNotice ?? undefined} tone="warning" compact onDismiss={drafts.dismissNotice} />
      </div>
      {progress.length > 0 && (
        <ul aria-label="Files going up" className="flex flex-wrap gap-1 px-2 pt-2">
          {progress.map((p) => (
            <li key={p.key} className="flex items-center gap-1 rounded-full bg-canvas-muted px-2 py-0.5 text-[12px] text-ink-muted">
              <span>{p.percent == null ? p.name : `${p.name} · ${p.percent}%`}</span>
              <button type="button" aria-label={`Remove ${p.name}`} onClick={() => takeOff(p.key)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {files.length > 0 && (
        <ul aria-label="Attached files" className="flex flex-wrap gap-1 px-2 pt-2">
          {files.map((f) => (
            <li key={f.id} className="flex items-center gap-1 rounded-full bg-canvas-muted px-2 py-0.5 text-[12px]">
              <AttachmentChip companyId={companyId} file={f} />
              <button type="button" aria-label={`Remove ${f.file_name}`} onClick={() => remove(f.id)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {readOnly ? (
        <p className="border-t border-border px-3 py-2 text-body-sm text-ink-muted">
          This chat came in on WhatsApp: it is read here and answered there.
        </p>
      ) : (
        <PageComposer
          companyId={companyId}
          draft={getDraft(textKey)}
          onDraft={(text) => setDraft(textKey, text)}
          placeholder={chat.pendingCard ? 'Answer or skip the question above' : 'Ask VaspAuditor'}
          running={running}
          stopping={chat.stopping}
          disabled={!!chat.pendingCard || chat.loading || isDropChecking(chat)}
          canSendEmpty={files.length > 0}
          onSend={send}
          onStop={() => void stopTurn(scope)}
          beside={
            <>
              <input ref={picker} type="file" multiple hidden aria-label="Attach files" onChange={(e) => void attach(e.target.files)} />
              <Button
                variant="ghost"
                aria-label="Attach a file"
                loading={uploading}
                disabled={files.length >= 10 || running}
                onClick={() => void attachPicked()}
              >
                📎
              </Button>
            </>
          }
        />
      )}
      <ChatReviewDrawer scope={key} companyId={companyId} uploadId={key} actions={drafts} />
    </section>
  );
}

function ChatsView({ companyId }: { companyId: number }) {
  const { open, view, table, readOnly } = useAuditorPlace(companyId);
  const ui = useAuditorUi.getState;
  const openChat = (id: string, readOnly = false) => ui().openChat(id, readOnly);
  // The chat open when the page was last left opens again once the service says it still
  // exists; until that answer, and unless the user opened another meanwhile, it stays remembered.
  const checking = useRef(open === null ? lastChatOf(companyId) : null);
  const openNow = useRef(open);
  openNow.current = open;
  useEffect(() => {
    if (checking.current && open === null) return;
    checking.current = null;
    rememberLastChat(companyId, open);
  }, [companyId, open]);
  useEffect(() => {
    const last = checking.current;
    if (!last) return;
    let live = true;
    ipc.auditorConvGet(companyId, last, 1).then(
      () => {
        if (live && checking.current === last && openNow.current === null) openChat(last);
      },
      (e) => {
        if (!keepsLastChat(describeError(e).code)) forgetLastChat(companyId);
        checking.current = null;
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId]);
  // A deleted chat that was open gives way to a new chat, in whichever view the page shows.
  const actions = useChatActions(companyId, (ids) => {
    if (open && ids.includes(open)) ui().dropOpenChat();
  });
  return (
    <div className="flex min-h-[520px] gap-3">
      <div className="flex shrink-0 flex-col gap-1">
        <ChatSidebar
          companyId={companyId}
          open={table ? null : open}
          tableOpen={table}
          actions={actions}
          onOpen={(id) => openChat(id)}
          onNew={() => ui().newChat()}
          onTable={() => ui().toggleTable()}
        />
        <div className="w-64">
          <InlineAlert message={actions.error} tone="warning" compact onDismiss={actions.dismiss} />
        </div>
      </div>
      {table ? (
        <ConversationsTable companyId={companyId} actions={actions} onOpen={openChat} />
      ) : (
        <PageChat key={view} companyId={companyId} conversationId={open} readOnly={readOnly} onAdopted={(id) => ui().adopt(id)} />
      )}
    </div>
  );
}

export function AuditorPage() {
  const companyId = useActiveCompany().data?.id ?? null;
  const qc = useQueryClient();
  const tab = useAuditorUi((s) => (companyId != null && s.companyId === companyId ? s.tab : AUDITOR_START.tab));
  // Before any child reads its place: the page's place belongs to this company.
  useLayoutEffect(() => useAuditorUi.getState().noteCompany(companyId), [companyId]);
  useEffect(() => {
    registerQueryClient(qc);
    if (companyId != null) sweepCompany(companyId);
  }, [qc, companyId]);
  return (
    <section aria-label="Vasp Auditor" data-view="auditor" className="flex flex-col gap-3">
      <h1 className="text-title-lg font-bold text-qx-navy">VaspAuditor</h1>
      <Tabs
        label="VaspAuditor"
        value={tab}
        onChange={(id) => (id === 'schedules' ? useAuditorUi.getState().openSchedules() : useAuditorUi.getState().goSection())}
        items={[
          { id: 'chats', label: 'Chats' },
          { id: 'schedules', label: 'Schedules' },
        ]}
      />
      {companyId == null ? null : tab === 'chats' ? (
        <ChatsView key={companyId} companyId={companyId} />
      ) : (
        <SchedulesView key={companyId} companyId={companyId} />
      )}
    </section>
  );
}
