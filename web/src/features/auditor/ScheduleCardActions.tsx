// The actions under a schedule an answer created: the schedule read as it stands now, run now,
// and paused or resumed.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import type { Viz } from './chat/vizBlocks';
import { pauseAction } from './scheduleForm';

type Created = Extract<Viz, { type: 'schedule_created' }>;

function CreatedSchedule({ companyId, card }: { companyId: number; card: Created }) {
  const qc = useQueryClient();
  const [busy, setBusy] = useState<'run' | 'pause' | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const schedule = useQuery({
    queryKey: ['auditor-schedule', companyId, card.scheduleId],
    queryFn: () => ipc.schedGet(companyId, card.scheduleId),
    retry: false,
  });
  const pause = schedule.data ? pauseAction(schedule.data.status) : null;
  const act = async (what: 'run' | 'pause', run: () => Promise<unknown>, done: string) => {
    setBusy(what);
    setNote(null);
    try {
      await run();
      setNote(done);
    } catch (e) {
      setNote(describeError(e).message);
    } finally {
      setBusy(null);
      void qc.invalidateQueries({ queryKey: ['auditor-schedule', companyId, card.scheduleId] });
      void qc.invalidateQueries({ queryKey: ['auditor-schedules', companyId] });
      void qc.invalidateQueries({ queryKey: ['auditor-sched-runs', companyId, card.scheduleId] });
    }
  };
  if (schedule.isError) return <span className="text-[12px] text-ink-muted">{describeError(schedule.error).message}</span>;
  const title = schedule.data?.title ?? card.title ?? 'the schedule';
  return (
    <div role="group" aria-label={`Schedule ${title}`} className="flex flex-wrap items-center gap-1">
      {schedule.data && <span className="text-[12px] text-ink-muted">{schedule.data.status}</span>}
      <Button
        size="sm"
        variant="ghost"
        loading={busy === 'run'}
        disabled={!schedule.data || busy !== null}
        onClick={() => void act('run', () => ipc.schedRunNow(companyId, card.scheduleId), 'Run started.')}
      >
        Run now
      </Button>
      {pause && (
        <Button
          size="sm"
          variant="ghost"
          loading={busy === 'pause'}
          disabled={busy !== null}
          onClick={() =>
            void act(
              'pause',
              () => ipc.schedSetPaused(companyId, card.scheduleId, pause === 'pause'),
              pause === 'pause' ? 'Paused.' : 'Resumed.',
            )
          }
        >
          {pause === 'pause' ? 'Pause' : 'Resume'}
        </Button>
      )}
      {note && (
        <span role="status" className="text-[12px] text-ink-muted">
          {note}
        </span>
      )}
    </div>
  );
}

export function ScheduleCardActions({ companyId, viz }: { companyId: number; viz: Viz[] | undefined }) {
  const cards = (viz ?? []).filter((v): v is Created => v.type === 'schedule_created' && !!v.scheduleId);
  if (cards.length === 0) return null;
  return (
    <>
      {cards.map((c) => (
        <CreatedSchedule key={c.id} companyId={companyId} card={c} />
      ))}
    </>
  );
}
