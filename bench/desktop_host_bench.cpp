// The loopback host: round trips of a trivial command and of a task command, each against a
// bare cpp-httplib server answering the same request on loopback with the same client; and
// start-up to the first answer, against starting a bare process and reading its first line.
// Sides are paired in one process, alternating (bench/paired.hpp): min and median of the
// ratio (ours / bare) per pair, and each side's median per trip.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/child_process.hpp"
#include "paired.hpp"

namespace {

using namespace qx::desktop;
using Clock = std::chrono::steady_clock;

constexpr int kTrips = 2000, kPairs = 7;

// trips: the seconds of kTrips POSTs of `path` over one keep-alive connection.
double trips(int port, const std::string& token, const char* path) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"X-Qx-Token", token}};
  return qx::bench::seconds_of([&] {
    for (int i = 0; i < kTrips; ++i) {
      auto res = client.Post(path, headers, "{}", "application/json");
      if (!res || res->status != 200) std::abort();
    }
  });
}

// A bare server: the same route answered with a fixed small JSON body.
struct BareServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  explicit BareServer(const char* path) {
    server.Post(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"ok":true})", "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    server.wait_until_ready();
  }
  ~BareServer() {
    server.stop();
    thread.join();
  }
};

// Round trips of `path` through the loopback host and the dispatcher, against the bare server.
void round_trips(benchmark::State& state, const char* path) {
  qx::Runtime runtime(2);
  host::LoopbackHost loopback(std::make_shared<host::AssetBundle>(embedded_web_assets()), {});
  loopback.set_invoke_handler(ipc::Dispatcher({.host = &loopback, .runtime = &runtime}));
  if (!loopback.start()) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::thread loop([&] { loopback.run(); });
  BareServer bare(path);
  qx::bench::PairFigures f;
  for (auto _ : state) {
    f = qx::bench::run_pairs(
        kPairs, [&] { return trips(loopback.port(), loopback.token(), path); },
        [&] { return trips(bare.port, "", path); });
  }
  qx::bench::report(state, "trip", f);
  state.counters["trip_us_med"] = qx::bench::median_of(f.side) / kTrips * 1e6;
  state.counters["bare_trip_us_med"] = qx::bench::median_of(f.baseline) / kTrips * 1e6;
  loopback.request_exit(0);
  loop.join();
}

// "app_info": answered by the dispatcher on the host's thread.
void BM_LoopbackAppInfoRoundTrip(benchmark::State& state) { round_trips(state, "/ipc/app_info"); }
BENCHMARK(BM_LoopbackAppInfoRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A task command (the dispatcher spawns it on the runtime): "update_pending".
void BM_LoopbackTaskCommandRoundTrip(benchmark::State& state) {
  round_trips(state, "/ipc/update_pending");
}
BENCHMARK(BM_LoopbackTaskCommandRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The real program, headless on a fresh home: start to the first answered "app_info", against
// starting a bare process (sh) that prints one line and reading that line.
void BM_StartupToFirstCommand(benchmark::State& state) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "src" /
                   "desktop" / "quorvane-desktop";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("quorvane-desktop is not built");
    return;
  }
  int run = 0;
  auto ours = [&] {
    const auto home = std::filesystem::temp_directory_path() /
                      ("qx_bench_home_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    qx::testing::ChildProcess p(exe.string(), {"--headless"},
                                {{"HOME", home.string()}, {"QUORVANE_LOG", "warn"}, {"SENTRY_DSN", ""}});
    auto line = p.read_line_starting("QX_LOOPBACK_URL=", std::chrono::seconds(20));
    if (!line) std::abort();
    const std::string prefix = "QX_LOOPBACK_URL=http://127.0.0.1:";
    const auto slash = line->find("/?token=");
    const int port = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/ipc/app_info", {{"X-Qx-Token", line->substr(slash + 8)}}, "", "application/json");
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!res || res->status != 200) std::abort();
    p.terminate();
    std::filesystem::remove_all(home, ec);
    return s;
  };
  auto bare = [] {
    const auto t0 = Clock::now();
    qx::testing::ChildProcess p("/bin/sh", {"-c", "echo QX_READY=1; exec sleep 5"}, {});
    if (!p.read_line_starting("QX_READY=", std::chrono::seconds(20))) std::abort();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    p.terminate();
    return s;
  };
  qx::bench::PairFigures f;
  for (auto _ : state) f = qx::bench::run_pairs(15, ours, bare);
  qx::bench::report(state, "start", f);
}
BENCHMARK(BM_StartupToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qx::telemetry::Pipeline::instance().init(*qx::telemetry::LevelFilter::parse("error"), false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
