// What the review does to a document, apart from its screen: the verdict (a staged upload
// through its review, a document that has its record through the record's approval), the post
// into Tally the Voucher tab and a corrected booking share, and the correction of a booking,
// whose voucher comes out of Tally first and goes back in after.
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { tallyRuns } from '../../../shared/tally/pushRequests';
import {
  DOCUMENT_KINDS,
  loadPostContext,
  partyGstinOf,
  picksOf,
  postErrorWords,
  recentPostKey,
  remoteIdOf,
  sleepUnlessStopped,
  useRecentPosts,
} from '../../../shared/tally/postingPipeline';
import { withNotices } from '../../../shared/agent/voucherMath';
import { firstLineLedger, linePushOptions } from '../../../shared/tally/linePosting';
import { mainLedgerGroup } from '../../../shared/tally/postingPipeline';
import type { DocumentPushOptions } from '../../../shared/lib/uploadsRecords';
import { postPaymentAfterBill } from '../autopost/paymentAfterBill';
import { formBody, type DocFields, type LineMeta, type ReviewDoc } from './reviewDocument';
import type { ReviewedUpload } from './reviewVoucher';

/** The ledger a booked document posts to: the person's pick, else its first line's, else the
 *  ledger this computer last pushed it with, else the one remembered for its party; none when
 *  there is none. */
export async function rememberedLedger(
  companyId: number,
  u: ReviewedUpload,
  invoice?: unknown,
  lines: LineMeta[] = [],
): Promise<string | null> {
  const pick = picksOf(companyId, u.id).ledger || firstLineLedger(lines);
  if (pick) return pick;
  if (!u.kind || !u.recordId) return null;
  const ctx = await loadPostContext(null, companyId);
  const pushedKey = DOCUMENT_KINDS[u.kind].note ? remoteIdOf(u.kind, u.recordId) : u.recordId;
  const gstin = partyGstinOf(invoice ?? (await ipc.uploadsInvoice(u.kind, u.recordId).catch(() => null)));
  return ctx.pushed[pushedKey]?.trim() || (gstin ? ctx.partyLedgers[gstin]?.trim() : '') || null;
}

export type Verdict = 'approved' | 'denied';

/** Saves the form's fields and line picks: a staged document through its upload, a document that
 *  has its record through the record. */
export async function saveDocument(doc: ReviewDoc, fields: DocFields, picks: LineMeta[]): Promise<void> {
  const u = doc.upload;
  const body = formBody(u.kind, fields, picks);
  if (doc.staged || !u.kind || !u.recordId) await ipc.uploadsStagedSave(String(u.id), body);
  else await ipc.uploadsSaveInvoice(u.kind, u.recordId, body);
}

/** Approves or rejects the document; answers the toast. */
export async function decide(doc: ReviewDoc, verdict: Verdict): Promise<string> {
  const u = doc.upload;
  if (!doc.staged && u.kind && u.recordId) await ipc.uploadsApprove(u.kind, u.recordId, verdict);
  else await ipc.uploadsStagedReview(String(u.id), verdict);
  return verdict === 'approved' ? 'Approved and booked.' : 'Rejected.';
}

export type Outcome = { ok: true; message: string; notices?: string[] } | { ok: false; message: string };

const reviewRun = (companyId: number, uploadId: number) => `review:${companyId}:${uploadId}`;

/** What a post sends beside the main ledger: the document's line picks (its lines' ledgers, cost
 *  centres and stock) and the party ledger a person chose for a booking that names no party of
 *  the books. */
export interface PostChoices {
  lines?: LineMeta[];
  partyLedger?: string | null;
}

/** The push options of the choices, over the booked record as the cloud holds it. */
export async function pushOptionsOf(u: ReviewedUpload, ledger: string, choices: PostChoices): Promise<DocumentPushOptions> {
  if (!u.kind || !u.recordId) return {};
  const options: DocumentPushOptions = {};
  if (choices.lines?.length) {
    const invoice = await ipc.uploadsInvoice(u.kind, u.recordId);
    Object.assign(options, linePushOptions(u.kind, invoice, choices.lines, ledger, mainLedgerGroup(u.kind)));
  }
  const party = choices.partyLedger?.trim();
  if (party) Object.assign(options, { partyLedgerOverride: party, keepPartyGstin: true });
  return options;
}

