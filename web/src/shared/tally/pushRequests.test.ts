import { beforeEach, expect, test, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createElement, type ReactNode } from 'react';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import type { PushRequest } from '../lib/reconRecords';
import {
  answerConfirmation,
  confirmationOf,
  executePushRequest,
  pushKindOf,
  resetRequestRunner,
  updateRequestRunner,
  useQueuedPushRequests,
  useRequestRunner,
  type RequestWork,
} from './pushRequests';
import { usePicks } from './postingPipeline';

const req = (over: Partial<PushRequest>): PushRequest => ({
  id: '1',
  action: 'push',
  state: 'queued',
  document_type: null,
  document_id: null,
  external_id: null,
  date: null,
  raw: {},
  ...over,
});
const noWork: RequestWork = { createLedger: async () => null };

let host: FakeHost;
beforeEach(() => {
  resetRequestRunner();
  host = installFakeHost();
  host.on('tally_push_status', { reject: 'not built' });
  host.on('tally_push_request_claim', { reply: { outcome: 'claimed', expires_at: null } });
  host.on('tally_push_request_result', { reply: null });
});

// Waits for the condition itself; the bound is only there so a broken run ends.
const until = (ok: () => boolean) => vi.waitFor(() => expect(ok()).toBe(true), { timeout: 60_000, interval: 5 });

test('document types and the outcomes that need no Tally work', async () => {
  expect(pushKindOf('SalesInvoices')).toBe('sales');
  expect(pushKindOf(' purchase_bill ')).toBe('purchase');
  expect(pushKindOf('payment')).toBeNull();
  expect(await executePushRequest(req({ document_type: 'payment', document_id: '4' }), noWork)).toEqual({
    kind: 'failed',
    code: 'unsupported_type',
    words: 'Only sales invoices, purchase bills, credit notes and debit notes are pushed from the desktop (this is payment).',
  });
  expect(await executePushRequest(req({ action: 'reimport' }), noWork)).toEqual({
    kind: 'failed',
    code: 'missing_external_id',
    words: 'No Tally voucher named.',
  });
  expect(await executePushRequest(req({ action: 'create_master', raw: { options: { name: 'Rent' } } }), noWork)).toEqual({
    kind: 'failed',
    code: 'missing_master_details',
    words: 'The ledger name or its Tally group is missing.',
  });
  expect(await executePushRequest(req({ action: 'burn' }), noWork)).toEqual({
    kind: 'failed',
    code: 'unsupported_action',
    words: 'This desktop does not know the action "burn".',
  });
  expect(
    await executePushRequest(req({ action: 'reimport', external_id: 'g' }), {
      ...noWork,
      reimport: async () => ({ state: 'running', failed: 0 }),
    }),
  ).toEqual({ kind: 'wait', note: 'The re-import is still with Quorvane.' });
});

test('a ledger request is claimed, created in Tally and reported done', async () => {
  host.on('tally_push_requests_queued', {
    reply: [req({ id: '5', action: 'create_master', raw: { options: { ledger_name: ' Rent ', parent_group: 'Indirect Expenses' } } })],
  });
  host.on('tally_create_ledger', { reply: null });
  updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1 });
  await until(() => host.callsOf('tally_push_request_result').length > 0);
  expect(host.callsOf('tally_create_ledger')[0].args).toEqual({ name: 'Rent', group: 'Indirect Expenses' });
  expect(host.callsOf('tally_push_request_result')[0].args).toEqual({
    requestId: '5',
    done: true,
    registrationId: null,
    code: null,
    message: null,
  });
});

