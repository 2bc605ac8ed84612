// The agent commands' records as the desktop writes them (snake_case keys; every key present,
// null when absent), and the arguments the screens send.

export interface DraftParty {
  id: number | null;
  name: string | null;
  gstin: string | null;
  is_new: boolean;
}

export interface CreatedRef {
  resource_type: string | null;
  id: number;
  slug: string | null;
  number: string | null;
}

export interface ProposedCreate {
  name: string;
  kind: string | null;
  possible_duplicate: boolean;
}

export interface DraftHints {
  new_ledgers: ProposedCreate[];
  new_parties: ProposedCreate[];
  document_number_taken: boolean;
  possible_duplicate_id: number | null;
  seller_state_missing: boolean;
}

export interface DraftRow {
  draft_id: number;
  kind: string;
  version: number | null;
  status: string;
  number: string | null;
  document_date: string | null;
  currency: string | null;
  total_amount: number | null;
  total_tax: number | null;
  line_item_count: number | null;
  display_title: string | null;
  party: DraftParty | null;
  notice: string | null;
  error: string | null;
  created: CreatedRef | null;
  created_party: CreatedRef | null;
  conversation_id: string | null;
  vasp_upload_id: number | null;
  group_key: string | null;
  title: string | null;
  voucher_type: string | null;
  hints: DraftHints | null;
  changes: string[];
}

export interface DraftDetail {
  row: DraftRow;
  document: Record<string, unknown>;
  still_needed: string[];
  defaulted_fields: string[];
  user_edits: Record<string, unknown>;
  error_message: string | null;
  summary: Record<string, unknown>;
  message_id: number | null;
}

export interface AgentDraftPage {
  rows: DraftRow[];
  page: number;
  per_page: number;
  total_count: number;
}

export interface DraftFilter {
  vaspUploadId?: number | null;
  conversationId?: string | null;
  groupKey?: string | null;
  status?: string | null;
  page?: number | null;
  perPage?: number | null;
}

export interface LineOps {
  add?: unknown[] | null;
  update?: unknown[] | null;
  remove?: string[] | null;
  order?: string[] | null;
}

export type DraftUpdateOutcome =
  | { outcome: 'saved'; detail: DraftDetail; changed: boolean; warnings: string[] }
  | { outcome: 'conflict'; detail: DraftDetail; message: string }
  | { outcome: 'refused'; message: string };

export interface ApproveResult {
  approved: DraftRow[];
  failed: Array<{ id: number; error: string }>;
  queued: boolean;
  total: number | null;
  warnings: string[];
  skipped: Array<{ id: number; status: string | null }>;
  itemWarnings: Array<{ draftId: number; message: string }>;
}

export interface AgentStepRecord {
  resource_kind: string;
  resource_type: string | null;
  resource_id: number | null;
  slug: string | null;
  number: string | null;
  title: string | null;
}

export interface AgentLane {
  next_steps: Array<{ action: string; label: string; record: AgentStepRecord | null }>;
  can_use_auditor: boolean;
}

/** A reference lookup: the rows under `data`, beside whatever else the cloud sent. */
export interface AgentRefList<T = Record<string, unknown>> {
  data: T[];
  [key: string]: unknown;
}

export type AgentAccountRole = 'sales_line' | 'bill_line' | 'sales_discount' | 'settlement' | 'advance_received' | 'advance_made';

export interface PartyLedgerDraft {
  name: string;
  group?: string;
  gstin?: string | null;
  pan?: string | null;
  address?: string | null;
  state?: string | null;
  pincode?: string | null;
  country?: string | null;
  phone?: string | null;
  email?: string | null;
}

export interface PartyPreview {
  kind: 'vendor' | 'client';
  id: number;
  draft: Required<PartyLedgerDraft>;
  exists_in_tally: boolean;
  gaps: string[];
}

export interface PartyPushResult {
  outcome: 'created' | 'already_there';
  ledger_name: string;
  group: string;
}

export interface JournalPlanLine {
  index: number;
  side: 'debit' | 'credit';
  amount: number | null;
  amount_paise: number;
  account_name: string;
  party: { kind: 'vendor' | 'client'; id: number; name: string } | null;
  description: string | null;
  suggested_ledger: string | null;
  remembered: boolean;
  account_group: string | null;
  account_type: string | null;
  group_hint: string;
}

export interface JournalPlan {
  journal_entry_id: number;
  number: string | null;
  date: string | null;
  narration: string | null;
  status: string;
  postable: boolean;
  refusal: string | null;
  lines: JournalPlanLine[];
  total_debit: number | null;
  total_credit: number | null;
  balanced: boolean;
}

export interface JournalLedgerChoice {
  index: number;
  side: 'debit' | 'credit';
  amountPaise: number;
  ledger: string;
}

export interface JournalPushRequest {
  journalEntryId: number;
  lines: JournalLedgerChoice[];
}

export type PushOutcome = 'imported' | 'linked' | 'already_recorded';

export interface AgentRecordRef {
  kind: string;
  resourceId: number;
}

export interface RecordTallyState {
  kind: string;
  resource_id: number;
  state: 'not_sent' | 'in_tally' | 'failed' | 'blocked';
  reason: string | null;
  /** What the person can do about a blocked record: "post_journal", "link_tally", "open_tally". */
  fix: string | null;
  tally_voucher_number: string | null;
  pushed_at: string | null;
}

/** One of Tally's ledgers, as the ledger pickers list them. */
/** The godowns and the units of measure of the company open in Tally ("tally_stock_places"). */
export interface StockPlaces {
  godowns: string[];
  units: string[];
}

export interface TallyLedgerOption {
  name: string;
  group: string;
  recommended: boolean;
  gstin?: string;
}
