import { beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { postPaymentAfterBill } from '../autopost/paymentAfterBill';
import { noteReviewPayment, reviewPaymentsWaitingOn } from './paymentQueue';

const COMPANY = 7;
const push = (paymentId: number) => ({
  kind: 'purchase' as const,
  paymentId,
  date: '2026-12-05',
  amount: 500,
  paymentNumber: `PAY-${paymentId}`,
  partyLedger: 'Acme Traders',
  bankLedger: 'HDFC Bank',
  billRef: 'DS-41',
  mode: 'bank_transfer',
});

let host: FakeHost;
beforeEach(() => {
  window.localStorage.clear();
  host = installFakeHost();
  host.on('plugin:log|log', { reply: null });
  host.on('uploads_device_id', { reply: 'device-1' });
});

async function afterBill(p: Parameters<typeof postPaymentAfterBill>[2]) {
  // The payments wait a moment for the bill's registration: the test's clock runs that wait.
  vi.useFakeTimers();
  try {
    let done: Awaited<ReturnType<typeof postPaymentAfterBill>> | null = null;
    const run = postPaymentAfterBill('manual', COMPANY, p, () => false).then((x) => (done = x));
    for (let i = 0; i < 100 && done === null; i++) await vi.advanceTimersByTimeAsync(250);
    await run;
    return done!;
  } finally {
    vi.useRealTimers();
  }
}

test('the payments waiting on a bill follow it to the party ledger its voucher went to; one Tally refused keeps waiting, then goes once', async () => {
  noteReviewPayment(COMPANY, '41', push(70));
  noteReviewPayment(COMPANY, '41', push(70)); // kept once
  noteReviewPayment(COMPANY, '41', push(71));
  noteReviewPayment(COMPANY, '42', push(72)); // another bill's
  host.on(
    'uploads_push_payment',
    { reply: { outcome: 'imported' } },
    { reject: { type: 'invalid_input', code: 'QX-UPLOAD-TALLY-PUSH', correlation_id: 'c', detail: 'Tally refused it.' } },
    { reply: { outcome: 'already_recorded' } },
  );
  const first = await afterBill({ kind: 'purchase', recordId: '41', partyLedger: ' Acme Traders Pvt ' });
  expect(first.posted).toBe(1);
  expect(host.callsOf('uploads_push_payment').map((c) => c.args?.payment)).toEqual([
    { ...push(70), partyLedger: 'Acme Traders Pvt' },
    { ...push(71), partyLedger: 'Acme Traders Pvt' },
  ]);
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '41').map((p) => p.paymentId)).toEqual([71]);
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '42').map((p) => p.paymentId)).toEqual([72]);
  expect(host.callsOf('plugin:log|log').some((c) => String(c.args?.message).includes('payment not posted'))).toBe(true);

  // The next post of the bill sends the one left, under the party of the booking itself.
  const second = await afterBill({ kind: 'purchase', recordId: '41' });
  expect(second.posted).toBe(1);
  expect((host.callsOf('uploads_push_payment')[2].args?.payment as { partyLedger: string }).partyLedger).toBe('Acme Traders');
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '41')).toEqual([]);
  expect(await afterBill({ kind: 'purchase', recordId: '41' })).toEqual({ posted: 0, notices: [] });
  expect(host.callsOf('uploads_push_payment')).toHaveLength(3);
});

test('what the store holds that does not read as a payment is left out', () => {
  window.localStorage.setItem(
    'qx.uploads.review-payments-waiting',
    JSON.stringify({ '7:purchase:41': [push(70), { paymentId: 'x' }], '7:purchase:43': 'junk' }),
  );
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '41').map((p) => p.paymentId)).toEqual([70]);
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '43')).toEqual([]);
  window.localStorage.setItem('qx.uploads.review-payments-waiting', '{not json');
  expect(reviewPaymentsWaitingOn(COMPANY, 'purchase', '41')).toEqual([]);
});
