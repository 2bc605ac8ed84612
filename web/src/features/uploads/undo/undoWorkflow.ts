// Taking a booking back, and deleting an upload, in the order Tally and the cloud need: the
// cloud's preview of the undo is read first; a booking in Tally has its payments taken out of
// Tally before its own voucher (a bill's voucher that payments still settle is not left half
// undone); only then does the cloud undo the booking, or delete the invoice, forget its links and
// delete the upload. A step that fails stops the rest, and the words say what was done already.
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { DOCUMENT_KINDS, documentKind, remoteIdOf, type DocKind } from '../../../shared/tally/postingPipeline';

const obj = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const words = (e: unknown) => describeError(e).message;

/** One payment the undo takes back with its booking. */
export interface PreviewPayment {
  id: number;
  number: string;
  amount: string;
  mode: string;
}

/** What an undo would take back, as the cloud previews it. */
export interface UndoPreview {
  kind: 'booking' | 'attachment';
  record: { number: string; total: string; type: string } | null;
  payments: PreviewPayment[];
  /** "remove": the entries leave the books; "reverse": the period is locked, reversing entries are
   *  posted; "none": nothing in the books moves. */
  ledger: 'remove' | 'reverse' | 'none';
  periodLocked: boolean;
  replacedFile: boolean;
}

export function readUndoPreview(reply: unknown): UndoPreview {
  const d = obj(obj(reply).data);
  const rec = d.record == null ? null : obj(d.record);
  const payments = (Array.isArray(d.payments) ? d.payments : [])
    .map(obj)
    .map((p) => ({ id: Number(p.id), number: text(p.payment_number), amount: text(p.amount), mode: text(p.payment_mode) }))
    .filter((p) => Number.isInteger(p.id) && p.id > 0);
  const ledger = d.ledger === 'reverse' || d.ledger === 'none' ? d.ledger : 'remove';
  return {
    kind: d.kind === 'attachment' ? 'attachment' : 'booking',
    record: rec ? { number: text(rec.number), total: text(rec.total_amount), type: text(rec.type) } : null,
    payments,
    ledger,
    periodLocked: d.period_locked === true,
    replacedFile: d.replaced_file === true,
  };
}

/** The upload an undo or a delete acts on. */
export interface UploadTarget {
  uploadId: number;
  name: string;
  kind: DocKind | null;
  /** The booked record, once the upload is booked. */
  recordId: string | null;
  /** Whether its voucher is in Tally: Tally's own answer when it gave one, else the cloud's. */
  inTally: boolean;
}

export function targetOfRow(row: {
  id: number;
  name?: string | null;
  upload_type?: string | null;
  review_status?: string | null;
  resource_id?: number | null;
  in_tally?: boolean | null;
}): UploadTarget {
  const booked = row.review_status === 'approved' && row.resource_id != null && row.resource_id > 0;
  return {
    uploadId: row.id,
    name: row.name || 'Untitled',
    kind: documentKind(row.upload_type),
    recordId: booked ? String(row.resource_id) : null,
    inTally: row.in_tally === true,
  };
}

/** The references under which a push files a document on this computer. */
export function pushedKeys(kind: DocKind, recordId: string): string[] {
  return DOCUMENT_KINDS[kind].note ? [remoteIdOf(kind, recordId), recordId] : [recordId];
}

/** The payment dates the invoice records, by payment id: the date each payment's voucher was
 *  posted under. */
async function paymentDates(kind: DocKind, recordId: string): Promise<Map<number, string>> {
  // The record as the program answers it (its cloud reply's data), or still wrapped.
  const reply = obj(await ipc.uploadsInvoice(kind, recordId));
  const inv = obj(reply.data ?? reply);
  const out = new Map<number, string>();
  for (const p of (Array.isArray(inv.invoice_payments) ? inv.invoice_payments : []).map(obj)) {
    const m = /^(\d{4}-\d{2}-\d{2})/.exec(text(p.payment_date) || text(p.date));
    const id = Number(p.id);
    if (m && Number.isInteger(id)) out.set(id, m[1]);
  }
  return out;
}