test('an invoice the posting pipeline will not post is reported not postable, in its words', async () => {
  // A ledger is on record for the invoice, but its booking names no party of the books.
  host.on('tally_push_requests_queued', {
    reply: [req({ id: '6', action: 'push', document_type: 'PurchaseInvoice', document_id: '41', raw: { vasp_upload_id: 5041 } })],
  });
  host.on('uploads_pushed', { reply: { '41': 'Purchases' } });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_line_meta_map', { reply: {} });
  host.on('uploads_invoice', { reply: { data: { invoice_amount: 500, total_amount: 590 } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1 });
  await until(() => host.callsOf('tally_push_request_result').length > 0);
  expect(host.callsOf('uploads_invoice')[0].args).toMatchObject({ kind: 'purchase', id: '41' });
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(0);
  expect(host.callsOf('tally_push_request_result')[0].args).toEqual({
    requestId: '6',
    done: false,
    registrationId: null,
    code: 'not_postable',
    message: 'Choose its party: the booking names no party of the books. Open it and choose the party in Tally on the Voucher tab.',
  });
});

test('a re-push is shown before it runs and does nothing in Tally until the person agrees', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const r = req({ id: '8', action: 're_push', document_type: evil, document_id: '12' });
  expect(confirmationOf(r)).toContain(evil); // text for a text node, never markup
  expect(confirmationOf(req({ action: 'push' }))).toBeNull();
  host.on('tally_push_requests_queued', { reply: [r] });
  const done: string[] = [];
  const work: RequestWork = {
    ...noWork,
    removeFromTally: async (kind, id) => void done.push(`remove ${kind} ${id}`),
    postDocument: async (kind, id) => (done.push(`post ${kind} ${id}`), `QX-SI-${id}`),
  };
  updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1, work });
  await until(() => useRequestRunner.getState().confirm != null);
  expect(host.callsOf('tally_push_request_claim')).toHaveLength(0);
  answerConfirmation(false);
  await until(() => !useRequestRunner.getState().running);
  expect(done).toEqual([]);
  expect(host.callsOf('tally_push_request_claim')).toHaveLength(0);

  host.on('tally_push_requests_queued', { reply: [{ ...r, id: '9', document_type: 'sales_invoice' }] });
  resetRequestRunner();
  updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1, work });
  await until(() => useRequestRunner.getState().confirm != null);
  answerConfirmation(true);
  await until(() => host.callsOf('tally_push_request_result').length > 0);
  expect(done).toEqual(['remove sales 12', 'post sales 12']);
  expect(host.callsOf('tally_push_request_result')[0].args).toMatchObject({ requestId: '9', done: true, registrationId: 'QX-SI-12' });
});

test('a re-push whose voucher left Tally but was not posted again says exactly that', async () => {
  const r = req({ id: '11', action: 're_push', document_type: 'PurchaseInvoice', document_id: '41' });
  const refused = { code: 'QX-UPLOAD-TALLY-PUSH', type: 'invalid_input', detail: 'Ledger Rent does not exist', correlation_id: 'c' };
  const { IpcError } = await import('../lib/ipc');
  const work: RequestWork = {
    ...noWork,
    removeFromTally: async () => null,
    postDocument: async () => {
      throw new IpcError(refused as never);
    },
  };
  const out = await executePushRequest(r, work);
  expect(out.kind).toBe('failed');
  if (out.kind !== 'failed') return;
  expect(out.code).toBe('QX-UPLOAD-TALLY-PUSH');
  expect(out.words).toMatch(/^The voucher was taken out of Tally, but posting it again failed: /);
  expect(out.words).toContain('Ledger Rent does not exist');
  // A removal that failed leaves the voucher where it was: nothing is posted.
  let posted = false;
  const stuck = await executePushRequest(r, {
    ...noWork,
    removeFromTally: async () => {
      throw new IpcError({ code: 'QX-UPLOAD-TALLY-DELETE', type: 'invalid_input', detail: 'still there', correlation_id: 'c' } as never);
    },
    postDocument: async () => ((posted = true), 'x'),
  });
  expect(posted).toBe(false);
  expect(stuck).toMatchObject({ kind: 'failed', code: 'QX-UPLOAD-TALLY-DELETE' });
});

