import { beforeEach, expect, test } from 'vitest';
import { IpcError } from '../lib/ipc';
import {
  PaymentNotPosted,
  notePaymentWaiting,
  paymentsWaitingOn,
  postWaitingPayment,
  usePaymentQueue,
  type PaymentSendResult,
} from './paymentQueue';

const sent = (over: Partial<PaymentSendResult> = {}): PaymentSendResult => ({
  posted: ['B-1'],
  waiting: [],
  failed: [],
  onAccount: false,
  out: true,
  notices: [],
  ...over,
});

beforeEach(() => usePaymentQueue.setState({ byDocument: {} }));

test('a payment waits under its company, side and document, once however often it is noted', async () => {
  notePaymentWaiting(1, 'purchase', 41, 900);
  notePaymentWaiting(1, 'purchase', '41', 900);
  notePaymentWaiting(1, 'sales', 41, 901);
  notePaymentWaiting(2, 'purchase', 41, 902);
  expect(paymentsWaitingOn(1, 'purchase', 41)).toEqual([900]);
  expect(await postWaitingPayment(1, 'purchase', 99, async () => sent())).toBeNull();

  const asked: number[] = [];
  const r = await postWaitingPayment(1, 'purchase', 41, async (_c, id) => (asked.push(id), sent()));
  expect(asked).toEqual([900]);
  expect(r).toHaveLength(1);
  expect(paymentsWaitingOn(1, 'purchase', 41)).toEqual([]);
  expect(paymentsWaitingOn(1, 'sales', 41)).toEqual([901]);
  expect(paymentsWaitingOn(2, 'purchase', 41)).toEqual([902]);
});

test('a payment Tally refused, or whose send threw, stays waiting and the refusal is thrown with its code', async () => {
  notePaymentWaiting(1, 'purchase', 41, 900);
  const refused = postWaitingPayment(1, 'purchase', 41, async () =>
    sent({ posted: [], failed: [{ number: 'B-41', reason: 'Tally refused it.' }] }),
  );
  await expect(refused).rejects.toEqual(new PaymentNotPosted('B-41: Tally refused it.', 'payment_refused'));
  expect(paymentsWaitingOn(1, 'purchase', 41)).toEqual([900]);

  const thrown = postWaitingPayment(1, 'purchase', 41, async () => {
    throw new IpcError({ type: 'invalid_input', code: 'QX-UPLOAD-TALLY-PUSH', correlation_id: 'c', detail: 'No.' });
  });
  await expect(thrown).rejects.toMatchObject({ code: 'QX-UPLOAD-TALLY-PUSH' });
  expect(paymentsWaitingOn(1, 'purchase', 41)).toEqual([900]);
});