/** A step that failed, with what had been done before it. */
export class StepFailed extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'StepFailed';
  }
}

/** Takes the booking's payments out of Tally, then its voucher. Answers what it did, in words a
 *  failure can carry on with. */
async function outOfTally(
  t: UploadTarget & { kind: DocKind; recordId: string },
  preview: UndoPreview,
  done: string[],
  /** Whether the cloud's invoice goes back to pending approval, to be fixed and posted again. */
  revertCloud = false,
): Promise<void> {
  const payable = t.kind === 'purchase' || t.kind === 'sales';
  if (payable && preview.payments.length) {
    let dates: Map<number, string>;
    try {
      dates = await paymentDates(t.kind, t.recordId);
    } catch (e) {
      throw new StepFailed(`Its payments could not be read, so nothing was taken out of Tally: ${words(e)}`);
    }
    for (const p of preview.payments) {
      const date = dates.get(p.id);
      const label = p.number || `payment ${p.id}`;
      if (!date) throw new StepFailed(stopped(done, `The date of ${label} is not known, so it was not taken out of Tally.`));
      try {
        await ipc.uploadsRemovePaymentFromTally(t.kind as 'purchase' | 'sales', p.id, date);
      } catch (e) {
        throw new StepFailed(stopped(done, `${label} could not be taken out of Tally: ${words(e)}`));
      }
      done.push(`${label} was taken out of Tally`);
    }
  }
  try {
    await ipc.uploadsDeletePosted(t.kind, t.recordId, revertCloud ? {} : { revertCloud: false });
  } catch (e) {
    // Tally's own answer says whether the voucher went: gone while the cloud was not told is
    // said as such; otherwise the refusal's own words.
    if ((await heldInTally(t.kind, t.recordId)) === false) {
      const cloud = await cloudInTally(t.uploadId);
      throw new StepFailed(
        stopped(
          done,
          `The voucher was taken out of Tally, but Quorvane could not be told: ${words(e)}` +
            (cloud === true ? ' Quorvane still shows this booking as in Tally; undo it again to finish.' : ''),
        ),
      );
    }
    throw new StepFailed(stopped(done, words(e)));
  }
  done.push('the voucher was taken out of Tally');
}

/** Whether Tally holds the document's voucher now; none when Tally could not be asked. */
async function heldInTally(kind: DocKind, recordId: string): Promise<boolean | null> {
  const remote = remoteIdOf(kind, recordId);
  try {
    return (await ipc.uploadsTallyPresentRemote([remote])).includes(remote);
  } catch {
    return null;
  }
}

/** The cloud's "in_tally" of an upload, read again; none when it does not read. */
async function cloudInTally(uploadId: number): Promise<boolean | null> {
  try {
    const r = obj(await ipc.uploadsStagedDocument(String(uploadId)));
    const u = obj(r.upload ?? r.data ?? r);
    return typeof u.in_tally === 'boolean' ? u.in_tally : null;
  } catch {
    return null;
  }
}

const listOf = (done: string[]) => (done.length === 1 ? done[0] : `${done.slice(0, -1).join(', ')} and ${done.at(-1)}`);

function stopped(done: string[], why: string): string {
  return done.length ? `${why} Before that, ${listOf(done)}.` : why;
}

export type Outcome = { ok: true; message: string } | { ok: false; message: string };

/** Undoes a booking: with its voucher in Tally, the payments go first, then the voucher, then the
 *  cloud undoes the booking told that Tally no longer holds it. */
export async function undoWithTally(t: UploadTarget, note: string | null, preview: UndoPreview): Promise<Outcome> {
  const done: string[] = [];
  const tally = t.inTally && t.kind != null && t.recordId != null;
  try {
    if (tally) await outOfTally({ ...t, kind: t.kind!, recordId: t.recordId! }, preview, done);
    try {
      await ipc.uploadsUndo(String(t.uploadId), note?.trim() || null, tally);
    } catch (e) {
      if (!tally) throw new StepFailed(stopped(done, words(e)));
      const cloud = await cloudInTally(t.uploadId);
      throw new StepFailed(
        `The voucher was taken out of Tally, but the booking could not be undone: ${words(e)}` +
          (cloud === true ? ' Quorvane still shows this booking as in Tally.' : '') +
          (done.length > 1 ? ` Before that, ${listOf(done.slice(0, -1))}.` : ''),
      );
    }
  } catch (e) {
    return { ok: false, message: e instanceof StepFailed ? e.message : words(e) };
  }
  return { ok: true, message: tally ? 'The voucher was taken out of Tally and the booking undone.' : 'The booking was undone.' };
}

