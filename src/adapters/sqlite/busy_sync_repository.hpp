// BusySyncRepository: what this computer remembers about a Busy link between syncs (the
// manifest of applied records, the masters each year's database held, the run history), on
// the one database connection, implementing BusySyncStore.
//
//   auto busy = std::make_shared<BusySyncRepository>(handle, runtime.blocking());
//
// Busy time stamps are "YYYY-MM-DDTHH:MM:SS.mmmZ" (time_text.hpp). A master row is kept once
// per link (financial year ''); voucher rows per year, since Busy restarts voucher codes.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include "adapters/sqlite/db.hpp"
#include "ports/busy_sync_store.hpp"

namespace qx::adapters::sqlite {

class BusySyncRepository : public ports::BusySyncStore {
 public:
  BusySyncRepository(DbHandle handle, boost::asio::thread_pool& pool)
      : handle_(std::move(handle)), pool_(pool) {}

  // BusySyncStore
  Task<Result<std::vector<ports::BusyManifestEntry>, ports::StoreError>> read_manifest(
      ports::BusySyncScope scope, std::string masters_year) override;
  Task<Result<void, ports::StoreError>> upsert_manifest(
      ports::BusySyncScope scope, std::vector<ports::BusyManifestEntry> entries) override;
  Task<Result<std::vector<std::int64_t>, ports::StoreError>> masters_seen(
      ports::BusySyncScope scope) override;
  Task<Result<void, ports::StoreError>> record_masters_seen(
      ports::BusySyncScope scope, std::vector<std::int64_t> codes) override;
  Task<Result<void, ports::StoreError>> forget_link(std::int64_t company_id, std::string api_origin,
                                                    std::int64_t integration_id) override;
  Task<Result<void, ports::StoreError>> save_run(ports::BusySyncRunRecord run,
                                                 std::size_t keep) override;
  Task<Result<std::vector<ports::BusySyncRunRecord>, ports::StoreError>> run_history_page(
      std::int64_t company_id, std::string api_origin, std::optional<ports::UtcTime> before,
      std::size_t limit) override;

 private:
  DbHandle handle_;
  boost::asio::thread_pool& pool_;
};

}  // namespace qx::adapters::sqlite
