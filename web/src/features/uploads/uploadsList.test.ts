import { expect, test } from 'vitest';
import type { VaspUploadRow } from '../../shared/lib/uploadsRecords';
import { pageCounts, statusLabel, stillReading, uploadsQuery, uploadTarget } from './uploadsList';

test('the list query sends the tab and a trimmed search only when set', () => {
  expect(uploadsQuery('all', '  ', 1)).toEqual({ page: 1, per_page: 25, sort_by: 'created_at', direction: 'desc' });
  expect(uploadsQuery('failed', ' acme ', 3, 10)).toEqual({
    page: 3,
    per_page: 10,
    sort_by: 'created_at',
    direction: 'desc',
    view: 'failed',
    term: 'acme',
  });
});

test('counts come from the top level or from meta', () => {
  expect(pageCounts({ data: [], total_count: 51, per_page: 25 })).toEqual({ total: 51, pages: 3 });
  expect(pageCounts({ data: [], meta: { total_count: 4, per_page: 2 } })).toEqual({ total: 4, pages: 2 });
  expect(pageCounts(undefined)).toEqual({ total: 0, pages: 1 });
});

test('a click leads where the upload belongs', () => {
  const cases: Array<[Partial<VaspUploadRow>, ReturnType<typeof uploadTarget>]> = [
    [
      { upload_type: 'bulk_invoices', import_batch_id: 'imp-7' },
      { kind: 'bulk-import', batchId: 'imp-7' },
    ],
    [
      { upload_type: 'bulk_invoices', import_batch_id: 'imp-8', file_path: 'https://files.example/b.xlsx' },
      { kind: 'bulk-import', batchId: 'imp-8', fileUrl: 'https://files.example/b.xlsx' },
    ],
    [{ upload_type: 'bulk_journals', import_batch_id: null }, { kind: 'list' }],
    [
      { upload_type: 'bank_details', status: 'processing' },
      { kind: 'statement', uploadId: 9 },
    ],
    [
      { upload_type: 'purchase_invoices', status: 'parsed' },
      { kind: 'review', uploadId: 9 },
    ],
    [{ upload_type: 'purchase_invoices', status: 'processing' }, { kind: 'list' }],
    [{ upload_type: 'receipts', status: 'parsed' }, { kind: 'list' }],
    [
      { upload_type: 'other', name: 'Sales Q1.XLSX', file_path: 'https://files/u/1' },
      { kind: 'workbook', url: 'https://files/u/1', name: 'Sales Q1.XLSX' },
    ],
    [
      { name: 'ledger', document_intent: 'workbook', upload_type: 'purchase_invoices', status: 'parsed', file_path: 'https://files/u/2' },
      { kind: 'workbook', url: 'https://files/u/2', name: 'ledger' },
    ],
    [{ name: 'list.csv', file_path: null }, { kind: 'list' }],
    [{ name: 'bill.pdf', file_path: 'https://files/u/3' }, { kind: 'list' }],
    [
      { upload_type: 'other_documents', status: 'parsed' },
      { kind: 'other-document', uploadId: 9 },
    ],
    [{ upload_type: 'other_documents', status: 'processing' }, { kind: 'list' }],
  ];
  for (const [row, want] of cases) expect(uploadTarget({ id: 9, ...row })).toEqual(want);
});

test('state words and the re-read while a file is being read', () => {
  expect(statusLabel({ id: 1, status: 'processing' })).toBe('Reading');
  expect(statusLabel({ id: 1, status: 'parsed', review_status: 'approved' })).toBe('Booked');
  expect(statusLabel({ id: 1, status: 'parsed', in_tally: true })).toBe('In Tally');
  expect(statusLabel({ id: 1, status: 'parsed', review_status: 'pending' })).toBe('To review');
  expect(stillReading([{ id: 1, status: 'parsed' }])).toBe(false);
  expect(
    stillReading([
      { id: 1, status: 'parsed' },
      { id: 2, status: 'processing' },
    ]),
  ).toBe(true);
});
