// BusySyncStore: what the Busy sync remembers between runs: which Busy records the cloud
// holds (a manifest of content hashes), which masters a financial year's database held, and
// the history of runs.
//
// The local store implements it; the Busy sync and the Busy commands call it, possibly at the
// same time: implementations must be safe to call from several tasks at once, and each
// multi-row write is one transaction. Arguments are taken by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"
#include "ports/port_types.hpp"

namespace qx::ports {

// BusySyncScope: the link and financial year an operation concerns.
struct BusySyncScope {
  std::int64_t company_id = 0;  // the cloud company
  std::string api_origin;
  std::int64_t integration_id = 0;
  std::string financial_year_from;  // first day of the Busy year, as the engine gives it
};
using BusySyncKey = BusySyncScope;

enum class BusyRecordKind { Master, Voucher };
enum class BusyManifestState { Live, Deleted, SecondTripDue };

// BusyManifestEntry: one Busy record the cloud holds.
struct BusyManifestEntry {
  BusyRecordKind kind = BusyRecordKind::Master;
  std::int64_t code = 0;  // Busy's code; codes repeat across the two kinds
  std::string content_hash;
  std::optional<std::string> signature;
  std::int64_t version = 0;
  std::string resource_type;
  std::optional<std::int64_t> vch_type;
  BusyManifestState state = BusyManifestState::Live;

  bool operator==(const BusyManifestEntry&) const = default;
};

// BusySyncRunRecord: one finished Busy sync, for the history.
struct BusySyncRunRecord {
  std::string session_id;
  std::int64_t company_id = 0;
  std::string api_origin;
  std::int64_t integration_id = 0;
  std::string state;  // "reading", "sending", "done", "done_with_errors", "cancelled", ...
  bool full = false;  // a full resync
  UtcTime started_at{};
  std::optional<UtcTime> finished_at;
  std::optional<std::string> company_name;
  std::optional<std::string> financial_year_from;
  std::optional<std::string> started_by;
  std::uint64_t read = 0;
  std::uint64_t sent = 0;
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t deleted = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> message;

  bool operator==(const BusySyncRunRecord&) const = default;
};
using StoredBusyRun = BusySyncRunRecord;

// Every operation has a default that stores nothing and reads nothing back.
class BusySyncStore {
 public:
  virtual ~BusySyncStore() = default;

  // The masters stored under `masters_year` and the other records under the scope's year,
  // ordered by kind then code.
  virtual Task<Result<std::vector<BusyManifestEntry>, StoreError>> read_manifest(
      BusySyncScope scope, std::string masters_year);
  // Stores each entry (replacing one of the same kind and code; the stored version becomes
  // the greater), then drops from the year's masters seen every master entry now "deleted".
  virtual Task<Result<void, StoreError>> upsert_manifest(BusySyncScope scope,
                                                         std::vector<BusyManifestEntry> entries);
  // Codes of the masters seen in the scope's year, in code order.
  virtual Task<Result<std::vector<std::int64_t>, StoreError>> masters_seen(BusySyncScope scope);
  // Adds the codes; codes already recorded stay.
  virtual Task<Result<void, StoreError>> record_masters_seen(BusySyncScope scope,
                                                             std::vector<std::int64_t> codes);
  // Deletes every manifest entry and seen master of the integration, whatever the year.
  virtual Task<Result<void, StoreError>> forget_link(std::int64_t company_id,
                                                     std::string api_origin,
                                                     std::int64_t integration_id);
  // Stores the run (replacing one with the same session id), then keeps only the newest
  // `keep` runs of that company and origin.
  virtual Task<Result<void, StoreError>> save_run(BusySyncRunRecord run, std::size_t keep);
  // Runs started before the cursor, newest first (ties by session id, descending).
  virtual Task<Result<std::vector<BusySyncRunRecord>, StoreError>> run_history_page(
      std::int64_t company_id, std::string api_origin, std::optional<UtcTime> before,
      std::size_t limit);
};

using BusySyncStorePtr = std::shared_ptr<BusySyncStore>;

// StubBusySyncStore: remembers nothing; every operation answers its default.
class StubBusySyncStore : public BusySyncStore {};

}  // namespace qx::ports
