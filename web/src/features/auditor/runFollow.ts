// Following one scheduled run live: the run stream's frames folded into what the run page
// shows, and the restarts of a stream that ended while the run still goes on (a wait of 1 s
// doubling to 15 s; given up after 5 failed starts in a row or 40 restarts in all; the failure
// and back-off counts reset once a stream has stayed up 30 s after its hydrate frame).
import type { ChatFrame } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toolLabel } from './chat/activity';

export interface RunView {
  status: string;
  text: string;
  steps: string[];
  error: string | null;
}

export interface RunStreamPort {
  start(onEvent: (e: ChatFrame) => void): Promise<string>;
  stop(streamId: string): Promise<void>;
  /** The run's status read again; null when the run is gone. */
  readStatus(): Promise<string | null>;
}

/** The run stream of one run through the program's commands. */
export function runStreamPort(companyId: number, scheduleId: string, runId: string): RunStreamPort {
  return {
    start: (onEvent) => ipc.schedRunStreamStart(companyId, scheduleId, runId, onEvent),
    stop: (streamId) => ipc.schedStreamStop(companyId, streamId).then(() => undefined),
    readStatus: async () => {
      const page = await ipc.schedRuns(companyId, scheduleId, 20, 0);
      return page.items.find((r) => r.id === runId)?.status ?? null;
    },
  };
}

export const RESTART_FIRST_MS = 1000;
export const RESTART_MAX_MS = 15000;
export const MAX_FAILED_STARTS = 5;
export const MAX_RESTARTS = 40;
export const STEADY_MS = 30000;

const LIVE = new Set(['pending', 'running']);

/** One frame of the run stream applied to the view. */
export function applyRunFrame(view: RunView, frame: ChatFrame): RunView {
  switch (frame.type) {
    case 'hydrate':
      return { ...view, status: typeof frame.status === 'string' && frame.status ? frame.status : view.status };
    case 'activity': {
      const f = (frame.frame ?? {}) as ChatFrame;
      if (f.type === 'content' && typeof f.delta === 'string') return { ...view, text: view.text + f.delta };
      if (f.type === 'done' && typeof f.content === 'string' && f.content.trim()) return { ...view, text: f.content };
      if (f.type === 'tool_start' && typeof f.tool === 'string' && f.tool !== 'report_status')
        return { ...view, steps: [...view.steps, (typeof f.label === 'string' && f.label.trim()) || toolLabel(f.tool)] };
      return view;
    }
    case 'completed':
      return { ...view, status: typeof frame.status === 'string' && frame.status ? frame.status : 'completed' };
    case 'error':
      return { ...view, error: typeof frame.message === 'string' ? frame.message : 'The run could not be followed.' };
    default:
      return view;
  }
}

/** Follows the run until it settles or the returned stop is called. */
export function followRun(port: RunStreamPort, status: string, onView: (v: RunView) => void, onSettled: () => void): () => void {
  let view: RunView = { status, text: '', steps: [], error: null };
  let stopped = false;
  let streamId: string | null = null;
  let generation = 0;
  let failedInRow = 0;
  let restarts = 0;
  let wait = RESTART_FIRST_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let steadyTimer: ReturnType<typeof setTimeout> | undefined;

  const show = (v: RunView) => {
    view = v;
    onView(v);
  };
  const end = () => {
    stopped = true;
    clearTimeout(timer);
    clearTimeout(steadyTimer);
    if (streamId) void port.stop(streamId).catch(() => {});
    streamId = null;
  };
  const later = () => {
    if (stopped) return;
    if (failedInRow >= MAX_FAILED_STARTS || restarts >= MAX_RESTARTS) {
      show({ ...view, error: 'Live progress stopped. Open the run again to see where it stands.' });
      return;
    }
    restarts += 1;
    timer = setTimeout(open, wait);
    wait = Math.min(wait * 2, RESTART_MAX_MS);
  };
  const afterClose = async () => {
    streamId = null;
    const now = await port.readStatus().catch(() => view.status);
    if (stopped) return;
    if (now == null || !LIVE.has(now)) {
      if (now) show({ ...view, status: now });
      end();
      onSettled();
      return;
    }
    later();
  };
  const open = async () => {
    if (stopped) return;
    const mine = ++generation;
    const onEvent = (frame: ChatFrame) => {
      if (stopped || mine !== generation) return; // a stream already left behind
      // A stream counts as steady once it has stayed up 30 s after its hydrate: its failures and
      // back-off start over (one that closes sooner leaves them as they are). The restarts are
      // counted in all and never start over.
      if (frame.type === 'hydrate') {
        clearTimeout(steadyTimer);
        steadyTimer = setTimeout(() => {
          failedInRow = 0;
          wait = RESTART_FIRST_MS;
        }, STEADY_MS);
      }
      show(applyRunFrame(view, frame));
      if (frame.type === 'completed') {
        end();
        onSettled();
      } else if (frame.type === 'closed') {
        clearTimeout(steadyTimer);
        void afterClose();
      }
    };
    try {
      const id = await port.start(onEvent);
      if (stopped || mine !== generation) {
        void port.stop(id).catch(() => {});
        return;
      }
      streamId = id;
      failedInRow = 0;
    } catch (e) {
      if (stopped) return;
      failedInRow += 1;
      show({ ...view, error: describeError(e).message });
      later();
    }
  };
  void open();
  return end;
}
