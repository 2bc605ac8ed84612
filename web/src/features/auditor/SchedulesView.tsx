// The auditor's scheduled runs: the schedules, one schedule's runs, "Run now", and a run that is
// pending or running followed live. A stream is stopped when the view closes, the run settles
// or the company changes; frames of a stream already stopped are ignored.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { ScheduleItem, ScheduleRun } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Markdown } from '../uploads/auditor/Markdown';
import { followRun, runStreamPort, type RunView } from './runFollow';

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
        <Button loading={starting} disabled={live != null && !ended.includes(live.id)} onClick={() => void runNow()}>
          Run now
        </Button>
      </div>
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
  const [open, setOpen] = useState<string | null>(null);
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
    </div>
  );
}
