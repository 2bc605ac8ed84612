// Push queue throughput on the encrypted database against the same code on a plain SQLite
// file: enqueue 20,000 batch records, 500 to a transaction, then claim them all and mark
// each one done. Each repetition runs both stores, one after the other, on fresh files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "common/runtime.hpp"

namespace {

using namespace qx;
using adapters::sqlite::DbHandle;
using adapters::sqlite::TallyPushRepository;

constexpr int kRecords = 20'000, kPerTransaction = 500;
constexpr std::string_view kKey =
    "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

struct Seconds {
  double enqueue = 0, claim_and_mark = 0;
  double total() const { return enqueue + claim_and_mark; }
};

// run_workload: the seconds of the enqueue and of the claim-and-mark phases.
Seconds run_workload(Runtime& rt, DbHandle handle) {
  TallyPushRepository push(std::move(handle), rt.blocking());
  const ports::PushScope scope{"42", "https://api.example", "abcdef12"};
  const auto start = std::chrono::steady_clock::now();
  for (int done = 0; done < kRecords; done += kPerTransaction) {
    std::vector<ports::PushBatch> batches(kPerTransaction);
    auto session = Uuid::new_v7();
    for (int i = 0; i < kPerTransaction; ++i) {
      auto& b = batches[i];
      b.id = Uuid::new_v7();
      b.session_id = session;
      b.resource_type = "sales_invoice";
      b.batch_key = "tally-abcdef12-" + std::to_string(done + i);
      b.seq = done + i;
      b.total_records = 1;
      b.records_json = R"([{"guid":")" + b.id.to_string() +
                       R"(","voucher_type":"Sales","amount":"1180.00","party":"Acme Traders"}])";
    }
    if (!wait(rt, push.insert_batches(std::move(batches), "42", "https://api.example")))
      std::abort();
  }
  const auto enqueued = std::chrono::steady_clock::now();
  int marked = 0;
  for (;;) {
    auto claimed = wait(rt, push.claim_due_batches(scope, std::chrono::system_clock::now(), 500));
    if (!claimed) std::abort();
    if (claimed->empty()) break;
    for (auto& b : *claimed) {
      if (!wait(rt, push.mark_done(b.id))) std::abort();
      ++marked;
    }
  }
  if (marked != kRecords) std::abort();
  using S = std::chrono::duration<double>;
  return {S(enqueued - start).count(), S(std::chrono::steady_clock::now() - enqueued).count()};
}

void BM_PushQueueEncryptedVsPlain(benchmark::State& state) {
  Runtime rt(2, 2);
  auto dir = std::filesystem::temp_directory_path() / ("qx_push_bench_" + std::to_string(::getpid()));
  Seconds keyed_s, plain_s;
  std::error_code ec;
  for (auto _ : state) {
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    auto keyed = adapters::sqlite::db::open((dir / "keyed.db").string(), kKey);
    auto plain = adapters::sqlite::db::open_unencrypted((dir / "plain.db").string());
    if (!keyed || !plain) {
      state.SkipWithError("open failed");
      return;
    }
    auto k = run_workload(rt, std::move(*keyed));
    auto p = run_workload(rt, std::move(*plain));
    keyed_s.enqueue += k.enqueue;
    keyed_s.claim_and_mark += k.claim_and_mark;
    plain_s.enqueue += p.enqueue;
    plain_s.claim_and_mark += p.claim_and_mark;
  }
  std::filesystem::remove_all(dir, ec);
  const double n = double(state.iterations()) * kRecords;
  state.counters["keyed_records_per_s"] = n / keyed_s.total();
  state.counters["plain_records_per_s"] = n / plain_s.total();
  state.counters["keyed_over_plain_time"] = keyed_s.total() / plain_s.total();
  state.counters["keyed_enqueue_per_s"] = n / keyed_s.enqueue;
  state.counters["plain_enqueue_per_s"] = n / plain_s.enqueue;
  state.counters["keyed_claim_mark_per_s"] = n / keyed_s.claim_and_mark;
  state.counters["plain_claim_mark_per_s"] = n / plain_s.claim_and_mark;
}
BENCHMARK(BM_PushQueueEncryptedVsPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
