// The records the Tally link and push commands answer, as the program writes them.

export type GateState = 'unbound' | 'no_company_open' | 'no_company_guid' | 'matched' | 'mismatch';

export interface NotSentSummary {
  records: number;
  last_error: string;
}

export interface LinkedCompanySync {
  running: boolean;
  last_finished_at: string | null;
  last_result: 'done' | 'done_with_errors' | null;
  last_failed: number;
  last_held: number;
  last_not_sent?: NotSentSummary | null;
  first_sync_pending: boolean;
}

export interface OpenFileHolder {
  qx_company_id: number | null;
  qx_company_name: string | null;
  tally_company_name: string | null;
  can_move: boolean;
  shared_with_selected: boolean;
}

export interface LinkStatus {
  tally_reachable: boolean;
  tally_running: boolean | null;
  open_company: string | null;
  open_company_guid: string | null;
  bound: boolean;
  integration_id: number | null;
  bound_company_name: string | null;
  bound_company_guid: string | null;
  bound_qx_company_id: number | null;
  gate: GateState;
  message: string | null;
  role_can_change_link: boolean;
  linked_company_sync: LinkedCompanySync | null;
  unlinked_notice: string | null;
  open_file_holder: OpenFileHolder | null;
}

export interface LinkChange {
  qxCompanyId: number;
  expectedTallyGuid: string;
  reason?: string | null;
  replaceTarget?: boolean;
  moveFile?: boolean;
}

export type UnlinkScope = 'this_computer' | 'everyone';

export interface ConnectionStatus {
  connected: boolean;
  installed: boolean;
  running: boolean;
  odbc_enabled: boolean;
  port_reachable: boolean;
  product: 'prime' | 'erp9' | 'unknown';
  version?: string | null;
  company?: string | null;
  companies?: string[];
  message?: string | null;
  address?: string | null;
}

export interface DiagStep {
  name: string;
  ok: boolean;
  detail: string;
}

export interface TallyDiagnostics {
  product: 'prime' | 'erp9' | 'unknown';
  banner?: string | null;
  steps: DiagStep[];
}

export interface ControlStamp {
  at?: string | null;
  by?: string | null;
  by_user_id?: number | null;
}

export interface RunSummary {
  total: number;
  new?: number;
  restored?: number;
  updated?: number;
  unchanged?: number;
  held: number;
  failed: number;
  not_applied?: number;
  superseded?: number;
  in_progress?: number;
  state?: 'running' | 'done' | 'done_with_errors';
  replayed_any?: boolean;
}

export interface BatchCounts {
  created: number;
  updated: number;
  skipped: number;
  failed: number;
  deleted: number;
  restored: number;
  skipped_deleted: number;
  held: number;
}

export interface RecordErr {
  external_id?: string | null;
  batch_key?: string | null;
  /** The document the server named (a clash): its record type and id. */
  internal_record_type?: string | null;
  internal_record_id?: number | null;
  name?: string | null;
  voucher_number?: string | null;
  gstin?: string | null;
  party?: string | null;
  date?: string | null;
  message?: string | null;
}

export interface UnfinishedBatch {
  batch_key: string;
  number: number;
  records: number;
  imported: number;
  message?: string;
}

export interface PushGroup {
  resource_type: string;
  subtype: string;
  label: string;
  state: string;
  total: number;
  batches_total: number;
  batches_done: number;
  counts: BatchCounts;
  message?: string;
  errors: RecordErr[];
  held: RecordErr[];
  warnings: RecordErr[];
  unfinished: UnfinishedBatch[];
  master: boolean;
  batches_sending: number;
  records_answered: number;
  sent_at?: string;
  finished_at?: string;
}

export interface HeldSummary {
  stock?: Record<string, number>;
  order?: Record<string, number>;
  unknown_type?: Record<string, number>;
  awaiting_number?: Record<string, number>;
}

export interface SkipSummary {
  optional: number;
  non_posting: number;
  no_ledger_lines: number;
  held?: HeldSummary;
  max_alterid?: number;
  session_id?: string;
}

export interface SessionMeta {
  tally_company_guid?: string;
  tally_company_name?: string;
  trigger?: string;
  trigger_reason?: string | null;
  started_by_user_id?: number | null;
  started_by_name?: string | null;
}

export type PushState = 'idle' | 'running' | 'done' | 'done_with_errors';

export interface PushSnapshot {
  session_id?: string;
  state: PushState;
  groups?: PushGroup[];
  summary: RunSummary;
  total?: number;
  applied?: number;
  failed?: number;
  skipped?: number;
  in_progress?: number;
  replayed_at?: string;
  last_synced_at?: string;
  started_at?: string;
  finished_at?: string;
  skips?: SkipSummary;
  meta?: SessionMeta;
  not_sent?: NotSentSummary;
  paused?: ControlStamp;
  cancelled?: ControlStamp;
  sent_batches?: number;
  sent_records?: number;
  unsent_records?: number;
  records_answered?: number;
  batches_answered?: number;
  sending_started_at?: string;
  /** While the run still reads Tally (its batches wait until the read ends). */
  reading?: PushReading;
  /** While sending cannot go on (the disk of this computer is full), with the words to show. */
  stalled?: PushStall;
  /** While the cloud has not taken how far this computer has synced (it is sent again until it does). */
  unsent_watermark?: UnsentWatermark;
  /** How the last run that read Tally ended, once its read is over, whoever started it (a
   *  start that joined a running sync learns its end here). */
  last_start?: LastStart;
  /** How the recent runs that read Tally ended, newest first, also while another run reads: a
   *  start finds its own run's end here by its session id, whatever ran after it. */
  run_ends?: LastStart[];
}

export interface PushStall {
  reason: 'disk_full' | string;
  message: string;
  since: string;
}

export interface UnsentWatermark {
  message: string;
  /** The cloud's last answer. */
  error: string;
  since: string;
}

export interface PushReading {
  phase: 'masters' | 'vouchers' | 'proof' | 'storing' | string;
  window_index: number;
  window_count: number;
  vouchers_read: number;
  records_stored: number;
  batches_stored: number;
}

export interface LastStart {
  session_id: string;
  outcome: 'stored' | 'nothing' | 'failed';
  /** The failure, as a command's rejection. */
  error?: unknown;
}

export interface PushHistoryItem {
  session_id: string;
  started_at: string;
  finished_at?: string;
  state: 'running' | 'done' | 'done_with_errors';
  summary: RunSummary;
  total: number;
  applied: number;
  failed: number;
  skipped: number;
  held: number;
  in_progress: number;
  not_synced: number;
  tally_company_name: string | null;
  tally_company_guid: string | null;
  trigger: 'manual' | 'auto' | 'first' | 'full_resync' | null;
  trigger_reason: string | null;
  started_by: { user_id: number | null; name: string | null } | null;
  recon_not_sent?: string;
  not_sent?: NotSentSummary;
  recheck_all?: boolean;
  paused?: boolean;
  cancelled?: ControlStamp;
}

export interface NumberingNotes {
  renumbering_types: string[];
}

export interface HistoryPage {
  limit?: number | null;
  before?: string | null;
}
