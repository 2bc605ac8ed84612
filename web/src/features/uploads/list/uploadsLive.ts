// The uploads list's live updates: the uploads channel is held while the list is open for a
// company (released on leaving and on a company switch), every frame of that company reads the
// list again, and a list with files still being read is re-read slowly while the live socket is
// delivering and more often when it is not.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { CHANNEL_EVENTS } from '../../../shared/lib/domain';
import { liveSocketWarm, subscribeLiveEvents } from '../../../shared/lib/liveEvents';

/** Re-read interval while a file is still being read and frames are arriving. */
export const READ_AGAIN_LIVE_MS = 12_000;
/** Re-read interval while a file is still being read and the socket is quiet. */
export const READ_AGAIN_QUIET_MS = 4_000;

export function readAgainMs(): number {
  return liveSocketWarm() ? READ_AGAIN_LIVE_MS : READ_AGAIN_QUIET_MS;
}

export function useUploadsLive(companyId: number | null): void {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (companyId == null) return;
    return subscribeLiveEvents('VaspUploadsChannel', CHANNEL_EVENTS.VaspUploadsChannel, (_data, envelope) => {
      if (envelope.company_id === companyId) void queryClient.invalidateQueries({ queryKey: ['uploads', companyId] });
    });
  }, [queryClient, companyId]);
}
