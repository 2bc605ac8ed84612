// The auditor's scheduled runs: the schedules, one schedule's runs, "Run now", a schedule
// created or edited in its dialog, paused and resumed, and a run that is pending or running
// followed live. A stream is stopped when the view closes, the run settles
// or the company changes; frames of a stream already stopped are ignored.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useState, type ReactNode } from 'react';
import type { ScheduleItem, SchedulePage, ScheduleRun } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { dateTime, toDateOrNull } from '../../shared/lib/format';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { Markdown } from './chat/Markdown';
import { followRun, runStreamPort, type RunView } from './runFollow';
import { applyScheduleEvent, dropSchedules, eventsPort, followScheduleEvents } from './scheduleEvents';
import { FREQUENCIES, formOf, formReady, KINDS, pauseAction, scheduleBody, type ScheduleForm } from './scheduleForm';
import { NextEmailPreview } from './emailPreview';
import { SCHEDULES_PAGE, useAuditorPlace, useAuditorUi } from './auditorUi';

const RUN_LIVE = new Set(['pending', 'running']);
const RUNS_PAGE = 10;
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
// The kit's date and time, as every screen writes them; a text that is no time shows as it came.
const when = (v: unknown): string | undefined => {
  const t = str(v);
  return t && toDateOrNull(t) ? dateTime(t) : t;
};

function RunLive({
  companyId,
  scheduleId,
  run,
  onSettled,
}: {
  companyId: number;
  scheduleId: string;
  run: ScheduleRun;
  onSettled: () => void;
}) {
  const [view, setView] = useState<RunView>({ status: run.status, text: '', steps: [], error: null });
  const settled = useState(() => ({ onSettled, status: run.status }))[0];
  settled.onSettled = onSettled;
  // One stream for the run while it is pending or running: its move from pending to running is
  // the stream's own news, not a reason to open another.
  useEffect(
    () => followRun(runStreamPort(companyId, scheduleId, run.id), settled.status, setView, () => settled.onSettled()),
    [companyId, scheduleId, run.id, settled],
  );
  return (
    <div className="rounded-panel border border-border bg-white p-3" aria-label="Run in progress" role="region">
      <p className="text-body-sm font-semibold">
        Run {view.status === 'running' || view.status === 'pending' ? 'in progress' : view.status}
      </p>
      {view.steps.length > 0 && (
        <ul className="text-[12px] text-ink-muted">
          {view.steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ul>
      )}
      {view.text && <Markdown text={view.text} />}
      <InlineAlert message={view.error} tone="warning" compact />
    </div>
  );
}

const fieldCls = 'w-full rounded-control border border-border px-2 py-1.5 text-body-sm';

/** The dialog that creates a schedule, or saves one that exists; a refusal shows the service's sentence. */
function ScheduleDialog({
  companyId,
  schedule,
  onClose,
  onSaved,
}: {
  companyId: number;
  schedule: ScheduleItem | null;
  onClose: () => void;
  onSaved: (s: ScheduleItem) => void;
}) {
  const [f, setF] = useState<ScheduleForm>(() => formOf(schedule));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (change: Partial<ScheduleForm>) => setF((now) => ({ ...now, ...change }));
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const body = scheduleBody(f);
      onSaved(schedule ? await ipc.schedUpdate(companyId, schedule.id, body) : await ipc.schedCreate(companyId, body));
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setSaving(false);
    }
  };
  const field = (label: string, node: ReactNode) => (
    <label className="flex flex-col gap-1 text-body-sm">
      <span className="font-semibold">{label}</span>
      {node}
    </label>
  );
  return (
    <Dialog
      open
      busy={saving}
      onClose={onClose}
      title={schedule ? 'Edit schedule' : 'New schedule'}
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button loading={saving} disabled={!formReady(f)} onClick={() => void save()}>
            {schedule ? 'Save' : 'Create schedule'}
          </Button>
        </>
      }
    >
      <form
        className="flex flex-col gap-3 pb-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (formReady(f)) void save();
        }}
      >
        {field('Title', <input className={fieldCls} value={f.title} maxLength={200} onChange={(e) => set({ title: e.target.value })} />)}
        {field('Description', <input className={fieldCls} value={f.description} onChange={(e) => set({ description: e.target.value })} />)}
        {field(
          'Instructions',
          <textarea className={fieldCls} rows={4} value={f.instructions} onChange={(e) => set({ instructions: e.target.value })} />,
        )}
        {field(
          'Runs',
          <select className={fieldCls} value={f.kind} onChange={(e) => set({ kind: e.target.value as ScheduleForm['kind'] })}>
            {KINDS.map((k) => (
              <option key={k.id} value={k.id}>
                {k.label}
              </option>
            ))}
          </select>,
        )}
        {f.kind === 'interval' &&
          field(
            'How often',
            <select className={fieldCls} value={f.frequency} onChange={(e) => set({ frequency: e.target.value })}>
              {FREQUENCIES.map((k) => (
                <option key={k.id} value={k.id}>
                  {k.label}
                </option>
              ))}
            </select>,
          )}
        {f.kind === 'cron' &&
          field(
            'Cron expression',
            <input className={fieldCls} value={f.cron} placeholder="0 9 * * 1" onChange={(e) => set({ cron: e.target.value })} />,
          )}
        {f.kind === 'once' &&
          field(
            'When',
            <input className={fieldCls} type="datetime-local" value={f.runAt} onChange={(e) => set({ runAt: e.target.value })} />,
          )}
        {field('Time zone', <input className={fieldCls} value={f.timezone} onChange={(e) => set({ timezone: e.target.value })} />)}
        <InlineAlert message={error} compact />
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}

