// Records of the firm port (FirmGateway): a CA firm, the user's seats and rights in it, its
// client companies and their books-closure health, the guided tour, profiles, members, roles,
// the activity log and the archive. Counts, dates and ids are as the server sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace qx::ports {

// FirmRoleDetails: a role as carried inside a seat.
struct FirmRoleDetails {
  std::int64_t id = 0;
  std::string key;
  std::string name;
  bool system_role = false;
  std::optional<std::string> client_scope;
  std::optional<std::string> company_role;
  std::optional<std::string> in_books_access;  // "full", "view_only", "none"
};

// FirmInfo: a CA firm.
struct FirmInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> logo_url;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::optional<std::string> billing_email;
  std::int64_t client_companies_count = 0;
};

// FirmMembership: the user's seat in one firm.
struct FirmMembership {
  std::optional<std::int64_t> id;
  std::optional<std::string> role;
  std::optional<std::int64_t> role_id;
  std::optional<std::string> role_name;
  std::optional<std::string> status;
  bool can_manage_firm = false;
  FirmInfo ca_firm;
};

// FirmAccess: what the user's seat may do in the active firm.
struct FirmAccess {
  std::optional<std::string> role;
  std::vector<std::string> capabilities;
  std::optional<std::string> client_scope;  // "all_clients", "assigned_clients", "no_clients"
  std::vector<std::int64_t> client_company_ids;
  std::vector<std::string> disabled_modules;
};

// FirmOverview: the firm's overview tile.
struct FirmOverview {
  std::optional<std::int64_t> id;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::int64_t client_companies_count = 0;
  std::optional<std::string> current_manager_role;
};

struct FirmOwnerManager {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> full_name;
  std::optional<std::string> email;
};

// FirmClient: one client company of the firm.
struct FirmClient {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> gst;
  std::optional<std::string> schema_name;
  std::optional<std::string> created_at;
  std::optional<std::string> role;
  std::optional<FirmOwnerManager> owner_manager;
};

struct ClientHealthTally {
  std::optional<std::string> last_batch_at;
};
struct ClientHealthUploads {
  std::uint64_t pending = 0;
  std::optional<std::string> oldest_document_date;
};
struct ClientHealthBank {
  std::uint64_t accounts = 0;
  std::uint64_t open_lines = 0;
  std::optional<std::string> open_since;
  std::uint64_t statements_pending = 0;
};
struct ClientHealthReturn {
  std::optional<std::string> form;
  std::string period_key;
  std::string status;
  std::optional<std::string> due_on;
  std::optional<std::string> filed_at;
  bool overdue = false;
};

// ClosureReturnRef: a tax return a gap blocks or the client is ready for.
struct ClosureReturnRef {
  std::optional<std::string> form;
  std::string period_key;
  std::optional<std::string> due_on;
  std::optional<std::string> period_end;
};

struct ClosureMonth {
  std::string month;  // "YYYY-MM"
  std::uint64_t count = 0;
  bool empty = false;
};

// ClosureStream: one entry stream of a client.
struct ClosureStream {
  std::string key;      // "sales", "purchases", "payments", "journals"
  std::string cadence;  // "daily", "weekly", "monthly", "dormant", "none"
  std::optional<std::string> booked_through;
  std::string cadence_source;  // "learned" or "pinned"
  std::optional<std::string> expected_through;
  std::int64_t gap_days = 0;
  std::optional<ClosureReturnRef> blocks;
  std::optional<std::string> last_entry_on;
  bool quiet = false;
  std::vector<ClosureMonth> months;
};

// ClosureBank: one bank account of a client.
struct ClosureBank {
  std::int64_t bank_detail_id = 0;
  std::string label;
  std::optional<std::string> covered_through;
  std::optional<std::string> expected_through;
  std::int64_t gap_days = 0;
  std::uint64_t open_lines = 0;
  std::optional<std::string> open_since;
  std::optional<ClosureReturnRef> blocks;
};

struct ClosureFacts {
  std::optional<std::string> last_entry_on;
  std::vector<std::string> months;
  std::vector<std::string> forms;
  std::vector<std::string> ledgers;
  std::optional<std::uint64_t> open_lines;
  std::optional<std::uint64_t> pending;
};

// ClosureAction: one dated action that closes a gap.
struct ClosureAction {
  std::string key;
  std::string kind;
  std::string stream;
  std::string label;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<ClosureReturnRef> blocks;
  std::optional<std::int64_t> bank_detail_id;
  std::optional<std::string> snoozed_until;
  ClosureFacts facts;
};

struct ClosureTodayStream {
  std::string key;
  std::uint64_t entered = 0;
};
// ClosureToday: today's close for a daily client.
struct ClosureToday {
  std::string date;
  std::vector<ClosureTodayStream> streams;
  std::optional<std::string> bank_through;
};

// ClientClosure: how far a client's books are closed.
struct ClientClosure {
  std::string state;  // "day_zero", "behind", "blocking"
  std::optional<std::string> closed_through;
  std::optional<std::int64_t> days_behind;
  std::vector<ClosureStream> streams;
  std::vector<ClosureBank> bank;
  std::vector<ClosureAction> actions;
  std::vector<ClosureReturnRef> ready_for;
  std::optional<std::string> entry_source;
  bool gst_registered = false;
  bool returns_tracked = false;
  std::optional<ClosureToday> today;
};

