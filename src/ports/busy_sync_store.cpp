/*
 * Gives the store's operations default bodies, so a class can derive from it and override only
 * what it needs. Reads answer an empty list and writes answer success, without any state between
 * them: what upsert_manifest accepts, a later read_manifest does not return.
 */
#include "ports/busy_sync_store.hpp"

namespace qx::ports {

namespace {
using Done = Result<void, StoreError>;
}  // namespace

Task<Result<std::vector<BusyManifestEntry>, StoreError>> BusySyncStore::read_manifest(BusySyncScope,
                                                                                      std::string) {
  co_return std::vector<BusyManifestEntry>{};
}

Task<Result<void, StoreError>> BusySyncStore::upsert_manifest(BusySyncScope,
                                                              std::vector<BusyManifestEntry>) {
  // A default-built Result<void, StoreError> is success, so the caller cannot tell from the answer
  // that the entries were dropped.
  co_return Done{};
}

Task<Result<std::vector<std::int64_t>, StoreError>> BusySyncStore::masters_seen(BusySyncScope) {
  co_return std::vector<std::int64_t>{};
}

Task<Result<void, StoreError>> BusySyncStore::record_masters_seen(BusySyncScope,
                                                                  std::vector<std::int64_t>) {
  co_return Done{};
}

Task<Result<void, StoreError>> BusySyncStore::forget_link(std::int64_t, std::string, std::int64_t) {
  co_return Done{};
}

Task<Result<void, StoreError>> BusySyncStore::save_run(BusySyncRunRecord, std::size_t) {
  co_return Done{};
}

Task<Result<std::vector<BusySyncRunRecord>, StoreError>> BusySyncStore::run_history_page(
    std::int64_t, std::string, std::optional<UtcTime>, std::size_t) {
  // An empty page whatever the cursor and limit, even right after save_run succeeded.
  co_return std::vector<BusySyncRunRecord>{};
}

}  // namespace qx::ports
