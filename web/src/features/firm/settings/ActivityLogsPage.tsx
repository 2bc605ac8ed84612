// The firm's activity log: one page at a time from the server under the chosen filters, and one
// entry in full with its hash-chain check.
import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { InlineAlert } from '../../../shared/ui/feedback';
import { Drawer } from '../../../shared/ui/overlays';
import { DataTableV9, SoftBadge, type V9Column } from '../../../shared/ui/tables/DataTableV9';
import { sortDirection } from '../../../shared/ui/tables/core';
import { useServerTableState } from '../../../shared/ui/tables/serverState';
import type { ActivityLogFilters, ActivityLogQuery, ActivityLogRow, FilterOption } from '../../../shared/lib/firmRecords';
import { firmKeys } from '../useFirm';
import { dateTime } from '../../../shared/lib/format';

/** The drop-downs of the screen: the filter key sent, its label and its list in the filters. */
const SELECTS: Array<{ key: keyof ActivityLogQuery; label: string; list: keyof ActivityLogFilters }> = [
  { key: 'category', label: 'Category', list: 'categories' },
  { key: 'action_type', label: 'Action', list: 'action_types' },
  { key: 'result', label: 'Result', list: 'results' },
  { key: 'status', label: 'Status', list: 'statuses' },
  { key: 'actor_type', label: 'Actor', list: 'actor_types' },
  { key: 'module_name', label: 'Module', list: 'modules' },
  { key: 'company_id', label: 'Client', list: 'clients' },
];

export type LogChoices = Partial<Record<keyof ActivityLogQuery, string>>;

/** The query of one page: the chosen values only, nothing the user left empty; a column sort
 * ("-occurred_at" newest first) as the column and "asc" or "desc". */
export function logQuery(
  page: number,
  perPage: number,
  search: string | null,
  chosen: LogChoices,
  sort: string | null = null,
): ActivityLogQuery {
  const q: ActivityLogQuery = { page, per_page: perPage };
  if (search) q.search = search;
  for (const [k, v] of Object.entries(chosen)) if (v) (q as Record<string, unknown>)[k] = v;
  const by = sortDirection(sort);
  if (by) {
    q.sort_by = by.key;
    q.sort_direction = by.dir;
  }
  return q;
}

function who(r: ActivityLogRow): string {
  const u = r.user;
  if (!u) return r.actor_type ?? '—';
  return typeof u === 'string' ? u : u.name || u.email || '—';
}

function show(v: unknown): string {
  if (v == null || v === '') return '—';
  return typeof v === 'string' ? v : JSON.stringify(v);
}

const COLUMNS: V9Column<ActivityLogRow>[] = [
  { key: 'occurred_at', header: 'When', sortable: true, render: (r) => dateTime(r.occurred_at ?? null, show(r.occurred_at)) },
  { key: 'category', header: 'Category', sortable: true, render: (r) => r.category_label ?? show(r.category) },
  { key: 'action', header: 'Action', render: (r) => show(r.action) },
  { key: 'user', header: 'By', render: who },
  { key: 'company_name', header: 'Client', render: (r) => show(r.company_name) },
  {
    key: 'result',
    header: 'Result',
    render: (r) => <SoftBadge tone={r.result === 'failure' || r.result === 'failed' ? 'red' : 'green'}>{show(r.result)}</SoftBadge>,
  },
];

