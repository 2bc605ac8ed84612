// The whole-book read against the wire's own cost: a book of 2,000 ledgers and 100,000 vouchers
// over three financial years, served by the fake Tally on 127.0.0.1, read as the push run reads
// it (the masters, the groups, the inventory, the books' range and every month's vouchers)
// through the program's Tally client and HTTP transport, against the same HTTP requests
// replayed by one libcurl handle on one keep-alive connection, whose write callback only counts
// the bytes (the wire: request, transfer, nothing kept).
//
// The fake runs in a child process forked before any thread starts, so its memory and its copies
// of the replies are not ours; it builds each voucher report once and serves the same bytes from
// then on, so neither side pays for building the book. The requests replayed are the ones the
// program's own read sent (recorded through a decorator of the HTTP client in a first read).
//
// Paired in one process (bench/paired.hpp), alternating which side goes first:
//   read_x_*       the read with each reply's records released once read, over the replay;
//   held_x_*       the read holding every record to the end (as a first push holds them), over
//                  the replay;
//   *_peak_MB_med, *_peak_MB_max  the process's peak resident memory during one read (the
//                  kernel's high-water mark, reset before it), the median and the highest of the
//                  reads, beside what it held before the read (base_rss_MB);
//   held_heap_MB   the heap the held records take at the end of the read;
//   *_faults_med   the minor page faults of this process during one run of each side (a page
//                  touched for the first time costs this machine tens of microseconds);
//   vch_transport_ms_med, vch_reader_ms_med  the voucher reports' split: send_envelope (transfer,
//                  UTF-8 check, reply check) and the reader (records built and let go);
//   tally_cpu_ms_read_med, tally_cpu_ms_wire_med  the fake Tally's own CPU time during one read
//                  and during one replay (every thread of the child): both sides meet the same
//                  server, answering the same requests with the same bytes.
//
//   build/bench/book_read_bench [vouchers]   # 100000 by default
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "application/push/push_context.hpp"
#include "common/runtime.hpp"
#include "paired.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"
#include "warm_heap.hpp"

namespace {

using namespace qx;

std::size_t g_vouchers = 100'000;
int g_port = 0;

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
// The fake Tally's own CPU time so far (every thread of the child), in milliseconds: both
// sides send it the same requests, so each read and each replay should cost it the same.
pid_t g_tally_pid = 0;
double tally_cpu_ms() {
  double ns = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(g_tally_pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double run = 0;
    if (in >> run) ns += run;
  }
  return ns / 1e6;
}
// The heap in use: jemalloc's count where it is the allocator (glibc's mallinfo2 then sees only
// its own, unused heap), glibc's otherwise.
double heap_mb() {
  static const auto mallctl = qx::bench::jemalloc_control();
  if (mallctl) {
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);  // the counts are taken afresh
    std::size_t allocated = 0;
    size = sizeof allocated;
    if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0)
      return static_cast<double>(allocated) / (1024.0 * 1024.0);
  }
  const auto m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

testing::SyntheticCompany make_books() {
  return testing::SyntheticCompany({.ledgers = 2000,
                                    .vouchers = g_vouchers,
                                    .years = 3,
                                    .first_year = 2023,
                                    .settled_ahead = 50,
                                    .real_books = true,
                                    .cancelled_every = 97,
                                    .optional_every = 89});
}

// The fake Tally of the child process: each voucher report built once, then served as built.
[[noreturn]] void run_tally(const testing::SyntheticCompany& books, int in, int out) {
  testing::FakeTally tally;
  books.install(tally);
  auto built = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  auto mu = std::make_shared<std::mutex>();
  tally.on("QXVchReport", [&books, built, mu](std::string_view body) {
    std::lock_guard lock(*mu);
    auto at = built->find(body);
    if (at == built->end()) {
      auto between = [body](std::string_view open, std::string_view close) {
        std::size_t a = body.find(open);
        if (a == std::string_view::npos) return std::string();
        a += open.size();
        return std::string(body.substr(a, body.find(close, a) - a));
      };
      at = built
               ->emplace(std::string(body),
                         books.vouchers_reply(between("<SVFROMDATE>", "</SVFROMDATE>"),
                                              between("<SVTODATE>", "</SVTODATE>")))
               .first;
    }
    return testing::FakeTally::reply(at->second);
  });
  tally.start();
  const std::string port = std::to_string(tally.port()) + "\n";
  if (::write(out, port.data(), port.size()) < 0) std::_Exit(1);
  char c;
  while (::read(in, &c, 1) == 1) {
  }
  tally.stop();
  std::_Exit(0);
}

