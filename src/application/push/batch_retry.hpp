// The retry of a run's failed batches: each batch that retrying can mend gets its records
// rebuilt from what Tally holds now and is made due again, so the push worker sends it within
// the same run.
//
//   co_await push::tally_push_retry_failed(*state, std::nullopt);         // every such batch
//   co_await push::tally_push_retry_failed(*state, "tally-1a2b3c4d-...");  // that one only
//
// A record is rebuilt only when Tally still has what it names (by GUID); anything else keeps
// the record that failed. A voucher that has become optional (a draft) since the run is taken
// out of its batch instead: drafts are never sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/push/master_records.hpp"
#include "application/push/push_context.hpp"
#include "application/push/voucher_records.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

// parse_iso_day: a "%Y-%m-%d" text as a real calendar day; none otherwise.
std::optional<ports::Date> parse_iso_day(std::string_view text);

// record_date_range: the earliest and latest "date" (trimmed, "%Y-%m-%d") among the records;
// records without a readable one are passed over. None when no record has one.
std::optional<DateWindow> record_date_range(const Json& records);

// Rebuilt: a batch's records after a rebuild and the highest alter id of the Tally rows used
// (0 when none was).
struct Rebuilt {
  Json records = Json::array();
  std::int64_t max_alterid = 0;
  std::size_t dropped = 0;  // drafts taken out
};

// MasterRowsByGuid: the re-read master rows by exact GUID text (a later row replaces).
struct MasterRowsByGuid {
  TextMap<ports::TallyLedger> ledgers;
  TextMap<ports::TallyGroup> groups;
  TextMap<ports::TallyVoucherType> voucher_types;
  GroupGuids group_guids;
  VoucherTypeIndex type_index;  // for the base type of a number series
};

// rebuild_master_records: each record whose "guid" names a ledger, else a group, else a voucher
// type of `rows` is built again from that row; other elements stay as they are.
Rebuilt rebuild_master_records(const Json& records, const MasterRowsByGuid& rows);

// rebuild_voucher_records: each record whose "guid" names a re-read voucher is built again
// from it (the invoice GUIDs from the batch's own bill allocations, then from the re-read
// vouchers' "New Ref" bills); a voucher now optional is dropped. Other elements stay.
Rebuilt rebuild_voucher_records(const Json& records, std::vector<ports::TallyVoucher> rows,
                                const MasterIndex& masters);

// tally_push_retry_failed: the newest run's retryable batches (only the one with `batch_key`
// when given) rebuilt and made due at once with "manual retry". Nothing to retry, or no Tally
// link, succeeds doing nothing.
Task<Result<std::monostate, AppError>> tally_push_retry_failed(
    const AppState& state, std::optional<std::string> batch_key);

}  // namespace qx::app::push
