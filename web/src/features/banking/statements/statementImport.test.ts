import { beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost, appError, type FakeHost } from '../../../testing/fakeHost';
import { setBankingCompany } from '../core/bankingClient';
import {
  IMPORT_REPLY_LOST,
  applyUploadFrame,
  importStatementFiles,
  panelHeader,
  settleFinishedImports,
  useStatementImport,
  type StatementUpload,
} from './statementImport';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  useStatementImport.setState({ uploads: [], collapsed: false });
});

const pdf = (name: string) => new File(['%PDF-1.4'], name, { type: 'application/pdf' });
const item = (name: string) => ({ name, file_path: `https://s/${name}`, s3_key: `k/${name}`, document_intent: 'bank_statement' });

test('two of three uploads fail: one registration carries the stored file, and the panel says 1 of 3', async () => {
  host.on(
    'banking_upload_statement_bytes',
    { reply: item('a.pdf') },
    { reject: appError('invalid_input', 'QX-UPLOAD-FILE-TYPE', 'That kind of file cannot be read.') },
    { reject: appError('cloud_unavailable', 'QX-UPLOAD-NETWORK') },
  );
  host.on('banking_import_statements', { reply: { status: 201, body: { data: [] }, timed_out: false } });
  const ok = await importStatementFiles(
    [
      { file: pdf('a.pdf'), pages: 3 },
      { file: pdf('b.pdf'), pages: 1 },
      { file: pdf('c.pdf'), pages: 1 },
    ],
    44,
  );
  expect(ok).toBe(true);
  const uploads = host.callsOf('banking_upload_statement_bytes');
  expect(uploads.map((c) => c.headers)).toEqual(['a.pdf', 'b.pdf', 'c.pdf'].map((n) => ({ 'x-company-id': '7', 'x-file-name': n })));
  const registered = host.callsOf('banking_import_statements');
  expect(registered).toHaveLength(1);
  expect(registered[0].args).toEqual({ companyId: 7, items: [{ ...item('a.pdf'), page_count: 3, expected_bank_detail_id: 44 }] });
  const rows = useStatementImport.getState().uploads;
  expect(rows.map((r) => [r.name, r.phase, r.error])).toEqual([
    ['a.pdf', 'queued', null],
    ['b.pdf', 'failed', 'That kind of file cannot be read.'],
    ['c.pdf', 'failed', "We couldn't reach Quorvane. Check your connection and try again."],
  ]);
  useStatementImport.setState({ uploads: rows.map((r) => (r.phase === 'queued' ? { ...r, phase: 'done' } : r)) });
  expect(panelHeader(useStatementImport.getState().uploads)).toBe('1 of 3 files imported');
});

test.each([
  ['timed out', { reply: { status: 0, body: null, timed_out: true } }, IMPORT_REPLY_LOST],
  ['with no connection', { reject: appError('cloud_unavailable', 'QX-BANKING-NETWORK') }, IMPORT_REPLY_LOST],
  [
    'refused by the command',
    { reject: appError('invalid_input', 'QX-BANKING-IMPORT', 'Add between 1 and 20 statement files.') },
    'Add between 1 and 20 statement files.',
  ],
  ['refused by the cloud', { reply: { status: 422, body: { error: 'Too many files.' }, timed_out: false } }, 'Too many files.'],
])('a registration %s: the stored rows fail with words that fit what may have happened', async (_what, answer, words) => {
  host.on('banking_upload_statement_bytes', { reply: item('a.pdf') });
  host.on('banking_import_statements', answer as never);
  expect(await importStatementFiles([{ file: pdf('a.pdf'), pages: 1 }], null)).toBe(false);
  expect(useStatementImport.getState().uploads[0].error).toBe(words);
  expect(host.callsOf('banking_import_statements')[0].args).toEqual({ companyId: 7, items: [{ ...item('a.pdf'), page_count: 1 }] });
});

