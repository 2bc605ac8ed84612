// The first Busy sync of a whole company through the real Busy and integrations clients and
// the encrypted sync memory: masters read twice over Master1 with their addresses and opening
// balances, the voucher list, every voucher's XML, the batches posted to the integrations fake
// and followed, the receipts of cash sales, the history row. Then a second sync of the
// unchanged books, which reads the lists and sends nothing.
//
// FakeBusy and the integrations fake run in this process: the books' own share of memory is
// printed first, then per sync the wall time and the peak resident memory while it ran.
//
//   build/bench/busy_first_sync_bench 5000      # 525 masters, 5,000 vouchers
//   build/bench/busy_first_sync_bench 50000
//
// Run one size per process.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "adapters/busy/busy_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/db.hpp"
#include "application/busy_sync/busy_sync_run.hpp"
#include "common/runtime.hpp"
#include "telemetry/log.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_busy.hpp"

namespace {

using namespace qx;
using namespace std::chrono_literals;

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t vouchers = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const double base = status_mb("VmRSS");
  auto books = testing::synthetic_busy_books({.parties = 400, .vouchers = vouchers});
  testing::FakeBusy busy(books);
  busy.start();
  testing::FakeCloudLink links;
  const std::string key = "ct-20200401103000";
  const auto integration = links.add_integration(7, "busy", key, books.name);
  books = {};
  const double with_books = status_mb("VmRSS");

  auto vault = std::make_shared<testing::MemoryVault>();
  vault->put("auth.access_token", "token-1");
  vault->put("busy.7.port", std::to_string(busy.port()));
  vault->put("busy.7.user", "owner");
  vault->put("busy.7.password", "s3cret");
  vault->put("busy.7.integration_id", std::to_string(integration));
  vault->put("busy.7.company_key", key);
  vault->put("busy.7.company_name", "Shah Traders");
  vault->put("busy.7.year_from", "2024-04-01");
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_busy_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Runtime rt(2, 2);
  auto handle =
      adapters::sqlite::db::open((dir / "quorvane.db").string(),
                                 "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")
          .value();
  app::AppState::Adapters a;
  a.vault = vault;
  a.busy = *adapters::busy::new_busy_client({}, {});
  a.busy_ingest =
      (*adapters::integrations::IntegrationsClient::create(
           adapters::integrations::IntegrationsConfig::from_url(links.base_url().c_str()), vault))
          ->busy();
  a.busy_sync_store = std::make_shared<adapters::sqlite::BusySyncRepository>(handle, rt.blocking());
  auto state = app::AppState::create(std::move(a));

  std::printf("books: %zu vouchers, %.1f MB in this process\n", vouchers, with_books - base);
  for (const char* name : {"first sync", "second sync (unchanged)"}) {
    links.forget_requests();
    reset_peak_rss();
    const auto t0 = std::chrono::steady_clock::now();
    auto started = boost::asio::co_spawn(rt.executor(), app::start_busy_sync(state, 7, false),
                                         boost::asio::use_future)
                       .get();
    if (!started) {
      std::printf("%s: %s\n", name, started.error().display().c_str());
      return 1;
    }
    for (;;) {
      const bool running = state->busy_runtime->with(
          [](const app::BusyRuntime& r) { return r.activity.has_value(); });
      if (!running) break;
      std::this_thread::sleep_for(5ms);
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto snap = app::busy_sync_snapshot_of(*state->busy_runtime, 7);
    std::uint64_t sent = 0;
    for (const auto& g : snap->groups) sent += g.sent;
    std::printf("%s: %s, %.2f s, %llu records sent, peak %.1f MB\n", name,
                std::string(app::busy_sync_state_name(snap->state)).c_str(), secs,
                static_cast<unsigned long long>(sent), status_mb("VmHWM"));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