/** Undoes a booking from its review: the preview is read first, for the payments it names. */
export async function undoBookingFromPreview(t: UploadTarget, note: string | null): Promise<Outcome> {
  let preview: UndoPreview;
  try {
    preview = readUndoPreview(await ipc.uploadsUndoPreview(String(t.uploadId)));
  } catch (e) {
    return { ok: false, message: `What the undo takes back could not be read, so nothing was undone: ${words(e)}` };
  }
  return undoWithTally(t, note, preview);
}

/** The delete's steps as they run, for its dialog to show. */
export type DeleteStep = 'preview' | 'tally' | 'invoice' | 'links' | 'upload';

export const DELETE_STEP_WORDS: Record<DeleteStep, string> = {
  preview: 'Reading what the booking holds',
  tally: 'Taking it out of Tally',
  invoice: 'Deleting the invoice',
  links: 'Forgetting its Tally links',
  upload: 'Deleting the upload',
};

/** Deletes an upload. A booked one has its voucher (payments first) taken out of Tally when Tally
 *  holds it, its invoice deleted and its links forgotten; then the upload itself goes. */
export async function deleteUploadWorkflow(
  t: UploadTarget,
  onStep: (s: DeleteStep) => void = () => {},
  /** The preview its dialog read already; read here when none is given. */
  shown: UndoPreview | null = null,
): Promise<Outcome> {
  const done: string[] = [];
  try {
    if (t.kind && t.recordId) {
      const booked = { ...t, kind: t.kind, recordId: t.recordId };
      onStep('preview');
      let preview: UndoPreview;
      try {
        preview = shown ?? readUndoPreview(await ipc.uploadsUndoPreview(String(t.uploadId)));
      } catch (e) {
        throw new StepFailed(`What the booking holds could not be read, so nothing was deleted: ${words(e)}`);
      }
      if (t.inTally) {
        onStep('tally');
        await outOfTally(booked, preview, done);
      }
      onStep('invoice');
      try {
        await ipc.uploadsDeleteInvoice(t.kind, t.recordId);
      } catch (e) {
        throw new StepFailed(stopped(done, `The invoice could not be deleted: ${words(e)}`));
      }
      done.push('the invoice was deleted');
      onStep('links');
      try {
        await ipc.uploadsForgetLinks(pushedKeys(t.kind, t.recordId));
      } catch (e) {
        throw new StepFailed(stopped(done, `Its Tally links could not be forgotten: ${words(e)}`));
      }
    }
    onStep('upload');
    try {
      await ipc.uploadsDelete(String(t.uploadId));
    } catch (e) {
      throw new StepFailed(stopped(done, `The upload could not be deleted: ${words(e)}`));
    }
  } catch (e) {
    return { ok: false, message: e instanceof StepFailed ? e.message : words(e) };
  }
  return { ok: true, message: `${t.name} was deleted.` };
}

/** Undoes the post alone: the payments and then the voucher leave Tally, and the cloud's invoice
 *  goes back to pending approval, to be fixed and posted again. The upload stays. */
export async function undoPostWorkflow(t: UploadTarget, preview: UndoPreview): Promise<Outcome> {
  if (!t.kind || !t.recordId) return { ok: false, message: 'Nothing of this upload was posted to Tally.' };
  try {
    await outOfTally({ ...t, kind: t.kind, recordId: t.recordId }, preview, [], true);
  } catch (e) {
    return { ok: false, message: e instanceof StepFailed ? e.message : words(e) };
  }
  return { ok: true, message: `${t.name} was taken out of Tally; its invoice is back to be fixed and posted again.` };
}
