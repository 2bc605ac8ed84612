// Cost of one hop to the blocking pool and back, the frame of every database call.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "common/runtime.hpp"

static void BM_RunBlockingRoundTrip(benchmark::State& state) {
  qx::Runtime rt(2, 2);
  for (auto _ : state) {
    auto fut = boost::asio::co_spawn(
        rt.executor(), qx::run_blocking(rt.blocking(), [] { return 42; }), boost::asio::use_future);
    benchmark::DoNotOptimize(fut.get());
  }
}
BENCHMARK(BM_RunBlockingRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
