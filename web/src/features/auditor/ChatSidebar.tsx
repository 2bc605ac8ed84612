// The VaspAuditor page's chat sidebar: the pinned and the recent chats (read again every 4 s
// while a recent chat still waits for its title), the open chat's actions (rename, pin,
// archive, delete), the search dialog and the way to the full table of chats.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { PageConversation } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { SearchField } from '../../shared/ui/navigation';
import { Dialog } from '../../shared/ui/overlays';
import { useAuditorChats } from './chat/auditorSession';
import { renameTitle, type useChatActions } from './chatActions';
import { chatDisplayTitle, listsRereadMs, PINNED_FILTER, RECENT_FILTER, searchFilter } from './chatLists';

type Actions = ReturnType<typeof useChatActions>;

export function ConfirmDelete({
  chats,
  onCancel,
  onConfirm,
}: {
  chats: { title: string | null }[] | null;
  onCancel: () => void;
  onConfirm: () => Promise<unknown>;
}) {
  const [busy, setBusy] = useState(false);
  if (!chats) return null;
  const one = chats.length === 1;
  return (
    <Dialog
      open
      size="sm"
      busy={busy}
      onClose={onCancel}
      title={one ? 'Delete this chat?' : `Delete ${chats.length} chats?`}
      footer={
        <>
          <Button variant="ghost" onClick={onCancel} disabled={busy}>
            Cancel
          </Button>
          <Button
            variant="danger"
            loading={busy}
            onClick={() => {
              setBusy(true);
              void onConfirm().finally(() => setBusy(false));
            }}
          >
            Delete
          </Button>
        </>
      }
    >
      <p className="text-body-sm">
        {one
          ? `“${chatDisplayTitle(chats[0])}” and its messages are deleted for good.`
          : 'These chats and their messages are deleted for good.'}
      </p>
    </Dialog>
  );
}