test('live frames: two files of one name are claimed oldest first, a stage moves the percent, the end reads the statements', async () => {
  host.on('banking_upload_statement_bytes', { reply: item('same.pdf') });
  host.on('banking_import_statements', { reply: { status: 201, body: {}, timed_out: false } });
  await importStatementFiles([{ file: pdf('same.pdf'), pages: 1 }], null);
  await importStatementFiles([{ file: pdf('same.pdf'), pages: 1 }], null);
  const [newer, older] = useStatementImport.getState().uploads;
  await applyUploadFrame({ event: 'parsing_started', vasp_upload_id: 81, name: 'same.pdf' });
  await applyUploadFrame({ event: 'parsing_stage', vasp_upload_id: 81, stage: 'reading_transactions', pages_done: 1, pages_total: 2 });
  const byKey = (k: string) => useStatementImport.getState().uploads.find((u) => u.key === k)!;
  expect([byKey(older.key).vaspUploadId, byKey(older.key).phase, byKey(older.key).readPercent]).toEqual([81, 'reading', 75]);
  expect(byKey(newer.key).vaspUploadId).toBeNull();

  const statement = { id: 5, vasp_upload_id: 81, file_name: 'same.pdf', lines_count: 12 };
  host.on(
    'banking_call',
    { reply: { status: 200, body: { data: [{ ...statement, status: 'processing' }] }, timed_out: false } },
    { reply: { status: 200, body: { data: [{ ...statement, status: 'pending_review' }] }, timed_out: false } },
  );
  await applyUploadFrame({ event: 'parsing_completed', vasp_upload_id: 81 });
  expect(byKey(older.key).phase).toBe('reading'); // still processing: the next look decides
  await applyUploadFrame({ event: 'parsing_completed', vasp_upload_id: 81 });
  expect([byKey(older.key).phase, byKey(older.key).statements.length]).toEqual(['done', 1]);
  expect(host.callsOf('banking_call')[0].args).toEqual({
    companyId: 7,
    call: { op: 'statements_list' },
    query: [
      ['vasp_upload_id', '81'],
      ['per_page', '25'],
    ],
    body: null,
  });
});

test('a file whose statements were added to the books leaves the panel; one still to review takes its news', async () => {
  const row = (key: string, id: number, status: string): StatementUpload =>
    ({
      key,
      name: `${key}.pdf`,
      size: 1,
      phase: 'done',
      vaspUploadId: id,
      statements: [{ id, vasp_upload_id: id, status, lines_count: 27 }],
      uploadPercent: 100,
      readPercent: 100,
      stage: null,
      error: null,
      startedAt: 0,
      pageCount: 1,
      expectedBankDetailId: null,
    }) as unknown as StatementUpload;
  useStatementImport.setState({
    uploads: [row('added', 81, 'pending_review'), row('waiting', 82, 'pending_review'), row('two', 83, 'pending_review')],
  });
  host.on('banking_call', {
    reply: {
      status: 200,
      body: {
        data: [
          { id: 81, vasp_upload_id: 81, status: 'ready', lines_count: 27 },
          { id: 82, vasp_upload_id: 82, status: 'duplicate', lines_count: 27 },
          // One account of a two-account file is in; the other still waits.
          { id: 83, vasp_upload_id: 83, status: 'reconciling', lines_count: 20 },
          { id: 84, vasp_upload_id: 83, status: 'pending_review', lines_count: 7 },
        ],
      },
      timed_out: false,
    },
  });
  await settleFinishedImports();
  const left = useStatementImport.getState().uploads;
  expect(left.map((u) => [u.key, u.statements.map((s) => s.status)])).toEqual([
    ['waiting', ['duplicate']],
    ['two', ['reconciling', 'pending_review']],
  ]);
  expect(host.callsOf('banking_call')[0].args!.query).toEqual([
    ['vasp_upload_id', '81,82,83'],
    ['per_page', '100'],
  ]);
  // Nothing finished: nothing is asked.
  useStatementImport.setState({ uploads: [] });
  await settleFinishedImports();
  expect(host.callsOf('banking_call')).toHaveLength(1);
});

test('a file that finishes reading brings the later verdict of the files finished before it', async () => {
  const done = (key: string, id: number): StatementUpload =>
    ({
      key,
      name: `${key}.pdf`,
      size: 1,
      phase: 'done',
      vaspUploadId: id,
      statements: [{ id, vasp_upload_id: id, status: 'pending_review', lines_count: 9 }],
      uploadPercent: 100,
      readPercent: 100,
      stage: null,
      error: null,
      startedAt: 0,
      pageCount: 1,
      expectedBankDetailId: null,
    }) as unknown as StatementUpload;
  useStatementImport.setState({
    uploads: [{ ...done('copy', 91), phase: 'reading', statements: [], readPercent: null }, done('first', 90)],
  });
  const list = (data: unknown[]) => ({ reply: { status: 200, body: { data }, timed_out: false } });
  host.on(
    'banking_call',
    list([{ id: 11, vasp_upload_id: 91, status: 'pending_review', lines_count: 9 }]),
    // The copy read first came out new; now that its twin is in, the server calls it a duplicate.
    list([{ id: 10, vasp_upload_id: 90, status: 'duplicate', lines_count: 9 }]),
  );
  await applyUploadFrame({ event: 'parsing_completed', vasp_upload_id: 91 });
  await vi.waitFor(() => expect(host.callsOf('banking_call')).toHaveLength(2), { timeout: 20_000 });
  expect(host.callsOf('banking_call')[1].args!.query).toEqual([
    ['vasp_upload_id', '90'],
    ['per_page', '100'],
  ]);
  await vi.waitFor(
    () =>
      expect(useStatementImport.getState().uploads.map((u) => [u.key, u.phase, u.statements.map((s) => s.status)])).toEqual([
        ['copy', 'done', ['pending_review']],
        ['first', 'done', ['duplicate']],
      ]),
    { timeout: 20_000 },
  );
});
