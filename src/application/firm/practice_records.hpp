// The practice home's own records, beside their JSON forms for the web UI: the active firm's
// home, the client rows with this computer's Tally link, the open-Tally picture and the
// archive rows. Every key is always written; an absent value is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/push/run_summary.hpp"
#include "common/json/record.hpp"
#include "ports/firm_records.hpp"
#include "ports/firm_records_json.hpp"

namespace qx::app::firm {

// FirmHome: the result of firm_active; `firm` is the chosen seat's firm.
struct FirmHome {
  ports::FirmInfo firm;
  ports::FirmMembership membership;
  ports::FirmAccess access;
  std::optional<ports::FirmOverview> overview;  // none when the seat may not see it
};

// FirmClientTallyLink: this computer's link to a client and the outcome of its latest sync.
struct FirmClientTallyLink {
  std::string tally_company_name;
  std::optional<std::string> last_sync_at;
  std::string last_result = "idle";
  std::uint64_t last_failed = 0;
  std::uint64_t last_held = 0;
  std::optional<push::RunSummary> last_summary;  // none while the run counted nothing
  std::optional<std::string> last_finished_at;
};

// FirmClientRow: the cloud's client followed by `tally_link`.
struct FirmClientRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> schema_name;
  std::optional<std::string> gst;
  std::optional<std::string> role;
  std::optional<ports::FirmOwnerManager> owner_manager;
  std::optional<std::string> created_at;
  std::optional<FirmClientTallyLink> tally_link;
};

struct SyncProgress {
  std::uint64_t applied = 0;
  std::uint64_t total = 0;
  std::string state;
};

// OpenTally: the company open in Tally against the clients the UI shows.
struct OpenTally {
  bool tally_reachable = false;
  std::optional<bool> tally_running;
  std::optional<std::string> open_company;
  std::optional<std::string> open_company_guid;
  std::optional<std::int64_t> linked_client_id;
  bool linked_elsewhere = false;
  std::vector<std::int64_t> name_match_client_ids;
  std::optional<std::int64_t> sync_running_for;
  std::optional<SyncProgress> sync_progress;
};

// ArchiveRow: an archived record as the UI reads it (`deleted_by_name` for the cloud's
// `deleted_by`).
struct ArchiveRow {
  std::int64_t id = 0;
  std::string resource_type;
  std::int64_t resource_id = 0;
  std::string name;
  std::optional<std::string> summary;
  std::optional<std::string> deleted_by_name;
  std::optional<std::string> deleted_at;
  std::optional<std::string> purges_at;
};
ArchiveRow archive_row(const ports::FirmArchiveItem& item);

inline auto json_record(const FirmHome*) {
  using namespace qx::json;
  using R = FirmHome;
  return record<R>("FirmHome", field("firm", &R::firm), field("membership", &R::membership),
                   field("access", &R::access), field("overview", &R::overview));
}

inline auto json_record(const FirmClientTallyLink*) {
  using namespace qx::json;
  using R = FirmClientTallyLink;
  return record<R>("FirmClientTallyLink", field("tally_company_name", &R::tally_company_name),
                   field("last_sync_at", &R::last_sync_at), field("last_result", &R::last_result),
                   field("last_failed", &R::last_failed), field("last_held", &R::last_held),
                   field("last_summary", &R::last_summary),
                   field("last_finished_at", &R::last_finished_at));
}

inline auto json_record(const FirmClientRow*) {
  using namespace qx::json;
  using R = FirmClientRow;
  return record<R>("FirmClient", field("id", &R::id), field("name", &R::name),
                   field("schema_name", &R::schema_name), field("gst", &R::gst),
                   field("role", &R::role), field("owner_manager", &R::owner_manager),
                   field("created_at", &R::created_at), field("tally_link", &R::tally_link));
}

inline auto json_record(const SyncProgress*) {
  using namespace qx::json;
  using R = SyncProgress;
  return record<R>("SyncProgress", field("applied", &R::applied), field("total", &R::total),
                   field("state", &R::state));
}

inline auto json_record(const OpenTally*) {
  using namespace qx::json;
  using R = OpenTally;
  return record<R>(
      "OpenTally", field("tally_reachable", &R::tally_reachable),
      field("tally_running", &R::tally_running), field("open_company", &R::open_company),
      field("open_company_guid", &R::open_company_guid),
      field("linked_client_id", &R::linked_client_id),
      field("linked_elsewhere", &R::linked_elsewhere),
      field("name_match_client_ids", &R::name_match_client_ids),
      field("sync_running_for", &R::sync_running_for), field("sync_progress", &R::sync_progress));
}

inline auto json_record(const ArchiveRow*) {
  using namespace qx::json;
  using R = ArchiveRow;
  return record<R>("FirmArchiveItem", field("id", &R::id),
                   field("resource_type", &R::resource_type), field("resource_id", &R::resource_id),
                   field("name", &R::name), field("summary", &R::summary),
                   field("deleted_by_name", &R::deleted_by_name),
                   field("deleted_at", &R::deleted_at), field("purges_at", &R::purges_at));
}

}  // namespace qx::app::firm
