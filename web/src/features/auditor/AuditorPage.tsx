// The VaspAuditor page: the company's chats beside the open chat (with files attached to a
// message), and the scheduled runs with a run followed live.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import type { ChatAttachment } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { useActiveCompany } from '../workspace/companies';
import {
  copyAnswer,
  currentKeyOf,
  loadOlder,
  loadPageChat,
  registerHost,
  registerQueryClient,
  reloadAfterDrop,
  runPageTurn,
  skipQuestion,
  stopTurn,
  submitFeedback,
  sweepCompany,
  useAuditorChats,
} from '../uploads/auditor/auditorSession';
import { emptyChat, isDropChecking, type ChatScope, type Msg } from '../uploads/auditor/chatModel';
import { ActivityLine, Composer, MessageList } from '../uploads/auditor/ChatViews';
import { renameTitle, useChatActions } from './chatActions';
import { SchedulesView } from './SchedulesView';

const EMPTY = emptyChat();
let localIds = 0;

function PageChat({
  companyId,
  conversationId,
  onAdopted,
}: {
  companyId: number;
  conversationId: string | null;
  onAdopted: (id: string) => void;
}) {
  const [localId] = useState(() => `local-${++localIds}`);
  const scope: ChatScope = { kind: 'page', companyId, conversationId, localId };
  const key = currentKeyOf(scope);
  const chat = useAuditorChats((s) => s.chats[key]) ?? EMPTY;
  const [files, setFiles] = useState<ChatAttachment[]>([]);
  const [uploading, setUploading] = useState(false);
  const [fileError, setFileError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const adopted = useRef(onAdopted);
  adopted.current = onAdopted;
  // The id the server gave this chat while it was open here: the chat in hand is that chat.
  const adoptedId = useRef<string | null>(null);
  useEffect(
    () =>
      registerHost(key, {
        onAdopted: (id) => {
          adoptedId.current = id;
          adopted.current(id);
        },
      }),
    [key],
  );
  useEffect(() => {
    if (conversationId && conversationId !== adoptedId.current)
      void loadPageChat(scope, conversationId, { quiet: !!useAuditorChats.getState().chats[key]?.loaded });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, conversationId]);

  const attach = async (list: FileList | null) => {
    if (!list || list.length === 0) return;
    setUploading(true);
    setFileError(null);
    try {
      for (const f of Array.from(list).slice(0, 10 - files.length)) {
        const a = await ipc.auditorAttachUploadBytes(companyId, chat.conversationId, f);
        setFiles((now) => [...now, a]);
      }
    } catch (e) {
      setFileError(describeError(e).message);
    } finally {
      setUploading(false);
      if (picker.current) picker.current.value = '';
    }
  };
  const remove = (id: string) => {
    setFiles((now) => now.filter((f) => f.id !== id));
    void ipc.auditorAttachRemove(companyId, id).catch(() => {});
  };
  const send = async (text: string) => {
    // The files go with the message; a send that is not taken gives them back to the box.
    const sent = files;
    setFiles([]);
    const taken = await runPageTurn(scope, text, { attachmentIds: sent.map((f) => f.id) });
    if (!taken) setFiles((now) => (now.length === 0 ? sent : now));
    return taken;
  };
  const running = chat.phase !== 'idle';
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
  const footer = (m: Msg) =>
    m.role === 'assistant' && !m.streaming && !m.quiet ? (
      <div className="flex items-center gap-2">
        <ActivityLine trees={m.activity ? [m.activity] : []} elapsedMs={m.durationMs} />
        {!m.id.startsWith('a-') && (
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
            <button type="button" className="text-[12px] text-ink-muted" onClick={() => void copyAnswer(scope, m.id, m.text)}>
              Copy
            </button>
          </>
        )}
      </div>
    ) : null;
  return (
    <section className="flex min-h-0 flex-1 flex-col rounded-panel border border-border bg-white" aria-label={chat.title ?? 'New chat'}>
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
          chat={chat}
          footer={footer}
          onAnswer={(cardId, a) =>
            void runPageTurn(scope, a.text, { cardId, card: { answers: a.answers, block: a.block, reply: a.reply } })
          }
          onSkip={(cardId) => void skipQuestion(scope, cardId)}
          onInteractive={(cardId, text) => void runPageTurn(scope, text, { cardId, interactive: true })}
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
      </div>
      {files.length > 0 && (
        <ul aria-label="Attached files" className="flex flex-wrap gap-1 px-2 pt-2">
          {files.map((f) => (
            <li key={f.id} className="flex items-center gap-1 rounded-full bg-canvas-muted px-2 py-0.5 text-[12px]">
              📎 {f.file_name}
              <button type="button" aria-label={`Remove ${f.file_name}`} onClick={() => remove(f.id)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <Composer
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
              onClick={() => picker.current?.click()}
            >
              📎
            </Button>
          </>
        }
      />
    </section>
  );
}

function ChatsView({ companyId }: { companyId: number }) {
  const [open, setOpen] = useState<string | null>(null);
  // The open chat's view: a new chat keeps its view when the server names it.
  const [view, setView] = useState('new-0');
  const [fresh, setFresh] = useState(0);
  const [renaming, setRenaming] = useState<string | null>(null);
  const actions = useChatActions(companyId);
  const list = useQuery({
    queryKey: ['auditor-page-chats', companyId],
    queryFn: () => ipc.auditorConvList(companyId, { limit: 50, offset: 0, archived: false }),
    retry: false,
  });
  return (
    <div className="flex min-h-[520px] gap-3">
      <nav aria-label="Chats" className="flex w-64 shrink-0 flex-col gap-1">
        <Button
          variant="secondary"
          onClick={() => {
            setOpen(null);
            setView(`new-${fresh + 1}`);
            setFresh((n) => n + 1);
          }}
        >
          New chat
        </Button>
        {list.isPending ? (
          <LoadingRegion label="Loading chats">
            <SkeletonRows rows={4} columns={1} />
          </LoadingRegion>
        ) : list.isError ? (
          <p className="text-body-sm text-ink-muted">{describeError(list.error).message}</p>
        ) : (list.data?.items ?? []).length === 0 ? (
          <p className="p-2 text-body-sm text-ink-muted">No chats yet.</p>
        ) : (
          list.data!.items.map((c) => (
            <div key={c.id} className="flex flex-col">
              <button
                type="button"
                aria-current={c.id === open || undefined}
                className="rounded px-2 py-1.5 text-left text-body-sm hover:bg-canvas-muted aria-[current]:bg-canvas-muted aria-[current]:font-semibold"
                onClick={() => {
                  setOpen(c.id);
                  setView(c.id);
                  setRenaming(null);
                }}
              >
                <span className="block truncate">
                  {c.is_pinned ? '📌 ' : ''}
                  {c.title || 'Chat'}
                </span>
                {c.last_message_preview && <span className="block truncate text-[11px] text-ink-muted">{c.last_message_preview}</span>}
              </button>
              {c.id === open &&
                (renaming !== null ? (
                  <form
                    className="flex gap-1 px-2 py-1"
                    onSubmit={(e) => {
                      e.preventDefault();
                      void actions.rename(c.id, renaming).then((done) => done && setRenaming(null));
                    }}
                  >
                    <input
                      aria-label="Chat title"
                      className="min-w-0 flex-1 rounded border border-border px-1 text-body-sm"
                      value={renaming}
                      maxLength={600}
                      autoFocus
                      onChange={(e) => setRenaming(e.target.value)}
                    />
                    <Button size="sm" type="submit" disabled={renameTitle(renaming) === null}>
                      Save
                    </Button>
                    <Button size="sm" variant="ghost" onClick={() => setRenaming(null)}>
                      Cancel
                    </Button>
                  </form>
                ) : (
                  <div className="flex gap-1 px-2 pb-1">
                    <Button size="sm" variant="ghost" onClick={() => setRenaming(c.title ?? '')}>
                      Rename
                    </Button>
                    <Button size="sm" variant="ghost" onClick={() => void actions.pin(c.id, !c.is_pinned)}>
                      {c.is_pinned ? 'Unpin' : 'Pin'}
                    </Button>
                  </div>
                ))}
            </div>
          ))
        )}
        <InlineAlert message={actions.error} tone="warning" compact onDismiss={actions.dismiss} />
      </nav>
      <PageChat key={view} companyId={companyId} conversationId={open} onAdopted={setOpen} />
    </div>
  );
}

export function AuditorPage() {
  const companyId = useActiveCompany().data?.id ?? null;
  const qc = useQueryClient();
  const [tab, setTab] = useState<'chats' | 'schedules'>('chats');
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
        onChange={(id) => setTab(id as 'chats' | 'schedules')}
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
