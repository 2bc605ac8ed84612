import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { tallyRuns } from '../../../shared/tally/pushRequests';
import {
  autoPostHeadline,
  resetAutoPost,
  restartAutoPost,
  stopAutoPost,
  updateAutoPost,
  useAutoPost,
  type AutoPostState,
} from './autoPost';
import { autoPostOn, readAutoPost, setAutoPostOn } from './autoPostSwitch';
import { usePicks, useRecentPosts } from '../../../shared/tally/postingPipeline';
import { savingOnScreen } from '../../../shared/lib/queryClient';
import { sendApprovedPayment } from '../../../shared/agent/legSends';
import { paymentsWaitingOn, usePaymentQueue } from '../../../shared/tally/paymentQueue';

const COMPANY = 7;
const bill = (id: number, over: Partial<VaspUploadRow> = {}): VaspUploadRow => ({
  id,
  name: `bill-${id}.pdf`,
  vendor: `Vendor ${id}`,
  upload_type: 'purchase_invoices',
  review_status: 'approved',
  resource_id: 100 + id,
  ...over,
});
const gateError = (code: string, detail: string, type = 'invalid_input') => ({ type, code, correlation_id: 'c', detail });

let host: FakeHost;
beforeEach(() => {
  resetAutoPost();
  usePicks.setState({ byUpload: {} });
  useRecentPosts.setState({ keys: new Set() });
  usePaymentQueue.setState({ byDocument: {} });
  window.localStorage.clear();
  host = installFakeHost();
  host.on('tally_push_status', { reply: { state: 'idle', paused: false } });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_device_id', { reply: 'device-1' });
  host.on('plugin:log|log', { reply: null });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'V', gstin: null } } } });
});
afterEach(() => resetAutoPost());

// Waits for the condition itself; the bound is only there so a broken run ends.
const until = (ok: () => boolean) => vi.waitFor(() => expect(ok()).toBe(true), { timeout: 60_000, interval: 5 });
const start = (count: number) => updateAutoPost({ qc: null, companyId: COMPANY, on: true, tallyReady: true, tallySentence: null, count });
const listOf = (rows: VaspUploadRow[]) => host.on('uploads_list', { reply: { data: rows, total_count: rows.length } });
const pick = (id: number, ledger: string) => usePicks.getState().choose(COMPANY, id, ledger);

test('the switch: no entry is on, "off" is off, a storage that cannot be read is off; a choice holds for the run', () => {
  expect(autoPostOn(null)).toBe(false);
  expect(autoPostOn(COMPANY)).toBe(true);
  window.localStorage.setItem(`qx.autoPostTally.v1.${COMPANY}`, 'off');
  expect(autoPostOn(COMPANY)).toBe(false);
  window.localStorage.clear();

  const getItem = Storage.prototype.getItem;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.getItem = () => {
    throw new Error('denied');
  };
  Storage.prototype.setItem = () => {
    throw new Error('denied');
  };
  try {
    expect(readAutoPost(COMPANY)).toBeNull();
    expect(autoPostOn(COMPANY)).toBe(false);
    // Turned on by a person while the storage fails: on for this run of the app.
    setAutoPostOn(COMPANY, true);
    expect(autoPostOn(COMPANY)).toBe(true);
    setAutoPostOn(COMPANY, false);
    expect(autoPostOn(COMPANY)).toBe(false);
  } finally {
    Storage.prototype.getItem = getItem;
    Storage.prototype.setItem = setItem;
  }
});

test('a post whose registration waits for the disk says so in the bar', async () => {
  const notice = "Posted into Tally. Its registration with Quorvane waits: this computer's disk is full.";
  listOf([bill(1)]);
  pick(1, 'Office Supplies');
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported', totalMs: 10, notice } });
  start(1);
  await until(() => useAutoPost.getState().phase === 'done');
  expect(autoPostHeadline(useAutoPost.getState(), null)).toBe(`Posted 1 invoice to Tally. ${notice}`);
});

test('a post this computer could not note stops the run at once, nothing counted as failed', async () => {
  const full =
    "Nothing was sent to Tally, because this computer's disk is full and Quorvane notes every post on this computer before Tally takes it. Free some space, then send it again.";
  const rows = [bill(1), bill(2), bill(3)];
  rows.forEach((r) => pick(r.id, 'Purchase'));
  listOf(rows);
  host.on('uploads_push_to_tally', { reject: gateError('QX-UPLOAD-TALLY-SAVE', full) });
  start(3);
  await until(() => useAutoPost.getState().phase === 'stopped');
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1);
  expect(useAutoPost.getState()).toMatchObject({ posted: 0, failed: 0 });
  expect(autoPostHeadline(useAutoPost.getState(), null)).toBe(`${full} Automatic posting stopped: start it again once there is room.`);
});

