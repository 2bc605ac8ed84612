import { subscribeLiveEvents } from './liveEvents';
import { CHANNEL_EVENTS } from './domain';

type ChannelName = keyof typeof CHANNEL_EVENTS;
export interface ChannelHandlers {
  received: (data: Record<string, unknown> & { event: string }) => void;
  connected?: () => void;
  disconnected?: () => void;
  rejected?: () => void;
}

/** Subscribes to a company channel's listed events; the listener already keeps only the active
 *  company's frames. `disconnected` and `rejected` are never called. */
export function subscribeCompanyChannel(_companyId: number, params: { channel: ChannelName }, handlers: ChannelHandlers): () => void {
  let live = true;
  const release = subscribeLiveEvents(params.channel, CHANNEL_EVENTS[params.channel], (data, env) => {
    if (live) handlers.received({ ...((data as Record<string, unknown>) ?? {}), event: env.event });
  });
  handlers.connected?.();
  return () => {
    live = false;
    release();
  };
}
