// The review's Voucher tab, apart from its screen: the upload as the cloud holds it, the
// voucher's date, and the undo that takes the voucher out of Tally first. After a removal or an
// undo the state shown is read again, and whether the voucher is in Tally is Tally's own answer.
import { ipc } from '../../../shared/lib/commands';
import { documentKind, remoteIdOf, type DocKind } from '../../../shared/tally/postingPipeline';
import { undoBookingFromPreview, type Outcome } from '../undo/undoWorkflow';

const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');

export interface ReviewedUpload {
  id: number;
  name: string;
  vendor: string;
  amount: number | null;
  uploadType: string;
  kind: DocKind | null;
  reviewStatus: string;
  recordId: string | null;
  /** What the cloud records. */
  inTally: boolean;
}

/** The upload of a staged-document reply (under "upload", else "data", else the reply). */
export function reviewedUpload(reply: unknown): ReviewedUpload | null {
  const r = obj(reply);
  const u = obj(r.upload ?? r.data ?? r);
  const id = Number(u.id);
  if (!Number.isFinite(id) || id <= 0) return null;
  const record = Number(u.resource_id);
  const amount = Number(u.amount);
  const uploadType = text(u.upload_type);
  return {
    id,
    name: text(u.name) || 'Untitled',
    vendor: text(u.vendor),
    amount: Number.isFinite(amount) ? amount : null,
    uploadType,
    kind: documentKind(uploadType),
    reviewStatus: text(u.review_status),
    recordId: Number.isFinite(record) && record > 0 ? String(record) : null,
    inTally: u.in_tally === true,
  };
}

/** The voucher's date (YYYY-MM-DD) from the cloud's invoice, or none. The date is the record's
 *  "issued_date", the one the post gives Tally; no other member stands in for it, so the tab never
 *  shows (or looks for the voucher under) a date the voucher was not posted with. */
export function voucherDateOf(invoice: unknown): string | null {
  const inv = obj(obj(invoice).data ?? invoice);
  const m = /^(\d{4}-\d{2}-\d{2})/.exec(text(inv.issued_date));
  return m ? m[1] : null;
}

export const booked = (u: ReviewedUpload) => u.reviewStatus === 'approved' && u.kind != null && u.recordId != null;

/** Whether Tally holds the upload's voucher now, by Tally's own Day Book; none when Tally could
 *  not be asked. */
export async function inTallyNow(u: ReviewedUpload): Promise<boolean | null> {
  if (!u.kind || !u.recordId) return false;
  const remote = remoteIdOf(u.kind, u.recordId);
  try {
    const held = await ipc.uploadsTallyPresentRemote([remote]);
    return held.includes(remote);
  } catch {
    return null;
  }
}

export type UndoOutcome = Outcome;

/** Undoes a booking; a booking in Tally has its payments and then its voucher taken out of
 *  Tally first (the cloud's undo preview names the payments). A step that fails after Tally
 *  changed says what did happen, from what Tally and the cloud answer now. */
export function undoBooking(u: ReviewedUpload, note: string | null): Promise<UndoOutcome> {
  return undoBookingFromPreview({ uploadId: u.id, name: u.name, kind: u.kind, recordId: u.recordId, inTally: u.inTally }, note);
}

/** The cloud's "in_tally" of an upload, read again; none when it does not read. */
export async function cloudInTally(uploadId: number): Promise<boolean | null> {
  try {
    return reviewedUpload(await ipc.uploadsStagedDocument(String(uploadId)))?.inTally ?? null;
  } catch {
    return null;
  }
}

/**
 * The review's "In Tally" line: Tally's own answer, and a note only where Quorvane disagrees in a
 * way that needs a person. Quorvane's flag trails a post until Tally's registration is read back,
 * so a voucher Tally holds is simply "Yes"; a voucher gone from Tally that Quorvane still counts
 * as posted gets a word.
 */
export function inTallyWords(inTally: boolean | null, cloudSays: boolean, tallyReady: boolean): { answer: string; note: string | null } {
  if (inTally == null) return { answer: tallyReady ? 'Checking Tally…' : 'Tally not answering', note: null };
  if (inTally) return { answer: 'Yes', note: null };
  return { answer: 'No', note: cloudSays ? 'Quorvane still counts it as posted.' : null };
}