test('a run posts what has a chosen ledger, leaves the rest for a person and counts a live claim as held', async () => {
  const later = new Date(Date.now() + 60_000).toISOString();
  listOf([
    bill(1),
    bill(2),
    bill(3, { tally_claim: { expires_at: later } }),
    bill(4, { tally_unlink: { unlink_reason: 'taken out by hand' } }),
    bill(5, { review_status: 'pending' }),
  ]);
  pick(1, 'Office Supplies');
  pick(3, 'Office Supplies');
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported', totalMs: 10 } });
  start(5);
  await until(() => useAutoPost.getState().phase === 'done');
  const s = useAutoPost.getState();
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([
    { kind: 'purchase', id: '101', expenseLedger: 'Office Supplies' },
  ]);
  expect(s).toMatchObject({ posted: 1, failed: 0, needLedger: 1, needLedgerIds: [2], held: 3, settled: 5 });
  expect(autoPostHeadline(s, null)).toBe('Posted 1 invoice to Tally.');
  expect(useRecentPosts.getState().keys.has(`${COMPANY}:1`)).toBe(true);
  expect(tallyRuns.kinds()).toEqual([]);
  // Posted from here already: not posted again by the next run.
  const logs = host.callsOf('plugin:log|log').map((c) => c.args?.message);
  expect(logs).toContain('tally post auto: posted');
  expect(logs).toContain('tally post auto: needs a ledger');
});

test('five invoices failing in a row stop the run with the fifth one’s words; four and a success go on', async () => {
  const rows = [1, 2, 3, 4, 5, 6, 7].map((id) => bill(id));
  rows.forEach((r) => pick(r.id, 'Purchase'));
  listOf(rows);
  const refuse = (n: number) => ({ reject: gateError('QX-UPLOAD-TALLY-IMPORT', `Tally refused bill ${n}.`) });
  host.on('uploads_push_to_tally', refuse(1), refuse(2), refuse(3), refuse(4), { reply: { outcome: 'imported' } }, refuse(6), refuse(7));
  start(7);
  await until(() => useAutoPost.getState().phase === 'done');
  expect(useAutoPost.getState()).toMatchObject({ posted: 1, failed: 6, lastFailure: 'Vendor 7: Tally refused bill 7.' });

  resetAutoPost();
  usePicks.setState({ byUpload: {} });
  rows.forEach((r) => pick(r.id, 'Purchase'));
  host.on('uploads_push_to_tally', refuse(1), refuse(2), refuse(3), refuse(4), refuse(5), { reply: { outcome: 'imported' } });
  start(7);
  await until(() => useAutoPost.getState().phase === 'stopped');
  expect(host.callsOf('uploads_push_to_tally').length).toBe(7 + 5);
  expect(autoPostHeadline(useAutoPost.getState(), null)).toBe(
    '5 invoices in a row could not post (Tally refused bill 5.). Automatic posting stopped: start it again once that is fixed.',
  );
});

test('Tally closing mid-run waits without failing the invoice; a live sync or another run holds it back', async () => {
  listOf([bill(1)]);
  pick(1, 'Purchase');
  host.on('uploads_push_to_tally', { reject: gateError('QX-TALLY-NET-001', 'Tally is not reachable.', 'tally_unreachable') });
  start(1);
  await until(() => host.callsOf('uploads_push_to_tally').length > 0);
  updateAutoPost({ qc: null, companyId: COMPANY, on: true, tallyReady: false, tallySentence: 'Open Tally Prime.', count: 1 });
  await until(() => useAutoPost.getState().phase === 'waiting');
  expect(useAutoPost.getState()).toMatchObject({ failed: 0, posted: 0 });
  expect(autoPostHeadline(useAutoPost.getState(), 'Open Tally Prime.')).toBe('Posting to Tally waits. Open Tally Prime.');

  // Back: a manual post holds Tally, so the poster waits for it.
  host.on('uploads_push_to_tally', { reply: { outcome: 'linked' } });
  tallyRuns.begin('manual:1', 'manual');
  start(1);
  await until(() => useAutoPost.getState().note === 'Waiting for the post running on Vasp Uploads to finish.');
  const tries = host.callsOf('uploads_push_to_tally').length;
  tallyRuns.end('manual:1');
  await until(() => useAutoPost.getState().phase === 'done');
  expect(host.callsOf('uploads_push_to_tally').length).toBe(tries + 1);
  expect(useAutoPost.getState().posted).toBe(1);
});

