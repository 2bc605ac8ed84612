// The log pipeline's caller-side cost per record and the writer thread's throughput.
#include <benchmark/benchmark.h>

#include <filesystem>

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
    qx::telemetry::Pipeline::instance().init(*qx::telemetry::LevelFilter::parse("info,qx_=debug"), false);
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
    QX_INFO("qx_adapter_tally::client", "company read", {"company", "Acme Traders"}, {"ledgers", ++i},
            {"elapsed_ms", 12});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallerCostPerRecord);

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
