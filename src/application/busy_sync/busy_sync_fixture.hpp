// BusySyncBench: a Busy sync over the real clients, against FakeBusy and the integrations fake,
// with a keyed database in a temporary folder. For the sync's tests and its benchmark.
//
//   BusySyncBench bench(qx::testing::synthetic_busy_books({.vouchers = 5000}));
//   auto snapshot = bench.sync();            // starts a sync and waits for its end
//   bench.links.integration(bench.integration)->received;
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "adapters/busy/busy_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "application/busy_sync/busy_sync_run.hpp"
#include "common/runtime.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::busy_testing {

// The vault keys, the fake integration and the syncs of the bench share this one company id, so
// the link a start looks up is the one the constructor wrote.
inline constexpr std::int64_t kBusyCompany = 7;

// Shrinks the limits along with the pauses: at 1 ms a unit, giving up on a message box takes 1.8 s
// instead of 30 minutes, and a session report has 5 ms before it counts as timed out.
inline BusyTimings fast_busy_timings() {
  BusyTimings t;
  t.second = std::chrono::milliseconds(1);
  return t;
}

class BusySyncBench {
 public:
  explicit BusySyncBench(qx::testing::FakeBusyCompany books)
      : busy(std::move(books)),
        handle(adapters::sqlite::db::open(dir.file("quorvane.db"), adapters::sqlite::testing::kKey)
                   .value()) {
    busy.start();
    std::vector<ports::BusyRow> groups;
    // Used here only to read: it copies out the rows of MasterType 1 and the company's name, from
    // which the key and the link below are made.
    busy.edit([&](qx::testing::FakeBusyCompany& c) {
      for (const auto& row : c.tables["Master1"]) {
        ports::BusyRow r(row.begin(), row.end());
        if (r["MasterType"] == "1") groups.push_back(r);
        name = c.name;
      }
    });
    // The same key goes to the fake server and to the vault, because checked_start refuses a link
    // whose key differs from Busy's or the server's.
    company_key = busy_company_key_from_rows(groups);
    integration = links.add_integration(kBusyCompany, "busy", company_key, name);
    vault = std::make_shared<qx::testing::MemoryVault>();
    const std::string id = std::to_string(kBusyCompany);
    vault->put("auth.access_token", "token-1");
    vault->put("busy." + id + ".port", std::to_string(busy.port()));
    vault->put("busy." + id + ".user", "owner");
    vault->put("busy." + id + ".password", "s3cret");
    vault->put("busy." + id + ".integration_id", std::to_string(integration));
    vault->put("busy." + id + ".company_key", company_key);
    vault->put("busy." + id + ".company_name", name);
    vault->put("busy." + id + ".year_from", "2024-04-01");
    adapters::busy::BusyClientConfig config;
    config.request_timeout = std::chrono::seconds(20);
    auto client = adapters::busy::new_busy_client(config, {});
    auto ingest = adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links.base_url().c_str()), vault);
    store = std::make_shared<adapters::sqlite::BusySyncRepository>(handle, rt.blocking());
    AppState::Adapters a;
    a.vault = vault;
    a.busy = *client;
    a.busy_ingest = (*ingest)->busy();
    a.busy_sync_store = store;
    state = AppState::create(std::move(a));
  }

  // sync: starts a sync and waits for its end; the final live record.
  BusySyncSnapshot sync(bool full = false) {
    auto started = adapters::sqlite::testing::wait(
        rt, start_busy_sync(state, kBusyCompany, full, fast_busy_timings()));
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    if (!started) return {};
    // start_busy_sync answers once the run is spawned, so the end is polled for: 120000 turns of 5
    // ms, at least ten minutes, after which the record is returned as it stands.
    for (int i = 0; i < 120000; ++i) {
      // The run finishes its live record before it gives the claim back; waiting for both lets a
      // second sync() follow without being refused as already running.
      const bool running = state->busy_runtime->with(
          [](const BusyRuntime& r) { return r.running.has_value() || r.activity.has_value(); });
      if (!running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return busy_sync_snapshot_of(*state->busy_runtime, kBusyCompany).value_or(BusySyncSnapshot{});
  }

  std::map<std::string, int> received() const { return links.integration(integration)->received; }

  qx::testing::FakeBusy busy;
  qx::testing::FakeCloudLink links;
  // Members are built in this order and destroyed in reverse: the folder must exist before the
  // database opens in it, and the runtime before the store that uses its blocking side.
  adapters::sqlite::testing::TempDir dir;
  Runtime rt{2, 2};
  adapters::sqlite::DbHandle handle;
  std::shared_ptr<qx::testing::MemoryVault> vault;
  std::shared_ptr<adapters::sqlite::BusySyncRepository> store;
  AppStatePtr state;
  std::string company_key;
  std::string name;
  std::int64_t integration = 0;
};

}  // namespace qx::app::busy_testing
