// The one shape of everything a Busy sync sends (`BusyRecord`), the sync memory it keeps of
// what the cloud applied (remembered rows, the store's manifest entries), record versions, the
// master change check, the record ids the cloud reports back, and batches: the descriptor
// that travels with each list of records, the splitter and the batch request with its key.
//
//   auto rec = build_busy_record({.voucher = false, .code = 17, ...});
//   auto [batches, too_large] = split_busy_batches(records, 500, 4 * 1024 * 1024);
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "application/busy_sync/busy_masters.hpp"
#include "application/busy_sync/busy_text.hpp"
#include "ports/busy_sync_store.hpp"

namespace qx::app {

struct BusyRecord {
  std::optional<std::int64_t> vch_type;
  std::optional<std::int64_t> base_version;
  std::string fingerprint;  // empty for removals
  std::string reference;
  std::string payload;  // the JSON object sent
  std::optional<std::string> header_stamp;
  std::int64_t code = 0;
  std::int64_t version = 0;
  bool voucher = false;
  bool removal = false;
  bool cancelled = false;
  bool second_trip = false;  // a receipt of a cash sale being sent for a remembered invoice
  BusyResourceType kind = BusyResourceType::Account;
  std::size_t size() const { return payload.size(); }
};

using BusyRememberedRow = ports::BusyManifestEntry;

// BusyRemembered: the sync memory of one link, by (master or voucher, code).
struct BusyRemembered {
  std::unordered_map<std::int64_t, BusyRememberedRow> masters, vouchers;
  const BusyRememberedRow* find(bool voucher, std::int64_t code) const {
    const auto& m = voucher ? vouchers : masters;
    auto it = m.find(code);
    return it == m.end() ? nullptr : &it->second;
  }
  void put(BusyRememberedRow row) {
    auto& m = row.kind == ports::BusyRecordKind::Voucher ? vouchers : masters;
    m[row.code] = std::move(row);
  }
};

// sort_by_sequence: master records by Busy code, ascending; equal codes keep their order.
template <class R>
void sort_by_sequence(std::vector<R>& rows) {
  std::ranges::stable_sort(rows, {}, &R::code);
}

// sort_by_i64_key: the receipts of cash sales by voucher code, ascending; equal codes keep
// their order.
template <class R>
void sort_by_i64_key(std::vector<R>& items) {
  std::ranges::stable_sort(items, {}, &R::code);
}

// iter_unseen_masters: the remembered masters, in the map's order, that are neither vouchers
// nor removed, whose code `wanted` holds and `excluded` does not.
std::vector<const BusyRememberedRow*> iter_unseen_masters(
    const std::unordered_map<std::int64_t, BusyRememberedRow>& masters,
    const std::set<std::int64_t>& wanted, const std::set<std::int64_t>& excluded);

// iter_unseen_master_keys: the codes, ascending, that `excluded` does not hold.
std::vector<std::int64_t> iter_unseen_master_keys(const std::set<std::int64_t>& codes,
                                                  const std::set<std::int64_t>& excluded);

// partition_by_key_set: the records whose (voucher, code) key `keys` does not hold, then those
// it holds, each list in the records' order.
using BusyRecordKey = std::pair<bool, std::int64_t>;
std::pair<std::vector<const BusyRecord*>, std::vector<const BusyRecord*>> partition_by_key_set(
    const std::vector<const BusyRecord*>& records, const std::set<BusyRecordKey>& keys);

struct BusyBatchDescriptor {
  BusyResourceType resource_type = BusyResourceType::Account;
  BusyResourceType progress_kind = BusyResourceType::Account;
  bool own_state = true;  // clear: applied sales invoices are remembered as receipt due
  bool send_when_empty = false;
  bool totals_counted = false;
  std::string key_text;
  std::string label;
};

struct BusyRecordFields {
  bool voucher = false;
  std::int64_t code = 0;
  BusyResourceType kind = BusyResourceType::Account;
  std::string members;
  std::string fingerprint;
  std::optional<std::string> header_stamp;
  std::optional<std::int64_t> vch_type;
  std::string reference;
  std::int64_t version_base = 0;
  std::optional<std::int64_t> remembered_version;
};
BusyRecord build_busy_record(const BusyRecordFields& f);
std::optional<BusyRecord> busy_deletion_record(const BusyRememberedRow& row,
                                               std::int64_t version_base);

// BusyMasterCheck: what the change check decided for one master.
struct BusyMasterCheck {
  enum class Verdict { Unchanged, SendAsRemembered, Send } verdict = Verdict::Send;
  std::optional<BusyRecord> record;
};
BusyMasterCheck check_busy_master(const BusyMasterRecord& master, const BusyRemembered& memory,
                                  bool full, std::int64_t version_base);

BusyRememberedRow remembered_row_from_record(const BusyRecord& r);
BusyRememberedRow receipt_due_row_from_record(const BusyRecord& r);
const BusyRememberedRow* remembered_under_other_kind(const BusyRemembered& memory,
                                                     std::int64_t code, BusyResourceType kind);

enum class BusyIdKind { Master, Voucher };
struct BusyRecordId {
  BusyIdKind kind;
  std::int64_t code;
  bool operator==(const BusyRecordId&) const = default;
};
std::optional<BusyRecordId> parse_busy_record_id(std::string_view text, BusyDate year_start,
                                                 std::optional<BusyIdKind> default_kind);

struct BusyBatches {
  std::vector<std::vector<const BusyRecord*>> batches;
  std::vector<const BusyRecord*> too_large;
};
BusyBatches split_busy_batches(const std::vector<BusyRecord>& records, std::size_t max_records,
                               std::size_t max_bytes);

// The run facts a batch request carries.
struct BusyBatchScope {
  std::string company_key;
  BusyDate year_start;
  std::string session_id;
  bool full = false;
};
std::string busy_batch_key(const BusyBatchScope& scope, BusyResourceType type,
                           const std::vector<const BusyRecord*>& records,
                           std::string_view key_text);
ports::BusyRecordBatch build_busy_batch_request(const BusyBatchScope& scope, BusyResourceType type,
                                                const std::vector<const BusyRecord*>& records,
                                                std::string_view key_text);

inline constexpr std::size_t kBusyBatchBytes = 4'194'304;

}  // namespace qx::app
