// Payments recorded in the cloud that settle a bill or invoice Tally did not hold yet when they
// were sent: each waits here under that document until the document's own voucher reaches Tally,
// and whichever poster took the document there posts the payment next. Kept for this run of the app; a
// payment left waiting when the app closes is still in the cloud and can be sent from its sheet.
import { create } from 'zustand';
import { resetsWithUser } from '../lib/userChange';

export type PaymentSide = 'purchase' | 'sales';

/** What one payment send did with each document it settles. */
export interface PaymentSendResult {
  posted: string[];
  waiting: string[];
  failed: Array<{ number: string; reason: string }>;
  onAccount: boolean;
  out: boolean;
  /** The words of vouchers that are in Tally while their registration waits on this computer,
   *  each distinct text once. */
  notices: string[];
}

const keyOf = (company: number, side: PaymentSide, documentId: number | string) => `${company}:${side}:${String(documentId).trim()}`;

interface PaymentQueue {
  /** Payment voucher ids waiting on each document, keyed "{company}:{side}:{document id}". */
  byDocument: Record<string, number[]>;
}
export const usePaymentQueue = resetsWithUser(create<PaymentQueue>()(() => ({ byDocument: {} })));

/** Notes that a payment waits for a document to reach Tally; noting it twice keeps it once. */
export function notePaymentWaiting(company: number, side: PaymentSide, documentId: number | string, paymentVoucherId: number) {
  const key = keyOf(company, side, documentId);
  usePaymentQueue.setState((s) => {
    const ids = s.byDocument[key] ?? [];
    return ids.includes(paymentVoucherId) ? s : { byDocument: { ...s.byDocument, [key]: [...ids, paymentVoucherId] } };
  });
}

export const paymentsWaitingOn = (company: number, side: PaymentSide, documentId: number | string): number[] =>
  usePaymentQueue.getState().byDocument[keyOf(company, side, documentId)] ?? [];

function take(company: number, side: PaymentSide, documentId: number | string): number[] {
  const key = keyOf(company, side, documentId);
  const ids = usePaymentQueue.getState().byDocument[key] ?? [];
  if (ids.length)
    usePaymentQueue.setState((s) => {
      const rest = { ...s.byDocument };
      delete rest[key];
      return { byDocument: rest };
    });
  return ids;
}

/** A payment Tally refused; it stays waiting on its document. */
export class PaymentNotPosted extends Error {
  constructor(
    message: string,
    readonly code: string | null,
  ) {
    super(message);
    this.name = 'PaymentNotPosted';
  }
}

/** Posts the payments that wait on a document now in Tally; none when nothing waits. A send that
 *  leaves part of a payment for another document still missing in Tally notes it there again (the
 *  send does that itself). A refusal keeps the payment waiting on this document and is thrown. */
export async function postWaitingPayment(
  company: number,
  side: PaymentSide,
  documentId: number | string,
  send: (company: number, paymentVoucherId: number) => Promise<PaymentSendResult>,
): Promise<PaymentSendResult[] | null> {
  const ids = take(company, side, documentId);
  if (!ids.length) return null;
  const results: PaymentSendResult[] = [];
  let refusal: PaymentNotPosted | null = null;
  for (const id of ids) {
    try {
      const r = await send(company, id);
      results.push(r);
      if (r.failed.length) {
        notePaymentWaiting(company, side, documentId, id);
        refusal ??= new PaymentNotPosted(r.failed.map((f) => `${f.number}: ${f.reason}`).join('; '), 'payment_refused');
      }
    } catch (e) {
      notePaymentWaiting(company, side, documentId, id);
      const code = typeof (e as { code?: unknown })?.code === 'string' ? (e as { code: string }).code : null;
      refusal ??= new PaymentNotPosted(e instanceof Error ? e.message : String(e), code);
    }
  }
  if (refusal) throw refusal;
  return results;
}
