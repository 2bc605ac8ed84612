// The auditor's scheduled runs: the schedules, one schedule's runs, "Run now", a schedule
// created or edited in its dialog, paused and resumed, and a run that is pending or running
// followed live. A stream is stopped when the view closes, the run settles
// or the company changes; frames of a stream already stopped are ignored.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';
import type { ScheduleItem, SchedulePage, ScheduleRun } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { Markdown } from '../uploads/auditor/Markdown';
import { followRun, runStreamPort, type RunView } from './runFollow';
import { applyScheduleEvent, eventsPort, followScheduleEvents } from './scheduleEvents';
import { FREQUENCIES, formOf, formReady, KINDS, pauseAction, scheduleBody, type ScheduleForm } from './scheduleForm';

const RUN_LIVE = new Set(['pending', 'running']);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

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
  const settled = useState(() => ({ onSettled }))[0];
  settled.onSettled = onSettled;
  useEffect(
    () => followRun(runStreamPort(companyId, scheduleId, run.id), run.status, setView, () => settled.onSettled()),
    [companyId, scheduleId, run.id, run.status, settled],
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

function ScheduleDetail({ companyId, schedule }: { companyId: number; schedule: ScheduleItem }) {
  const qc = useQueryClient();
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [following, setFollowing] = useState<ScheduleRun | null>(null);
  const runs = useQuery({
    queryKey: ['auditor-sched-runs', companyId, schedule.id],
    queryFn: () => ipc.schedRuns(companyId, schedule.id, 20, 0),
    retry: false,
  });
  // A run whose stream said it ended is not followed again, whatever a slower list still says.
  const [ended, setEnded] = useState<string[]>([]);
  const live = following ?? runs.data?.items.find((r) => RUN_LIVE.has(r.status) && !ended.includes(r.id)) ?? null;
  const [editing, setEditing] = useState(false);
  const [pausing, setPausing] = useState(false);
  const pause = pauseAction(schedule.status);
  const refreshList = () => qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] });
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
      <h3 className="text-body font-semibold">Runs</h3>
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
              <tr key={r.id} className="border-b border-border">
                <td className="py-1 pr-3">{str(r.started_at) ?? '—'}</td>
                <td className="py-1 pr-3">{str(r.trigger_type) ?? '—'}</td>
                <td className="py-1">{r.status}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function SchedulesView({ companyId }: { companyId: number }) {
  const qc = useQueryClient();
  const [open, setOpen] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  // The schedules' live events while this view is open.
  useEffect(
    () =>
      followScheduleEvents(eventsPort(companyId), {
        onConnected: () => void qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] }),
        onEvent: (frame) => {
          qc.setQueryData<SchedulePage>(['auditor-schedules', companyId], (page) => applyScheduleEvent(page, frame));
          const run = frame.run as ScheduleRun | null | undefined;
          const scheduleId = run?.schedule_id ?? (typeof frame.schedule_id === 'string' ? frame.schedule_id : null);
          if (run && scheduleId) void qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, scheduleId] });
        },
      }),
    [companyId, qc],
  );
  const list = useQuery({
    queryKey: ['auditor-schedules', companyId],
    queryFn: () => ipc.schedList(companyId, null, 50, 0),
    retry: false,
  });
  const items = list.data?.items ?? [];
  const chosen = items.find((s) => s.id === open) ?? null;
  return (
    <div className="flex min-h-[420px] gap-4">
      <nav aria-label="Schedules" className="flex w-64 shrink-0 flex-col gap-1">
        <Button variant="secondary" onClick={() => setCreating(true)}>
          New schedule
        </Button>
        {list.isPending ? (
          <LoadingRegion label="Loading schedules">
            <SkeletonRows rows={3} columns={1} />
          </LoadingRegion>
        ) : list.isError ? (
          <p className="text-body-sm text-ink-muted">{describeError(list.error).message}</p>
        ) : items.length === 0 ? (
          <p className="p-2 text-body-sm text-ink-muted">No schedules yet. Ask VaspAuditor in a chat to schedule a run.</p>
        ) : (
          items.map((s) => (
            <button
              key={s.id}
              type="button"
              aria-current={s.id === open || undefined}
              className="rounded px-2 py-1.5 text-left text-body-sm hover:bg-canvas-muted aria-[current]:bg-canvas-muted aria-[current]:font-semibold"
              onClick={() => setOpen(s.id)}
            >
              {s.title}
              <span className="block text-[11px] text-ink-muted">{s.status}</span>
            </button>
          ))
        )}
      </nav>
      {chosen ? (
        <ScheduleDetail key={chosen.id} companyId={companyId} schedule={chosen} />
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
    </div>
  );
}