test('the desktop posts a requested document with the ledger it was last pushed with', async () => {
  const { defaultWork } = await import('./pushRequests');
  host.on('uploads_pushed', { reply: { '41': 'Purchases', 'QX-CN-7': 'Returns In' } });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'Mehta Traders' } } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('uploads_delete_posted', { reply: null });
  expect(await defaultWork.postDocument!('purchase', '41', req({}))).toBe('QX-PI-41');
  expect(host.callsOf('uploads_push_to_tally')[0].args).toMatchObject({ kind: 'purchase', id: '41', expenseLedger: 'Purchases' });
  expect(await defaultWork.postDocument!('credit_note', '7', req({}))).toBe('QX-CN-7');
  expect(host.callsOf('uploads_push_to_tally')[1].args).toMatchObject({ expenseLedger: 'Returns In' });
  expect(await defaultWork.postDocument!('debit_note', '8', req({}))).toBe('QX-DN-8');
  expect(host.callsOf('uploads_push_to_tally')[2].args).toMatchObject({ expenseLedger: 'Purchase Return' });
  // An invoice nobody chose a ledger for, whose party has none on record, is not guessed at.
  host.on('uploads_invoice', { reply: { data: { client: { name: 'Zenith Retail', gstin: '27AAACZ1234F1Z5' } } } });
  host.on('uploads_vendor_ledgers', { reply: {} });
  const out = await executePushRequest(req({ action: 'push', document_type: 'SalesInvoice', document_id: '99' }), defaultWork);
  expect(out).toMatchObject({ kind: 'failed', code: 'needs_ledger' });
  expect(host.callsOf('uploads_push_to_tally')).toHaveLength(3);
  // The party's remembered ledger will do; a ledger chosen on the review's Voucher tab wins.
  host.on('uploads_vendor_ledgers', { reply: { '27AAACZ1234F1Z5': 'Retail Sales' } });
  expect(await defaultWork.postDocument!('sales', '99', req({}))).toBe('QX-SI-99');
  expect(host.callsOf('uploads_push_to_tally')[3].args).toMatchObject({ id: '99', expenseLedger: 'Retail Sales' });
  useRequestRunner.setState({ companyId: 1 });
  usePicks.getState().choose(1, 5099, 'Export Sales');
  expect(await defaultWork.postDocument!('sales', '99', req({ raw: { vasp_upload_id: 5099 } }))).toBe('QX-SI-99');
  expect(host.callsOf('uploads_push_to_tally')[4].args).toMatchObject({ expenseLedger: 'Export Sales' });
  // The line picks its review saved go with it, each line with its ledger and cost centre.
  usePicks.setState({ byUpload: {} });
  host.on('uploads_line_meta_map', { reply: { '5099': [{ line: 0, ledger: 'Sales @ 18% (Local)', cost_centre: 'Pune' }] } });
  host.on('uploads_invoice', { reply: { data: { client_id: 3, invoice_amount: 500, total_amount: 590 } } });
  expect(await defaultWork.postDocument!('sales', '99', req({ raw: { vasp_upload_id: 5099 } }))).toBe('QX-SI-99');
  expect(host.callsOf('uploads_push_to_tally')[5].args).toEqual({
    kind: 'sales',
    id: '99',
    expenseLedger: 'Sales @ 18% (Local)',
    legs: [{ ledger: 'Sales @ 18% (Local)', group: 'Sales Accounts', amount: 500, cost_centres: [{ name: 'Pune', amount: 500 }] }],
  });
  await defaultWork.removeFromTally!('sales', '12');
  expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({ kind: 'sales', id: '12', revertCloud: false });
});

test('the queue is asked for only once this computer has a Tally link', async () => {
  const unbound = {
    tally_reachable: true,
    tally_running: true,
    gate: 'unbound',
    bound: false,
    open_company: 'Demo',
    open_file_holder: null,
  };
  host.on('tally_active_company', { reply: { id: 1, name: 'Demo Traders', gst: null } });
  host.on('tally_link_status', { reply: unbound });
  host.on('tally_push_requests_queued', { reply: [] });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => createElement(QueryClientProvider, { client: qc }, children);
  renderHook(() => useQueuedPushRequests(1), { wrapper });
  await until(() => host.callsOf('tally_link_status').length > 0);
  await new Promise((r) => setTimeout(r, 50));
  expect(host.callsOf('tally_push_requests_queued')).toHaveLength(0);
  // Linked: the next look at the link lets the queue be asked.
  host.on('tally_link_status', { reply: { ...unbound, gate: 'matched', bound: true, bound_qx_company_id: 1 } });
  await qc.invalidateQueries({ queryKey: ['tally-link-status'] });
  await until(() => host.callsOf('tally_push_requests_queued').length === 1);
});