// RecordingHttp: the program's transport with every request noted (method, URL, headers, body).
class RecordingHttp final : public http::HttpClient {
 public:
  explicit RecordingHttp(http::HttpClientPtr inner) : inner_(std::move(inner)) {}
  Task<Result<http::Response, http::HttpError>> send(http::Request req) override {
    http::Request copy{
        .method = req.method, .url = req.url, .headers = req.headers, .body = req.body};
    seen.push_back(std::move(copy));
    auto answer = co_await inner_->send(std::move(req));
    co_return answer;
  }
  std::vector<http::Request> seen;

 private:
  http::HttpClientPtr inner_;
};

// Held: what one read brought, kept or counted.
struct Held {
  std::vector<ports::TallyLedger> ledgers;
  std::vector<ports::TallyGroup> groups;
  std::vector<ports::TallyInventoryMaster> inventory;
  std::vector<std::vector<ports::TallyVoucher>> months;
  std::size_t vouchers = 0;
};

// read_book: the push run's whole read, as push_first_bench reads the book alone; the records
// of each reply are kept in `held` or let go at once.
bool read_book(Runtime& rt, ports::TallyGateway& gateway, bool hold, Held& held) {
  const std::string name = "Synthetic Traders & Co";
  auto ledgers = wait(rt, gateway.pull_masters_since(name, std::nullopt));
  auto groups = wait(rt, gateway.pull_groups(name));
  auto inventory = wait(rt, gateway.pull_inventory(name));
  if (!ledgers || !groups || !inventory || ledgers->size() != 2000) return false;
  if (hold) {
    held.ledgers = std::move(*ledgers);
    held.groups = std::move(*groups);
    held.inventory = std::move(*inventory);
  }
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  const auto range = wait(rt, app::push::voucher_read_range(gateway, today));
  for (const auto& w : app::push::monthly_windows(range.from, range.to, 1)) {
    auto rows = wait(rt, gateway.pull_vouchers_between(name, w.from, w.to));
    if (!rows) return false;
    held.vouchers += rows->size();
    if (hold) held.months.push_back(std::move(*rows));
  }
  return held.vouchers == g_vouchers;
}

// Replay: the recorded requests on one libcurl handle, the connection kept alive between them.
struct Replay {
  CURL* easy = curl_easy_init();
  std::vector<http::Request> requests;
  std::vector<curl_slist*> headers;
  std::size_t bytes = 0;

  explicit Replay(std::vector<http::Request> seen) : requests(std::move(seen)) {
    for (const auto& r : requests) {
      curl_slist* list = nullptr;
      for (const auto& h : r.headers)
        list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
      list = curl_slist_append(list, "Accept: */*");
      list = curl_slist_append(list, "Expect:");
      headers.push_back(list);
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void* user) {
          static_cast<Replay*>(user)->bytes += size * n;
          return size * n;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  }
  ~Replay() {
    for (auto* h : headers) curl_slist_free_all(h);
    curl_easy_cleanup(easy);
  }
  bool run() {
    bytes = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const auto& r = requests[i];
      curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers[i]);
      if (r.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
      }
      if (curl_easy_perform(easy) != CURLE_OK) return false;
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) return false;
    }
    return true;
  }
};

