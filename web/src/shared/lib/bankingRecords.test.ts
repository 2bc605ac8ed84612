import { beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { importOutcome, type BankingReply } from './bankingRecords';
import { ipc } from './commands';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

test.each<[string, BankingReply, string]>([
  ['accepted', { status: 201, body: { data: [] }, timed_out: false }, 'queued'],
  ['refused with the server words', { status: 403, body: { error: 'No access' }, timed_out: false }, 'refused'],
  ['an HTML error page', { status: 500, body: null, timed_out: false }, 'refused'],
  // Stopped waiting: the files may be registered already, so not a failure to send again.
  ['timed out', { status: 0, body: null, timed_out: true }, 'not_known'],
])('an import %s is %s', (_, reply, kind) => {
  expect(importOutcome(reply).kind).toBe(kind);
});

test('the banking helpers send their arguments under the command keys', async () => {
  host.on('banking_import_statements', { reply: { status: 201, body: null, timed_out: false } });
  host.on('banking_statement_save', { reply: { path: '/home/a/s.pdf', bytes: 3 } });
  host.on('banking_export', { reply: { path: '/home/a/l.csv', bytes: 9 } });
  const item = { name: 'a.pdf', file_path: 'https://s/k', s3_key: 'k', page_count: 2 };
  await ipc.bankingImportStatements(7, [item]);
  await ipc.bankingStatementSave(7, 41, '/home/a/s.pdf');
  await ipc.bankingExport(7, 'xlsx', [['bank_detail_id', '9']], '/home/a/l.csv');
  expect(host.callsOf('banking_import_statements')[0].args).toEqual({ companyId: 7, items: [item] });
  expect(host.callsOf('banking_statement_save')[0].args).toEqual({ companyId: 7, statementId: 41, path: '/home/a/s.pdf' });
  expect(host.callsOf('banking_export')[0].args).toEqual({
    companyId: 7,
    format: 'xlsx',
    query: [['bank_detail_id', '9']],
    path: '/home/a/l.csv',
  });
});
