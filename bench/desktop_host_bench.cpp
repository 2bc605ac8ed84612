// The loopback host: round trips of a trivial command, and start-up to the first answer.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/child_process.hpp"

namespace {

using namespace qx::desktop;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// "app_info" over one keep-alive connection: invocations per second and the median trip.
void BM_LoopbackAppInfoRoundTrip(benchmark::State& state) {
  qx::Runtime runtime(2);
  host::LoopbackHost loopback(std::make_shared<host::AssetBundle>(embedded_web_assets()), {});
  loopback.set_invoke_handler(ipc::Dispatcher({.host = &loopback, .runtime = &runtime}));
  if (!loopback.start()) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::thread loop([&] { loopback.run(); });
  httplib::Client client("127.0.0.1", loopback.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"X-Qx-Token", loopback.token()}};
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto res = client.Post("/ipc/app_info", headers, "{}", "application/json");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!res || res->status != 200) state.SkipWithError("app_info failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["median_us"] = median(micros);
  loopback.request_exit(0);
  loop.join();
}
BENCHMARK(BM_LoopbackAppInfoRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

// A task command (the dispatcher spawns it on the runtime): "update_pending".
void BM_LoopbackTaskCommandRoundTrip(benchmark::State& state) {
  qx::Runtime runtime(2);
  host::LoopbackHost loopback(std::make_shared<host::AssetBundle>(embedded_web_assets()), {});
  loopback.set_invoke_handler(ipc::Dispatcher({.host = &loopback, .runtime = &runtime}));
  if (!loopback.start()) return;
  std::thread loop([&] { loopback.run(); });
  httplib::Client client("127.0.0.1", loopback.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"X-Qx-Token", loopback.token()}};
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto res = client.Post("/ipc/update_pending", headers, "{}", "application/json");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!res || res->status != 200) state.SkipWithError("update_pending failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["median_us"] = median(micros);
  loopback.request_exit(0);
  loop.join();
}
BENCHMARK(BM_LoopbackTaskCommandRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime();

// The real program, headless on a fresh home: start to the first answered "app_info".
void BM_StartupToFirstCommand(benchmark::State& state) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                   "src" / "desktop" / "quorvane-desktop";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("quorvane-desktop is not built");
    return;
  }
  std::vector<double> millis;
  int run = 0;
  for (auto _ : state) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("qx_bench_home_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    qx::testing::ChildProcess p(
        exe.string(), {"--headless"},
        {{"HOME", home.string()}, {"QUORVANE_LOG", "warn"}, {"SENTRY_DSN", ""}});
    auto line = p.read_line_starting("QX_LOOPBACK_URL=", std::chrono::seconds(20));
    if (!line) {
      state.SkipWithError("no URL line");
      break;
    }
    const std::string prefix = "QX_LOOPBACK_URL=http://127.0.0.1:";
    const auto slash = line->find("/?token=");
    const int port = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/ipc/app_info", {{"X-Qx-Token", line->substr(slash + 8)}}, "",
                           "application/json");
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!res || res->status != 200) state.SkipWithError("app_info failed");
    state.PauseTiming();
    p.terminate();
    std::filesystem::remove_all(home, ec);
    state.ResumeTiming();
  }
  state.counters["median_ms"] = median(millis);
}
BENCHMARK(BM_StartupToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  qx::telemetry::Pipeline::instance().init(*qx::telemetry::LevelFilter::parse("error"), false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