test('the switch off or a stop ends a run; a company switch shows nothing of the old one', async () => {
  listOf([bill(1), bill(2)]);
  pick(1, 'Purchase');
  pick(2, 'Purchase');
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' }, delayMs: 30 });
  start(2);
  await until(() => host.callsOf('uploads_push_to_tally').length === 1);
  stopAutoPost();
  await until(() => useAutoPost.getState().phase === 'stopped');
  expect(host.callsOf('uploads_push_to_tally').length).toBe(1);
  updateAutoPost({ qc: null, companyId: 8, on: true, tallyReady: true, tallySentence: null, count: 0 });
  expect(useAutoPost.getState()).toMatchObject({ companyId: 8, phase: 'idle', posted: 0 });
});

test('a run with nothing to do shows no bar; an invoice left for a ledger is not looked at again until Start again', async () => {
  listOf([]);
  start(1);
  await until(() => useAutoPost.getState().phase === 'done');
  expect(useAutoPost.getState().dismissed).toBe(true);

  listOf([bill(2)]);
  start(2);
  await until(() => useAutoPost.getState().needLedger === 1 && useAutoPost.getState().phase === 'done');
  const reads = host.callsOf('uploads_invoice').length;
  pick(2, 'Purchase');
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  start(3);
  await until(() => useAutoPost.getState().phase === 'done' && host.callsOf('uploads_list').length >= 4);
  expect(host.callsOf('uploads_invoice').length).toBe(reads);
  expect(host.callsOf('uploads_push_to_tally')).toEqual([]);

  restartAutoPost();
  await until(() => useAutoPost.getState().posted === 1);
  expect(host.callsOf('uploads_push_to_tally')[0].args).toMatchObject({ id: '102', expenseLedger: 'Purchase' });
});

test('an invoice left for a ledger and then posted by hand leaves the bar’s count', async () => {
  listOf([bill(2), bill(3)]);
  start(2);
  await until(() => useAutoPost.getState().needLedger === 2 && useAutoPost.getState().phase === 'done');
  useRecentPosts.getState().add(`${COMPANY}:2`);
  expect(useAutoPost.getState()).toMatchObject({ needLedger: 1, needLedgerIds: [3] });
  expect(autoPostHeadline(useAutoPost.getState(), null)).toBe('Nothing posted: 1 invoice needs a ledger.');
  useRecentPosts.getState().add(`${COMPANY}:3`);
  expect(useAutoPost.getState()).toMatchObject({ needLedger: 0, needLedgerIds: [], dismissed: true });
});

test('one pass posts all 200 invoices although a posted one leaves the view only a moment later', async () => {
  const waiting = Array.from({ length: 200 }, (_, i) => bill(i + 1));
  waiting.forEach((r) => pick(r.id, 'Purchase'));
  let reads = 0;
  const postedAt = new Map<number, number>();
  host.on('uploads_push_to_tally', (args) => {
    postedAt.set(Number(args?.id) - 100, reads);
    return { outcome: 'imported' };
  });
  // A posted invoice is still listed by the next two reads, until the cloud has registered it.
  host.on('uploads_list', (args) => {
    reads += 1;
    const q = (args?.query ?? {}) as { page: number; per_page: number };
    const view = waiting.filter((r) => !(postedAt.has(r.id) && reads - postedAt.get(r.id)! > 2));
    return { data: view.slice((q.page - 1) * q.per_page, q.page * q.per_page), total_count: view.length };
  });
  start(200);
  await until(() => useAutoPost.getState().phase === 'done');
  expect(new Set(host.callsOf('uploads_push_to_tally').map((c) => c.args?.id)).size).toBe(200);
  expect(useAutoPost.getState()).toMatchObject({ posted: 200, failed: 0, needLedger: 0 });
});

