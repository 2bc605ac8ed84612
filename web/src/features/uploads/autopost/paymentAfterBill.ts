// The payment that waits on a bill or invoice, posted by whichever poster has just taken that
// document into Tally.
import { sendApprovedPayment } from '../../../shared/agent/legSends';
import { PaymentNotPosted, paymentsWaitingOn, postWaitingPayment } from '../../../shared/tally/paymentQueue';
import { logPost, type PostSource } from './postingLog';
import { REGISTRATION_SETTLE_MS, errorCode, sleepUnlessStopped, type DocKind } from '../../../shared/tally/postingPipeline';

/** The cloud learns of the document's voucher only once its registration is sent, so the payment
 *  goes after that has settled. A refusal leaves the payment waiting and only logs: the document
 *  stays posted. Answers the notices of payment vouchers that are in Tally while their
 *  registration waits on this computer, each distinct text once. */
export async function postPaymentAfterBill(
  source: PostSource,
  companyId: number,
  p: { kind: DocKind | null; recordId: string | null },
  stop: () => boolean,
): Promise<string[]> {
  const { kind, recordId } = p;
  if ((kind !== 'purchase' && kind !== 'sales') || !recordId) return [];
  if (!paymentsWaitingOn(companyId, kind, recordId).length) return [];
  await sleepUnlessStopped(REGISTRATION_SETTLE_MS, stop);
  if (stop()) return [];
  const notices: string[] = [];
  // A refused payment still lets the others that went say their notices.
  const send = async (company: number, paymentVoucherId: number) => {
    const r = await sendApprovedPayment(company, paymentVoucherId);
    for (const n of r.notices) if (!notices.includes(n)) notices.push(n);
    return r;
  };
  try {
    await postWaitingPayment(companyId, kind, recordId, send);
  } catch (e) {
    const code = e instanceof PaymentNotPosted ? e.code : errorCode(e);
    void logPost(source, 'payment not posted', { company_id: companyId, invoice: recordId, reason: code }, 'warn');
  }
  return notices;
}
