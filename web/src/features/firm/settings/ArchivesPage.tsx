// The firm's archive: soft-deleted records, restorable until the server purges them.
import { useState } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { Button } from '../../../shared/ui/controls';
import { Dialog } from '../../../shared/ui/overlays';
import { DataTableV9, type V9Column, type V9Filter } from '../../../shared/ui/tables/DataTableV9';
import type { FirmArchiveItem } from '../../../shared/lib/firmRecords';
import { firmKeys } from '../useFirm';
import { dateTime } from '../../../shared/lib/format';

const RETENTION_DAYS = 90;
const DAY_MS = 86_400_000;

/** Whole days left before the purge: from `purges_at`, else 90 days after `deleted_at`. */
export function daysLeft(item: FirmArchiveItem, now = Date.now()): number | null {
  const purge = item.purges_at ? Date.parse(item.purges_at) : item.deleted_at ? Date.parse(item.deleted_at) + RETENTION_DAYS * DAY_MS : NaN;
  if (Number.isNaN(purge)) return null;
  return Math.max(0, Math.ceil((purge - now) / DAY_MS));
}

const KINDS: Record<string, string> = { client: 'Client', company: 'Client', user: 'Member', role: 'Role' };
const kind = (t: string) => KINDS[t] ?? t.replace(/[_-]+/g, ' ');

export function ArchivesPage({ canManage }: { canManage: boolean }) {
  const qc = useQueryClient();
  const archives = useQuery({ queryKey: firmKeys.archives, queryFn: () => ipc.firmArchives(), retry: 1 });
  const [destroying, setDestroying] = useState<FirmArchiveItem | null>(null);
  const reload = () => qc.invalidateQueries({ queryKey: firmKeys.archives });
  const restore = useMutation({ mutationFn: (id: number) => ipc.firmArchiveRestore(id) });
  const destroy = useMutation({ mutationFn: (id: number) => ipc.firmArchiveDestroy(id) });

  const columns: V9Column<FirmArchiveItem>[] = [
    { key: 'name', header: 'Record', locked: true, sortable: true, secondary: (a) => a.summary ?? '' },
    { key: 'resource_type', header: 'Kind', render: (a) => kind(a.resource_type) },
    { key: 'deleted_by_name', header: 'Deleted by', render: (a) => a.deleted_by_name ?? '—' },
    { key: 'deleted_at', header: 'Deleted', render: (a) => dateTime(a.deleted_at) },
    {
      key: 'left',
      header: 'Days left',
      align: 'right',
      render: (a) => {
        const d = daysLeft(a);
        return d == null ? '—' : String(d);
      },
    },
    {
      key: 'actions',
      header: 'Actions',
      render: (a) =>
        canManage ? (
          <span className="flex gap-1">
            <Button
              size="sm"
              variant="secondary"
              aria-label={`Restore ${a.name}`}
              loading={restore.isPending && restore.variables === a.id}
              onClick={() =>
                restore.mutate(a.id, {
                  onSuccess: () => {
                    toast.success(`Restored ${a.name}`);
                    void reload();
                    void qc.invalidateQueries({ queryKey: firmKeys.clients });
                  },
                  onError: (e) => toast.error(describeError(e).message),
                })
              }
            >
              Restore
            </Button>
            <Button size="sm" variant="dangerGhost" aria-label={`Delete for good: ${a.name}`} onClick={() => setDestroying(a)}>
              Delete for good
            </Button>
          </span>
        ) : null,
    },
  ];
  const filters: V9Filter<FirmArchiveItem>[] = [
    {
      key: 'resource_type',
      label: 'Kind',
      kind: 'multi',
      options: [...new Set((archives.data ?? []).map((a) => a.resource_type))].map((t) => ({ value: t, label: kind(t) })),
    },
  ];

  return (
    <section aria-label="Archives" className="flex flex-col gap-3">
      <h2 className="text-title-md font-bold text-qx-navy">Archives</h2>
      <p className="text-body-sm text-ink-muted">
        Deleted records stay here until they are purged, {RETENTION_DAYS} days after deletion unless the server says otherwise.
      </p>
      <DataTableV9<FirmArchiveItem>
        rows={archives.data ?? []}
        columns={columns}
        tableKey="firm-archives"
        noun={{ singular: 'archived record', plural: 'archived records' }}
        getRowId={(a) => a.id}
        searchKeys={['name', 'summary']}
        filters={filters}
        loading={archives.isLoading}
        fetching={archives.isFetching}
        error={archives.error ?? undefined}
        onRetry={() => void archives.refetch()}
      />
      <Dialog
        open={!!destroying}
        onClose={() => setDestroying(null)}
        title="Delete for good?"
        size="sm"
        busy={destroy.isPending}
        footer={
          <>
            <Button variant="secondary" onClick={() => setDestroying(null)}>
              Cancel
            </Button>
            <Button
              variant="danger"
              loading={destroy.isPending}
              onClick={() =>
                destroying &&
                destroy.mutate(destroying.id, {
                  onSuccess: () => {
                    toast.success(`Deleted ${destroying.name} for good`);
                    setDestroying(null);
                    void reload();
                  },
                  onError: (e) => toast.error(describeError(e).message),
                })
              }
            >
              Delete for good
            </Button>
          </>
        }
      >
        {destroying && <p>{destroying.name} can no longer be restored afterwards.</p>}
      </Dialog>
    </section>
  );
}
