// The push queue's drain: a first run of 2,000 ledgers and 20,000 vouchers is queued, then the
// push worker sends it to the integrations fake, which holds each record post for a fixed
// latency. Prints, per latency, the median over a few rounds of the records per second through
// the worker, and the record posts the fake held at once (most, and the mean while draining).
//
//   build/bench/push_drain_bench             # 0 ms and 50 ms, 3 rounds each
//   build/bench/push_drain_bench 50 5        # 50 ms only, 5 rounds

#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/push/push_run.hpp"
#include "application/push/push_worker.hpp"
#include "common/runtime.hpp"
#include "paired.hpp"
#include "telemetry/tracing.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx;

// Runs the coroutine on the runtime's executor and blocks the calling thread until it ends; get()
// hands back its result or rethrows its exception. Called from one of that runtime's own threads,
// it would tie that thread up meanwhile.
template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

// Given to start_push, so that events published while the run is being stored never reach the
// SettledBus the timing waits on.
class NoEvents final : public ports::EventBus {
 public:
  Task<void> publish(ports::Event) override { co_return; }
};

// SettledBus: fulfils its promise at the run's final event.
class SettledBus final : public ports::EventBus {
 public:
  Task<void> publish(ports::Event e) override {
    const auto type = ports::event_type(e);
    // A failed run releases the waiter as well as a completed one. exchange lets one caller
    // through, even if two events arrive on different threads: a second set_value would throw
    // std::future_error.
    if ((type == "sync_completed" || type == "sync_failed") && !done_.exchange(true))
      settled_.set_value();
    co_return;
  }
  // May be called once per bus, since get_future throws on the second call.
  std::future<void> settled() { return settled_.get_future(); }

 private:
  std::atomic<bool> done_{false};
  std::promise<void> settled_;
};

struct Round {
  double records_per_s = 0;
  double mean_in_flight = 0;
  int max_in_flight = 0;
  // Summed from the batches as stored before the worker starts, not counted from what the fake
  // received.
  std::size_t records = 0;
  std::size_t batches = 0;
};

