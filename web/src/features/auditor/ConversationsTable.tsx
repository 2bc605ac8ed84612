// Every chat of the company in one table: web or WhatsApp (by number), active or archived,
// pinned only, searched, sorted and paged, with the counts of each channel; rows are opened,
// archived or restored and deleted one by one, or chosen and acted on together.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { ConvBulkRequest, PageConversation } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { dateTime, toDateOrNull } from '../../shared/lib/format';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { SearchField, SegmentedControl } from '../../shared/ui/navigation';
import type { useChatActions } from './chatActions';
import {
  chatDisplayTitle,
  isWhatsappChat,
  keepSelected,
  pageCount,
  SORTS,
  TABLE_PAGE_SIZES,
  TABLE_START,
  tableFilter,
  type TableState,
} from './chatLists';
import { ConfirmDelete } from './ChatSidebar';

interface ConvSummary {
  web: { active: number; archived: number };
  whatsapp: {
    active: number;
    archived: number;
    numbers: { phone_number: string; last_active_at: string | null; active: number; archived: number }[];
  };
}

// The kit's date and time, as every screen writes them; a text that is no time shows as it came.
const when = (t: string | null) => (!t ? '—' : toDateOrNull(t) ? dateTime(t) : t);

const selectCls = 'h-8 rounded-control border border-border bg-white px-2 text-body-sm';

