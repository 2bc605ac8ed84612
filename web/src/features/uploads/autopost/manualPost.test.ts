import { beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { tallyRuns } from '../../../shared/tally/pushRequests';
import { manualPostSummary, postTicked } from './manualPost';
import { usePicks, useRecentPosts } from '../../../shared/tally/postingPipeline';
import { notePaymentWaiting, paymentsWaitingOn } from '../../../shared/tally/paymentQueue';

const COMPANY = 7;
const NOTICE = "Posted into Tally. Its registration with Quorvane waits: this computer's disk is full.";
const bill = (id: number, over: Partial<VaspUploadRow> = {}): VaspUploadRow => ({
  id,
  name: `bill-${id}.pdf`,
  vendor: `Vendor ${id}`,
  upload_type: 'purchase_invoices',
  review_status: 'approved',
  resource_id: 100 + id,
  ...over,
});
const refusal = (code: string, detail: string, type = 'invalid_input') => ({ reject: { type, code, correlation_id: 'c', detail } });

let host: FakeHost;
beforeEach(() => {
  usePicks.setState({ byUpload: {} });
  useRecentPosts.setState({ keys: new Set() });
  host = installFakeHost();
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_device_id', { reply: 'device-1' });
  host.on('plugin:log|log', { reply: null });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'V', gstin: null } } } });
});

test('the ticked invoices post one by one, a pick else the default ledger; a refusal goes on, Tally gone stops the rest', async () => {
  usePicks.getState().choose(COMPANY, 1, 'Office Supplies');
  host.on(
    'uploads_push_to_tally',
    { reply: { outcome: 'imported', notice: NOTICE } },
    { reply: { outcome: 'linked' } },
    refusal('QX-UPLOAD-TALLY-PUSH', 'Tally refused bill 3.'),
    refusal('QX-GATE-TALLY-CLOSED', 'Tally is not open.'),
  );
  const rows = [bill(1), bill(2), bill(3), bill(4, { review_status: 'pending' }), bill(5), bill(6)];
  const r = await postTicked(COMPANY, rows);
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args?.expenseLedger)).toEqual([
    'Office Supplies',
    'Purchase',
    'Purchase',
    'Purchase',
  ]);
  expect(r).toEqual({
    posted: 2,
    problems: ['Vendor 3: Tally refused bill 3.', 'Vendor 4: Not booked yet. Approve it in review first.'],
    stoppedBy: 'Tally is not open.',
    notices: [NOTICE],
  });
  expect(useRecentPosts.getState().keys.has(`${COMPANY}:2`)).toBe(true);
  expect(tallyRuns.kinds()).toEqual([]);
  expect(manualPostSummary(r)).toBe(`Posted 2 invoices to Tally. ${NOTICE} 2 did not post. Stopped: Tally is not open.`);
  const logs = host.callsOf('plugin:log|log').map((c) => c.args?.message);
  expect(logs).toContain('tally post manual: posted');
  expect(logs).toContain('tally post manual: linked');
});

test('a rate-limited push waits and is sent again, as when Tally or the cloud does not answer', async () => {
  const throttled = refusal('QX-UPLOAD-THROTTLED', 'Quorvane is rate-limiting this app (too many requests). Try again in 2s.');
  host.on('uploads_push_to_tally', throttled, { reply: { outcome: 'imported' } });
  vi.useFakeTimers();
  try {
    let r: Awaited<ReturnType<typeof postTicked>> | null = null;
    const run = postTicked(COMPANY, [bill(1)]).then((x) => (r = x));
    for (let i = 0; i < 1000 && r === null; i++) await vi.advanceTimersByTimeAsync(250);
    await run;
    expect(host.callsOf('uploads_push_to_tally')).toHaveLength(2);
    expect(r).toEqual({ posted: 1, problems: [], stoppedBy: null, notices: [] });
  } finally {
    vi.useRealTimers();
  }
});

test('a post this computer could not note stops the rest: nothing is sent until the disk has room', async () => {
  const full =
    "Nothing was sent to Tally, because this computer's disk is full and Quorvane notes every post on this computer before Tally takes it. Free some space, then send it again.";
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } }, refusal('QX-UPLOAD-TALLY-SAVE', full));
  const r = await postTicked(COMPANY, [bill(1), bill(2), bill(3)]);
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(2);
  expect(r).toEqual({ posted: 1, problems: [], stoppedBy: full, notices: [] });
  expect(manualPostSummary(r)).toBe(`Posted 1 invoice to Tally. Stopped: ${full}`);
});

test('a manual run holds Tally for its whole run and first lets the automatic poster’s voucher finish', async () => {
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  tallyRuns.begin(`auto:${COMPANY}`, 'auto');
  const run = postTicked(COMPANY, [bill(1)]);
  await vi.waitFor(() => expect(tallyRuns.kinds()).toContain('manual'), { timeout: 60_000 });
  expect(host.callsOf('uploads_push_to_tally')).toEqual([]);
  tallyRuns.end(`auto:${COMPANY}`);
  expect((await run).posted).toBe(1);
  expect(tallyRuns.kinds()).toEqual([]);
});

test('a ledger chosen for the party while the run goes on holds for that party’s rows still to go', async () => {
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'Ravi Traders', gstin: '27AAPFU0939F1ZV' } } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  // Nothing on record when the run starts; the party's ledger is chosen once its first row is in.
  host.on('uploads_vendor_ledgers', { reply: {} }, { reply: { '27AAPFU0939F1ZV': 'Ravi Traders Purchases' } });
  await postTicked(COMPANY, [bill(1), bill(2), bill(3)]);
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args?.expenseLedger)).toEqual([
    'Purchase',
    'Ravi Traders Purchases',
    'Ravi Traders Purchases',
  ]);
});

test('a payment that waited on a ticked bill goes once the bill is in, and its notice joins the run’s', async () => {
  const paid =
    "The voucher is in Tally, but its registration with Quorvane waits because this computer's disk is full. Quorvane sends it and saves it as soon as it can; do not post this document again.";
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('tally_active_company', { reply: { id: COMPANY } });
  host.on('agent_payment_voucher', {
    reply: {
      data: {
        direction: 'payment_made',
        voucher_date: '2026-05-04',
        party_name: 'Vendor 1',
        account_id: 3,
        allocations: [{ document_id: 101, document_number: 'B-101', amount: 500, invoice_payment_id: 71 }],
      },
    },
  });
  host.on('agent_tally_states', { reply: [{ kind: 'purchase_invoice', resource_id: 101, state: 'in_tally' }] });
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Bank', account_type: 'bank' }] } });
  host.on('uploads_push_payment', { reply: { outcome: 'imported', notice: paid } });
  notePaymentWaiting(COMPANY, 'purchase', '101', 900);
  // The payment waits a moment for the bill's registration: the test's clock runs that wait.
  vi.useFakeTimers();
  try {
    let r: Awaited<ReturnType<typeof postTicked>> | null = null;
    const run = postTicked(COMPANY, [bill(1)]).then((x) => (r = x));
    for (let i = 0; i < 1000 && r === null; i++) await vi.advanceTimersByTimeAsync(250);
    await run;
    expect(host.callsOf('uploads_push_payment').map((c) => (c.args?.payment as { paymentId: number }).paymentId)).toEqual([71]);
    expect(paymentsWaitingOn(COMPANY, 'purchase', '101')).toEqual([]);
    expect(r!.notices).toEqual([paid]);
    expect(manualPostSummary(r!)).toBe(`Posted 1 invoice to Tally. ${paid}`);
  } finally {
    vi.useRealTimers();
  }
});
