// The loopback host: round trips of a trivial command against a bare loopback HTTP server
// answering the same request, and start-up to the first answer.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "common/text/time_text.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "paired.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/child_process.hpp"

namespace {

using namespace qx::desktop;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// BareServer: cpp-httplib's server on loopback answering one path with fixed bytes once the
// token matches: what any HTTP host must do for the same request, the baseline of the trips.
class BareServer {
 public:
  BareServer(const std::string& path, std::string token, std::string body) {
    server_.Post(path, [token = std::move(token), body = std::move(body)](
                           const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("X-Qx-Token") != token) {
        res.status = 403;
        return;
      }
      res.set_content(body, "application/json");
    });
    server_.set_tcp_nodelay(true);  // as the host: the answer leaves at once, not after an ACK
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

constexpr int kTrips = 400, kPairs = 9;

httplib::Client keep_alive_client(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  return client;
}

// trips: the seconds of kTrips posts of one command over one keep-alive connection, or a
// negative time when one fails.
double trips(httplib::Client& client, const std::string& path, const httplib::Headers& headers) {
  const auto t0 = Clock::now();
  for (int i = 0; i < kTrips; ++i) {
    auto res = client.Post(path, headers, "{}", "application/json");
    if (!res || res->status != 200) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// round_trips: one command through the loopback host and the dispatcher against the bare
// server answering the host's own reply bytes, paired (bench/paired.hpp): trip_x_min/med
// (host / bare), trip_us_med and trip_base_us_med (each side's median time per trip).
void round_trips(benchmark::State& state, const std::string& command) {
  qx::Runtime runtime(2);
  host::LoopbackHost loopback(std::make_shared<host::AssetBundle>(embedded_web_assets()), {});
  loopback.set_invoke_handler(ipc::Dispatcher({.host = &loopback, .runtime = &runtime}));
  if (!loopback.start()) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::thread loop([&] { loopback.run(); });
  const std::string path = "/ipc/" + command;
  const httplib::Headers headers = {{"X-Qx-Token", loopback.token()}};
  auto ours = keep_alive_client(loopback.port());
  auto first = ours.Post(path, headers, "{}", "application/json");
  if (first && first->status == 200) {
    BareServer bare(path, loopback.token(), first->body);
    auto base = keep_alive_client(bare.port());
    qx::bench::PairFigures f;
    bool failed = false;
    for (auto _ : state) {
      f = qx::bench::run_pairs(
          kPairs,
          [&] {
            const double s = trips(ours, path, headers);
            failed |= s < 0;
            return s;
          },
          [&] {
            const double s = trips(base, path, headers);
            failed |= s < 0;
            return s;
          });
    }
    if (failed) state.SkipWithError((command + " failed").c_str());
    state.counters["trip_x_min"] = qx::bench::min_of(f.ratios);
    state.counters["trip_x_med"] = qx::bench::median_of(f.ratios);
    state.counters["trip_us_med"] = qx::bench::median_of(f.side) / kTrips * 1e6;
    state.counters["trip_base_us_med"] = qx::bench::median_of(f.baseline) / kTrips * 1e6;
  } else {
    state.SkipWithError((command + " failed").c_str());
  }
  loopback.request_exit(0);
  loop.join();
}

// "app_info", answered on the host's own thread.
void BM_LoopbackAppInfoRoundTrip(benchmark::State& state) { round_trips(state, "app_info"); }
BENCHMARK(BM_LoopbackAppInfoRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A task command (the dispatcher spawns it on the runtime): "update_pending".
void BM_LoopbackTaskCommandRoundTrip(benchmark::State& state) {
  round_trips(state, "update_pending");
}
BENCHMARK(BM_LoopbackTaskCommandRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// start_python: python's http.server started on a fresh folder to its first answered GET /,
// in milliseconds; a negative time when it did not answer.
double start_python(const std::filesystem::path& home) {
  const auto t0 = Clock::now();
  qx::testing::ChildProcess p(
      "/usr/bin/python3",
      {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", home.string()},
      {{"HOME", home.string()}}, home.string());
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  auto line = p.read_line_starting("Serving HTTP on ", std::chrono::seconds(20));
  if (!line) return -1;
  const auto at = line->find(" port ");
  if (at == std::string::npos) return -1;
  httplib::Client client("127.0.0.1", std::stoi(line->substr(at + 6)));
  auto res = client.Get("/");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  p.terminate();
  return res && res->status == 200 ? ms : -1;
}

// start_ours: the real program, headless on a fresh home, to its first answered "app_info",
// in milliseconds; a negative time when it did not answer.
double start_ours(const std::filesystem::path& exe, const std::filesystem::path& home) {
  const auto t0 = Clock::now();
  qx::testing::ChildProcess p(
      exe.string(), {"--headless"},
      {{"HOME", home.string()}, {"QUORVANE_LOG", "warn"}, {"SENTRY_DSN", ""}});
  auto line = p.read_line_starting("QX_LOOPBACK_URL=", std::chrono::seconds(20));
  if (!line) return -1;
  const std::string prefix = "QX_LOOPBACK_URL=http://127.0.0.1:";
  const auto slash = line->find("/?token=");
  const int port = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/ipc/app_info", {{"X-Qx-Token", line->substr(slash + 8)}}, "",
                         "application/json");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  p.terminate();
  return res && res->status == 200 ? ms : -1;
}

// The real program, headless on a fresh home, from its start to the first answered
// "app_info", against python's http.server (python3 -m http.server) from its start to its
// first answered GET on a fresh folder: the start of a bare HTTP server. The two run in turn,
// which goes first alternating; start_x_med is the median of the per-pair ratios (ours /
// python's), median_ms and python_ms_med each side's median.
void BM_StartupToFirstCommand(benchmark::State& state) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                   "src" / "desktop" / "quorvane-desktop";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("quorvane-desktop is not built");
    return;
  }
  std::vector<double> ours, python, ratios;
  int run = 0;
  for (auto _ : state) {
    auto fresh = [&] {
      const auto home =
          std::filesystem::temp_directory_path() /
          ("qx_bench_home_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
      std::filesystem::create_directories(home);
      return home;
    };
    const auto home = fresh(), bare = fresh();
    double o = 0, b = 0;
    if (run % 4 == 2) {
      o = start_ours(exe, home);
      b = start_python(bare);
    } else {
      b = start_python(bare);
      o = start_ours(exe, home);
    }
    std::filesystem::remove_all(home, ec);
    std::filesystem::remove_all(bare, ec);
    if (o < 0 || b < 0) {
      state.SkipWithError(o < 0 ? "app_info failed" : "python's http.server did not answer");
      break;
    }
    ours.push_back(o);
    python.push_back(b);
    ratios.push_back(o / b);
  }
  state.SetLabel("baseline: python3 -m http.server, start to its first answered GET");
  state.counters["median_ms"] = median(ours);
  state.counters["python_ms_med"] = median(python);
  state.counters["start_x_med"] = median(ratios);
}
BENCHMARK(BM_StartupToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(15);

// The steps of a start as the program's own log lines mark them (QUORVANE_LOG=info), each
// counted from the line before it; the first from the spawn.
struct StartStep {
  const char* counter;  // the figure's name: "<counter>_ms"
  const char* message;  // the log line that ends the step
};
constexpr StartStep kStartSteps[] = {
    {"load", "quorvane desktop starting"},  // exec, shared libraries, static set-up, .env
    {"host", "loopback host listening"},    // the instance lock, the runtime, the host's socket
    {"hook", "secret vault: file"},         // the set-up hook's first step
    {"vault",
     "no Secret Service answered; the vault key is kept in a file only this user can read"},
    {"db_key", "made a new database key"},  // the link-key move and the database key
    {"db_open", "applying migration"},      // the file, its key and the write-ahead log
    {"migrations", "durable store: SQLite (SQLCipher)"},
};

// profile_start: one start of the program on a fresh home with its info log on: the time of
// each step, then "rest" (the hook's other steps to the printed URL) and "answer" (the first
// command's round trip), in milliseconds; empty, and `why` says what went wrong, when the
// start did not answer or a step's line is missing.
std::vector<double> profile_start(const std::filesystem::path& exe,
                                  const std::filesystem::path& home, std::string& why) {
  const auto t0 = std::chrono::system_clock::now();
  // The log goes to standard error: read with the output.
  qx::testing::ChildProcess p(
      exe.string(), {"--headless"},
      {{"HOME", home.string()}, {"QUORVANE_LOG", "info"}, {"SENTRY_DSN", ""}}, "", true);
  auto line = p.read_line_starting("QX_LOOPBACK_URL=", std::chrono::seconds(20));
  if (!line) {
    why = "no QX_LOOPBACK_URL line";
    return {};
  }
  const auto url_at = std::chrono::system_clock::now();
  const std::string prefix = "QX_LOOPBACK_URL=http://127.0.0.1:";
  const auto slash = line->find("/?token=");
  httplib::Client client("127.0.0.1",
                         std::stoi(line->substr(prefix.size(), slash - prefix.size())));
  auto res = client.Post("/ipc/app_info", {{"X-Qx-Token", line->substr(slash + 8)}}, "",
                         "application/json");
  const auto answered_at = std::chrono::system_clock::now();
  // The log is written by a thread of its own: its last lines may come after the URL, so the
  // whole output is read once the program has ended (it flushes its log on SIGTERM).
  p.terminate(std::chrono::seconds(20));
  const std::string out = p.read_all(std::chrono::seconds(20));
  if (!res || res->status != 200) {
    why = "app_info failed";
    return {};
  }
  // Each step's line: its first occurrence.
  std::vector<std::optional<std::chrono::system_clock::time_point>> at(std::size(kStartSteps));
  std::size_t from = 0;
  for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const qx::Json j = qx::Json::parse(out.substr(from, end - from), nullptr, false);
    if (!j.is_object() || !j.contains("fields") || !j["fields"].contains("message")) continue;
    const auto message = j["fields"]["message"].get<std::string>();
    for (std::size_t i = 0; i < std::size(kStartSteps); ++i) {
      if (at[i] || message != kStartSteps[i].message) continue;
      if (auto t = qx::text::parse_rfc3339(j.value("timestamp", ""))) at[i] = *t;
    }
  }
  std::vector<double> ms;
  auto last = t0;
  auto step = [&](std::chrono::system_clock::time_point t) {
    ms.push_back(std::chrono::duration<double, std::milli>(t - last).count());
    last = t;
  };
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (!at[i]) {
      why = std::string("no log line \"") + kStartSteps[i].message + "\"";
      return {};
    }
    step(*at[i]);
  }
  step(url_at);
  step(answered_at);
  return ms;
}

// Where a start spends its time: the median of each step over fresh homes (start_profile_*).
// The info log is on here, so the whole is a little longer than BM_StartupToFirstCommand's.
void BM_StartupProfile(benchmark::State& state) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                   "src" / "desktop" / "quorvane-desktop";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("quorvane-desktop is not built");
    return;
  }
  std::vector<std::vector<double>> steps(std::size(kStartSteps) + 2);
  int run = 0;
  for (auto _ : state) {
    const auto home =
        std::filesystem::temp_directory_path() /
        ("qx_bench_profile_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
    std::filesystem::create_directories(home);
    std::string why;
    const auto ms = profile_start(exe, home, why);
    std::filesystem::remove_all(home, ec);
    if (ms.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    for (std::size_t i = 0; i < ms.size(); ++i) steps[i].push_back(ms[i]);
  }
  double total = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string name = i < std::size(kStartSteps)    ? kStartSteps[i].counter
                             : i == std::size(kStartSteps) ? "rest"
                                                           : "answer";
    state.counters[name + "_ms"] = median(steps[i]);
    total += median(steps[i]);
  }
  state.counters["sum_of_medians_ms"] = total;
}
BENCHMARK(BM_StartupProfile)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  qx::telemetry::Pipeline::instance().init(*qx::telemetry::LevelFilter::parse("error"), false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