export function ConversationsTable({
  companyId,
  actions,
  onOpen,
}: {
  companyId: number;
  actions: ReturnType<typeof useChatActions>;
  /** A chat of the messaging channel opens read-only. */
  onOpen: (id: string, readOnly: boolean) => void;
}) {
  const [t, setT] = useState<TableState>(TABLE_START);
  const [typed, setTyped] = useState('');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [deleting, setDeleting] = useState<{ chats: PageConversation[]; chosen: boolean } | null>(null);
  const [acting, setActing] = useState(false);
  const set = (change: Partial<TableState>) => setT((now) => ({ ...now, page: 1, ...change }));
  const filter = tableFilter(t);
  const list = useQuery({
    queryKey: ['auditor-page-chats', companyId, 'table', filter],
    queryFn: () => ipc.auditorConvList(companyId, filter),
    retry: false,
    placeholderData: keepPreviousData,
  });
  const summary = useQuery({
    queryKey: ['auditor-page-chats', companyId, 'summary'],
    queryFn: () => ipc.auditorConvSummary(companyId) as unknown as Promise<ConvSummary>,
    retry: false,
  });
  const items = list.data?.items ?? [];
  const total = list.data?.total ?? 0;
  const pages = pageCount(total, t.pageSize);
  useEffect(() => setSelected((now) => keepSelected(now, items)), [list.data]); // eslint-disable-line react-hooks/exhaustive-deps
  const counts = summary.data?.[t.channel];
  const numbers = summary.data?.whatsapp?.numbers ?? [];
  const chosen = items.filter((c) => selected.has(c.id));
  const bulk = async (action: ConvBulkRequest['action']) => {
    setActing(true);
    const done = await actions.bulk(
      action,
      chosen.map((c) => c.id),
    );
    setActing(false);
    if (done) setSelected(new Set());
  };
  const allShown = items.length > 0 && items.every((c) => selected.has(c.id));
  return (
    <section aria-label="All chats" className="flex min-w-0 flex-1 flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <SegmentedControl
          label="Channel"
          size="sm"
          value={t.channel}
          onChange={(v) => set({ channel: v as TableState['channel'], phoneNumber: null })}
          options={[
            { value: 'web', label: 'Web' },
            { value: 'whatsapp', label: 'WhatsApp' },
          ]}
        />
        <SegmentedControl
          label="Show"
          size="sm"
          value={t.archived ? 'archived' : 'active'}
          onChange={(v) => set({ archived: v === 'archived' })}
          options={[
            { value: 'active', label: counts ? `Active (${counts.active})` : 'Active' },
            { value: 'archived', label: counts ? `Archived (${counts.archived})` : 'Archived' },
          ]}
        />
        {t.channel === 'whatsapp' && numbers.length > 0 && (
          <select
            aria-label="Phone number"
            className={selectCls}
            value={t.phoneNumber ?? ''}
            onChange={(e) => set({ phoneNumber: e.target.value || null })}
          >
            <option value="">Every number</option>
            {numbers.map((n) => (
              <option key={n.phone_number} value={n.phone_number}>
                {n.phone_number} ({t.archived ? n.archived : n.active})
              </option>
            ))}
          </select>
        )}
        <label className="flex items-center gap-1 text-body-sm">
          <input type="checkbox" checked={t.pinnedOnly} onChange={(e) => set({ pinnedOnly: e.target.checked })} />
          Pinned only
        </label>
        <div className="w-56">
          <SearchField
            size="sm"
            aria-label="Search the chats"
            value={typed}
            onValueChange={setTyped}
            onSearch={(q) => set({ q })}
            placeholder="Search the chats…"
          />
        </div>
        <select aria-label="Sort" className={selectCls} value={t.sort} onChange={(e) => set({ sort: e.target.value })}>
          {SORTS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </div>
      {chosen.length > 0 && (
        <div role="toolbar" aria-label="Chosen chats" className="flex flex-wrap items-center gap-2 rounded-panel bg-canvas-muted px-3 py-2">
          <span className="text-body-sm font-semibold">{chosen.length} chosen</span>
          <Button size="sm" variant="secondary" disabled={acting} onClick={() => void bulk(t.archived ? 'unarchive' : 'archive')}>
            {t.archived ? 'Restore' : 'Archive'}
          </Button>
          <Button size="sm" variant="secondary" disabled={acting} onClick={() => void bulk('pin')}>
            Pin
          </Button>
          <Button size="sm" variant="secondary" disabled={acting} onClick={() => void bulk('unpin')}>
            Unpin
          </Button>
          <Button size="sm" variant="danger" disabled={acting} onClick={() => setDeleting({ chats: chosen, chosen: true })}>
            Delete
          </Button>
          <Button size="sm" variant="ghost" disabled={acting} onClick={() => setSelected(new Set())}>
            Clear
          </Button>
        </div>
      )}
      {list.isPending ? (
        <LoadingRegion label="Loading chats">
          <SkeletonRows rows={5} columns={4} />
        </LoadingRegion>
      ) : list.isError ? (
        <p className="text-body-sm text-ink-muted">{describeError(list.error).message}</p>
      ) : items.length === 0 ? (
        <p className="p-2 text-body-sm text-ink-muted">
          {t.q.trim() ? 'No chats match.' : t.archived ? 'No archived chats.' : 'No chats yet.'}
        </p>
      ) : (
        <table className="w-full text-body-sm" aria-label="Chats">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="w-8 py-1">
                <input
                  type="checkbox"
                  aria-label="Choose every chat on this page"
                  checked={allShown}
                  onChange={(e) => setSelected(e.target.checked ? new Set(items.map((c) => c.id)) : new Set())}
                />
              </th>
              <th className="w-1/2 py-1 pr-3 font-semibold">Chat</th>
              {t.channel === 'whatsapp' && <th className="py-1 pr-3 font-semibold">Number</th>}
              <th className="py-1 pr-3 text-right font-semibold">Messages</th>
              <th className="py-1 pr-3 font-semibold">Last active</th>
              <th className="py-1 font-semibold">
                <span className="sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {items.map((c) => (
              <tr key={c.id} className="border-b border-border">
                <td className="py-1">
                  <input
                    type="checkbox"
                    aria-label={`Choose ${chatDisplayTitle(c)}`}
                    checked={selected.has(c.id)}
                    onChange={(e) =>
                      setSelected((now) => {
                        const next = new Set(now);
                        if (e.target.checked) next.add(c.id);
                        else next.delete(c.id);
                        return next;
                      })
                    }
                  />
                </td>
                <td className="max-w-0 py-1 pr-3">
                  <button
                    type="button"
                    className="block w-full truncate text-left font-semibold text-qx-navy hover:underline"
                    onClick={() => onOpen(c.id, isWhatsappChat(c))}
                  >
                    {c.is_pinned ? '📌 ' : ''}
                    {chatDisplayTitle(c)}
                  </button>
                  {c.last_message_preview && <span className="block truncate text-[11px] text-ink-muted">{c.last_message_preview}</span>}
                </td>
                {t.channel === 'whatsapp' && <td className="py-1 pr-3">{c.phone_number ?? '—'}</td>}
                <td className="py-1 pr-3 text-right tabular-nums">{c.message_count}</td>
                <td className="py-1 pr-3 whitespace-nowrap">{when(c.updated_at)}</td>
                <td className="py-1 whitespace-nowrap">
                  <Button size="sm" variant="ghost" onClick={() => void actions.archive(c.id, !c.is_archived)}>
                    {c.is_archived ? 'Restore' : 'Archive'}
                  </Button>
                  <Button
                    size="sm"
                    variant="dangerGhost"
                    aria-label={`Delete ${chatDisplayTitle(c)}`}
                    onClick={() => setDeleting({ chats: [c], chosen: false })}
                  >
                    Delete
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="flex items-center justify-end gap-2 text-body-sm">
        <label className="flex items-center gap-1">
          Rows per page
          <select
            aria-label="Rows per page"
            className={selectCls}
            value={t.pageSize}
            onChange={(e) => set({ pageSize: Number(e.target.value) })}
          >
            {TABLE_PAGE_SIZES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <span>
          Page {Math.min(t.page, pages)} of {pages}
        </span>
        <Button size="sm" variant="ghost" disabled={t.page <= 1} onClick={() => setT((now) => ({ ...now, page: now.page - 1 }))}>
          Previous
        </Button>
        <Button size="sm" variant="ghost" disabled={t.page >= pages} onClick={() => setT((now) => ({ ...now, page: now.page + 1 }))}>
          Next
        </Button>
      </div>
      <ConfirmDelete
        chats={deleting?.chats ?? null}
        onCancel={() => setDeleting(null)}
        onConfirm={async () => {
          const ids = deleting!.chats.map((c) => c.id);
          if (!deleting!.chosen) await actions.remove(ids[0]);
          else {
            setActing(true);
            const done = await actions.bulk('delete', ids);
            setActing(false);
            if (done) setSelected(new Set());
          }
          setDeleting(null);
        }}
      />
    </section>
  );
}
