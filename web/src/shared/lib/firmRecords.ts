// The records the firm and practice commands answer, as the program writes them (snake_case).

export interface FirmInfo {
  id: number;
  name: string;
  slug: string | null;
  client_companies_count: number;
  logo_url: string | null;
  email: string | null;
  phone_number: string | null;
  billing_email?: string | null;
}

export interface FirmMembership {
  id: number | null;
  role: string | null;
  role_id: number | null;
  role_name: string | null;
  status: string | null;
  can_manage_firm: boolean;
  ca_firm: FirmInfo;
}

export interface FirmAccess {
  role: string | null;
  client_scope: string | null;
  capabilities: string[];
  client_company_ids: number[];
  disabled_modules: string[];
}

export interface FirmOverview {
  id: number | null;
  name: string | null;
  slug: string | null;
  client_companies_count: number;
  current_manager_role: string | null;
}

export interface FirmHome {
  firm: FirmInfo;
  membership: FirmMembership;
  access: FirmAccess;
  overview: FirmOverview | null;
}

export interface RunSummary {
  total: number;
  applied: number;
  failed: number;
  held: number;
  [key: string]: unknown;
}

export interface FirmClientTallyLink {
  tally_company_name: string;
  last_sync_at: string | null;
  last_result: string;
  last_failed: number;
  last_held: number;
  last_summary: RunSummary | null;
  last_finished_at: string | null;
}

export interface FirmClient {
  id: number;
  name: string;
  schema_name: string | null;
  gst: string | null;
  role: string | null;
  owner_manager: { id?: number; name?: string | null; email?: string | null } | null;
  created_at: string | null;
  tally_link?: FirmClientTallyLink | null;
}

export interface ClosureMonth {
  month: string;
  count: number;
  empty: boolean;
}

export interface ClosureStream {
  key: string;
  cadence: string;
  booked_through: string | null;
  cadence_source: string;
  expected_through: string | null;
  gap_days: number;
  last_entry_on: string | null;
  quiet: boolean;
  months: ClosureMonth[];
}

export interface ClosureAction {
  key: string;
  kind: string;
  stream: string;
  label: string;
  from: string | null;
  to: string | null;
  snoozed_until: string | null;
}

export interface ClientClosure {
  state: string;
  closed_through: string | null;
  days_behind: number | null;
  streams: ClosureStream[];
  bank?: Array<{ bank_detail_id?: number | null; label?: string | null; gap_days?: number }>;
  actions: ClosureAction[];
}

export interface ClientHealth {
  company_id: number;
  error: string | null;
  uploads: { pending: number; oldest_document_date?: string | null } | null;
  bank: { accounts: number; statements_pending: number; open_lines: number } | null;
  last_entry_at: string | null;
  closure: ClientClosure | null;
}

export interface FirmHealth {
  as_of: string | null;
  clients: ClientHealth[];
}

export interface OpenTally {
  tally_reachable: boolean;
  tally_running: boolean | null;
  open_company: string | null;
  open_company_guid: string | null;
  linked_client_id: number | null;
  linked_elsewhere: boolean;
  name_match_client_ids: number[];
  sync_running_for: number | null;
  sync_progress: { applied: number; total: number; state: string } | null;
}

export interface GuidedTask {
  id: string;
  status: string;
  auto: boolean;
  optional: boolean;
  available: boolean;
  locked_reason: string | null;
  completed_at: string | null;
  completed_via: string | null;
}

export interface GuidedTour {
  tasks: GuidedTask[];
  done_count: number;
  total: number;
  all_done: boolean;
  next_task_id: string | null;
  hidden: boolean;
  launcher_hidden: boolean;
}

export interface FirmRole {
  id: number;
  key: string;
  name: string;
  description: string | null;
  color: string | null;
  system_role: boolean;
  locked: boolean;
  client_scope: string | null;
  in_books_access: string | null;
  members_count: number;
  assignable: boolean;
}

export interface FirmUser {
  id: number;
  ca_firm_id: number;
  role: string | null;
  role_id: number | null;
  role_name: string | null;
  role_details: { id?: number; key?: string; name?: string } | null;
  status: string;
  designation: string | null;
  is_current_user: boolean;
  manageable: boolean;
  user: { id: number; email: string; full_name: string | null; phone_number: string | null };
  clients: Array<{ id: number; name: string }>;
  created_at: string | null;
}

export interface FirmInviteInput {
  emails: string[];
  role_id?: number | null;
  role?: string | null;
  client_company_ids?: number[] | null;
}

export interface FirmInviteResult {
  invited: FirmUser[];
  already_member: string[];
  errors: Array<{ email: string; message: string }>;
}

export interface FirmUserUpdate {
  role_id?: number | null;
  role?: string | null;
  client_company_ids?: number[] | null;
  full_name?: string | null;
  phone_number?: string | null;
}

export interface FirmMeProfile {
  id: number;
  first_name: string | null;
  last_name: string | null;
  full_name: string | null;
  email: string;
  phone_number: string | null;
  position: string | null;
  profile_picture: string | null;
}

export interface MeUpdate {
  full_name?: string | null;
  phone_number?: string | null;
  position?: string | null;
  profile_picture_path?: string | null;
}

export interface FirmProfileUpdate {
  phone_number?: string | null;
  billing_email?: string | null;
  logo_path?: string | null;
}

export interface FirmArchiveItem {
  id: number;
  resource_type: string;
  resource_id: number;
  name: string;
  summary: string | null;
  deleted_by_name: string | null;
  deleted_at: string | null;
  purges_at: string | null;
}

export interface ActivityLogQuery {
  page?: number | null;
  per_page?: number | null;
  search?: string | null;
  category?: string | null;
  result?: string | null;
  actor_type?: string | null;
  status?: string | null;
  module_name?: string | null;
  action_type?: string | null;
  company_id?: string | null;
  request_id?: string | null;
  sort_by?: string | null;
  sort_direction?: 'asc' | 'desc' | null;
  start_date?: string | null;
  end_date?: string | null;
}

/** One row of the trail, with whatever fields the server sent. */
export interface ActivityLogRow {
  id: number;
  category?: string | null;
  category_label?: string | null;
  module_name?: string | null;
  status?: string | null;
  action?: string | null;
  user?: string | { name?: string | null; email?: string | null } | null;
  actor_type?: string | null;
  result?: string | null;
  failure_reason?: string | null;
  old_value?: unknown;
  updated_value?: unknown;
  company_name?: string | null;
  occurred_at?: string | null;
  hash_valid?: boolean | null;
  [key: string]: unknown;
}

export interface ActivityLogPage {
  activity_logs: ActivityLogRow[];
  pagination: { current_page: number; per_page: number; total_count: number };
}

export interface FilterOption {
  value: string;
  label: string;
}

export interface ActivityLogFilters {
  categories: FilterOption[];
  action_types: FilterOption[];
  results: FilterOption[];
  statuses: FilterOption[];
  actor_types: FilterOption[];
  modules: FilterOption[];
  clients: FilterOption[];
}
