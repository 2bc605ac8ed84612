import { describe, expect, test } from 'vitest';
import { admitFiles, doneOutcome, panelHeader, sizeText, stagePercent, type StatementUpload } from './statementImport';
import { parseBankingPath } from '../core/bankingNav';
import { resolveCompanyPermission, bankingPermissionsOf } from '../core/bankingAccess';
import type { BankStatementItem } from '../core/statementStatus';
import { addedToast } from '../core/bankingApi';
import { bankingRefusalText } from '../core/bankingClient';

const file = (name: string, type = '') => ({ name, type });

describe('statement import', () => {
  test('25 accepted files on an empty list: the first 20, and the limit said', () => {
    const r = admitFiles(
      0,
      Array.from({ length: 25 }, (_, i) => file(`s${i}.pdf`)),
    );
    expect([r.added.length, r.notice]).toEqual([20, 'Up to 20 files at a time.']);
    expect(admitFiles(20, [file('a.pdf'), file('b.pdf'), file('c.pdf')]).added).toHaveLength(0);
  });
  test('a Word file among PDFs is skipped and said', () => {
    const r = admitFiles(0, [file('a.docx'), file('b.pdf'), file('C.PDF')]);
    expect(r.added.map((f) => f.name)).toEqual(['b.pdf', 'C.PDF']);
    expect(r.notice).toBe('1 file skipped: only PDF, CSV, XLS, XLSX, PNG, JPG, JPEG, WEBP, HEIC and HEIF can be imported.');
  });
  test.each([
    [500, '1 KB'],
    [10_240, '10 KB'],
    [1_048_576, '1.0 MB'],
    [3_500_000, '3.3 MB'],
  ])('size %i', (bytes, want) => expect(sizeText(bytes)).toBe(want));

  const st = (over: Partial<BankStatementItem>): BankStatementItem => ({
    id: 1,
    vasp_upload_id: 2,
    file_name: 'a.pdf',
    status: 'pending_review',
    lines_count: 0,
    ...over,
  });
  test.each([
    [[], 'Read, but no statement was found in it.', 'warning'],
    [[st({ status: 'failed', failure_reason: 'The file is empty.' }), st({})], 'The file is empty.', 'error'],
    [[st({ status: 'locked' })], 'Password protected. Open it to enter the password.', 'warning'],
    [[st({ status: 'duplicate' })], 'Already in Quorvane. Open it to add only new lines, or discard it.', 'warning'],
    [[st({ lines_count: 40 }), st({ lines_count: 25 })], '2 accounts · 65 lines · ready to review', 'ok'],
    [[st({ lines_count: 1, account: { mismatch: true } })], '1 line · ready to review · for another account', 'warning'],
  ])('outcome %#', (statements, text, tone) => expect(doneOutcome(statements)).toEqual({ text, tone }));

  const row = (phase: StatementUpload['phase']) => ({ phase }) as StatementUpload;
  test.each([
    [[row('uploading'), row('done')], 'Importing 1 file'],
    [[row('done'), row('done')], '2 files imported'],
    [[row('failed')], '1 file not imported'],
    [[row('failed'), row('failed'), row('done')], '1 of 3 files imported'],
  ])('panel header %#', (rows, want) => expect(panelHeader(rows)).toBe(want));

  test.each([
    ['reading_pages', 3, 6, 25],
    ['reading_transactions', 1, 2, 75],
    ['reading_spreadsheet', 5, 4, 100],
    ['reading_pages', null, 6, null],
    ['reading_pages', 3, 0, null],
  ])('stage %s %s/%s', (stage, done, total, want) => expect(stagePercent(stage, done, total)).toBe(want));
});

describe('banking paths', () => {
  test.each([
    ['/acme/bank-statements/12/review?statement=4', { page: 'bank-statement-review', search: { statement: 4 }, vaspUploadId: '12' }],
    [
      '/bank-statements?status= review &bank=0&import=1',
      { page: 'bank-statements', search: { status: 'review', import: true }, vaspUploadId: null },
    ],
    ['/acme/bank-reconciliation/new', { page: 'bank-statements', search: { import: true }, vaspUploadId: null }],
    ['/bank-reconciliation?bank=5&statement=x', { page: 'bank-reconciliation', search: { bank: 5 }, vaspUploadId: null }],
    ['/bank-accounts/create', { page: 'bank-accounts-create', search: {}, vaspUploadId: null }],
    ['/a/b/bank-accounts', null],
    ['/acme/chart-of-accounts', null],
    ['/bank-statements/x/review', null],
  ])('%s', (path, want) => expect(parseBankingPath(path)).toEqual(want));
});

