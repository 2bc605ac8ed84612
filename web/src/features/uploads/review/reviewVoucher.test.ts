import { beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { inTallyWords, reviewedUpload, undoBooking, voucherDateOf, type ReviewedUpload } from './reviewVoucher';

const booked: ReviewedUpload = {
  id: 7201,
  name: 'bill.pdf',
  vendor: 'Ravi Traders',
  amount: 1180,
  uploadType: 'purchase_invoices',
  kind: 'purchase',
  reviewStatus: 'approved',
  recordId: '8201',
  inTally: true,
};
const cloudDown = { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', correlation_id: 'c', detail: 'Quorvane is not answering.' };

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('uploads_staged_document', { reply: { data: { id: 7201, in_tally: true, resource_id: 8201, review_status: 'approved' } } });
  host.on('uploads_undo_preview', { reply: { data: { kind: 'booking', payments: [], ledger: 'remove' }, success: true } });
});

test('the upload and its voucher date as the cloud writes them', () => {
  expect(
    reviewedUpload({ data: { id: 5, upload_type: 'credit_notes', resource_id: 9, in_tally: true, review_status: 'approved' } }),
  ).toMatchObject({
    id: 5,
    kind: 'credit_note',
    recordId: '9',
    inTally: true,
  });
  expect(reviewedUpload({ upload: { id: 0 } })).toBeNull();
  expect(voucherDateOf({ data: { issued_date: '2026-03-12T00:00:00Z' } })).toBe('2026-03-12');
  // Only the record's issued_date is its date: other date-like members are not read.
  for (const other of [{ bill_date: '2026-03-12' }, { invoice_date: '2026-03-12' }, { date: '2026-03-12' }])
    expect(voucherDateOf({ data: other })).toBeNull();
});

test('an undo whose cloud notice fails after Tally deleted the voucher says so, from what Tally and the cloud answer now', async () => {
  host.on('uploads_delete_posted', { reject: cloudDown });
  host.on('uploads_tally_present_remote', { reply: [] });
  expect(await undoBooking(booked, null)).toEqual({
    ok: false,
    message:
      'The voucher was taken out of Tally, but Quorvane could not be told: Quorvane is not answering. Quorvane still shows this booking as in Tally; undo it again to finish.',
  });
  expect(host.callsOf('uploads_undo')).toEqual([]);

  // Tally still holds it: nothing happened, and the words are the refusal's own.
  host.on('uploads_tally_present_remote', { reply: ['QX-PI-8201'] });
  const still = await undoBooking(booked, null);
  expect(still.ok).toBe(false);
  expect(still.message).not.toMatch(/taken out of Tally/);
});

test('an undo after the voucher left Tally is sent as removed; its refusal says the voucher is out of Tally', async () => {
  host.on('uploads_delete_posted', { reply: null });
  host.on('uploads_undo', { reject: cloudDown }, { reply: { success: true } });
  host.on('uploads_staged_document', { reply: { data: { id: 7201, in_tally: false } } });
  expect(await undoBooking(booked, ' ')).toEqual({
    ok: false,
    message: 'The voucher was taken out of Tally, but the booking could not be undone: Quorvane is not answering.',
  });
  expect(host.callsOf('uploads_undo')[0].args).toEqual({ uploadId: '7201', note: null, tallyVoucherRemoved: true });
  expect(await undoBooking({ ...booked, inTally: false }, 'wrong vendor')).toEqual({ ok: true, message: 'The booking was undone.' });
  expect(host.callsOf('uploads_undo')[1].args).toEqual({ uploadId: '7201', note: 'wrong vendor', tallyVoucherRemoved: false });
});

// Tally's answer against Quorvane's flag: the line never says both "Yes" and "not in Tally".
test.each<[boolean | null, boolean, boolean, string, string | null]>([
  [true, false, true, 'Yes', null],
  [true, true, true, 'Yes', null],
  [false, true, true, 'No', 'Quorvane still counts it as posted.'],
  [false, false, true, 'No', null],
  [null, false, true, 'Checking Tally…', null],
  [null, true, false, 'Tally not answering', null],
])('In Tally %o with Quorvane saying %o (Tally up %o): %s', (inTally, cloudSays, ready, answer, note) => {
  expect(inTallyWords(inTally, cloudSays, ready)).toEqual({ answer, note });
});
