// The review's Prev / Next and its "1 of N": the documents the list's tab, search and sort hold,
// in the list's order (the whole list, not its page), read again for each document opened. A
// document that has just left the queue (approved off the To review tab) keeps its place among
// the ones around it, from the queue as it was last read.
import { useQuery } from '@tanstack/react-query';
import { useRef } from 'react';
import { ipc } from '../../../shared/lib/commands';
import type { UploadsQuery } from '../../../shared/lib/uploadsRecords';
import { uploadTarget } from '../uploadsList';
import type { ReviewTarget } from '../uploadsUi';

export interface ReviewQueueRow {
  id: number;
  upload_type?: string | null;
  parser_status?: string | null;
  review_status?: string | null;
  resource_id?: number | null;
  import_batch_id?: string | number | null;
}

export interface ReviewQueueResult {
  data?: ReviewQueueRow[];
  truncated?: boolean;
  success?: boolean;
}

/** The ids of the queue that open as a review (a bulk import or a statement is walked past). */
export function reviewIds(reply: ReviewQueueResult | undefined): number[] {
  const rows = Array.isArray(reply?.data) ? reply.data : [];
  return rows
    .filter((r) => {
      const t = uploadTarget({
        id: r.id,
        upload_type: r.upload_type ?? undefined,
        status: r.parser_status ?? undefined,
        import_batch_id: r.import_batch_id ?? undefined,
      });
      // A document being read again is still one of the review's.
      return t.kind === 'review' || r.parser_status === 'processing';
    })
    .map((r) => r.id)
    .filter((id) => Number.isInteger(id));
}

export interface QueuePlace {
  /** 1-based; none when the document is not in the queue. */
  position: number | null;
  count: number;
  prev: number | null;
  next: number | null;
  ids: number[];
  truncated: boolean;
}

/** Where `id` stands in `ids`; a document no longer in them stands where it stood in `before`. */
export function queuePlace(id: number, ids: number[], before: number[] = [], truncated = false): QueuePlace {
  const at = ids.indexOf(id);
  if (at >= 0) return { position: at + 1, count: ids.length, prev: ids[at - 1] ?? null, next: ids[at + 1] ?? null, ids, truncated };
  const was = before.indexOf(id);
  const still = new Set(ids);
  const prev = was > 0 ? ([...before.slice(0, was)].reverse().find((x) => still.has(x)) ?? null) : null;
  const next = was >= 0 ? (before.slice(was + 1).find((x) => still.has(x)) ?? null) : (ids[0] ?? null);
  return { position: null, count: ids.length, prev, next, ids, truncated };
}

export function useReviewQueue(companyId: number, target: ReviewTarget): QueuePlace | null {
  const query: UploadsQuery = target.query ?? {};
  const read = useQuery({
    queryKey: ['uploads', companyId, 'review-queue', target.uploadId, query],
    queryFn: async () => {
      const reply = await ipc.uploadsReviewQueue<ReviewQueueResult>(query);
      return { ids: reviewIds(reply), truncated: reply?.truncated === true };
    },
    retry: false,
  });
  // The last read that held this document: where it stood once it has left the queue.
  const held = useRef<number[]>(target.queue ?? []);
  if (!read.data) return null;
  if (read.data.ids.includes(target.uploadId)) held.current = read.data.ids;
  return queuePlace(target.uploadId, read.data.ids, held.current, read.data.truncated);
}
