// The practice's open closure actions, counted apart from the queue that lists them, so the
// sidebar can say how many there are without loading the practice home.
import { dayYmd } from '../../shared/lib/format';
import type { ClientHealth, ClosureAction, FirmClient } from '../../shared/lib/firmRecords';

export interface QueueItem {
  client: Pick<FirmClient, 'id' | 'name'> & { health: ClientHealth | null };
  action: ClosureAction;
}

const today = (now = new Date()) => dayYmd(now);

/** The day a week from today: a snooze's default end, and the end of "this week". */
export function weekAhead(now = new Date()): string {
  return dayYmd(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 7));
}

/** The open actions of all clients: not snoozed past `day`, ordered by the day the gap starts. */
export function queueOf<C extends QueueItem['client']>(rows: C[], day = today()): Array<{ client: C; action: ClosureAction }> {
  const items = rows.flatMap((client) =>
    (client.health?.closure?.actions ?? [])
      .filter((a) => !a.snoozed_until || a.snoozed_until.slice(0, 10) <= day)
      .map((action) => ({ client, action })),
  );
  const start = (i: { action: ClosureAction }) => i.action.from ?? i.action.to ?? '9999';
  return items.sort((a, b) => start(a).localeCompare(start(b)) || a.client.name.localeCompare(b.client.name));
}

/** How many actions the practice owes, and how many of them fall due within the coming week: the
 *  gap an action closes ends (or, with no end, starts) before a week from today, overdue ones
 *  included. An action with no days at all is owed but not counted as due. */
export function queueCounts(rows: QueueItem['client'][], now = new Date()): { owed: number; due: number } {
  const items = queueOf(rows, today(now));
  const end = weekAhead(now);
  const due = items.filter((i) => {
    const d = (i.action.to ?? i.action.from)?.slice(0, 10);
    return !!d && d < end;
  }).length;
  return { owed: items.length, due };
}