function LogDetail({ id, onClose }: { id: number | null; onClose: () => void }) {
  const entry = useQuery({ queryKey: firmKeys.log(id ?? 0), queryFn: () => ipc.firmActivityLog(id!), enabled: id != null, retry: 1 });
  const e = entry.data;
  return (
    <Drawer open={id != null} onClose={onClose} title="Activity entry" keepShellVisible>
      {entry.error && (
        <InlineAlert message={describeError(entry.error).message} action={{ label: 'Retry', onClick: () => void entry.refetch() }} />
      )}
      {e && (
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-2 text-body">
          <dt className="text-ink-muted">When</dt>
          <dd>{dateTime(e.occurred_at ?? null, show(e.occurred_at))}</dd>
          <dt className="text-ink-muted">Category</dt>
          <dd>{e.category_label ?? show(e.category)}</dd>
          <dt className="text-ink-muted">Action</dt>
          <dd>{show(e.action)}</dd>
          <dt className="text-ink-muted">By</dt>
          <dd>{who(e)}</dd>
          <dt className="text-ink-muted">Result</dt>
          <dd>
            {show(e.result)}
            {e.failure_reason ? ` — ${e.failure_reason}` : ''}
          </dd>
          <dt className="text-ink-muted">Before</dt>
          <dd className="break-all">{show(e.old_value)}</dd>
          <dt className="text-ink-muted">After</dt>
          <dd className="break-all">{show(e.updated_value)}</dd>
          <dt className="text-ink-muted">Record chain</dt>
          <dd>
            {e.hash_valid === true ? 'Verified' : e.hash_valid === false ? 'Does not verify: the trail was changed after this entry' : '—'}
          </dd>
        </dl>
      )}
    </Drawer>
  );
}

function FilterSelect({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: FilterOption[];
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <label className="flex flex-col gap-1 text-caption font-semibold text-qx-navy">
      {label}
      <select
        className="h-8 rounded-control border border-border px-2 text-body-sm font-normal"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        <option value="">All</option>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ActivityLogsPage() {
  const table = useServerTableState({ companyId: null, listKey: 'firm-activity-logs', views: [], defaultSort: '' });
  const [chosen, setChosen] = useState<LogChoices>({});
  const [opened, setOpened] = useState<number | null>(null);
  const filters = useQuery({ queryKey: firmKeys.logFilters, queryFn: () => ipc.firmActivityLogFilters(), retry: 1, staleTime: 5 * 60_000 });
  const query = logQuery(table.page, table.pageSize, table.params.search, chosen, table.params.sort);
  const page = useQuery({
    queryKey: firmKeys.logs(query),
    queryFn: () => ipc.firmActivityLogs(query),
    retry: 1,
    placeholderData: keepPreviousData,
  });
  const choose = (key: keyof ActivityLogQuery, v: string) => {
    setChosen((c) => ({ ...c, [key]: v || undefined }));
    table.setPage(1);
  };
  return (
    <section aria-label="Activity logs" className="flex flex-col gap-3">
      <h2 className="text-title-md font-bold text-qx-navy">Activity logs</h2>
      {filters.error && (
        <InlineAlert
          tone="warning"
          compact
          message={`The filter lists could not be loaded: ${describeError(filters.error).message}`}
          action={{ label: 'Retry', onClick: () => void filters.refetch() }}
        />
      )}
      <div role="group" aria-label="Filters" className="flex flex-wrap items-end gap-3">
        {SELECTS.map((s) => {
          const options = filters.data?.[s.list] ?? [];
          return options.length ? (
            <FilterSelect key={s.key} label={s.label} options={options} value={chosen[s.key] ?? ''} onChange={(v) => choose(s.key, v)} />
          ) : null;
        })}
        <label className="flex flex-col gap-1 text-caption font-semibold text-qx-navy">
          From
          <input
            type="date"
            className="h-8 rounded-control border border-border px-2 text-body-sm font-normal"
            value={chosen.start_date ?? ''}
            onChange={(e) => choose('start_date', e.target.value)}
          />
        </label>
        <label className="flex flex-col gap-1 text-caption font-semibold text-qx-navy">
          To
          <input
            type="date"
            className="h-8 rounded-control border border-border px-2 text-body-sm font-normal"
            value={chosen.end_date ?? ''}
            onChange={(e) => choose('end_date', e.target.value)}
          />
        </label>
      </div>
      <DataTableV9<ActivityLogRow>
        server={{ state: table, rows: page.data?.activity_logs ?? [], total: page.data?.pagination.total_count ?? 0 }}
        columns={COLUMNS}
        tableKey="firm-activity-logs"
        noun={{ singular: 'entry', plural: 'entries' }}
        getRowId={(r) => r.id}
        loading={page.isLoading}
        fetching={page.isFetching}
        error={page.error ?? undefined}
        onRetry={() => void page.refetch()}
        onOpenRow={(r) => setOpened(r.id)}
      />
      <LogDetail id={opened} onClose={() => setOpened(null)} />
    </section>
  );
}
