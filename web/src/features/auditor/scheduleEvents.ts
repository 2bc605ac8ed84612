// The account-wide stream of schedule events while the schedules screens are open: on
// "connected" the lists are read again, each "event" is laid over the cached list, an "error"
// "company_changed" ends it, and a stream that closed by itself is started again after a wait
// (1 s doubling to 15 s, reset once a stream has stayed up 30 s). Leaving stops the stream; a
// start that answers after leaving is stopped at once.
import type { ChatFrame, ScheduleItem, SchedulePage } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { RESTART_FIRST_MS, RESTART_MAX_MS, STEADY_MS } from './runFollow';

export interface EventsPort {
  start(onEvent: (e: ChatFrame) => void): Promise<string>;
  stop(streamId: string): Promise<void>;
}

export function eventsPort(companyId: number): EventsPort {
  return {
    start: (onEvent) => ipc.schedEventsStart(companyId, onEvent),
    stop: (streamId) => ipc.schedStreamStop(companyId, streamId).then(() => undefined),
  };
}

export interface EventsHandlers {
  onConnected(): void;
  onEvent(frame: ChatFrame): void;
}

const isSchedule = (v: unknown): v is ScheduleItem => !!v && typeof v === 'object' && typeof (v as ScheduleItem).id === 'string';

/**
 * One event laid over a cached page of schedules: a schedule the event carries replaces its
 * row (or joins the page when it is new and matches the page's status); a deletion removes it.
 */
export function applyScheduleEvent(
  page: SchedulePage | undefined,
  frame: ChatFrame,
  status: string | null = null,
): SchedulePage | undefined {
  if (!page || frame.type !== 'event') return page;
  const kind = typeof frame.kind === 'string' ? frame.kind : '';
  const id = isSchedule(frame.schedule) ? frame.schedule.id : typeof frame.schedule_id === 'string' ? frame.schedule_id : null;
  if (!id) return page;
  const at = page.items.findIndex((s) => s.id === id);
  if (/delet/i.test(kind)) {
    if (at < 0) return page;
    return { items: page.items.filter((s) => s.id !== id), total: Math.max(0, page.total - 1) };
  }
  if (!isSchedule(frame.schedule)) return page;
  const s = frame.schedule;
  const fits = status == null || s.status === status;
  if (at >= 0) {
    if (!fits) return { items: page.items.filter((x) => x.id !== id), total: Math.max(0, page.total - 1) };
    return { ...page, items: page.items.map((x, i) => (i === at ? s : x)) };
  }
  return fits ? { items: [s, ...page.items], total: page.total + 1 } : page;
}

/** Follows the events until the returned stop is called. */
export function followScheduleEvents(port: EventsPort, on: EventsHandlers): () => void {
  let stopped = false;
  let streamId: string | null = null;
  let generation = 0;
  let wait = RESTART_FIRST_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let steadyTimer: ReturnType<typeof setTimeout> | undefined;
  const end = () => {
    stopped = true;
    clearTimeout(timer);
    clearTimeout(steadyTimer);
    if (streamId) void port.stop(streamId).catch(() => {});
    streamId = null;
  };
  const later = () => {
    if (stopped) return;
    timer = setTimeout(open, wait);
    wait = Math.min(wait * 2, RESTART_MAX_MS);
  };
  const open = async () => {
    if (stopped) return;
    const mine = ++generation;
    const onEvent = (frame: ChatFrame) => {
      if (stopped || mine !== generation) return; // a stream already left behind
      if (frame.type === 'connected') {
        clearTimeout(steadyTimer);
        steadyTimer = setTimeout(() => (wait = RESTART_FIRST_MS), STEADY_MS);
        on.onConnected();
      } else if (frame.type === 'event') on.onEvent(frame);
      else if (frame.type === 'error' && frame.code === 'company_changed') end();
      else if (frame.type === 'closed') {
        streamId = null;
        clearTimeout(steadyTimer);
        later();
      }
    };
    try {
      const id = await port.start(onEvent);
      if (stopped || mine !== generation) {
        void port.stop(id).catch(() => {});
        return;
      }
      streamId = id;
    } catch {
      later();
    }
  };
  void open();
  return end;
}

/** A page of schedules without the ones named (deleted, or not found by the service). */
export function dropSchedules(page: SchedulePage | undefined, ids: string[]): SchedulePage | undefined {
  if (!page) return page;
  const items = page.items.filter((s) => !ids.includes(s.id));
  return items.length === page.items.length ? page : { items, total: Math.max(0, page.total - (page.items.length - items.length)) };
}
