// The uploads list's rules, apart from its screen: the tabs, the query a page of the list asks
// for, the counts of a reply (top level or under "meta"), whether a row is still being read,
// and where a click on an upload leads (its review, its import wizard, the statement review,
// the workbook preview of a spreadsheet, or the list).
import { VASP_UPLOADS_DEFAULT_SORT } from '../../shared/config/constants';
import { getSortKeyAndDirection } from '../../shared/lib/numbers';
import type { VaspUploadRow, UploadsPage, UploadsQuery } from '../../shared/lib/uploadsRecords';

export const UPLOAD_TABS = [
  { id: 'all', label: 'All' },
  { id: 'review', label: 'To review' },
  { id: 'duplicates', label: 'Duplicates' },
  { id: 'failed', label: 'Failed' },
  { id: 'booked', label: 'Booked' },
  { id: 'ready_for_tally', label: 'Ready for Tally' },
  { id: 'in_tally', label: 'In Tally' },
] as const;

export type UploadTab = (typeof UPLOAD_TABS)[number]['id'];

export const UPLOADS_PER_PAGE = 25;

const DEFAULT_ORDER = getSortKeyAndDirection(VASP_UPLOADS_DEFAULT_SORT);

/** The list's query for a tab, a search text and a page, newest upload first; a blank search and
 *  "all" send nothing. */
export function uploadsQuery(tab: UploadTab, term: string, page: number, perPage = UPLOADS_PER_PAGE): UploadsQuery {
  const q: UploadsQuery = { page, per_page: perPage, sort_by: DEFAULT_ORDER.key, direction: DEFAULT_ORDER.direction };
  if (tab !== 'all') q.view = tab;
  if (term.trim()) q.term = term.trim();
  return q;
}

/** The sidebar's recent uploads: the five most recently updated. */
export const RECENT_UPLOADS_QUERY: UploadsQuery = { page: 1, per_page: 5, sort_by: 'updated_at', direction: 'desc' };

/** The page's counts, read where the server puts them. */
export function pageCounts(reply: UploadsPage | undefined, perPage = UPLOADS_PER_PAGE): { total: number; pages: number } {
  const total = reply?.total_count ?? reply?.meta?.total_count ?? reply?.data?.length ?? 0;
  const per = reply?.per_page ?? reply?.meta?.per_page ?? perPage;
  return { total, pages: Math.max(1, Math.ceil(total / Math.max(1, per))) };
}

/** A row the cloud is still reading: the list reads itself again while one is shown. */
export function stillReading(rows: VaspUploadRow[]): boolean {
  return rows.some((r) => r.status === 'processing' || r.status === 'queued');
}

export type UploadTarget =
  | { kind: 'bulk-import'; batchId: string; fileUrl?: string }
  | { kind: 'statement'; uploadId: number }
  | { kind: 'review'; uploadId: number }
  | { kind: 'workbook'; url: string; name: string }
  | { kind: 'other-document'; uploadId: number }
  | { kind: 'list' };

const SPREADSHEET_NAME = /\.(xlsx|xlsm|xls|ods|csv|tsv)$/i;

const REVIEWED_TYPES = new Set(['purchase_invoices', 'sales_invoices', 'credit_notes', 'debit_notes']);
const READ_STATES = new Set(['parsed', 'review', 'needs_review', 'completed', 'booked']);

/** Where a click on an upload leads, as its row in the list would take it. */
export function uploadTarget(row: VaspUploadRow): UploadTarget {
  const type = row.upload_type ?? '';
  if ((type === 'bulk_invoices' || type === 'bulk_journals') && row.import_batch_id != null)
    return { kind: 'bulk-import', batchId: String(row.import_batch_id), ...(row.file_path ? { fileUrl: row.file_path } : {}) };
  if (type === 'bank_details') return { kind: 'statement', uploadId: row.id };
  // A workbook is worked through, not read as a document: it opens in the preview.
  const name = row.name ?? '';
  const workbook = row.file_path ? { kind: 'workbook' as const, url: row.file_path, name: name || 'Workbook' } : null;
  if (workbook && row.document_intent === 'workbook') return workbook;
  if (type === 'other_documents' && READ_STATES.has(row.status ?? '')) return { kind: 'other-document', uploadId: row.id };
  if (REVIEWED_TYPES.has(type) && READ_STATES.has(row.status ?? '')) return { kind: 'review', uploadId: row.id };
  if (workbook && SPREADSHEET_NAME.test(name)) return workbook;
  return { kind: 'list' };
}

/** The words for an upload's state in the list. */
export function statusLabel(row: VaspUploadRow): string {
  if (row.in_tally) return 'In Tally';
  switch (row.status) {
    case 'processing':
    case 'queued':
      return 'Reading';
    case 'locked':
      return 'Needs password';
    case 'failed':
      return 'Failed';
    case 'with_auditor':
      return 'With the auditor';
    default:
      break;
  }
  if (row.review_status === 'approved') return 'Booked';
  if (row.review_status === 'rejected' || row.review_status === 'denied') return 'Rejected';
  return 'To review';
}

const TYPE_LABELS: Record<string, string> = {
  purchase_invoices: 'Purchase bill',
  sales_invoices: 'Sales invoice',
  bank_details: 'Bank statement',
  credit_notes: 'Credit note',
  debit_notes: 'Debit note',
  other_documents: 'Other document',
  bulk_invoices: 'Bulk import',
  bulk_journals: 'Bulk journals',
};

export function typeLabel(type: string | null | undefined): string {
  return (type && TYPE_LABELS[type]) || 'Document';
}