/** Posts the booked document into Tally with its ledger and the review's choices, then its
 *  payment. Registered as a run first, so the automatic poster and the push requests hold back
 *  after the one voucher they may be sending now; that one is waited for. */
export async function postToTally(companyId: number, u: ReviewedUpload, ledger: string, choices: PostChoices = {}): Promise<Outcome> {
  if (!u.kind || !u.recordId) return { ok: false, message: 'Not booked yet. Approve it in review first.' };
  const runId = reviewRun(companyId, u.id);
  tallyRuns.begin(runId, 'review');
  try {
    while (tallyRuns.holds(['auto', 'requests'], runId)) await sleepUnlessStopped(250, () => false);
    const result = await ipc.uploadsPushToTally(u.kind, u.recordId, ledger, await pushOptionsOf(u, ledger, choices));
    useRecentPosts.getState().add(recentPostKey(companyId, u.id));
    const notices: string[] = [];
    // A post that is in Tally while this computer could not save its registration says so.
    if (result.notice) notices.push(result.notice);
    const paid = await postPaymentAfterBill(
      'manual',
      companyId,
      { kind: u.kind, recordId: u.recordId, partyLedger: choices.partyLedger },
      () => false,
    );
    if (paid.posted || paid.notices.length) notices.push(withNotices('Its payment is posted to Tally too.', paid.notices));
    return {
      ok: true,
      message: result.outcome === 'imported' ? 'Posted to Tally.' : 'Already in Tally: linked to this booking.',
      notices,
    };
  } catch (e) {
    return { ok: false, message: postErrorWords(e) };
  } finally {
    tallyRuns.end(runId);
  }
}

/**
 * Corrects a booking with the form's fields and the reason. A booking whose voucher is in Tally
 * has that voucher taken out of Tally first, is corrected with the cloud told so, and is posted to
 * Tally again with the ledger it went with (read before the voucher left Tally). Each step that
 * fails stops there and says what did happen.
 */
export async function correctBooking(
  companyId: number,
  doc: ReviewDoc,
  payload: Record<string, unknown>,
  reason: string,
  inTally: boolean,
  ledger: string | null,
  onStep: (step: string) => void = () => {},
  choices: PostChoices = {},
): Promise<Outcome> {
  const u = doc.upload;
  if (!u.kind || !u.recordId) return { ok: false, message: 'Not booked yet. Approve it in review first.' };
  if (inTally) {
    onStep('Taking its voucher out of Tally…');
    try {
      await ipc.uploadsDeletePosted(u.kind, u.recordId, { revertCloud: false });
    } catch (e) {
      return {
        ok: false,
        message: `The voucher could not be taken out of Tally, so the booking was not changed: ${describeError(e).message}`,
      };
    }
  }
  onStep('Correcting the booking…');
  let corrected: Record<string, unknown>;
  try {
    corrected = ((await ipc.uploadsCorrect(String(u.id), payload, reason, null, inTally)) ?? {}) as Record<string, unknown>;
  } catch (e) {
    const words = describeError(e).message;
    return {
      ok: false,
      message: inTally
        ? `The voucher was taken out of Tally, but the booking could not be corrected: ${words} Post it to Tally again from the Voucher tab.`
        : words,
    };
  }
  const said =
    corrected.corrected === false
      ? 'Nothing in the books changed.'
      : typeof corrected.message === 'string' && corrected.message.trim()
        ? corrected.message.trim()
        : 'The booking was corrected.';
  if (!inTally) return { ok: true, message: said };
  if (!ledger) return { ok: false, message: `${said} Choose its ledger on the Voucher tab to post it to Tally again.` };
  onStep('Posting the corrected booking to Tally…');
  const posted = await postToTally(companyId, u, ledger, choices);
  if (!posted.ok) return { ok: false, message: `${said} It could not be posted to Tally again: ${posted.message}` };
  return { ok: true, message: `${said} The corrected voucher is in Tally.`, notices: posted.notices };
}
