// The practice's work queue: every client's open closure actions in one list, oldest gap first.
// An action snoozed until a later day stays out of the queue until then. Asked for from the
// sidebar's practice line, the queue is brought into view and takes the focus.
import { useEffect, useRef, useState } from 'react';
import { date } from '../../shared/lib/format';
import { Button } from '../../shared/ui/controls';
import type { ClientRow } from './clientRow';
import { streamName } from './ClientClosurePanel';
import { queueOf, weekAhead, type QueueItem } from './workQueue';
import { useClosureWrites } from './useClosureWrites';
import { useFirmUi } from './firmUi';

function SnoozeWeek({ item }: { item: QueueItem }) {
  const writes = useClosureWrites(item.client.id);
  return (
    <Button
      size="sm"
      variant="ghost"
      loading={writes.isPending}
      aria-label={`Snooze a week: ${item.action.label || item.action.key} (${item.client.name})`}
      onClick={() => writes.mutate({ kind: 'snooze', actionKey: item.action.key, until: weekAhead() })}
    >
      Snooze a week
    </Button>
  );
}

const SHOWN = 8;

export function PracticeWorkQueue({ rows, onOpenClosure }: { rows: ClientRow[]; onOpenClosure: (id: number) => void }) {
  const [all, setAll] = useState(false);
  const items = queueOf(rows);
  const section = useRef<HTMLElement>(null);
  const wanted = useFirmUi((s) => s.queueWanted);
  const some = items.length > 0;
  useEffect(() => {
    if (!wanted || !some) return;
    section.current?.scrollIntoView?.({ block: 'start' });
    section.current?.focus({ preventScroll: true });
    useFirmUi.getState().queueShown();
  }, [wanted, some]);
  if (!some) return null;
  const shown = all ? items : items.slice(0, SHOWN);
  return (
    <section
      ref={section}
      tabIndex={-1}
      aria-label="Work queue"
      className="flex flex-col gap-2 rounded-panel border border-border bg-white p-4"
    >
      <h2 className="text-title-md font-bold text-qx-navy">
        Work queue <span className="text-body-sm font-normal text-ink-muted">{items.length} open</span>
      </h2>
      <ul className="flex flex-col divide-y divide-border">
        {shown.map((i) => (
          <li key={`${i.client.id}:${i.action.key}`} className="flex flex-wrap items-center justify-between gap-2 py-2">
            <span className="min-w-0">
              <span className="block text-body font-semibold text-qx-navy">{i.action.label || i.action.key}</span>
              <span className="block text-body-sm text-ink-muted">
                {i.client.name} · {streamName(i.action.stream)}
                {i.action.from || i.action.to
                  ? ` · ${i.action.from ? date(i.action.from) : '—'} to ${i.action.to ? date(i.action.to) : '—'}`
                  : ''}
              </span>
            </span>
            <span className="flex gap-1">
              <SnoozeWeek item={i} />
              <Button size="sm" variant="secondary" aria-label={`Closure of ${i.client.name}`} onClick={() => onOpenClosure(i.client.id)}>
                Closure
              </Button>
            </span>
          </li>
        ))}
      </ul>
      {items.length > SHOWN && (
        <div>
          <Button size="sm" variant="ghost" onClick={() => setAll(!all)}>
            {all ? 'Show fewer' : `Show all ${items.length}`}
          </Button>
        </div>
      )}
    </section>
  );
}