describe('permissions', () => {
  test.each([
    ['no answer yet', undefined, true],
    ['full access', { full_access: true, permissions: [] }, true],
    ['the row says yes', { permissions: [{ resource: 'bank_details', read: true }] }, true],
    ['no row', { permissions: [{ resource: 'vendors', read: true }] }, false],
    ['empty list', { permissions: [] }, false],
    ['no list', {}, false],
  ])('%s', (_n, answer, want) => expect(resolveCompanyPermission(answer, 'bank_details', 'read')).toBe(want));
  test('import needs create and the uploads reader', () => {
    const p = bankingPermissionsOf({ permissions: [{ resource: 'bank_details', create: true, read: true }] });
    expect([p.canCreate, p.canUseVaspUploads, p.canImport]).toEqual([true, false, false]);
  });
});

import { needsALook, whereItStands } from './StatementSheet';
describe('statement sheet', () => {
  const base: BankStatementItem = { id: 1, vasp_upload_id: 2, file_name: 'a.pdf', status: 'ready', lines_count: 6 };
  const marks = (s: BankStatementItem) => whereItStands(s).map((x) => `${x.mark}:${x.title}`);
  test.each([
    [{ ...base, status: 'processing' }, ['done:Uploaded', 'next:Reading the file', 'next:Review and add to your books', 'next:Reconcile']],
    [
      { ...base, status: 'locked' },
      ['done:Uploaded', 'alert:Waiting for the password', 'next:Review and add to your books', 'next:Reconcile'],
    ],
    [
      { ...base, status: 'pending_review', approval: { in_progress: false, error: 'The account was archived.' } },
      ['done:Uploaded', 'done:Read 6 lines', 'alert:The lines could not be added', 'next:Reconcile'],
    ],
    [
      {
        ...base,
        status: 'ready',
        progress: { reconciliation_percent: 0, open_count: 6, needs_review_count: 0, reconciled_count: 0, lines_count: 6 },
      },
      ['done:Uploaded', 'done:Read 6 lines', 'done:Added to your books', 'next:Start reconciliation'],
    ],
    [
      {
        ...base,
        status: 'matching_failed',
        progress: { reconciliation_percent: 50, open_count: 3, needs_review_count: 0, reconciled_count: 3, lines_count: 6 },
      },
      [
        'done:Uploaded',
        'done:Read 6 lines',
        'done:Added to your books',
        'done:Matching ran on its lines',
        'alert:Matching could not finish on some lines',
      ],
    ],
    [{ ...base, status: 'deleting' }, ['done:Uploaded', 'done:Read 6 lines', 'done:Added to your books', 'next:Being deleted']],
  ])('where it stands %#', (s, want) => expect(marks(s)).toEqual(want));
  test('needs a look: reasons before the details, warnings after', () => {
    const s: BankStatementItem = {
      ...base,
      attention_reasons: ['duplicate', 'chain_breaks'],
      warnings: [{ code: 'chain_breaks', count: 2 }],
      details_missing: ['ifsc'],
    };
    expect(needsALook(s, false).map((x) => x.title)).toEqual(['Running balance breaks']);
    expect(needsALook(s, true).map((x) => x.title)).toEqual(['The running balance breaks 2 times', 'Missing: IFSC']);
  });
});

import { bankDetailBody } from '../core/bankingApi';
test('a bank account save: the number and IFSC as stored, keys in order, the ledger only on an edit', () => {
  const v = {
    bank_name: ' Kotak ',
    account_number: '1234 5678-4321',
    account_name: '',
    branch: ' Fort ',
    ifsc: ' kkbk0000123 ',
    account_type: 'Current',
    is_primary: false,
    account_id: 9,
    add_to_chart_of_accounts: true,
  };
  expect(JSON.stringify(bankDetailBody(v, false))).toBe(
    '{"bank_detail":{"bank_name":"Kotak","account_number":"123456784321","account_name":"","branch":"Fort","ifsc":"KKBK0000123","account_type":"Current","is_primary":false,"add_to_chart_of_accounts":true}}',
  );
  expect(Object.keys(bankDetailBody(v, true).bank_detail).slice(-1)).toEqual(['account_id']);
});

test.each([
  [null, 'Bank account added successfully'],
  [{ id: 4, name: 'HDFC Bank', outcome: 'created' }, 'Bank account added with its ledger HDFC Bank.'],
  [{ id: 4, name: 'HDFC Bank', outcome: 'reused' }, 'Bank account added and linked to the existing ledger HDFC Bank.'],
  [
    { id: null, name: 'HDFC Bank', outcome: 'ambiguous' },
    'Bank account added. Pick its ledger on the account, a ledger with this name already exists.',
  ],
])('an added account with ledger %o is told as %s', (ledger, words) => expect(addedToast(ledger)).toBe(words));

test.each([
  [
    { status: 422, data: { message: 'A bank account with this number already exists.', error: 'duplicate' } },
    'A bank account with this number already exists.',
  ],
  [{ status: 422, data: { error: 'Account number is invalid' } }, 'Account number is invalid'],
  [{ status: 422, data: '<html>oops</html>' }, 'Failed to add bank account'],
  [{ status: 422, data: { message: '' } }, 'Failed to add bank account'],
])('a refused save reads %o in the form as %s', (e, words) => expect(bankingRefusalText(e, 'Failed to add bank account')).toBe(words));
