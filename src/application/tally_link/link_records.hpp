// The records the Tally link answers the web UI with (LinkStatus, ConnectionStatus, the master
// pickers, CompanySwitch) and their JSON forms, written by the record kit in the key order the
// screens read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/push/run_summary.hpp"
#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app {

// GateState: whether Tally has the linked company open, as the Tally screens show it.
enum class GateState { Unbound, NoCompanyOpen, NoCompanyGuid, Matched, Mismatch };

inline auto json_enum(const GateState*) {
  return json::enumeration<GateState>({{"unbound", GateState::Unbound},
                                       {"no_company_open", GateState::NoCompanyOpen},
                                       {"no_company_guid", GateState::NoCompanyGuid},
                                       {"matched", GateState::Matched},
                                       {"mismatch", GateState::Mismatch}});
}

// NotSentSummary: a run whose failed batches never got a record-level answer.
using push::NotSentSummary;

// LinkedCompanySync: the bound company's latest push run.
struct LinkedCompanySync {
  bool running = false;
  std::optional<std::string> last_finished_at;
  std::optional<std::string> last_result;  // "done" or "done_with_errors"
  std::uint64_t last_failed = 0;
  std::uint64_t last_held = 0;
  std::optional<NotSentSummary> last_not_sent;  // left out when none
  bool first_sync_pending = false;
};

// OpenFileHolder: another company that already holds the Tally file open now.
struct OpenFileHolder {
  std::optional<std::int64_t> qx_company_id;
  std::optional<std::string> qx_company_name;
  std::optional<std::string> tally_company_name;
  bool can_move = false;
  bool shared_with_selected = false;
};

// LinkStatus: everything the Tally screens show about this computer's link.
struct LinkStatus {
  bool tally_reachable = false;
  std::optional<bool> tally_running;
  std::optional<std::string> open_company;
  std::optional<std::string> open_company_guid;
  bool bound = false;
  std::optional<std::int64_t> integration_id;
  std::optional<std::string> bound_company_name;
  std::optional<std::string> bound_company_guid;
  std::optional<std::int64_t> bound_qx_company_id;
  GateState gate = GateState::Unbound;
  std::optional<std::string> message;
  bool role_can_change_link = false;
  std::optional<LinkedCompanySync> linked_company_sync;
  std::optional<std::string> unlinked_notice;
  std::optional<OpenFileHolder> open_file_holder;
};

// ConnectionStatus: the reply of "tally_connection".
struct ConnectionStatus {
  bool connected = false;
  bool installed = false;
  bool running = false;
  bool odbc_enabled = false;
  bool port_reachable = false;
  std::string product = "unknown";
  std::optional<std::string> version;
  std::optional<std::string> company;
  std::vector<std::string> companies;
  std::optional<std::string> message;
  std::optional<std::string> address;
};

// LedgerOption: one ledger of the posting-ledger picker; `gstin` is left out when blank.
struct LedgerOption {
  std::string name;
  std::string group;
  bool recommended = false;
  std::optional<std::string> gstin;
};

// CompanySwitch: the reply of "tally_set_active_company".
struct CompanySwitch {
  ports::AuthCompany company;
  bool stopped_sync = false;
  std::optional<std::string> sync_start_error;
};

inline auto json_record(const LinkedCompanySync*) {
  using namespace qx::json;
  using R = LinkedCompanySync;
  return record<R>("LinkedCompanySync", field("running", &R::running),
                   field("last_finished_at", &R::last_finished_at),
                   field("last_result", &R::last_result), field("last_failed", &R::last_failed),
                   field("last_held", &R::last_held),
                   field("last_not_sent", &R::last_not_sent).skip_none(),
                   field("first_sync_pending", &R::first_sync_pending));
}

inline auto json_record(const OpenFileHolder*) {
  using namespace qx::json;
  using R = OpenFileHolder;
  return record<R>("OpenFileHolder", field("qx_company_id", &R::qx_company_id),
                   field("qx_company_name", &R::qx_company_name),
                   field("tally_company_name", &R::tally_company_name),
                   field("can_move", &R::can_move),
                   field("shared_with_selected", &R::shared_with_selected));
}

inline auto json_record(const LinkStatus*) {
  using namespace qx::json;
  using R = LinkStatus;
  return record<R>(
      "LinkStatus", field("tally_reachable", &R::tally_reachable),
      field("tally_running", &R::tally_running), field("open_company", &R::open_company),
      field("open_company_guid", &R::open_company_guid), field("bound", &R::bound),
      field("integration_id", &R::integration_id),
      field("bound_company_name", &R::bound_company_name),
      field("bound_company_guid", &R::bound_company_guid),
      field("bound_qx_company_id", &R::bound_qx_company_id), field("gate", &R::gate),
      field("message", &R::message), field("role_can_change_link", &R::role_can_change_link),
      field("linked_company_sync", &R::linked_company_sync),
      field("unlinked_notice", &R::unlinked_notice),
      field("open_file_holder", &R::open_file_holder));
}

inline auto json_record(const ConnectionStatus*) {
  using namespace qx::json;
  using R = ConnectionStatus;
  return record<R>("ConnectionStatus", field("connected", &R::connected),
                   field("installed", &R::installed), field("running", &R::running),
                   field("odbc_enabled", &R::odbc_enabled),
                   field("port_reachable", &R::port_reachable), field("product", &R::product),
                   field("version", &R::version), field("company", &R::company),
                   field("companies", &R::companies), field("message", &R::message),
                   field("address", &R::address));
}

inline auto json_record(const LedgerOption*) {
  using namespace qx::json;
  using R = LedgerOption;
  return record<R>("LedgerOption", field("name", &R::name), field("group", &R::group),
                   field("recommended", &R::recommended), field("gstin", &R::gstin).skip_none());
}

inline auto json_record(const CompanySwitch*) {
  using namespace qx::json;
  using R = CompanySwitch;
  return record<R>("CompanySwitch", field("company", &R::company),
                   field("stopped_sync", &R::stopped_sync),
                   field("sync_start_error", &R::sync_start_error));
}

}  // namespace qx::app
