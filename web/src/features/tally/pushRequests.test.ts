import { beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import type { PushRequest } from '../../shared/lib/reconRecords';
import {
  answerConfirmation,
  confirmationOf,
  executePushRequest,
  pushKindOf,
  resetRequestRunner,
  updateRequestRunner,
  useRequestRunner,
  type RequestWork,
} from './pushRequests';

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

const until = async (ok: () => boolean) => {
  for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 5));
};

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