export function ChatSearchDialog({ companyId, onClose, onOpen }: { companyId: number; onClose: () => void; onOpen: (id: string) => void }) {
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  const found = useQuery({
    queryKey: ['auditor-page-chats', companyId, 'search', term.trim()],
    queryFn: () => ipc.auditorConvList(companyId, searchFilter(term)),
    retry: false,
  });
  const items = found.data?.items ?? [];
  return (
    <Dialog open onClose={onClose} title="Search chats">
      <div className="flex flex-col gap-2 pb-2">
        <SearchField aria-label="Search chats" value={typed} onValueChange={setTyped} onSearch={setTerm} placeholder="Search chats…" />
        {found.isPending ? (
          <LoadingRegion label="Loading chats">
            <SkeletonRows rows={3} columns={1} />
          </LoadingRegion>
        ) : found.isError ? (
          <p className="text-body-sm text-ink-muted">Couldn't load the chats. Try again.</p>
        ) : items.length === 0 ? (
          <p className="text-body-sm text-ink-muted">{term.trim() ? 'No chats match.' : 'No chats yet.'}</p>
        ) : (
          <ul aria-label="Chats found" className="flex flex-col">
            {items.map((c) => (
              <li key={c.id}>
                <button
                  type="button"
                  className="w-full rounded px-2 py-1.5 text-left text-body-sm hover:bg-canvas-muted"
                  onClick={() => {
                    onOpen(c.id);
                    onClose();
                  }}
                >
                  <span className="block truncate font-semibold">
                    {chatDisplayTitle(c)}
                    {c.is_archived && <span className="ml-2 text-[11px] font-normal text-ink-muted">Archived</span>}
                  </span>
                  {c.last_message_preview && <span className="block truncate text-[11px] text-ink-muted">{c.last_message_preview}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Dialog>
  );
}

function ChatRow({
  chat,
  open,
  onOpen,
  actions,
  onDelete,
}: {
  chat: PageConversation;
  open: boolean;
  onOpen: (id: string) => void;
  actions: Actions;
  onDelete: (c: PageConversation) => void;
}) {
  const [renaming, setRenaming] = useState<string | null>(null);
  return (
    <li className="flex flex-col">
      <button
        type="button"
        aria-current={open || undefined}
        className="rounded px-2 py-1.5 text-left text-body-sm hover:bg-canvas-muted aria-[current]:bg-canvas-muted aria-[current]:font-semibold"
        onClick={() => {
          onOpen(chat.id);
          setRenaming(null);
        }}
      >
        <span className="block truncate">
          {chat.is_pinned ? '📌 ' : ''}
          {chatDisplayTitle(chat)}
        </span>
        {chat.last_message_preview && <span className="block truncate text-[11px] text-ink-muted">{chat.last_message_preview}</span>}
      </button>
      {open &&
        (renaming !== null ? (
          <form
            className="flex gap-1 px-2 py-1"
            onSubmit={(e) => {
              e.preventDefault();
              void actions.rename(chat.id, renaming).then((done) => done && setRenaming(null));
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
          <div className="flex flex-wrap gap-0.5 px-1 pb-1">
            <Button size="sm" variant="ghost" onClick={() => setRenaming(chat.title ?? '')}>
              Rename
            </Button>
            <Button size="sm" variant="ghost" onClick={() => void actions.pin(chat.id, !chat.is_pinned)}>
              {chat.is_pinned ? 'Unpin' : 'Pin'}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => void actions.archive(chat.id, true)}>
              Archive
            </Button>
            <Button size="sm" variant="dangerGhost" onClick={() => onDelete(chat)}>
              Delete
            </Button>
          </div>
        ))}
    </li>
  );
}

export function ChatSidebar({
  companyId,
  open,
  tableOpen,
  actions,
  onOpen,
  onNew,
  onTable,
}: {
  companyId: number;
  open: string | null;
  tableOpen: boolean;
  actions: Actions;
  onOpen: (id: string) => void;
  onNew: () => void;
  onTable: () => void;
}) {
  const [searching, setSearching] = useState(false);
  const [deleting, setDeleting] = useState<PageConversation | null>(null);
  const recent = useQuery({
    queryKey: ['auditor-page-chats', companyId, 'recent'],
    queryFn: () => ipc.auditorConvList(companyId, RECENT_FILTER),
    retry: false,
    refetchInterval: (q) => listsRereadMs(q.state.data?.items),
  });
  const pinned = useQuery({
    queryKey: ['auditor-page-chats', companyId, 'pinned'],
    queryFn: () => ipc.auditorConvList(companyId, PINNED_FILTER),
    retry: false,
    refetchInterval: listsRereadMs(recent.data?.items),
  });
  const pinnedItems = pinned.data?.items ?? [];
  const recentItems = recent.data?.items ?? [];
  // A chat the server named after its turn ended takes that title in its open view too.
  useEffect(() => {
    const store = useAuditorChats.getState();
    for (const c of [...pinnedItems, ...recentItems]) {
      const key = `${companyId}:page:${c.id}`;
      if (store.chats[key] && !store.chats[key].title && c.title?.trim()) store.patch(key, { title: c.title.trim() });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, pinned.data, recent.data]);
  const row = (c: PageConversation) => (
    <ChatRow key={c.id} chat={c} open={c.id === open} onOpen={onOpen} actions={actions} onDelete={setDeleting} />
  );
  return (
    <nav aria-label="Chats" className="flex w-64 shrink-0 flex-col gap-1">
      <div className="flex gap-1">
        <Button variant="secondary" className="flex-1" onClick={onNew}>
          New chat
        </Button>
        <Button variant="ghost" onClick={() => setSearching(true)}>
          Search
        </Button>
      </div>
      {recent.isPending || pinned.isPending ? (
        <LoadingRegion label="Loading chats">
          <SkeletonRows rows={4} columns={1} />
        </LoadingRegion>
      ) : recent.isError && pinned.isError ? (
        <p className="text-body-sm text-ink-muted">{describeError(recent.error).message}</p>
      ) : pinnedItems.length === 0 && recentItems.length === 0 ? (
        <p className="p-2 text-body-sm text-ink-muted">No chats yet.</p>
      ) : (
        <>
          {pinnedItems.length > 0 && (
            <section aria-label="Pinned chats">
              <h2 className="px-2 pt-2 text-[11px] font-semibold text-ink-muted uppercase">Pinned</h2>
              <ul>{pinnedItems.map(row)}</ul>
            </section>
          )}
          {recentItems.length > 0 && (
            <section aria-label="Recent chats">
              <h2 className="px-2 pt-2 text-[11px] font-semibold text-ink-muted uppercase">Recent</h2>
              <ul>{recentItems.map(row)}</ul>
            </section>
          )}
          {(recent.isError || pinned.isError) && (
            <p className="px-2 text-[12px] text-ink-muted">{describeError(recent.error ?? pinned.error).message}</p>
          )}
        </>
      )}
      <Button variant="ghost" size="sm" aria-pressed={tableOpen} onClick={onTable}>
        All chats
      </Button>
      {searching && <ChatSearchDialog companyId={companyId} onClose={() => setSearching(false)} onOpen={onOpen} />}
      <ConfirmDelete
        chats={deleting ? [deleting] : null}
        onCancel={() => setDeleting(null)}
        onConfirm={async () => {
          const id = deleting!.id;
          await actions.remove(id);
          setDeleting(null);
        }}
      />
    </nav>
  );
}