function ScheduleDetail({
  companyId,
  schedule,
  onDeleted,
}: {
  companyId: number;
  schedule: ScheduleItem;
  onDeleted: (id: string) => void;
}) {
  const qc = useQueryClient();
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [following, setFollowing] = useState<ScheduleRun | null>(null);
  const [runsPage, setRunsPage] = useState(1);
  const runs = useQuery({
    queryKey: ['auditor-sched-runs', companyId, schedule.id, runsPage],
    queryFn: () => ipc.schedRuns(companyId, schedule.id, RUNS_PAGE, (runsPage - 1) * RUNS_PAGE),
    retry: false,
    placeholderData: keepPreviousData,
  });
  const runsPages = Math.max(1, Math.ceil((runs.data?.total ?? 0) / RUNS_PAGE));
  // A run whose stream said it ended is not followed again, whatever a slower list still says.
  const [ended, setEnded] = useState<string[]>([]);
  const live = following ?? runs.data?.items.find((r) => RUN_LIVE.has(r.status) && !ended.includes(r.id)) ?? null;
  const [editing, setEditing] = useState(false);
  const [pausing, setPausing] = useState(false);
  const pause = pauseAction(schedule.status);
  const [deleting, setDeleting] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const refreshList = () =>
    Promise.all([
      qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] }),
      qc.invalidateQueries({ queryKey: ['auditor-schedule', companyId, schedule.id] }),
    ]);
  const refreshRuns = () => qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, schedule.id] });
  const remove = async () => {
    setError(null);
    try {
      await ipc.schedDelete(companyId, schedule.id);
      onDeleted(schedule.id);
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setDeleting(false);
      void refreshList();
    }
  };
  // A run opened is marked read; the button marks every run of the schedule read.
  const openRun = (r: ScheduleRun) => {
    setShown((now) => (now === r.id ? null : r.id));
    if (!r.read_at) void ipc.schedRunRead(companyId, schedule.id, r.id).then(refreshRuns, () => {});
  };
  const markAllRead = async () => {
    setError(null);
    try {
      await ipc.schedRunRead(companyId, schedule.id, null);
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      void refreshRuns();
    }
  };
  const unread = (runs.data?.items ?? []).some((r) => !r.read_at && !RUN_LIVE.has(r.status));
  const shownRun = runs.data?.items.find((r) => r.id === shown) ?? null;
  const setPaused = async (paused: boolean) => {
    setPausing(true);
    setError(null);
    try {
      await ipc.schedSetPaused(companyId, schedule.id, paused);
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setPausing(false);
      void refreshList();
    }
  };
  const runNow = async () => {
    setStarting(true);
    setError(null);
    try {
      setFollowing(await ipc.schedRunNow(companyId, schedule.id));
      void qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, schedule.id] });
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setStarting(false);
    }
  };
  return (
    <section className="flex flex-1 flex-col gap-3" aria-label={schedule.title}>
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 className="text-title-md font-bold text-qx-navy">{schedule.title}</h2>
          {str(schedule.description) && <p className="text-body-sm text-ink-muted">{str(schedule.description)}</p>}
          <p className="text-[12px] text-ink-muted">
            {[str(schedule.frequency), str(schedule.cron_expression), schedule.status].filter(Boolean).join(' · ')}
          </p>
        </div>
        <div className="flex shrink-0 gap-2">
          <Button variant="ghost" onClick={() => setEditing(true)}>
            Edit
          </Button>
          <Button variant="dangerGhost" onClick={() => setDeleting(true)}>
            Delete
          </Button>
          {pause && (
            <Button variant="secondary" loading={pausing} onClick={() => void setPaused(pause === 'pause')}>
              {pause === 'pause' ? 'Pause' : 'Resume'}
            </Button>
          )}
          <Button loading={starting} disabled={live != null && !ended.includes(live.id)} onClick={() => void runNow()}>
            Run now
          </Button>
        </div>
      </div>
      {deleting && (
        <ConfirmDialog
          title="Delete this schedule?"
          text={`“${schedule.title}” stops running and cannot be brought back.`}
          onCancel={() => setDeleting(false)}
          onConfirm={remove}
        />
      )}
      {editing && (
        <ScheduleDialog
          companyId={companyId}
          schedule={schedule}
          onClose={() => setEditing(false)}
          onSaved={() => {
            setEditing(false);
            void refreshList();
          }}
        />
      )}
      <InlineAlert message={error} compact />
      <NextEmailPreview companyId={companyId} scheduleId={schedule.id} />
      {live && (
        <RunLive
          key={live.id}
          companyId={companyId}
          scheduleId={schedule.id}
          run={live}
          onSettled={() => {
            setEnded((now) => [...now, live.id]);
            void qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, schedule.id] });
            void qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] });
          }}
        />
      )}
      <div className="flex items-center justify-between">
        <h3 className="text-body font-semibold">Runs</h3>
        {unread && (
          <Button size="sm" variant="ghost" onClick={() => void markAllRead()}>
            Mark all as read
          </Button>
        )}
      </div>
      {runs.isPending ? (
        <LoadingRegion label="Loading runs">
          <SkeletonRows rows={3} columns={3} />
        </LoadingRegion>
      ) : runs.isError ? (
        <p className="text-body-sm text-ink-muted">{describeError(runs.error).message}</p>
      ) : runs.data.items.length === 0 ? (
        <p className="text-body-sm text-ink-muted">No runs yet.</p>
      ) : (
        <table className="w-full text-body-sm" aria-label="Runs">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-1 pr-3 font-semibold">Started</th>
              <th className="py-1 pr-3 font-semibold">How</th>
              <th className="py-1 font-semibold">State</th>
            </tr>
          </thead>
          <tbody>
            {runs.data.items.map((r) => (
              <tr key={r.id} className="border-b border-border" data-unread={!r.read_at || undefined}>
                <td className="py-1 pr-3">
                  <button
                    type="button"
                    aria-expanded={shown === r.id}
                    className="text-left text-qx-navy hover:underline data-[unread]:font-semibold"
                    data-unread={!r.read_at || undefined}
                    onClick={() => openRun(r)}
                  >
                    {when(r.started_at) ?? 'Not started'}
                    {!r.read_at && <span className="ml-2 text-[11px] text-qx-ink-info">New</span>}
                  </button>
                </td>
                <td className="py-1 pr-3">{str(r.trigger_type) ?? '—'}</td>
                <td className="py-1">{r.status}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {runsPages > 1 && (
        <div className="flex items-center justify-end gap-2 text-body-sm">
          <Button size="sm" variant="ghost" disabled={runsPage <= 1} onClick={() => setRunsPage((n) => n - 1)}>
            Previous
          </Button>
          <span>
            {runsPage} of {runsPages}
          </span>
          <Button size="sm" variant="ghost" disabled={runsPage >= runsPages} onClick={() => setRunsPage((n) => n + 1)}>
            Next
          </Button>
        </div>
      )}
      {shownRun && (
        <div role="region" aria-label="Run" className="rounded-panel border border-border bg-white p-3">
          <p className="text-body-sm font-semibold">
            {shownRun.status}
            {when(shownRun.completed_at) && <span className="ml-2 font-normal text-ink-muted">{when(shownRun.completed_at)}</span>}
          </p>
          {str(shownRun.summary) ? <Markdown text={str(shownRun.summary)!} /> : <p className="text-body-sm text-ink-muted">No summary.</p>}
          <InlineAlert message={str(shownRun.error) ?? null} compact />
        </div>
      )}
    </section>
  );
}

const STATUSES = [
  { id: '', label: 'Every status' },
  { id: 'active', label: 'Active' },
  { id: 'paused', label: 'Paused' },
  { id: 'completed', label: 'Completed' },
];

function ConfirmDialog({
  title,
  text,
  onCancel,
  onConfirm,
}: {
  title: string;
  text: string;
  onCancel: () => void;
  onConfirm: () => Promise<unknown>;
}) {
  const [busy, setBusy] = useState(false);
  return (
    <Dialog
      open
      size="sm"
      busy={busy}
      onClose={onCancel}
      title={title}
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
      <p className="text-body-sm">{text}</p>
    </Dialog>
  );
}

export function SchedulesView({ companyId }: { companyId: number }) {
  const qc = useQueryClient();
  useLayoutEffect(() => useAuditorUi.getState().noteCompany(companyId), [companyId]);
  const open = useAuditorPlace(companyId).scheduleId;
  const setOpen = (id: string | null) => useAuditorUi.getState().openSchedule(id);
  const [creating, setCreating] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lists = ['auditor-schedules', companyId];
  const forget = (ids: string[]) => {
    for (const [key] of qc.getQueriesData<SchedulePage>({ queryKey: lists }))
      qc.setQueryData<SchedulePage>(key, (p) => dropSchedules(p, ids));
    setPicked((now) => new Set([...now].filter((id) => !ids.includes(id))));
    if (open && ids.includes(open)) setOpen(null);
  };
  // The schedules' live events while this view is open.
  useEffect(
    () =>
      followScheduleEvents(eventsPort(companyId), {
        onConnected: () => void qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] }),
        onEvent: (frame) => {
          for (const [key] of qc.getQueriesData<SchedulePage>({ queryKey: ['auditor-schedules', companyId] }))
            qc.setQueryData<SchedulePage>(key, (p) => applyScheduleEvent(p, frame, (key[2] as string | null) ?? null));
          const run = frame.run as ScheduleRun | null | undefined;
          const scheduleId = run?.schedule_id ?? (typeof frame.schedule_id === 'string' ? frame.schedule_id : null);
          if (scheduleId) void qc.invalidateQueries({ queryKey: ['auditor-schedule', companyId, scheduleId] });
          if (run && scheduleId) void qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, scheduleId] });
        },
      }),
    [companyId, qc],
  );
  const list = useQuery({
    queryKey: ['auditor-schedules', companyId, status, page],
    queryFn: () => ipc.schedList(companyId, status, SCHEDULES_PAGE, (page - 1) * SCHEDULES_PAGE),
    retry: false,
    placeholderData: keepPreviousData,
  });
  const items = list.data?.items ?? [];
  const pages = Math.max(1, Math.ceil((list.data?.total ?? 0) / SCHEDULES_PAGE));
  const listed = items.find((s) => s.id === open);
  // The open schedule is read on its own, so a filter that leaves it out does not close it.
  const detail = useQuery({
    queryKey: ['auditor-schedule', companyId, open],
    queryFn: () => ipc.schedGet(companyId, open!),
    enabled: open != null,
    retry: false,
    initialData: listed,
  });
  const chosen = open ? (listed ?? detail.data ?? null) : null;
  const bulkDelete = async () => {
    setError(null);
    try {
      const r = await ipc.schedBulkDelete(companyId, [...picked]);
      forget([...r.deleted, ...r.not_found]);
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setDeleting(false);
      void qc.invalidateQueries({ queryKey: lists });
    }
  };
  return (
    <div className="flex min-h-[420px] gap-4">
      <nav aria-label="Schedules" className="flex w-64 shrink-0 flex-col gap-1">
        <Button variant="secondary" onClick={() => setCreating(true)}>
          New schedule
        </Button>
        <select
          aria-label="Status"
          className="h-8 rounded-control border border-border bg-white px-2 text-body-sm"
          value={status ?? ''}
          onChange={(e) => {
            setStatus(e.target.value || null);
            setPage(1);
            setPicked(new Set());
          }}
        >
          {STATUSES.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
        {list.isPending ? (
          <LoadingRegion label="Loading schedules">
            <SkeletonRows rows={3} columns={1} />
          </LoadingRegion>
        ) : list.isError ? (
          <p className="text-body-sm text-ink-muted">{describeError(list.error).message}</p>
        ) : items.length === 0 ? (
          <p className="p-2 text-body-sm text-ink-muted">
            {status ? 'No schedules with this status.' : 'No schedules yet. Ask VaspAuditor in a chat to schedule a run.'}
          </p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {items.map((s) => (
              <li key={s.id} className="flex items-start gap-1">
                <input
                  type="checkbox"
                  className="mt-2.5"
                  aria-label={`Choose ${s.title}`}
                  checked={picked.has(s.id)}
                  onChange={(e) =>
                    setPicked((now) => {
                      const next = new Set(now);
                      if (e.target.checked) next.add(s.id);
                      else next.delete(s.id);
                      return next;
                    })
                  }
                />
                <button
                  type="button"
                  aria-current={s.id === open || undefined}
                  className="min-w-0 flex-1 rounded px-2 py-1.5 text-left text-body-sm hover:bg-canvas-muted aria-[current]:bg-canvas-muted aria-[current]:font-semibold"
                  onClick={() => setOpen(s.id)}
                >
                  <span className="block truncate">{s.title}</span>
                  <span className="block text-[11px] text-ink-muted">{s.status}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {picked.size > 0 && (
          <Button size="sm" variant="dangerGhost" onClick={() => setDeleting(true)}>
            Delete chosen ({picked.size})
          </Button>
        )}
        {pages > 1 && (
          <div className="flex items-center justify-between text-body-sm">
            <Button size="sm" variant="ghost" disabled={page <= 1} onClick={() => setPage((n) => n - 1)}>
              Previous
            </Button>
            <span>
              {page} of {pages}
            </span>
            <Button size="sm" variant="ghost" disabled={page >= pages} onClick={() => setPage((n) => n + 1)}>
              Next
            </Button>
          </div>
        )}
        <InlineAlert message={error} compact onDismiss={() => setError(null)} />
      </nav>
      {chosen ? (
        <ScheduleDetail key={chosen.id} companyId={companyId} schedule={chosen} onDeleted={(id) => forget([id])} />
      ) : (
        <EmptyState title="Pick a schedule" help="Its runs show here; a run in progress is followed live." dashed />
      )}
      {creating && (
        <ScheduleDialog
          companyId={companyId}
          schedule={null}
          onClose={() => setCreating(false)}
          onSaved={(s) => {
            setCreating(false);
            setOpen(s.id);
            void qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] });
          }}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title={picked.size === 1 ? 'Delete this schedule?' : `Delete ${picked.size} schedules?`}
          text="Their runs stop and they cannot be brought back."
          onCancel={() => setDeleting(false)}
          onConfirm={bulkDelete}
        />
      )}
    </div>
  );
}
