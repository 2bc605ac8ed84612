// The Busy link's records as the Busy commands answer them.
export type BusyState = 'not_set_up' | 'not_reachable' | 'not_busy' | 'dialog_open' | 'no_company' | 'bad_login' | 'ready';

export interface BusyStatus {
  state: BusyState;
  address: string | null;
  settings: { port: number; user: string; has_password: boolean } | null;
  program_running: boolean | null;
  window: { company?: string | null } | null;
  open_windows: number | null;
  other_companies: string[];
  link: {
    integration_id: number;
    company_name: string;
    financial_year_from: string;
    books_from: string | null;
    last_sync_at: string | null;
  } | null;
  gate: 'not_linked' | 'matched' | 'mismatch';
  tally_linked: boolean;
  detail: string | null;
  checked_at: string;
}

export interface BusySyncSnapshot {
  state: string;
}