test('headlines', () => {
  const s = (over: Partial<AutoPostState>): AutoPostState => ({
    companyId: 1,
    phase: 'done',
    total: 0,
    settled: 0,
    posted: 0,
    failed: 0,
    needLedger: 0,
    needLedgerIds: [],
    held: 0,
    current: null,
    note: null,
    registrationNotice: null,
    lastFailure: null,
    dismissed: false,
    ...over,
  });
  const cases: Array<[Partial<AutoPostState>, string]> = [
    [{ phase: 'running', total: 0 }, 'Posting 1 invoice to Tally…'],
    [{ phase: 'running', total: 3 }, 'Posting 3 invoices to Tally…'],
    [{ phase: 'paused', settled: 1, total: 4 }, 'Posting to Tally is paused. 1 of 4 invoices done.'],
    [{ phase: 'waiting', note: 'Waiting for the Tally sync to finish.' }, 'Posting to Tally waits. Waiting for the Tally sync to finish.'],
    [{ phase: 'stopped' }, 'Posting to Tally automatically is stopped.'],
    [{ posted: 2 }, 'Posted 2 invoices to Tally.'],
    [{ phase: 'running', total: 3, registrationNotice: 'Its registration waits.' }, 'Posting 3 invoices to Tally… Its registration waits.'],
    [{ needLedger: 1 }, 'Nothing posted: 1 invoice needs a ledger.'],
    [{ needLedger: 2 }, 'Nothing posted: 2 invoices need a ledger.'],
    [{ failed: 1 }, 'Nothing posted: 1 invoice could not post.'],
    [{}, 'Nothing to post to Tally.'],
  ];
  for (const [over, words] of cases) expect(autoPostHeadline(s(over), null)).toBe(words);
});

test('a change on screen being saved holds the poster back until the save ends', async () => {
  const qc = new QueryClient();
  listOf([bill(1)]);
  pick(1, 'Purchase');
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  let saved!: () => void;
  const save = savingOnScreen(['agent-draft-save', COMPANY, 5], () => new Promise<void>((r) => (saved = r)), qc);
  updateAutoPost({ qc, companyId: COMPANY, on: true, tallyReady: true, tallySentence: null, count: 1 });
  await until(() => useAutoPost.getState().note === 'Waiting for a change on screen to finish saving.');
  expect(useAutoPost.getState().phase).toBe('waiting');
  expect(host.callsOf('uploads_push_to_tally')).toEqual([]);
  saved();
  await save;
  // Woken by the save's end, not by the next three-second look.
  await until(() => useAutoPost.getState().phase === 'done');
  expect(useAutoPost.getState().posted).toBe(1);
});

test(
  'a payment waiting on a bill posts after the bill; a refused one only logs, stays waiting, and the bill stays posted',
  { timeout: 180_000 },
  async () => {
    host.on('tally_active_company', { reply: { id: COMPANY, name: 'Sharma Textiles' } });
    host.on('agent_ref_accounts', { reply: { data: [{ id: 5, name: 'HDFC Current', account_type: 'bank' }] } });
    // Payment 900 settles bill record 101, payment 901 bill record 102.
    host.on('agent_payment_voucher', (args) => {
      const doc = args?.id === 900 ? 101 : 102;
      return {
        data: {
          direction: 'payment_made',
          voucher_date: '2026-05-04',
          voucher_number: `PV-${args?.id}`,
          party_name: 'Vendor',
          account_id: 5,
          allocations: [{ document_id: doc, document_number: `B-${doc}`, amount: 500, invoice_payment_id: doc - 30 }],
        },
      };
    });
    const states = (state: string) => ({
      reply: [101, 102].map((id) => ({
        kind: 'purchase_invoice',
        resource_id: id,
        state,
        tally_voucher_number: null,
        reason: null,
        fix: null,
      })),
    });
    // Sent while the bills are not in Tally: each payment waits on its bill.
    host.on('agent_tally_states', states('not_sent'));
    expect((await sendApprovedPayment(COMPANY, 900)).waiting).toEqual(['B-101']);
    expect((await sendApprovedPayment(COMPANY, 901)).waiting).toEqual(['B-102']);
    expect(paymentsWaitingOn(COMPANY, 'purchase', 101)).toEqual([900]);
    expect(host.callsOf('uploads_push_payment')).toEqual([]);

    host.on('agent_tally_states', states('in_tally'));
    // The first payment is in Tally while its registration waits on this computer.
    const waits = "The voucher is in Tally, but its registration with Quorvane waits because this computer's disk is full.";
    host.on(
      'uploads_push_payment',
      { reply: { outcome: 'imported', notice: waits } },
      { reject: gateError('QX-UPLOAD-TALLY-PUSH', 'Tally refused the payment.') },
    );
    host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
    listOf([bill(1), bill(2)]);
    pick(1, 'Purchase');
    pick(2, 'Purchase');
    start(2);
    await until(() => useAutoPost.getState().phase === 'done');
    const order = host.calls.map((c) => c.command).filter((c) => c === 'uploads_push_to_tally' || c === 'uploads_push_payment');
    expect(order).toEqual(['uploads_push_to_tally', 'uploads_push_payment', 'uploads_push_to_tally', 'uploads_push_payment']);
    expect(host.callsOf('uploads_push_payment')[0].args).toMatchObject({ payment: { paymentId: 71, billRef: 'B-101', amount: 500 } });
    expect(useAutoPost.getState()).toMatchObject({ posted: 2, failed: 0 });
    expect(paymentsWaitingOn(COMPANY, 'purchase', 101)).toEqual([]);
    expect(paymentsWaitingOn(COMPANY, 'purchase', 102)).toEqual([901]);
    const warned = host.callsOf('plugin:log|log').filter((c) => c.args?.message === 'tally post auto: payment not posted');
    expect(warned.length).toBe(1);
    expect(autoPostHeadline(useAutoPost.getState(), null)).toBe(`Posted 2 invoices to Tally. ${waits}`);
  },
);

