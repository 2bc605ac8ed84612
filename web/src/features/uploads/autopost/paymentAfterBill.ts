// The payment that waits on a bill or invoice, posted by whichever poster has just taken that
// document into Tally.
import { sendApprovedPayment } from '../../../shared/agent/legSends';
import { PaymentNotPosted, paymentsWaitingOn, postWaitingPayment } from '../../../shared/tally/paymentQueue';
import { logPost, type PostSource } from './postingLog';
import { postReviewPayments, reviewPaymentsWaitingOn } from '../review/paymentQueue';
import { REGISTRATION_SETTLE_MS, errorCode, sleepUnlessStopped, type DocKind } from '../../../shared/tally/postingPipeline';

/** The cloud learns of the document's voucher only once its registration is sent, so the payments
 *  go after that has settled: those an agent's payment voucher left waiting on the document, and
 *  those recorded on its review. A refusal leaves the payment waiting and only logs: the document
 *  stays posted. A party ledger a person chose for the document's voucher is the ledger its
 *  review payments go to. Answers how many payments went and the notices of payment vouchers that are in
 *  Tally while their registration waits on this computer, each distinct text once. */
export async function postPaymentAfterBill(
  source: PostSource,
  companyId: number,
  p: { kind: DocKind | null; recordId: string | null; partyLedger?: string | null },
  stop: () => boolean,
): Promise<{ posted: number; notices: string[] }> {
  const none = { posted: 0, notices: [] as string[] };
  const { kind, recordId } = p;
  if ((kind !== 'purchase' && kind !== 'sales') || !recordId) return none;
  const agentWaits = paymentsWaitingOn(companyId, kind, recordId).length > 0;
  if (!agentWaits && !reviewPaymentsWaitingOn(companyId, kind, recordId).length) return none;
  await sleepUnlessStopped(REGISTRATION_SETTLE_MS, stop);
  if (stop()) return none;
  const notices: string[] = [];
  const note = (list: string[]) => {
    for (const n of list) if (!notices.includes(n)) notices.push(n);
  };
  let posted = 0;
  if (agentWaits) {
    // A refused payment still lets the others that went say their notices.
    const send = async (company: number, paymentVoucherId: number) => {
      const r = await sendApprovedPayment(company, paymentVoucherId);
      note(r.notices);
      return r;
    };
    try {
      posted += (await postWaitingPayment(companyId, kind, recordId, send))?.length ?? 0;
    } catch (e) {
      const code = e instanceof PaymentNotPosted ? e.code : errorCode(e);
      void logPost(source, 'payment not posted', { company_id: companyId, invoice: recordId, reason: code }, 'warn');
    }
  }
  const review = await postReviewPayments(companyId, kind, recordId, p.partyLedger);
  posted += review.posted;
  note(review.notices);
  if (review.refusal)
    void logPost(source, 'payment not posted', { company_id: companyId, invoice: recordId, reason: review.refusal.code }, 'warn');
  return { posted, notices };
}