void BM_BookReadVsCurlReplay(benchmark::State& state) {
  Runtime rt(4);
  auto config =
      *adapters::tally::TallyHostConfig::make("127.0.0.1", static_cast<std::uint16_t>(g_port));
  config.request_timeout = std::chrono::minutes(5);
  config.heavy_timeout = std::chrono::minutes(5);
  // The first read through the recorder: the requests to replay, and every reply built once.
  auto recorder = std::make_shared<RecordingHttp>(http::HttpClient::create());
  {
    auto client = *adapters::tally::TallyClient::create(config, recorder);
    Held h;
    if (!read_book(rt, *client, false, h)) {
      state.SkipWithError("the first read failed");
      return;
    }
  }
  Replay replay(recorder->seen);
  if (!replay.run()) {
    state.SkipWithError("the replay failed");
    return;
  }
  auto client = *adapters::tally::TallyClient::create(config);
  release_freed_memory();
  const double base_rss = status_mb("VmRSS");
  std::vector<double> read_peak, held_peak, read_faults, held_faults, wire_faults;
  std::vector<double> read_tally_ms, wire_tally_ms;
  double held_heap = 0;
  bool ok = true;
  auto read = [&](bool hold) {
    // A held read starts from a heap that keeps none of the earlier reads' pages, as a first
    // push starts, so that its peak is its own; a released read meets the heap as the reads
    // before it left it, as each read of a running program does.
    if (hold) release_freed_memory();
    const double heap_before = heap_mb();
    reset_peak_rss();
    Held h;
    const long faults = minor_faults();
    const double tally_before = tally_cpu_ms();
    double s = qx::bench::seconds_of([&] { ok = read_book(rt, *client, hold, h) && ok; });
    (hold ? held_faults : read_faults).push_back(double(minor_faults() - faults));
    if (!hold) read_tally_ms.push_back(tally_cpu_ms() - tally_before);
    (hold ? held_peak : read_peak).push_back(status_mb("VmHWM"));
    if (hold) held_heap = heap_mb() - heap_before;
    return s;
  };
  auto wire = [&] {
    const long faults = minor_faults();
    const double tally_before = tally_cpu_ms();
    double s = qx::bench::seconds_of([&] { ok = replay.run() && ok; });
    wire_faults.push_back(double(minor_faults() - faults));
    wire_tally_ms.push_back(tally_cpu_ms() - tally_before);
    return s;
  };
  // The split of the voucher reports: the transport (send_envelope: transfer, UTF-8 check, reply
  // check) and the reader, summed over the reports of one read.
  auto split = [&](double& transport, double& reader) {
    for (const auto& r : replay.requests) {
      if (r.body.find("QXVchReport") == std::string::npos) continue;
      std::optional<adapters::tally::TallyResult<std::string>> text;
      transport += qx::bench::seconds_of(
          [&] { text = wait(rt, client->send_envelope(r.body, config.heavy_timeout)); });
      if (!*text) {
        ok = false;
        return;
      }
      reader += qx::bench::seconds_of([&] {
        auto report = adapters::tally::read_vouchers(**text);
        benchmark::DoNotOptimize(report);
      });
    }
  };
  qx::bench::PairFigures released, held;
  std::vector<double> transport_ms, reader_ms;
  for (auto _ : state) {
    released = qx::bench::run_pairs(
        7, [&] { return read(false); }, wire);
    held = qx::bench::run_pairs(
        5, [&] { return read(true); }, wire);
    for (int i = 0; i < 3; ++i) {
      double transport = 0, reader = 0;
      split(transport, reader);
      transport_ms.push_back(transport * 1e3);
      reader_ms.push_back(reader * 1e3);
    }
  }
  if (!ok) state.SkipWithError("a read or a replay failed");
  state.SetLabel("baseline: the same requests replayed by one keep-alive libcurl handle");
  qx::bench::report(state, "read", released);
  qx::bench::report(state, "held", held);
  state.counters["requests"] = static_cast<double>(replay.requests.size());
  state.counters["reply_MB"] = static_cast<double>(replay.bytes) / 1e6;
  state.counters["base_rss_MB"] = base_rss;
  state.counters["read_peak_MB_med"] = qx::bench::median_of(read_peak);
  state.counters["held_peak_MB_med"] = qx::bench::median_of(held_peak);
  state.counters["read_peak_MB_max"] = *std::max_element(read_peak.begin(), read_peak.end());
  state.counters["held_peak_MB_max"] = *std::max_element(held_peak.begin(), held_peak.end());
  state.counters["held_heap_MB"] = held_heap;
  state.counters["read_faults_med"] = qx::bench::median_of(read_faults);
  state.counters["held_faults_med"] = qx::bench::median_of(held_faults);
  state.counters["wire_faults_med"] = qx::bench::median_of(wire_faults);
  state.counters["tally_cpu_ms_read_med"] = qx::bench::median_of(read_tally_ms);
  state.counters["tally_cpu_ms_wire_med"] = qx::bench::median_of(wire_tally_ms);
  state.counters["vch_transport_ms_med"] = qx::bench::median_of(transport_ms);
  state.counters["vch_reader_ms_med"] = qx::bench::median_of(reader_ms);
}
BENCHMARK(BM_BookReadVsCurlReplay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  limit_malloc_arenas();  // as the program does
  if (argc > 1 && argv[1][0] != '-') {
    g_vouchers = std::strtoull(argv[1], nullptr, 10);
    --argc;
    ++argv;
    argv[0] = argv[-1];
  }
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
  {
    // The book is built in the child alone; the parent never holds it.
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      ::close(to_child[1]);
      run_tally(make_books(), to_child[0], from_child[1]);
    }
    g_tally_pid = child;
  }
  ::close(to_child[0]);
  std::string line;
  for (char c; ::read(from_child[0], &c, 1) == 1 && c != '\n';) line += c;
  g_port = std::atoi(line.c_str());
  if (g_port <= 0) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::close(to_child[1]);
  ::wait(nullptr);
  return 0;
}
