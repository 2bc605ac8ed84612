// A manual run of the Ready for Tally view: the invoices a person ticked, posted one at a time
// through the same pipeline as the automatic poster. It holds Tally for the whole run, so the
// automatic poster and the push requests wait for it; a voucher they are sending now finishes
// first. A ticked invoice posts with the ledger a person chose, else its kind's default ledger.
import { tallyRuns } from '../../../shared/tally/pushRequests';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { postPaymentAfterBill } from './paymentAfterBill';
import { logPost } from './postingLog';
import {
  gapAfter,
  isAuthError,
  isPostNotNotedError,
  isTallyAway,
  loadPostContext,
  notPostable,
  picksOf,
  postErrorWords,
  prepareFromServer,
  pushOutcomeOf,
  pushRow,
  recentPostKey,
  sleepUnlessStopped,
  useRecentPosts,
} from '../../../shared/tally/postingPipeline';

export interface ManualPostResult {
  posted: number;
  /** Each invoice that did not post, with why. */
  problems: string[];
  /** Why the run stopped before the last invoice (Tally away, sign-in needed), or none. */
  stoppedBy: string | null;
  /** The words of posts that are in Tally while their registration waits for room on the disk. */
  notices: string[];
}

const nameOf = (row: VaspUploadRow) => row.vendor || row.name || `Upload ${row.id}`;
export const manualRunId = (companyId: number) => `manual:${companyId}`;

export async function postTicked(
  companyId: number,
  rows: VaspUploadRow[],
  progress: (done: number) => void = () => {},
): Promise<ManualPostResult> {
  const result: ManualPostResult = { posted: 0, problems: [], stoppedBy: null, notices: [] };
  const runId = manualRunId(companyId);
  const stop = () => false;
  tallyRuns.begin(runId, 'manual');
  try {
    while (tallyRuns.holds(['auto', 'requests'], runId)) await sleepUnlessStopped(250, stop);
    void logPost('manual', 'start', { company_id: companyId, waiting: rows.length });
    for (const [i, row] of rows.entries()) {
      progress(i);
      // Read for every row: a ledger chosen for a party while the run goes on (from this
      // invoice's review, or for another of its invoices) holds for the party's rows still to go.
      const ctx = await loadPostContext(null, companyId);
      // A person asked for this one, so it is sent even when posted from here before (and since
      // taken out): the push looks for it in Tally's Day Book before it imports anything.
      const key = recentPostKey(companyId, row.id);
      const started = Date.now();
      try {
        const prepared = await prepareFromServer(null, row, ctx, picksOf(companyId, row.id));
        const why = notPostable(prepared, false);
        if (why) {
          result.problems.push(`${nameOf(row)}: ${why}`);
          continue;
        }
        const pushed = await pushRow(prepared, stop);
        const outcome = pushOutcomeOf(pushed);
        if (pushed?.notice && !result.notices.includes(pushed.notice)) result.notices.push(pushed.notice);
        useRecentPosts.getState().add(key);
        result.posted += 1;
        void logPost('manual', outcome === 'imported' ? 'posted' : 'linked', {
          company_id: companyId,
          upload_id: row.id,
          invoice: prepared.recordId,
        });
        for (const n of (await postPaymentAfterBill('manual', companyId, prepared, stop)).notices)
          if (!result.notices.includes(n)) result.notices.push(n);
      } catch (e) {
        const words = postErrorWords(e);
        void logPost('manual', 'failed', { company_id: companyId, upload_id: row.id, reason: words }, 'warn');
        // Tally or the sign-in gone, or no room to note a post: the rest would fail the same way,
        // so they are not sent.
        if (isTallyAway(e) || isAuthError(e) || isPostNotNotedError(e)) {
          result.stoppedBy = words;
          break;
        }
        result.problems.push(`${nameOf(row)}: ${words}`);
      }
      await sleepUnlessStopped(gapAfter(Date.now() - started), stop);
    }
    progress(rows.length);
    void logPost('manual', 'end', {
      company_id: companyId,
      posted: result.posted,
      failed: result.problems.length,
      reason: result.stoppedBy,
    });
    return result;
  } finally {
    tallyRuns.end(runId);
  }
}

/** The words after a manual run. */
export function manualPostSummary(r: ManualPostResult): string {
  const posted = r.posted === 1 ? 'Posted 1 invoice to Tally.' : `Posted ${r.posted} invoices to Tally.`;
  const notPosted = r.problems.length === 0 ? '' : r.problems.length === 1 ? ' 1 did not post.' : ` ${r.problems.length} did not post.`;
  const stopped = r.stoppedBy ? ` Stopped: ${r.stoppedBy}` : '';
  const notices = r.notices.map((n) => ` ${n}`).join('');
  return `${posted}${notices}${notPosted}${stopped}`;
}
