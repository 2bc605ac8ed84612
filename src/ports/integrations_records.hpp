// Records that cross the integrations ports: what the integrations service answers (the
// configuration of an integration, the outcome of a posted batch) and what the callers hand
// the client to send (bindings, record batches, sessions). Fields are in the order the
// service's JSON declares them, which is also the order of the positional array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace qx::ports {

// ResourceType: the kind of the records of one batch, sent as "resource_type".
enum class ResourceType {
  Account,
  Client,
  Vendor,
  Inventory,
  JournalEntry,
  SalesInvoice,
  PurchaseInvoice,
  InvoicePayment,
  CreditNote,
  DebitNote,
  NumberSeries,
  SalesOrder,
  PurchaseOrder,
  StockVoucher,
};

// The wire text: "account", "journal_entry", ...
std::string_view to_text(ResourceType t);
// Exact, case-sensitive match of a wire text; anything else gives nothing.
std::optional<ResourceType> parse_resource_type(std::string_view text);

// IntegrationListItem: one integration of a company; `type` is "tally" or "busy" as the
// service writes it (compare without regard to letter case).
struct IntegrationListItem {
  std::int64_t id = 0;
  std::string type;
};

// FileHolder: one cloud company whose integration holds a given Tally company file.
// `company_id` is empty when the service's text was not a decimal integer.
struct FileHolder {
  std::optional<std::int64_t> company_id;
  std::int64_t integration_id = 0;
  std::optional<std::string> tally_company_name;
};

// TallyConfig: the configuration of a Tally integration. Timestamps are the service's text.
struct TallyConfig {
  std::int64_t integration_id = 0;
  std::optional<std::string> tally_company_guid;
  std::optional<std::string> tally_company_name;
  std::optional<std::int64_t> last_synced_alterid_master;
  std::optional<std::int64_t> last_synced_alterid_voucher;
  std::optional<std::string> last_sync_at;
  bool sync_enabled = false;
  std::optional<std::string> mapping_bundle_version;
  std::optional<std::string> desktop_agent_version;
  std::optional<std::string> agent_last_heartbeat;
};

// BusyConfig: the configuration of a Busy integration.
struct BusyConfig {
  std::int64_t integration_id = 0;
  std::optional<std::string> busy_company_key;
  std::optional<std::string> busy_company_name;
  std::optional<std::string> books_from;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> agent_last_heartbeat;
  std::optional<std::string> desktop_agent_version;
  bool sync_enabled = false;
};

// DispatchStatus: where a posted batch stands. Final: everything after Processing.
enum class DispatchStatus { Queued, Processing, Completed, Partial, Failed, Skipped, Cancelled };

std::string_view to_text(DispatchStatus s);
std::optional<DispatchStatus> parse_dispatch_status(std::string_view text);
bool is_final(DispatchStatus s);

// Counts: per-outcome record counts. `created` includes `restored`; `skipped` includes
// `skipped_deleted` and `held`.
struct Counts {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t deleted = 0;
  std::uint64_t restored = 0;
  std::uint64_t skipped_deleted = 0;
  std::uint64_t held = 0;

  bool operator==(const Counts&) const = default;
};

// RecordError: a record the service did not import (`kind` "failed" or "held").
struct RecordError {
  std::optional<std::string> external_id;
  std::string message;
  std::optional<std::string> kind;
  std::optional<std::string> internal_record_type;
  std::optional<std::int64_t> internal_record_id;
};

// RecordWarning: an advisory on a record that was imported but needs a fix at the source.
struct RecordWarning {
  std::optional<std::string> resource_type;
  std::optional<std::string> external_id;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> registration_type;
  std::string message;
};

// DispatchAttempt: one processing attempt of a dispatch; `status` is the service's word.
struct DispatchAttempt {
  std::uint32_t attempt_no = 0;
  std::optional<std::string> session_id;
  std::string status;
  std::optional<Counts> counts;
  std::vector<RecordError> errors;
  std::optional<std::string> error_message;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
};

