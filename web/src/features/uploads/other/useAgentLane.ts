// The file's auditor chat, read once each time the Other document screen opens, so the screen
// can offer to continue it. Never retried: a failed read only leaves the offer out.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';

/** The id of the file's open auditor chat, or null: none, not read yet, or the read failed. */
export function useAgentLane(companyId: number | null, uploadId: number | null): string | null {
  const lane = useQuery({
    queryKey: ['auditor-lane', companyId, uploadId],
    queryFn: () => ipc.auditorLaneGet(companyId!, uploadId!),
    enabled: companyId != null && uploadId != null,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  return lane.data?.conversation_id ?? null;
}
