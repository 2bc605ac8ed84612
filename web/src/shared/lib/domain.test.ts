import { expect, test } from 'vitest';
import {
  accountTypeLabel,
  bankSlugOf,
  currentPathForUpload,
  isDataForCurrentRoute,
  isRecordFromDifferentRoute,
  isUploadReviewRef,
  fileInvoiceDescription,
  findAccountByNameParam,
  getBankInitials,
  getBankSymbol,
  getVaspUploadTargetPath,
  invoiceStatusDisplay,
  isAcceptedUploadFile,
  isSettlementAccountId,
  settlementAccountOptionGroups,
  STATEMENT_ACCEPTED_FILE_TYPES,
  STATEMENT_ACCEPTED_FORMATS_LABEL,
  toAccountNameParam,
  UPLOAD_ACCEPT_ATTRIBUTE,
} from './domain';

test.each([
  ['scan.HEIC', '', true],
  ['notes.log', 'text/plain', false],
  ['noext', 'application/pdf', true],
  ['a.exe', 'application/x-msdownload', false],
  ['readme.md', 'text/plain', true],
])('isAcceptedUploadFile(%s, %s) = %s', (n, t, out) => expect(isAcceptedUploadFile(n, t)).toBe(out));

test('statement picker refuses docx, txt, md and json; labels and accept attribute', () => {
  for (const n of ['a.docx', 'a.txt', 'a.md', 'a.json']) expect(isAcceptedUploadFile(n, '', STATEMENT_ACCEPTED_FILE_TYPES)).toBe(false);
  expect(STATEMENT_ACCEPTED_FORMATS_LABEL).toBe('PDF, CSV, XLS, XLSX, PNG, JPG, JPEG, WEBP, HEIC and HEIF');
  expect(UPLOAD_ACCEPT_ATTRIBUTE.split(',').filter((x) => x === '.md')).toHaveLength(1);
});

test.each([
  [
    { overdue_days: 12, status: 'paid' },
    { label: 'Paid', overdue: false },
  ],
  [
    { overdue_days: 12, status: 'sent' },
    { label: 'Overdue by 12 days', overdue: true },
  ],
  [
    { overdue_days: 12, status: 'draft' },
    { label: 'Draft', overdue: false, tooltip: 'Overdue by 12 days' },
  ],
  [
    { display_status: 'overdue_by_1_day', status: '' },
    { label: 'Overdue by 1 day', overdue: true },
  ],
  [
    { status: 'sent', e_invoice_status: 'cancelled', overdue_days: 4 },
    { label: 'Cancelled', overdue: false },
  ],
  [{ status: 'partially_paid' }, { label: 'Partially Paid', overdue: false }],
])('invoiceStatusDisplay %#', (s, out) => expect(invoiceStatusDisplay(s)).toEqual(out));

test.each([
  ['HDFC BANK LIMITED.', null, 'hdfc'],
  ['Jammu and Kashmir Bank', null, 'jaka'],
  ['Some Co-op Bank', 'KVBL0001234', 'kvbl'],
  ['Some Co-op Bank', 'KVBL1001234', null],
  ['', 'ZZZZ0001234', null],
])('bank of %s / %s is %s', (name, ifsc, slug) => expect(bankSlugOf(name, ifsc)).toBe(slug));

test('bank symbols and initials', () => {
  expect(getBankSymbol('yes bank')?.fullBleed).toBe(true);
  expect(getBankSymbol('axis')?.fullBleed).toBe(false);
  expect(getBankInitials('Saraswat')).toBe('SA');
  expect(getBankInitials('cosmos co-op bank')).toBe('CC');
  expect(getBankInitials('  ')).toBe('');
});

