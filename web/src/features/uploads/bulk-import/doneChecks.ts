// The Done step's checks against Tally: which of the records pushed from this computer Tally
// still holds, and dropping the queued links of records the import no longer has.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { useActiveCompany } from '../../../shared/session/companies';
import { readAllCreated } from './tallyRuns';

/** How long an answer of Tally's presence check is kept; it is not asked again sooner. */
export const PRESENCE_KEPT_MS = 60_000;

/** Of the given pushed invoices, those whose voucher Tally holds now; undefined while unknown
 *  (not asked yet, or Tally could not be read: no voucher is then called missing). */
export function usePresence(batchId: string, ids: number[]) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['bulk-import-presence', companyId, batchId, ids.join(',')],
    queryFn: async () => new Set(await ipc.uploadsTallyPresent(ids)),
    enabled: ids.length > 0,
    staleTime: PRESENCE_KEPT_MS,
    retry: false,
  });
}

/** What a record's status says once the cloud took it back. */
const GONE = new Set(['reversed', 'removed', 'undone', 'deleted']);

/** Drops the links still queued for records the batch took back: every record of an undone
 *  batch, else those that read as reversed or removed. Answers how many links were dropped; a
 *  failure drops nothing and is not the user's concern (the link sweep drops them too). */
export async function forgetGoneLinks(batchId: string, status: string): Promise<number> {
  try {
    const records = await readAllCreated(batchId);
    const gone = status === 'undone' ? records : records.filter((r) => GONE.has(r.derived_status ?? ''));
    if (gone.length === 0) return 0;
    return await ipc.uploadsForgetLinks(gone.map((r) => String(r.id)));
  } catch {
    return 0;
  }
}
