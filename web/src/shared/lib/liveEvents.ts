// Live events: routes the program's "live" events to screens, only for the active company.
import { useEffect, useRef } from 'react';
import { hostListen } from '../host/host';
import { ipc } from './commands';

export interface LiveEnvelope {
  company_id: number;
  channel: string;
  event: string;
  at: string;
  data: unknown;
}

export type LiveHandler = (data: unknown, envelope: LiveEnvelope) => void;

export const SOCKET_WARM_MS = 60_000;

let started = false;
let activeCompany: number | null = null;
let lastAccepted = 0;
const handlers = new Map<string, Set<LiveHandler>>();
let chain: Promise<unknown> = Promise.resolve();

const keyOf = (channel: string, event: string) => `${channel}/${event}`;

function onQxEvent(payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as { type?: unknown } & Partial<LiveEnvelope>;
  if (p.type !== 'live') return;
  if (activeCompany === null || p.company_id !== activeCompany) return;
  lastAccepted = Date.now();
  const env: LiveEnvelope = {
    company_id: p.company_id,
    channel: String(p.channel),
    event: String(p.event),
    at: String(p.at),
    data: p.data,
  };
  for (const h of [...(handlers.get(keyOf(env.channel, env.event)) ?? [])]) {
    try {
      h(env.data, env);
    } catch {
      // One screen's failing handler must not starve the others.
    }
  }
}

async function start(): Promise<void> {
  if (started) return;
  started = true; // before awaiting, so two early callers attach one listener
  await hostListen('qx-event', onQxEvent);
}

export function setLiveEventsCompany(id: number | null): void {
  activeCompany = id;
}

/** The company the page works in, as the live events know it (null before one is chosen). */
export function liveEventsCompany(): number | null {
  return activeCompany;
}

export function liveSocketWarm(): boolean {
  return lastAccepted !== 0 && Date.now() - lastAccepted < SOCKET_WARM_MS;
}

export function isNewer(at: string, previous?: string | null): boolean {
  return previous === null || previous === undefined ? true : at > previous;
}

/** Queues a subscribe or unsubscribe behind the earlier ones; resolves to whether it was made. */
function enqueue(kind: 'subscribe' | 'unsubscribe', channel: string, params: Record<string, string> | null): Promise<boolean> {
  const done = chain
    .catch(() => {})
    .then(() => (kind === 'subscribe' ? ipc.eventsSubscribe : ipc.eventsUnsubscribe)(channel, params))
    .then(
      () => true,
      (e) => {
        console.warn(
          kind === 'subscribe' ? '[live-events] could not subscribe to' : '[live-events] could not unsubscribe from',
          channel,
          e,
        );
        return false;
      },
    );
  chain = done;
  return done;
}

function addHandler(channel: string, event: string, h: LiveHandler): () => void {
  const k = keyOf(channel, event);
  let set = handlers.get(k);
  if (!set) handlers.set(k, (set = new Set()));
  set.add(h);
  return () => {
    set.delete(h);
    if (set.size === 0 && handlers.get(k) === set) handlers.delete(k);
  };
}

/** Holds a subscription to a channel while the calling screen is mounted; `onSubscribed` is
 *  called each time the subscription is made while the screen is still there. */
export function useLiveChannel(channel: string, params?: Record<string, string> | null, onSubscribed?: () => void): void {
  const text = params ? JSON.stringify(params) : '';
  const subscribed = useRef(onSubscribed);
  subscribed.current = onSubscribed;
  useEffect(() => {
    void start();
    const p = text ? (JSON.parse(text) as Record<string, string>) : null;
    let mounted = true;
    void enqueue('subscribe', channel, p).then((made) => {
      if (made && mounted) subscribed.current?.();
    });
    return () => {
      mounted = false;
      void enqueue('unsubscribe', channel, p);
    };
  }, [channel, text]);
}

export function useLiveEvents(channel: string, events: readonly string[], handler: LiveHandler): void {
  const ref = useRef(handler);
  ref.current = handler;
  const joined = events.join('|');
  useEffect(() => {
    void start();
    const offs = joined.split('|').map((ev) => addHandler(channel, ev, (d, e) => ref.current(d, e)));
    return () => offs.forEach((off) => off());
  }, [channel, joined]);
}

export function useLiveEvent(channel: string, event: string, handler: LiveHandler): void {
  useLiveEvents(channel, [event], handler);
}

/** For modules outside screens: registers the handler and holds the channel (no params). */
export function subscribeLiveEvents(channel: string, events: readonly string[], handler: LiveHandler): () => void {
  void start();
  const offs = events.map((ev) => addHandler(channel, ev, handler));
  void enqueue('subscribe', channel, null);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    offs.forEach((off) => off());
    void enqueue('unsubscribe', channel, null);
  };
}

/** Resolves when every subscribe and unsubscribe issued so far has settled (tests, shutdown). */
export function liveCallsSettled(): Promise<unknown> {
  return chain;
}