// Dispatch: one posted batch and its outcome.
struct Dispatch {
  std::int64_t dispatch_id = 0;
  std::string batch_key;
  std::string resource_type;  // as the service echoes it
  DispatchStatus status = DispatchStatus::Queued;
  std::uint64_t accepted_records = 0;
  std::optional<std::int64_t> ingest_batch_id;
  std::optional<Counts> counts;  // none reads as all zero
  std::vector<RecordError> errors;
  std::vector<RecordWarning> warnings;
  std::optional<std::string> error_message;
  std::uint32_t attempt_no = 1;
  std::vector<DispatchAttempt> attempts;
  bool replayed = false;
  std::optional<std::string> replayed_from_session_id;
  std::optional<std::string> replayed_at;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// Requests (the client writes each as one JSON object in field order; absent optionals are
// left out).

// BindRequest: binds a Tally integration to a Tally company.
struct BindRequest {
  std::string tally_company_guid;
  std::optional<std::string> tally_company_name;
  std::optional<std::string> mapping_bundle_version;
};
using TallyBind = BindRequest;

// RecordList: the records of a batch, as values, or as the JSON array text they were stored
// as, which is sent as it stands (a stored batch is never rebuilt through values to be sent).
class RecordList {
 public:
  RecordList() = default;
  RecordList(std::initializer_list<Json> values) : values_(values) {}
  explicit RecordList(std::vector<Json> values) : values_(std::move(values)) {}
  // from_array_text: `text` is one well-formed JSON array (the push store's `records_json`).
  static RecordList from_array_text(std::string text) {
    RecordList r;
    r.text_ = std::move(text);
    return r;
  }

  // The values; empty for a list held as text.
  const std::vector<Json>& values() const { return values_; }
  std::vector<Json>& values() { return values_; }
  // The array text, when the list is held as text.
  const std::optional<std::string>& text() const { return text_; }

  friend bool operator==(const RecordList&, const RecordList&) = default;

 private:
  std::vector<Json> values_;
  std::optional<std::string> text_;
};

// RecordBatch: one batch of cloud records read from Tally. `restore` is written only when set.
struct RecordBatch {
  std::string tally_company_guid;
  ResourceType resource_type = ResourceType::Account;
  std::string batch_key;
  std::optional<std::uint32_t> batch_number;
  std::optional<std::uint32_t> total_batches;
  bool restore = false;
  std::optional<std::string> session_id;
  RecordList records;
};
using TallyRecordBatch = RecordBatch;

// SessionStart: opens a Tally sync session on the service.
struct SessionStart {
  std::string tally_company_guid;
  std::string session_id;
  std::string trigger;
  std::optional<std::string> trigger_reason;
  bool restore = false;
  std::string started_at;
  std::optional<Json> client;  // describes this desktop
};

// SessionFinish: closes it; the session id travels beside it.
struct SessionFinish {
  std::string tally_company_guid;
  std::string state;
  std::string finished_at;
  std::optional<Json> totals;
  std::optional<Json> skips;
};

// BusyBindRequest: binds a Busy integration to a Busy company and financial year.
struct BusyBindRequest {
  std::string busy_company_key;
  std::optional<std::string> busy_company_name;
  std::string financial_year_from;  // "YYYY-MM-DD"
};
using BusyBind = BusyBindRequest;

// BusyRecordBatch: one batch of cloud records read from Busy.
struct BusyRecordBatch {
  std::string busy_company_key;
  std::string financial_year_from;
  ResourceType resource_type = ResourceType::Account;
  std::string batch_key;
  std::optional<std::uint32_t> batch_number;
  std::optional<std::uint32_t> total_batches;
  bool restore = false;
  std::optional<std::string> session_id;
  bool sends_follow_ups = false;  // further batches of the same kind follow
  std::vector<Json> records;
};

// BusySessionStart / BusySessionFinish: the Busy side of SessionStart / SessionFinish.
struct BusySessionStart {
  std::string busy_company_key;
  std::string session_id;
  std::string trigger;
  std::optional<std::string> trigger_reason;
  bool restore = false;
  std::string started_at;
  std::optional<Json> client;
};

struct BusySessionFinish {
  std::string busy_company_key;
  std::string state;
  std::string finished_at;
  std::optional<Json> totals;
  std::optional<Json> skips;
};

}  // namespace qx::ports
