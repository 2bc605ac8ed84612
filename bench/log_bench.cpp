// The log pipeline's caller-side cost per record and the writer thread's throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "telemetry/file_writer.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/log.hpp"
#include "telemetry/pipeline.hpp"
#include "telemetry/tracing.hpp"

namespace {

namespace fs = std::filesystem;

void setup_once() {
  static bool done = [] {
    auto dir = fs::temp_directory_path() / "qx_log_bench";
    fs::remove_all(dir);
    // Console off, so the figures are the file path alone.
    qx::telemetry::Pipeline::instance().init(*qx::telemetry::LevelFilter::parse("info,qx_=debug"),
                                             false);
    qx::telemetry::attach_log_file(dir);
    return true;
  }();
  (void)done;
}

// Time spent on the calling thread for one record that passes the filter.
void BM_CallerCostPerRecord(benchmark::State& state) {
  setup_once();
  std::int64_t i = 0;
  for (auto _ : state) {
    QX_INFO("qx_adapter_tally::client", "company read", {"company", "Acme Traders"},
            {"ledgers", ++i}, {"elapsed_ms", 12});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallerCostPerRecord);

// Normal use: one record every 50 us, each call timed on its own; median and p99 of the
// caller's time (a writer woken per record makes the caller pay for the wake-up).
void BM_SpacedCallLatency(benchmark::State& state) {
  setup_once();
  using Clock = std::chrono::steady_clock;
  constexpr int kCalls = 20'000;
  std::vector<double> us;
  us.reserve(kCalls);
  for (auto _ : state) {
    us.clear();
    auto next = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      next += std::chrono::microseconds(50);
      while (Clock::now() < next) {
      }
      const auto t0 = Clock::now();
      QX_INFO("qx_adapter_tally::client", "company read", {"company", "Acme Traders"},
              {"ledgers", i}, {"elapsed_ms", 12});
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_SpacedCallLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tight loop that outruns the writer onto a real file: the lines it drops are counted.
void BM_TightLoopDrops(benchmark::State& state) {
  auto dir = fs::temp_directory_path() / "qx_log_bench_drops";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto file = qx::telemetry::DailyFileWriter::open(dir);
  std::shared_ptr<qx::telemetry::DailyFileWriter> sink(std::move(*file));
  const std::string line(180, 'x');
  std::uint64_t dropped = 0, reported = 0;
  for (auto _ : state) {
    qx::telemetry::NonBlockingWriter w(
        [&](std::string_view l) { sink->append(l); }, qx::telemetry::kLogQueueLines,
        {.batch_done = [&] { sink->flush(); }, .dropped = [&](std::uint64_t n) { reported += n; }});
    for (int i = 0; i < 1'000'000; ++i) w.push(line + "\n");
    w.flush();
    dropped += w.dropped();
  }
  state.counters["dropped"] = double(dropped);
  state.counters["reported_dropped"] = double(reported);
  fs::remove_all(dir);
}
BENCHMARK(BM_TightLoopDrops)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A record below the filter's level: rejected before any formatting.
void BM_FilteredOutRecord(benchmark::State& state) {
  setup_once();
  for (auto _ : state) QX_TRACE("qx_adapter_tally::client", "noise", {"n", 1});
}
BENCHMARK(BM_FilteredOutRecord);

// Lines per second through the queue and the writer thread onto a real file.
void BM_WriterThroughput(benchmark::State& state) {
  auto dir = fs::temp_directory_path() / "qx_log_bench_writer";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto file = qx::telemetry::DailyFileWriter::open(dir);
  std::shared_ptr<qx::telemetry::DailyFileWriter> sink(std::move(*file));
  const std::string line(180, 'x');
  for (auto _ : state) {
    qx::telemetry::NonBlockingWriter w([&](std::string_view l) { sink->write(l); });
    for (int i = 0; i < 100'000; ++i) w.push(line + "\n");
    w.flush();
    if (w.dropped()) state.SkipWithError("lines dropped");
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
  fs::remove_all(dir);
}
BENCHMARK(BM_WriterThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