test.each([
  [{ id: 5, upload_type: 'bulk_invoices', import_batch_id: 9, status: 'in_queue' }, '/vasp-uploads/bulk-import/9'],
  [{ id: 5, upload_type: 'purchase_invoices', status: 'in_queue' }, null],
  [{ id: 5, upload_type: 'weird' }, null],
  [{ id: 5, upload_type: 'bank_details', resource_id: 77 }, '/vasp-uploads/bank-statements/77'],
  [{ id: 5, upload_type: 'bank_details' }, '/bank-statements/5/review'],
  [{ id: 5, upload_type: 'other_documents' }, '/vasp-uploads/other-documents/5'],
  [{ id: 5, upload_type: 'credit_notes' }, '/vasp-uploads/credit-notes/5?ref=upload'],
])('getVaspUploadTargetPath %#', (u, out) => expect(getVaspUploadTargetPath(u)).toBe(out));

test('accounts: labels, settlement groups in order, name parameters', () => {
  const tree = [
    {
      id: 1,
      name: 'Assets',
      account_type: 'other_asset',
      children: [
        { id: 2, name: 'Petty Cash', account_type: 'cash' },
        { id: 3, name: 'HDFC Current', account_type: 'bank' },
        { id: 4, name: 'Old Bank', account_type: 'bank', is_active: false },
      ],
    },
    { id: 5, name: 'Amex Card', account_type: 'credit_card' },
  ];
  expect(accountTypeLabel('cost_of_goods_sold')).toBe('Cost of Goods Sold');
  expect(accountTypeLabel('crypto_wallet')).toBe('Crypto Wallet');
  expect(settlementAccountOptionGroups(tree)).toEqual([
    { label: 'Bank Accounts', options: [{ code: '3', name: 'HDFC Current' }] },
    { label: 'Cash Accounts', options: [{ code: '2', name: 'Petty Cash' }] },
    { label: 'Credit Cards', options: [{ code: '5', name: 'Amex Card' }] },
  ]);
  expect(isSettlementAccountId(tree, 4)).toBe(false);
  expect(isSettlementAccountId(tree, '')).toBe(false);
  expect(toAccountNameParam('HDFC  Current & Co')).toBe('HDFC_Current_%26_Co');
  expect(findAccountByNameParam(tree, toAccountNameParam('HDFC Current'))?.id).toBe(3);
  expect(fileInvoiceDescription({ position: 2, count: 3, source_upload_id: 1 }, 'bills.pdf')).toBe(
    '2 of 3 invoices in this file (bills.pdf)',
  );
  expect(fileInvoiceDescription({ position: 1, count: 3, source_upload_id: 1, folded: true }, 'bills.pdf')).toBe(
    'bills.pdf holds 3 invoices. Open it to review each.',
  );
});

test.each([
  [{ id: 7 }, '7', true, false],
  [{ id: 7, slug: 'inv-7' }, 'inv-7', true, false],
  [{ resource_slug: 'acme-bill' }, 'acme-bill', true, false],
  [{ seo: 'x' }, 'y', false, true],
  [{ name: 'no ids' }, '7', false, false],
  [null, '7', false, false],
])('record %o on the address of %s: for it %s, from another %s', (rec, id, same, other) => {
  expect(isDataForCurrentRoute(rec, id)).toBe(same);
  expect(isRecordFromDifferentRoute(rec, id)).toBe(other);
});

test('an upload’s current screen, none while it is still the given batch; the ref parameter', () => {
  expect(currentPathForUpload({ upload_type: 'bulk_invoices', import_batch_id: 9 }, 5, 9)).toBeNull();
  expect(currentPathForUpload({ upload_type: 'bulk_invoices', import_batch_id: 10 }, 5, 9)).toBe('/vasp-uploads/bulk-import/10');
  expect(currentPathForUpload({ upload_type: 'sales_invoices', status: 'parsed' }, 5, 9)).toBe('/vasp-uploads/sales-invoices/5?ref=upload');
  expect(isUploadReviewRef('?ref=upload')).toBe(true);
  expect(isUploadReviewRef('?ref=invoice')).toBe(false);
  expect(isUploadReviewRef('')).toBe(false);
});
