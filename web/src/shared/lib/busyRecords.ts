// The Busy records as the Busy commands answer them.
export type BusyState = 'not_set_up' | 'not_reachable' | 'not_busy' | 'dialog_open' | 'no_company' | 'bad_login' | 'ready';
export type BusyGate = 'not_linked' | 'matched' | 'mismatch';
export type BusySyncState = 'reading' | 'sending' | 'done' | 'done_with_errors' | 'failed' | 'cancelled';

export interface BusyWindowInfo {
  title: string;
  company_name: string | null;
  financial_year: string | null;
}

export interface BusyLink {
  integration_id: number;
  company_name: string;
  financial_year_from: string;
  books_from: string | null;
  last_sync_at: string | null;
}

export interface BusyCompanyFacts {
  key: string;
  masters: number;
  vouchers: number;
  first_voucher_date: string | null;
  last_voucher_date: string | null;
  suggested_year_from: string | null;
}

export interface BusyStatus {
  state: BusyState;
  address: string | null;
  settings: { port: number; user: string; has_password: boolean } | null;
  program_running: boolean | null;
  window: BusyWindowInfo | null;
  open_windows: number | null;
  other_companies: string[];
  company: BusyCompanyFacts | null;
  link: BusyLink | null;
  gate: BusyGate;
  tally_linked: boolean;
  detail: string | null;
  checked_at: string;
}

export interface BusyProcessInfo {
  pid: number;
  ports: number[];
  window: BusyWindowInfo | null;
}

export interface BusyDetection {
  ports: number[];
  program_running: boolean | null;
  window: BusyWindowInfo | null;
  processes: BusyProcessInfo[];
  open_windows: number | null;
}

export interface BusySyncGroup {
  resource_type: string;
  label: string;
  total: number;
  sent: number;
  created: number;
  updated: number;
  deleted: number;
  skipped: number;
  failed: number;
}

export interface BusySyncIssue {
  kind: 'warning' | 'error' | 'skipped';
  resource_type: string | null;
  reference: string | null;
  message: string;
}

export interface BusySyncSnapshot {
  session_id: string;
  state: BusySyncState;
  full: boolean;
  started_at: string;
  finished_at: string | null;
  step: string;
  read: { done: number; total: number } | null;
  groups: BusySyncGroup[];
  issues: BusySyncIssue[];
  issues_total: number;
  message: string | null;
}

export interface BusySyncRun {
  session_id: string;
  state: BusySyncState;
  full: boolean;
  started_at: string;
  finished_at: string | null;
  company_name: string | null;
  financial_year_from: string | null;
  started_by: string | null;
  totals: { read: number; sent: number; created: number; updated: number; deleted: number; skipped: number; failed: number };
  message: string | null;
}
