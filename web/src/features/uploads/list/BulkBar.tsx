// The list's bulk bar: one action on the ticked uploads, or, once the whole page is ticked and
// "Select all N matching" taken, on every upload the list's query matches less those ticked off
// again. The cloud answers small work at once;
// work it takes as a background job is followed by reading the running job once a second until
// it is no longer active, at most 600 times.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { BulkOperation, BulkOperationRequest, UploadsQuery } from '../../../shared/lib/uploadsRecords';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';

export const BULK_POLL_MS = 1000;
/** The most reads of a running job the bar makes before it stops following it. */
export const BULK_POLL_LIMIT = 600;

const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export interface BulkJob {
  id: string;
  operation: string;
  status: string;
  total: number;
  processed: number;
  failed: number;
  error: string;
  active: boolean;
}

export function readBulkJob(v: unknown): BulkJob | null {
  const d = obj(v);
  if (d.id == null) return null;
  return {
    id: String(d.id),
    operation: typeof d.operation === 'string' ? d.operation : '',
    status: typeof d.status === 'string' ? d.status : '',
    total: count(d.total_count),
    processed: count(d.processed_count),
    failed: count(d.failed_count),
    error: typeof d.error_message === 'string' ? d.error_message : '',
    active: d.active === true,
  };
}

const ACTIONS: Array<{ op: BulkOperation; label: string; done: string; variant: 'secondary' | 'danger' }> = [
  { op: 'approve', label: 'Approve', done: 'approved', variant: 'secondary' },
  { op: 'reject', label: 'Reject', done: 'rejected', variant: 'secondary' },
  { op: 'retry', label: 'Read again', done: 'sent to be read again', variant: 'secondary' },
  { op: 'delete', label: 'Delete', done: 'deleted', variant: 'danger' },
];

/** The words of an answer given at once. */
export function inlineWords(op: BulkOperation, reply: unknown): string {
  const r = obj(reply);
  const done = ACTIONS.find((a) => a.op === op)!.done;
  const processed = count(r.processed_count);
  const failed = count(r.failed_count);
  const skipped = Array.isArray(r.skipped_ids) ? r.skipped_ids.length : 0;
  const parts = [`${processed} ${processed === 1 ? 'upload' : 'uploads'} ${done}.`];
  if (failed) parts.push(`${failed} failed.`);
  if (skipped) parts.push(`${skipped} left as ${skipped === 1 ? 'it was' : 'they were'}.`);
  return parts.join(' ');
}

/** Every upload the list's query matches, less those ticked off again. */
export interface BulkMatching {
  count: number;
  filters: UploadsQuery;
  except: number[];
}

export function BulkBar({
  companyId,
  ids,
  matching = null,
  selectAll = null,
  onSettled,
}: {
  companyId: number | null;
  ids: number[];
  matching?: BulkMatching | null;
  /** Offered while the whole page is ticked and more uploads match than the page shows. */
  selectAll?: { total: number; onSelect: () => void } | null;
  onSettled: () => void;
}) {
  const [busy, setBusy] = useState<BulkOperation | null>(null);
  const [following, setFollowing] = useState(false);
  const [words, setWords] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const polls = useRef(0);
  const job = useQuery({
    queryKey: ['uploads-bulk-job', companyId],
    queryFn: async () => {
      polls.current += 1;
      return readBulkJob(obj(await ipc.uploadsActiveBulkOperation()).data);
    },
    enabled: following,
    retry: false,
    refetchInterval: following ? BULK_POLL_MS : false,
  });
  const running = job.data;
  useEffect(() => {
    if (!following || job.isFetching || !job.isFetched) return;
    if (job.isError) {
      setFollowing(false);
      setProblem(`The running job could not be read: ${describeError(job.error).message}`);
      onSettled();
    } else if (!running || !running.active) {
      setFollowing(false);
      setWords(
        running
          ? `${running.processed} of ${running.total} done${running.failed ? `, ${running.failed} failed` : ''}.${running.error ? ` ${running.error}` : ''}`
          : 'The job is done.',
      );
      onSettled();
    } else if (polls.current >= BULK_POLL_LIMIT) {
      setFollowing(false);
      setWords(`${running.processed} of ${running.total} done so far; the job goes on in the background.`);
      onSettled();
    }
  }, [following, job.isFetching, job.isFetched, job.isError, job.dataUpdatedAt, running]);

  const run = async (op: BulkOperation) => {
    setBusy(op);
    setWords(null);
    setProblem(null);
    try {
      const request: BulkOperationRequest = matching
        ? { operation: op, all_matching: true, filters: matching.filters, except_ids: matching.except }
        : { operation: op, ids };
      const reply = obj(await ipc.uploadsBulkOperation(request));
      if (reply.async === true) {
        polls.current = 0;
        setFollowing(true);
      } else {
        setWords(inlineWords(op, reply));
        onSettled();
      }
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(null);
    }
  };
  const progress = following && running?.active ? running : null;
  const ticked = matching ? matching.count : ids.length;
  const some = matching ? ticked > 0 : ids.length > 0;
  if (!some && !following && !words && !problem) return null;
  return (
    <div role="region" aria-label="Bulk actions" className="my-2 flex flex-col gap-2 text-body-sm">
      {some && (
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-semibold text-qx-navy">{ticked} ticked</span>
          {ACTIONS.map((a) => (
            <Button
              key={a.op}
              variant={a.variant}
              size="sm"
              loading={busy === a.op}
              disabled={busy != null || following}
              onClick={() => void run(a.op)}
            >
              {a.label}
            </Button>
          ))}
          {selectAll && !matching && (
            <Button variant="ghost" size="sm" disabled={busy != null || following} onClick={selectAll.onSelect}>
              {`Select all ${selectAll.total} matching`}
            </Button>
          )}
        </div>
      )}
      {following && (
        <p role="status" className="text-ink-muted">
          {progress ? `Working: ${progress.processed} of ${progress.total} done…` : 'Working…'}
        </p>
      )}
      {words && (
        <p role="status" className="text-qx-navy">
          {words}
        </p>
      )}
      {problem && <InlineAlert message={problem} onDismiss={() => setProblem(null)} />}
    </div>
  );
}
