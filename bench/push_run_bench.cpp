// A whole first push run against the loopback fake Tally: masters and vouchers read a month at
// a time, records built, batches stored in the encrypted push store, book-keeping written.
// Prints the run's wall time and the process's peak resident memory, then the time of the bare
// Tally reads of the same book (masters and every voucher window, nothing built) in the same
// process, and their ratio.
//
//   build/bench/push_run_bench 20000      # 2,000 ledgers and 20,000 vouchers
//   build/bench/push_run_bench 100000     # 2,000 ledgers and 100,000 vouchers
//
// Run one size per process: the peak memory is the process's.
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/push/push_context.hpp"
#include "application/push/push_run.hpp"
#include "common/runtime.hpp"
#include "telemetry/log.hpp"
#include "telemetry/tracing.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx;

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

class NoEvents final : public ports::EventBus {
 public:
  Task<void> publish(ports::Event) override { co_return; }
};

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The process's resident memory now (the fake Tally's book is in this process too).
double rss_mb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
                        (1024.0 * 1024.0)
                  : 0;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  limit_malloc_arenas();  // as the program does
  if (std::getenv("QUORVANE_LOG")) telemetry::init_tracing();
  const std::size_t vouchers = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  testing::SyntheticCompany books(
      {.ledgers = 2000, .vouchers = vouchers, .years = 3, .first_year = 2023});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  testing::FakeCloudLink links;
  const auto integration = links.add_integration(7, "tally", books.guid(), books.options().name);

  auto vault = std::make_shared<testing::MemoryVault>();
  vault->put("auth.access_token", "bench");
  vault->put("app.active_company_id", "7");
  vault->put("app.api_origin", links.base_url());
  vault->put("tally.7.integration_id", std::to_string(integration));
  vault->put("tally.7.company_guid", books.guid());
  vault->put("tally.7.company_name", books.options().name);

  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_push_run_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Runtime rt(4);
  auto handle = adapters::sqlite::db::open(
      (dir / "quorvane.db").string(),
      "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
  if (!handle) return 1;
  auto http = http::HttpClient::create();
  app::AppState::Adapters a;
  auto tally_config = *adapters::tally::TallyHostConfig::make(
      "127.0.0.1", static_cast<std::uint16_t>(tally.port()));
  tally_config.request_timeout = std::chrono::minutes(5);
  tally_config.heavy_timeout = std::chrono::minutes(5);
  a.tally = *adapters::tally::TallyClient::create(tally_config, http);
  auto integrations = *adapters::integrations::IntegrationsClient::create(
      adapters::integrations::IntegrationsConfig::from_url(links.base_url().c_str()), vault, http);
  a.integrations = integrations->tally();
  a.vault = vault;
  auto store = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, rt.blocking());
  a.push_store = store;
  auto state = app::AppState::create(std::move(a));

  NoEvents events;
  const double before_run = rss_mb();
  auto t0 = std::chrono::steady_clock::now();
  auto started = wait(rt, app::push::start_push(*state, events, app::push::PushMode::Manual,
                                                app::push::TriggerReason::SyncNow));
  const double run_s = seconds_since(t0);
  const double run_peak = peak_rss_mb();
  if (!started || !*started) {
    std::fprintf(stderr, "the run stored nothing\n");
    return 1;
  }
  auto batches = wait(rt, store->session_batches(**started));
  std::size_t records = 0;
  for (const auto& b : *batches) records += b.total_records;

  // The bare reads: what the run asks of Tally, nothing built.
  auto t1 = std::chrono::steady_clock::now();
  const std::string company = books.options().name;
  auto read_all = [&]() -> Task<std::size_t> {
    std::size_t rows = 0;
    auto& tc = *state->tally;
    rows += (co_await tc.pull_masters_since(company, std::nullopt))->size();
    rows += (co_await tc.pull_groups(company))->size();
    const std::chrono::year_month_day today{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    auto range = co_await app::push::voucher_read_range(tc, today);
    for (const auto& w : app::push::monthly_windows(range.from, range.to, 1))
      rows += (co_await tc.pull_vouchers_between(company, w.from, w.to))->size();
    co_return rows;
  };
  const std::size_t rows = wait(rt, read_all());
  const double reads_s = seconds_since(t1);

  std::printf("push_run_bench: %zu ledgers, %zu vouchers -> %zu records in %zu batches\n",
              std::size_t{2000}, vouchers, records, batches->size());
  std::printf("  whole first run   %8.2f s   peak RSS %7.1f MB\n", run_s, run_peak);
  std::printf("  resident before the run (the fake Tally's book) %7.1f MB\n", before_run);
  std::printf("  bare Tally reads  %8.2f s   (%zu rows)\n", reads_s, rows);
  std::printf("  run / bare reads  %8.2f\n", run_s / reads_s);
  std::filesystem::remove_all(dir);
  return 0;
}
