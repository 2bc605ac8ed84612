// Payments recorded on the review of a booked bill or sales invoice whose own voucher is not in
// Tally yet. A payment voucher against a bill Tally does not hold would point at a bill reference
// it does not know, so each waits here, under its document, as the payment voucher it will be,
// until the document's voucher reaches Tally; whichever poster took the document there then sends
// it. The queue is kept on this computer (the webview's storage), so a payment left waiting when
// the program closes still follows its bill after the next start. Each payment is claimed with the
// cloud before Tally takes it, so one sent again after a start that came between Tally taking it
// and this queue forgetting it is answered as already recorded, never posted twice.
import { create } from 'zustand';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { PaymentPushInput } from '../../../shared/lib/uploadsRecords';

export type PayableKind = 'purchase' | 'sales';

const STORAGE_KEY = 'qx.uploads.review-payments-waiting';

const keyOf = (company: number, kind: PayableKind, recordId: number | string) => `${company}:${kind}:${String(recordId).trim()}`;

type Waiting = Record<string, PaymentPushInput[]>;

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

const isPush = (v: unknown): v is PaymentPushInput => {
  const p = v as Partial<PaymentPushInput> | null;
  return (
    !!p &&
    (p.kind === 'purchase' || p.kind === 'sales') &&
    Number.isSafeInteger(p.paymentId) &&
    typeof p.date === 'string' &&
    typeof p.amount === 'number' &&
    typeof p.partyLedger === 'string' &&
    typeof p.bankLedger === 'string'
  );
};

/** What the store holds; an entry that does not read as a payment is left out. */
function read(): Waiting {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return {};
  }
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw) as unknown;
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const out: Waiting = {};
    for (const [k, list] of Object.entries(parsed as Record<string, unknown>)) {
      const pushes = Array.isArray(list) ? list.filter(isPush) : [];
      if (pushes.length) out[k] = pushes;
    }
    return out;
  } catch {
    return {};
  }
}

/** Writes the queue; a store that cannot take it throws, so the caller can say so. */
function write(next: Waiting) {
  const s = storage();
  if (!s) throw new Error('This computer has nowhere to keep the payment until its bill is in Tally.');
  if (Object.keys(next).length) s.setItem(STORAGE_KEY, JSON.stringify(next));
  else s.removeItem(STORAGE_KEY);
  useReviewPaymentQueue.setState((v) => ({ version: v.version + 1 }));
}

/** Bumped at every change, so a screen that shows what waits draws it again. */
export const useReviewPaymentQueue = create<{ version: number }>()(() => ({ version: 0 }));

/** The payments waiting on a document, oldest first. */
export const reviewPaymentsWaitingOn = (company: number, kind: PayableKind, recordId: number | string): PaymentPushInput[] =>
  read()[keyOf(company, kind, recordId)] ?? [];

/** Keeps a payment waiting on its document; the same payment noted twice is kept once. Throws
 *  when this computer could not keep it. */
export function noteReviewPayment(company: number, recordId: number | string, push: PaymentPushInput) {
  const all = read();
  const key = keyOf(company, push.kind, recordId);
  const list = all[key] ?? [];
  if (list.some((p) => p.paymentId === push.paymentId)) return;
  write({ ...all, [key]: [...list, push] });
}

function forget(company: number, kind: PayableKind, recordId: number | string, paymentId: number) {
  const all = read();
  const key = keyOf(company, kind, recordId);
  const rest = (all[key] ?? []).filter((p) => p.paymentId !== paymentId);
  const next = { ...all };
  if (rest.length) next[key] = rest;
  else delete next[key];
  write(next);
}

/** Payments being sent now, so two posters of the same bill do not send one payment twice. */
const sending = new Set<string>();

export interface ReviewPaymentsSent {
  /** How many payments Tally now holds, posted now or found there already. */
  posted: number;
  /** The words of vouchers that are in Tally while their registration waits on this computer. */
  notices: string[];
  /** The first refusal's words; the refused payment keeps waiting. */
  refusal: { message: string; code: string | null } | null;
}

/** Sends the payments waiting on a document that is now in Tally, each as its own voucher
 *  against the document; one that went leaves the queue, one that was refused keeps waiting.
 *  Given the party ledger the document's voucher was posted to, each goes to that ledger, where
 *  Tally holds the bill it settles. */
export async function postReviewPayments(
  company: number,
  kind: PayableKind,
  recordId: number | string,
  partyLedger?: string | null,
): Promise<ReviewPaymentsSent> {
  const out: ReviewPaymentsSent = { posted: 0, notices: [], refusal: null };
  for (const push of reviewPaymentsWaitingOn(company, kind, recordId)) {
    const flight = `${keyOf(company, kind, recordId)}:${push.paymentId}`;
    if (sending.has(flight)) continue;
    sending.add(flight);
    try {
      const party = partyLedger?.trim();
      const reply = await ipc.uploadsPushPayment(party ? { ...push, partyLedger: party } : push);
      out.posted += 1;
      if (reply?.notice && !out.notices.includes(reply.notice)) out.notices.push(reply.notice);
      forget(company, kind, recordId, push.paymentId);
    } catch (e) {
      const code = (e as { code?: unknown })?.code;
      out.refusal ??= { message: describeError(e).message, code: typeof code === 'string' ? code : null };
    } finally {
      sending.delete(flight);
    }
  }
  return out;
}