// ClientHealth: the health of one client.
struct ClientHealth {
  std::int64_t company_id = 0;
  std::optional<std::string> error;
  std::optional<ClientHealthTally> tally;
  std::optional<ClientHealthUploads> uploads;
  std::optional<ClientHealthBank> bank;
  std::vector<ClientHealthReturn> returns;
  std::optional<std::string> last_entry_at;
  std::optional<ClientClosure> closure;
};

// FirmHealth: the health page of all clients.
struct FirmHealth {
  std::optional<std::string> as_of;
  std::vector<ClientHealth> clients;
};

// GuidedTask: one task of the firm's set-up tour.
struct GuidedTask {
  std::string id;
  std::string status;  // "done", "open", "skipped"
  bool auto_ = false;  // "auto"
  bool optional = false;
  bool available = true;
  std::optional<std::string> locked_reason;
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_via;
};

// GuidedTour: the firm's set-up tour.
struct GuidedTour {
  std::vector<GuidedTask> tasks;
  std::int64_t done_count = 0;
  std::int64_t total = 0;
  bool all_done = false;
  std::optional<std::string> next_task_id;
  bool hidden = false;
  bool launcher_hidden = false;
};

// MeProfile: the signed-in user's own profile.
struct MeProfile {
  std::int64_t id = 0;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> full_name;
  std::string email;
  std::optional<std::string> phone_number;
  std::optional<std::string> position;
  std::optional<std::string> profile_picture;
};

struct FirmUserIdentity {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::string> full_name;
  std::optional<std::string> phone_number;
};
struct FirmUserClient {
  std::int64_t id = 0;
  std::string name;
};

// FirmUser: one seat in the firm.
struct FirmUser {
  std::int64_t id = 0;
  std::int64_t ca_firm_id = 0;
  std::optional<std::string> role;
  std::optional<std::int64_t> role_id;
  std::optional<std::string> role_name;
  std::optional<FirmRoleDetails> role_details;
  std::string status;  // "active", "invite_sent", "disabled", "deleted"
  std::optional<std::string> designation;
  bool is_current_user = false;
  bool manageable = false;
  FirmUserIdentity user;
  std::vector<FirmUserClient> clients;
  std::optional<std::string> created_at;
};

// FirmRole: one firm role.
struct FirmRole {
  std::int64_t id = 0;
  std::string key;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> color;
  bool system_role = false;
  bool locked = false;
  std::optional<std::string> client_scope;
  std::optional<std::string> in_books_access;  // "full", "view_only", "none"
  std::int64_t members_count = 0;
  bool assignable = false;
};

struct FirmInviteError {
  std::string email;
  std::string message;
};
// FirmInviteResult: the answer to an invitation.
struct FirmInviteResult {
  std::vector<FirmUser> invited;
  std::vector<std::string> already_member;
  std::vector<FirmInviteError> errors;
};

struct ActivityLogPagination {
  std::uint32_t current_page = 0;
  std::uint32_t per_page = 0;
  std::uint64_t total_count = 0;
};

struct FilterOption {
  std::string value;
  std::string label;
};
// ActivityLogFilters: the closed vocabularies of the log's filters.
struct ActivityLogFilters {
  std::vector<FilterOption> categories;
  std::vector<FilterOption> action_types;
  std::vector<FilterOption> results;
  std::vector<FilterOption> statuses;
  std::vector<FilterOption> actor_types;
  std::vector<FilterOption> modules;
  std::vector<FilterOption> clients;
};

// ActivityLogPage: one page of the log; entries are the server's rows with every key kept.
struct ActivityLogPage {
  std::vector<Json> entries;
  ActivityLogPagination pagination;
};

// FirmArchiveItem: one soft-deleted firm record.
struct FirmArchiveItem {
  std::int64_t id = 0;
  std::string resource_type;
  std::int64_t resource_id = 0;
  std::string name;
  std::optional<std::string> summary;
  std::optional<std::string> deleted_by_name;  // "deleted_by": a name, or an object's "name"
  std::optional<std::string> deleted_at;
  std::optional<std::string> purges_at;
};

// Inputs.

// FirmMeUpdate: `profile_picture_path` is an absolute path of an image on this computer.
struct FirmMeUpdate {
  std::optional<std::string> full_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> position;
  std::optional<std::string> profile_picture_path;
};

// FirmProfileUpdate: `logo_path` is an absolute path of an image on this computer.
struct FirmProfileUpdate {
  std::optional<std::string> phone_number;
  std::optional<std::string> billing_email;
  std::optional<std::string> logo_path;
};

// FirmInviteInput: `role` (a role key) is used when no role id is given.
struct FirmInviteInput {
  std::vector<std::string> emails;
  std::optional<std::int64_t> role_id;
  std::optional<std::string> role;
  std::optional<std::vector<std::int64_t>> client_company_ids;
};

struct FirmUserUpdate {
  std::optional<std::int64_t> role_id;
  std::optional<std::string> role;
  std::optional<std::vector<std::int64_t>> client_company_ids;
  std::optional<std::string> full_name;
  std::optional<std::string> phone_number;
};

// ActivityLogQuery: every field optional; dates are "YYYY-MM-DD", `sort_direction` "asc" or
// "desc".
struct ActivityLogQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> search;
  std::optional<std::string> category;
  std::optional<std::string> result;
  std::optional<std::string> actor_type;
  std::optional<std::string> status;
  std::optional<std::string> module_name;
  std::optional<std::string> action_type;
  std::optional<std::string> company_id;
  std::optional<std::string> request_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_direction;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};

}  // namespace qx::ports