test('a run posts each booked bill with the line picks kept for it, filed under its record or, from before it was booked, under its upload; one that names no party is left for a person', async () => {
  listOf([bill(1), bill(2), bill(3)]);
  host.on('uploads_line_meta_map', {
    reply: {
      // Bill 1's picks were saved while it was staged; bill 2's on its record.
      '1': [{ line: 0, ledger: 'Purchase @ 18% (Local)', cost_centre: 'Warehouse' }],
      '102': [{ line: 0, item: 'MS pipe 2 inch', qty: 10, unit: 'Nos', godown: 'Stores', ledger: 'Purchase @ 18% (Local)' }],
      '3': [{ line: 0, ledger: 'Purchase @ 18% (Local)' }],
    },
  });
  host.on('uploads_invoice', (a) =>
    a?.id === '103'
      ? { data: { vendor_name: 'Not linked', sub_total: 1000, total_amount: 1180 } }
      : { data: { vendor_id: 9, sub_total: 1000, cgst: { amount: 90 }, sgst: { amount: 90 }, total_amount: 1180 } },
  );
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported', totalMs: 10 } });
  start(3);
  await until(() => useAutoPost.getState().phase === 'done');
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([
    {
      kind: 'purchase',
      id: '101',
      expenseLedger: 'Purchase @ 18% (Local)',
      legs: [
        { ledger: 'Purchase @ 18% (Local)', group: 'Purchase Accounts', amount: 1000, cost_centres: [{ name: 'Warehouse', amount: 1000 }] },
      ],
    },
    {
      kind: 'purchase',
      id: '102',
      expenseLedger: 'Purchase @ 18% (Local)',
      inventory: [{ stock_item: 'MS pipe 2 inch', unit: 'Nos', qty: 10, amount: 1000, ledger: 'Purchase @ 18% (Local)', godown: 'Stores' }],
    },
  ]);
  expect(useAutoPost.getState()).toMatchObject({ posted: 2, held: 1 });
});

test('a cloud that rate-limits the reads waits with its own words; one that does not answer says so', async () => {
  const throttled = gateError('QX-UPLOAD-THROTTLED', 'Quorvane is rate-limiting this app (too many requests). Try again in 30s.');
  const cases: { what: string; on: string; reject: unknown; note: string }[] = [
    { what: 'list throttled', on: 'uploads_list', reject: throttled, note: throttled.detail },
    { what: 'invoice throttled', on: 'uploads_invoice', reject: throttled, note: throttled.detail },
    {
      what: 'list unanswered',
      on: 'uploads_list',
      reject: gateError('QX-UPLOAD-NET-001', 'error sending request', 'cloud_unavailable'),
      note: 'Quorvane is not answering. Posting carries on when it is back.',
    },
  ];
  for (const c of cases) {
    resetAutoPost();
    listOf([bill(1)]);
    pick(1, 'Purchase');
    host.on('uploads_invoice', { reply: { data: { vendor: { name: 'V', gstin: null } } } });
    host.on(c.on, { reject: c.reject });
    start(1);
    await until(() => useAutoPost.getState().phase === 'waiting');
    expect({ what: c.what, note: useAutoPost.getState().note, failed: useAutoPost.getState().failed }).toEqual({
      what: c.what,
      note: c.note,
      failed: 0,
    });
  }
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(0);
});