// One full cycle with its own fake, vault, store and runtimes; only the book and the fake Tally
// are shared between rounds. The order matters: the run is queued first, then the latency set,
// then the worker started and timed.
Round run_round(const testing::SyntheticCompany& books, const testing::FakeTally& tally,
                int latency_ms, int n) {
  testing::FakeCloudLink links;
  const auto integration = links.add_integration(7, "tally", books.guid(), books.options().name);
  auto vault = std::make_shared<testing::MemoryVault>();
  vault->put("auth.access_token", "bench");
  vault->put("app.active_company_id", "7");
  vault->put("app.api_origin", links.base_url());
  // The id must be the one the fake just handed out, and the 7 in these keys is the active company
  // id set above.
  vault->put("tally.7.integration_id", std::to_string(integration));
  vault->put("tally.7.company_guid", books.guid());
  vault->put("tally.7.company_name", books.options().name);

  // The process id and n keep rounds and simultaneous processes apart; the removal below clears
  // what an earlier process with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qx_push_drain_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Round out;
  {
    // Both runtimes outlive the round: the worker never ends, and its store calls run on `rt`.
    Runtime& rt = *new Runtime(4);
    auto handle = adapters::sqlite::db::open(
        (dir / "quorvane.db").string(),
        "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    if (!handle) std::exit(1);
    auto http = http::HttpClient::create();
    app::AppState::Adapters a;
    auto tally_config = *adapters::tally::TallyHostConfig::make(
        "127.0.0.1", static_cast<std::uint16_t>(tally.port()));
    tally_config.request_timeout = std::chrono::minutes(5);
    tally_config.heavy_timeout = std::chrono::minutes(5);
    a.tally = *adapters::tally::TallyClient::create(tally_config, http);
    auto integrations = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links.base_url().c_str()), vault,
        http);
    a.integrations = integrations->tally();
    a.vault = vault;
    auto store = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, rt.blocking());
    a.push_store = store;
    auto state = app::AppState::create(std::move(a));

    NoEvents quiet;
    auto started = wait(rt, app::push::start_push(*state, quiet, app::push::PushMode::Manual,
                                                  app::push::TriggerReason::SyncNow));
    // Two checks: the call itself may have failed, or it may have succeeded without a session to
    // send. Past them, **started is the session.
    if (!started || !*started) {
      std::fprintf(stderr, "the run stored nothing\n");
      std::exit(1);
    }
    auto batches = wait(rt, store->session_batches(**started));
    for (const auto& b : *batches) out.records += b.total_records;
    out.batches = batches->size();

    links.records_latency(std::chrono::milliseconds(latency_ms));
    auto bus = std::make_shared<SettledBus>();
    auto settled = bus->settled();
    // The sampler alone writes samples and sum, and they are read after join, so only the flag has
    // to be atomic.
    std::atomic<bool> draining{true};
    std::uint64_t samples = 0, sum = 0;
    std::thread sampler([&] {
      while (draining.load()) {
        sum += static_cast<std::uint64_t>(links.records_in_flight());
        ++samples;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    // Reading the book and storing the batches are already done, so the time covers starting the
    // worker's runtime and the drain up to the final event.
    const auto t0 = std::chrono::steady_clock::now();
    Runtime& worker = *new Runtime(2);
    boost::asio::co_spawn(worker.executor(), app::push::push_worker_task(state, bus),
                          boost::asio::detached);
    settled.wait();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // For example, 22,000 records settled in 11 s give 2,000 records/s.
    out.records_per_s = static_cast<double>(out.records) / s;
    // Must come before join, as the sampler's loop ends only on this flag.
    draining = false;
    sampler.join();
    // Samples of 4, 4 and 1 posts give a mean of 3.
    out.mean_in_flight = samples ? static_cast<double>(sum) / static_cast<double>(samples) : 0;
    // The fake is new in each round, so no earlier round's maximum carries over.
    out.max_in_flight = links.max_records_in_flight();
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QUORVANE_LOG")) telemetry::init_tracing();
  std::vector<int> latencies = {0, 50};
  // A latency on the command line replaces both defaults; atoi turns text that is not a number
  // into 0 ms.
  if (argc > 1) latencies = {std::atoi(argv[1])};
  // At least one round runs, even for 0 or a negative count, so the medians and the last round's
  // figures have something to draw on.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  testing::SyntheticCompany books(
      {.ledgers = 2000, .vouchers = 20000, .years = 3, .first_year = 2023});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  // Counts on across latencies: the defaults make 2 x 3 = 6 rounds, numbered 0 to 5, each with a
  // folder name of its own.
  int n = 0;
  for (int latency : latencies) {
    std::vector<double> rates, means, maxes;
    Round last;
    for (int r = 0; r < rounds; ++r) {
      last = run_round(books, tally, latency, n++);
      rates.push_back(last.records_per_s);
      means.push_back(last.mean_in_flight);
      maxes.push_back(last.max_in_flight);
    }
    // Records and batches are those of the last round, while the figures below are taken over all
    // rounds of this latency.
    std::printf("push_drain_bench: %zu records in %zu batches, %d ms per record post, %d rounds\n",
                last.records, last.batches, latency, rounds);
    // With an even number of rounds the median is the mean of the middle two: 900 and 1,100
    // records/s print as 1000, with min 900.
    std::printf(
        "  median %9.0f records/s (min %.0f)   posts in flight: most %.0f, mean %.2f (medians)\n",
        bench::median_of(rates), bench::min_of(rates), bench::median_of(maxes),
        bench::median_of(means));
  }
  // _Exit does not promise to flush stdio, so output still buffered, as when it goes to a pipe,
  // could be lost without this. It also runs no destructors, so nothing is torn down under the
  // running workers.
  std::fflush(stdout);
  std::_Exit(0);  // the workers run for the life of the process
}
