// The uploads area's records as the commands answer them: the list's rows and envelope, and the
// arguments the screens build (the list query, a bulk request).
import type { PushOutcome } from './agentRecords';

/** One uploaded document in the list. */
export interface VaspUploadRow {
  id: number;
  name?: string | null;
  status?: string | null;
  review_status?: string | null;
  upload_type?: string | null;
  vendor?: string | null;
  uploader?: string | null;
  amount?: number | string | null;
  /** The booked record (bill, invoice or note) once the upload is booked. */
  resource_id?: number | null;
  resource_type?: string | null;
  parser_status?: string | null;
  import_batch_id?: number | string | null;
  in_tally?: boolean | null;
  file_path?: string | null;
  document_intent?: string | null;
  updated_at?: string | null;
  created_at?: string | null;
  /** Taken out of Tally by a person: not posted again by itself. */
  tally_unlink?: { unlink_reason?: string | null } | null;
  /** The last push that failed; "QX-TALLY-NOT-RECORDED": in Tally, but the cloud refused it. */
  tally_push_failure?: { code?: string | null } | null;
  /** Another computer's claim on the post, while it lasts. */
  tally_claim?: { expires_at?: string | null } | null;
}

/** The counts of a page: at the top level, or under "meta" for older servers. */
export interface UploadsPage {
  data: VaspUploadRow[];
  page?: number;
  per_page?: number;
  total_count?: number;
  view_counts?: Record<string, number>;
  meta?: { page?: number; per_page?: number; total_count?: number; total_pages?: number };
}

/** The list query ("query" of uploads_list): every key optional, the amounts as text. */
export interface UploadsQuery {
  page?: number;
  per_page?: number;
  term?: string;
  review_status?: string;
  start_date?: string;
  end_date?: string;
  date_filter?: string;
  direction?: string;
  sort_by?: string;
  upload_type?: string;
  status?: string;
  vendor?: string;
  uploader?: string;
  view?: string;
  min_amount?: string;
  max_amount?: string;
  doc_from?: string;
  doc_to?: string;
  classification_state?: string;
}

export type BulkOperation = 'retry' | 'approve' | 'delete' | 'reject';

export type BulkOperationRequest =
  | { operation: BulkOperation; ids: number[] }
  | { operation: BulkOperation; all_matching: true; filters: UploadsQuery | null; except_ids: number[] };

/** A stored document read back for a viewer. */
export interface DocumentData {
  content_type: string;
  data_url: string;
}

/** One sheet of an uploaded spreadsheet as display texts ("uploads_workbook"). */
export interface WorkbookView {
  sheets: string[];
  sheet: string;
  rows: string[][];
  /** The sheet's row number (1-based) of rows[0]. */
  first_row: number;
  total_rows: number;
  total_cols: number;
  truncated: boolean;
}

/** A cell the exports write: a number, a text, or null for an empty cell. */
export type ExportCell = string | number | null;

/** The voucher register as "vouchers_export_xlsx" writes it. */
export interface TableExport {
  sheet: string;
  columns: Array<{ label: string; width?: number | null; money?: boolean }>;
  rows: ExportCell[][];
  footer?: ExportCell[] | null;
}

export type SummaryBlock =
  | { kind: 'rows'; heading: string; rows: Array<{ label: string; value: ExportCell; tone?: 'issue' | 'warning' | 'muted' | null }> }
  | { kind: 'table'; heading: string; headers: string[]; rows: ExportCell[][] };

/** The bulk-import validation report as "bulk_import_export_xlsx" writes it. */
export interface ExportReport {
  title: string;
  subtitle: string;
  summary?: SummaryBlock[];
  findings?: SummaryBlock[];
  sheets?: Array<{
    name: string;
    columns: string[];
    rows?: Array<{ row_number: number; status: string; issues?: string; cells?: ExportCell[] }>;
  }>;
}

/** The queue of posted vouchers whose Tally GUID is still to be read back, for one company. */
export interface PushLinkStatus {
  /** Links still looked for in Tally. */
  pending: number;
  /** A link sweep waits or runs. */
  resolving: boolean;
  /** Vouchers Tally never saved or never showed: they need to be pushed again. */
  needs_push: number;
  /** Vouchers in Tally the cloud has not accepted yet. */
  unregistered: number;
}

/** A voucher taken out of the link queue so that it can be pushed again. */
export interface ReleasedPush {
  kind: 'purchase' | 'sales' | 'credit_note' | 'debit_note';
  id: string;
}

/** The reviewed figures of a document push, in rupees. */
export interface VoucherAmounts {
  taxable: number;
  cgst: number;
  sgst: number;
  igst: number;
  /** The printed grand total: the party's amount. */
  total: number;
  /** The document's own total after a discount or a downward round-off, when it has one. */
  document_total?: number | null;
}

export interface CostCentreTag {
  name: string;
  amount: number;
  category?: string | null;
}

/** One expense or income leg of a document push. */
export interface ExpenseLeg {
  ledger: string;
  group: string;
  amount: number;
  hsn?: string | null;
  cost_centres?: CostCentreTag[];
}

/** One stock line of a document push. */
export interface InventoryLine {
  stock_item: string;
  unit: string;
  hsn?: string | null;
  qty: number;
  amount: number;
  ledger: string;
  godown?: string | null;
  gst_rate?: number | null;
  cost_centres?: CostCentreTag[];
}

/** A leg the reviewer added (TDS, freight, discount, part payment). */
export interface ExtraLegPayload {
  ledger: string;
  group: string;
  reduces_party: boolean;
  amount: number;
}

/** The GST ledgers the review chose; an absent head keeps its default ledger. */
export interface TaxLedgerChoice {
  cgst?: string | null;
  sgst?: string | null;
  igst?: string | null;
}

/** What a review sends with a document push beyond its kind, id and ledger. */
export interface DocumentPushOptions {
  amounts?: VoucherAmounts | null;
  legs?: ExpenseLeg[] | null;
  inventory?: InventoryLine[] | null;
  partyLedgerOverride?: string | null;
  keepPartyGstin?: boolean | null;
  extraLegs?: ExtraLegPayload[] | null;
  roundOffLedger?: string | null;
  taxLedgers?: TaxLedgerChoice | null;
}

/** The answer of a document push, with where its time went (milliseconds). */
export interface PushTimings {
  gateMs: number;
  fetchMs: number;
  preflightMs: number;
  importMs: number;
  verifyMs: number;
  bookMs: number;
  totalMs: number;
  alreadyInTally: boolean;
  outcome: PushOutcome;
  /** The voucher is in Tally but what records it on this computer could not be saved (a full disk). */
  notice?: string;
}

/** A payment against a bill, or a receipt against a sales invoice, to post as its own voucher. */
export interface PaymentPushInput {
  kind: 'purchase' | 'sales';
  paymentId: number;
  date: string;
  amount: number;
  paymentNumber?: string | null;
  partyLedger: string;
  bankLedger: string;
  bankGroup?: string | null;
  billRef?: string;
  advance?: boolean;
  mode?: string | null;
  charges?: Array<{ ledger: string; group?: string | null; amount: number }>;
}

/** Taking a posted document's voucher out of Tally. */
export interface DeletePostedOptions {
  /** False: Tally only; the cloud document stays approved. */
  revertCloud?: boolean;
  hintNumber?: string | null;
  hintDate?: string | null;
}
