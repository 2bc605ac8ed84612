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
//
// Then the store the run left is opened again as a second start opens it (db::open: the key,
// the check of every page, the settings, the migrations with nothing to apply), beside the same
// open without the page check: in pairs, the order alternating, with the file in the system's
// cache and with its pages dropped from it first (as after a reboot). Printed: each side's
// median and the median of the pairs' differences, what the check adds to the start; then the
// check alone beside SQLCipher's own check of every page (store_open_bench: the same against
// the store's size).
#include <sqlite3.h>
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
#include "adapters/sqlite/page_check.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/push/push_context.hpp"
#include "application/push/push_run.hpp"
#include "common/runtime.hpp"
#include "file_cache.hpp"
#include "paired.hpp"
#include "telemetry/log.hpp"
#include "telemetry/tracing.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx;

constexpr std::string_view kKey =
    "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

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

// SecondStart: the seconds of the second start's open with the page check and without it, in
// pairs, and of the check alone beside SQLCipher's own check of every page.
struct SecondStart {
  qx::bench::PairFigures warm, cold, check;
  bool ok = true;
};

SecondStart time_second_start(const std::string& path, std::string_view key, int pairs) {
  SecondStart out;
  auto open_s = [&](bool check, bool cold) {
    if (cold) qx::bench::drop_from_cache(path);
    adapters::sqlite::skip_page_check_for_measurement(!check);
    std::optional<Result<adapters::sqlite::DbHandle, ports::StoreError>> h;
    const double s =
        qx::bench::seconds_of([&] { h.emplace(adapters::sqlite::db::open(path, key)); });
    adapters::sqlite::skip_page_check_for_measurement(false);
    if (!*h) {
      std::fprintf(stderr, "the second start's open failed: %s\n", (*h).error().display().c_str());
      out.ok = false;
      return s;
    }
    out.ok = (*h)->close().has_value() && out.ok;
    return s;
  };
  // check_s: one check of every page of the store, the open's or SQLCipher's own.
  auto check_s = [&](bool sqlcipher) {
    auto h = adapters::sqlite::db::open(path, key);
    if (!h) {
      out.ok = false;
      return 0.0;
    }
    std::optional<std::vector<long long>> pages;
    const double s = qx::bench::seconds_of([&] {
      std::lock_guard lock(h->shared()->mutex);
      sqlite3* db = h->shared()->db;
      pages = sqlcipher ? adapters::sqlite::sqlcipher_unreadable_pages(db)
                        : adapters::sqlite::unreadable_pages(db, key);
    });
    if (!pages || !pages->empty()) out.ok = false;  // a page of the store does not read
    out.ok = h->close().has_value() && out.ok;
    return s;
  };
  out.warm = qx::bench::run_pairs(
      pairs, [&] { return open_s(true, false); }, [&] { return open_s(false, false); });
  out.cold = qx::bench::run_pairs(
      pairs, [&] { return open_s(true, true); }, [&] { return open_s(false, true); });
  out.check = qx::bench::run_pairs(
      pairs, [&] { return check_s(false); }, [&] { return check_s(true); });
  return out;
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
  auto handle = adapters::sqlite::db::open((dir / "quorvane.db").string(), kKey);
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

  // The second start, once the run's store is closed (its log folded into the file).
  const std::string path = (dir / "quorvane.db").string();
  if (auto closed = handle->close(); !closed) {
    std::fprintf(stderr, "the store did not close: %s\n", closed.error().c_str());
    return 1;
  }
  constexpr int kPairs = 9;
  const auto second = time_second_start(path, kKey, kPairs);
  if (!second.ok) return 1;
  using qx::bench::median_of;
  std::printf("  store after the run %7.1f MB\n",
              static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
  std::printf("  second start's open  warm %7.1f ms   cold %7.1f ms   (medians of %d pairs)\n",
              median_of(second.warm.side) * 1e3, median_of(second.cold.side) * 1e3, kPairs);
  std::printf("  the same, no check   warm %7.1f ms   cold %7.1f ms\n",
              median_of(second.warm.baseline) * 1e3, median_of(second.cold.baseline) * 1e3);
  std::printf("  what the check adds  warm %7.1f ms   cold %7.1f ms   (medians of the pairs)\n",
              qx::bench::median_gap(second.warm) * 1e3, qx::bench::median_gap(second.cold) * 1e3);
  std::printf("  the check alone, warm %6.1f ms   SQLCipher's own check %7.1f ms   (x%.1f)\n",
              median_of(second.check.side) * 1e3, median_of(second.check.baseline) * 1e3,
              1.0 / median_of(second.check.ratios));
  std::filesystem::remove_all(dir);
  return 0;
}
