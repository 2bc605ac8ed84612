// The words of a failed uploads review action: a code the review knows says its own sentence
// (or the server's detail, for the codes whose detail carries the particulars), any other desktop
// error its detail or message, anything else its message, else the caller's fallback.
import { IpcError } from '../lib/ipc';
import { TALLY_PUSH_ERROR_CODES, UPLOAD_ERROR_CODES } from '../lib/errorWords';

/** The codes the review words itself; null: the server's detail, which carries the particulars. */
const REVIEW_SENTENCES: Record<string, string | null> = {
  'QX-UPLOAD-NOT-FOUND': 'This record no longer exists — it may have been deleted.',
  [TALLY_PUSH_ERROR_CODES.claimedElsewhere]:
    'Another computer is posting this invoice to Tally right now, so nothing was sent from here. Check again in a few minutes.',
  [UPLOAD_ERROR_CODES.inTally]: null,
  [UPLOAD_ERROR_CODES.staleVersion]: null,
  'QX-UPLOAD-THROTTLED': null,
};

export function reviewErrorMessage(error: unknown, fallback: string): string {
  if (error instanceof IpcError) {
    const known = REVIEW_SENTENCES[error.code];
    const detail = error.detail?.trim() ?? '';
    if (known) return known;
    return detail || error.message.trim() || fallback;
  }
  if (error instanceof Error) return error.message.trim() || fallback;
  return fallback;
}