test('each request leaves its line in the program’s log: taken elsewhere, done, failed at warning level, not settled', async () => {
  host.on('plugin:log|log', { reply: null });
  host.on('tally_push_requests_queued', {
    reply: [
      req({ id: '1', action: 'create_master', raw: { options: { name: 'Rent', group: 'Indirect Expenses' } } }),
      req({ id: '2', action: 'create_master', raw: { options: { name: 'Rates', group: 'Indirect Expenses' } } }),
      req({ id: '3', action: 'frobnicate' }),
      req({ id: '4', action: 'create_master', raw: { options: { name: 'Taxes', group: 'Indirect Expenses' } } }),
    ],
  });
  host.on(
    'tally_push_request_claim',
    { reply: { outcome: 'refused', code: 'QX-RECON-CLAIMED', message: 'Another computer took it.' } },
    { reply: { outcome: 'claimed', expires_at: null } },
    { reply: { outcome: 'claimed', expires_at: null } },
    { reject: { type: 'cloud_unavailable', code: 'QX-CLOUD-NET', correlation_id: 'c', detail: 'The cloud did not answer.' } },
  );
  host.on('tally_create_ledger', { reply: null });
  updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 4 });
  await until(() => host.callsOf('plugin:log|log').length === 4);
  expect(host.callsOf('plugin:log|log').map((c) => c.args)).toEqual([
    { level: 'info', message: 'request taken elsewhere', keyValues: { company_id: '1', request: '1', reason: 'QX-RECON-CLAIMED' } },
    { level: 'info', message: 'request done', keyValues: { company_id: '1', request: '2', action: 'create_master' } },
    {
      level: 'warn',
      message: 'request failed',
      keyValues: { company_id: '1', request: '3', action: 'frobnicate', reason: 'unsupported_action' },
    },
    { level: 'warn', message: 'request not settled', keyValues: { company_id: '1', request: '4', reason: 'The cloud did not answer.' } },
  ]);
  // the refused claim did nothing in Tally; the settled ones were reported
  expect(host.callsOf('tally_create_ledger').map((c) => c.args)).toEqual([{ name: 'Rates', group: 'Indirect Expenses' }]);
  expect(host.callsOf('tally_push_request_result').map((c) => c.args?.requestId)).toEqual(['2', '3']);
});

// Tally's turn, as the runner sees it: another run registered or a sync starting holds the
// request back, looked at again every 3 s; a sync that is paused holds nothing.
test("the runner waits for Tally's turn: a registered run or a starting sync holds it, a paused sync does not", async () => {
  const { tallyRuns, WAIT_STEP_MS } = await import('./pushRequests');
  const { useTallyUi } = await import('../session/views');
  vi.useFakeTimers();
  try {
    const ledger = req({ id: '9', action: 'create_master', raw: { options: { name: 'Rent', group: 'Indirect Expenses' } } });
    host.on('tally_push_requests_queued', { reply: [ledger] });
    host.on('tally_create_ledger', { reply: null });
    const claims = () => host.callsOf('tally_push_request_claim').length;
    const holds: Array<[string, () => void, () => void]> = [
      ['a manual post', () => tallyRuns.begin('manual:1', 'manual'), () => tallyRuns.end('manual:1')],
      ['a sync starting', () => useTallyUi.setState({ syncStarting: true }), () => useTallyUi.setState({ syncStarting: false })],
    ];
    for (const [why, hold, release] of holds) {
      resetRequestRunner();
      host.calls.length = 0;
      hold();
      updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1 });
      await vi.advanceTimersByTimeAsync(WAIT_STEP_MS * 2 + 100);
      expect({ why, claims: claims() }).toEqual({ why, claims: 0 });
      release();
      await vi.advanceTimersByTimeAsync(WAIT_STEP_MS + 100);
      expect({ why, claims: claims() }).toEqual({ why, claims: 1 });
    }

    resetRequestRunner();
    host.calls.length = 0;
    host.on('tally_push_status', { reply: { state: 'running', paused: { at: '2026-11-05T10:00:00Z', by: 'priya' } } });
    updateRequestRunner({ qc: null, companyId: 1, tallyReady: true, queued: 1 });
    await vi.advanceTimersByTimeAsync(WAIT_STEP_MS / 2);
    expect(claims()).toBe(1);
  } finally {
    vi.useRealTimers();
  }
});
