// The voucher report reader on a synthetic Day Book of 50,000 vouchers, against a bare
// pugixml parse of the same bytes, paired in one process (bench/paired.hpp): min and median of
// the reader / pugixml time ratio, each side's median, their minor page faults per run, and
// the peak each one holds beyond the reply, as a multiple of the reply's size: by heap count,
// and for the reader also as resident memory in a freshly started process of its own.
//
// This machine pays 16-28 us for each page touched for the first time, which can hide the
// parsing cost: with the allocator's defaults, pugixml's copy of the reply is mapped afresh and
// faulted in on every parse. The headline, read_x_min/med, is therefore the warm-heap ratio:
// the pairs run with the allocator told to keep and reuse its memory (no mapped blocks, no
// trimming), so that neither side faults after the first pair. read_cold_x_min/med beside it
// are the same pairs run first with the allocator's defaults, as a fresh process meets them.
// (Started with GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295
// both figures are warm.)
//
// BM_PullVouchersOverHttp is the whole read: the same Day Book served by the fake Tally on
// loopback, fetched and read through TallyClient::pull_vouchers_between. Its peak counts the
// client's side from before the request (the transfer thread's body, the decoded text, the
// records), not the fake server's copies: the server's threads allocate uncounted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <pugixml.hpp>
#include <string>

#include "adapters/tally/test_support.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "paired.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"
#include "warm_heap.hpp"

// Heap accounting: bytes in use and the high-water mark since the last reset. A thread that
// sets t_uncounted allocates outside the count (the fake server's threads).
namespace {
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};
thread_local bool t_uncounted = false;

void note_alloc(std::size_t n) {
  std::int64_t now =
      g_in_use.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void reset_peak() { g_peak.store(g_in_use.load()); }
}  // namespace

// The replacements below pair malloc with free behind a size header.
// The 16-byte header holds the size, or 0 for an uncounted block.
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = t_uncounted ? 0 : n;
  if (!t_uncounted) note_alloc(n);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  if (const std::size_t n = *reinterpret_cast<std::size_t*>(base))
    g_in_use.fetch_sub(static_cast<std::int64_t>(n));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// Aligned blocks (the text arena's chunks): the header takes a whole alignment step, so the
// block keeps its alignment.
void* operator new(std::size_t n, std::align_val_t al) {
  const auto a = std::max(static_cast<std::size_t>(al), std::size_t{16});
  void* p = std::aligned_alloc(a, (n + a + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = t_uncounted ? 0 : n;
  if (!t_uncounted) note_alloc(n);
  return static_cast<char*>(p) + a;
}
void operator delete(void* p, std::align_val_t al) noexcept {
  if (!p) return;
  const auto a = std::max(static_cast<std::size_t>(al), std::size_t{16});
  char* base = static_cast<char*>(p) - a;
  if (const std::size_t n = *reinterpret_cast<std::size_t*>(base))
    g_in_use.fetch_sub(static_cast<std::int64_t>(n));
  std::free(base);
}
void operator delete(void* p, std::size_t, std::align_val_t al) noexcept { operator delete(p, al); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t kVouchers = 50'000;

const std::string& day_book() {
  static const std::string reply = [] {
    qx::testing::SyntheticCompany books(
        {.ledgers = 2000, .vouchers = kVouchers, .years = 1, .first_year = 2025});
    return books.vouchers_reply("20250401", "20260331");
  }();
  return reply;
}

// pugixml's own allocations go through malloc; route them through the counted operator new.
void* counted_alloc(size_t n) { return operator new(n); }
void counted_free(void* p) { operator delete(p); }

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// status_kb: a "VmRSS"/"VmHWM" line of /proc/self/status, in kB.
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// rss_child: the read measured in a process of its own, started afresh (a forked child would
// inherit its parent's resident heap, freed or not, and read into it): the reply is read from
// `path` into one string, then one read's resident peak beyond what the process held before
// it, plus the reply, over the reply, is printed.
int rss_child(const char* path) {
  // Read in one piece of its own size: a string grown step by step would leave its freed
  // smaller copies resident, for the read to reuse unseen.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
  std::string reply(size, '\0');
  in.seekg(0);
  if (reply.empty() || !in.read(reply.data(), std::streamsize(size))) return 1;
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts from here
  const long before = status_kb("VmRSS");
  auto report = qx::adapters::tally::read_vouchers(reply);
  benchmark::DoNotOptimize(report);
  const double x =
      (double(status_kb("VmHWM") - before) * 1024 + double(reply.size())) / double(reply.size());
  std::printf("%.4f\n", x);
  return 0;
}

// reader_rss_x_reply: rss_child's figure, from this program started again on the reply with
// the allocator's defaults: the warm configuration's tunables keep freed memory resident, so a
// child started with them would show the read's peak hidden in what it already holds.
double reader_rss_x_reply(const std::string& reply) {
  const std::string path = "/tmp/qx_voucher_reader_bench_" + std::to_string(getpid());
  { std::ofstream(path, std::ios::binary) << reply; }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  double x = 0;
  if (n > 0) {
    self[n] = 0;
    // The child runs with the program's allocator settings, not the ones this bench took.
    const char* first_conf = std::getenv(qx::bench::kBlocksReusedMark);
    const std::string conf =
        first_conf ? std::string("MALLOC_CONF='") + first_conf + "' " : std::string();
    const std::string command = "env -u GLIBC_TUNABLES -u " +
                                std::string(qx::bench::kBlocksReusedMark) + " " + conf + "'" +
                                self + "' --rss-child '" + path + "'";
    if (FILE* child = popen(command.c_str(), "r")) {
      if (std::fscanf(child, "%lf", &x) != 1) x = 0;
      pclose(child);
    }
  }
  std::remove(path.c_str());
  return x;
}

void BM_ReaderVsPugixml(benchmark::State& state) {
  const std::string& reply = day_book();
  pugi::set_memory_management_functions(counted_alloc, counted_free);
  std::int64_t reader_peak = 0, pugi_peak = 0;
  std::vector<double> reader_faults, pugi_faults, cold_reader_faults, cold_pugi_faults;
  std::size_t count = 0;
  qx::bench::PairFigures figures, cold;
  auto read = [&] {
    auto report = qx::adapters::tally::read_vouchers(reply);
    count = report.items.size();
    benchmark::DoNotOptimize(report);
  };
  auto parse = [&] {
    pugi::xml_document doc;
    auto ok = doc.load_buffer(reply.data(), reply.size());
    benchmark::DoNotOptimize(ok.status);
  };
  // peak_of: what one run holds at its high-water mark beyond what was held before it.
  auto peak_of = [&](auto&& run) {
    reset_peak();
    const std::int64_t before = g_in_use.load();
    run();
    return g_peak.load() - before;
  };
  // timed_pairs: seven pairs, each side's minor page faults noted beside its time.
  auto timed_pairs = [&](std::vector<double>& read_faults, std::vector<double>& parse_faults) {
    return qx::bench::run_pairs(
        7,
        [&] {
          const long faults = minor_faults();
          double s = qx::bench::seconds_of(read);
          read_faults.push_back(double(minor_faults() - faults));
          return s;
        },
        [&] {
          const long faults = minor_faults();
          double s = qx::bench::seconds_of(parse);
          parse_faults.push_back(double(minor_faults() - faults));
          return s;
        });
  };
  for (auto _ : state) {
    // Timed uncounted: the count's atomic updates would charge each allocation to its side,
    // which the program does not pay. The peaks come from one counted run of each after.
    t_uncounted = true;
    // Cold: the allocator's defaults (large blocks mapped and unmapped on each run).
    cold = timed_pairs(cold_reader_faults, cold_pugi_faults);
    // Warm: the allocator keeps and reuses its memory; the pair before the measured ones
    // takes the first page faults.
    qx::bench::keep_freed_memory();
    qx::bench::seconds_of(read);
    qx::bench::seconds_of(parse);
    figures = timed_pairs(reader_faults, pugi_faults);
    t_uncounted = false;
    reader_peak = peak_of(read);
    pugi_peak = peak_of(parse);
  }
  if (count != kVouchers) state.SkipWithError("the reader did not read every voucher");
  state.SetLabel("read_x: warm heap (headline); read_cold_x: allocator defaults");
  qx::bench::report(state, "read", figures);
  state.counters["read_cold_x_min"] = qx::bench::min_of(cold.ratios);
  state.counters["read_cold_x_med"] = qx::bench::median_of(cold.ratios);
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  state.counters["read_faults_med"] = qx::bench::median_of(reader_faults);
  state.counters["pugi_faults_med"] = qx::bench::median_of(pugi_faults);
  state.counters["read_cold_faults_med"] = qx::bench::median_of(cold_reader_faults);
  state.counters["pugi_cold_faults_med"] = qx::bench::median_of(cold_pugi_faults);
  // The reply itself plus everything each side allocated at its high-water mark.
  state.counters["read_heap_x_reply"] = 1.0 + double(reader_peak) / double(reply.size());
  state.counters["pugi_heap_x_reply"] = 1.0 + double(pugi_peak) / double(reply.size());
  state.counters["read_rss_x_reply"] = reader_rss_x_reply(reply);
}
BENCHMARK(BM_ReaderVsPugixml)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PullVouchersOverHttp(benchmark::State& state) {
  namespace tally = qx::adapters::tally;
  using namespace std::chrono;
  const std::string& reply = day_book();
  qx::testing::FakeTally server;
  server.on("QXVchReport", [&reply](std::string_view) {
    t_uncounted = true;  // this thread is the server's from here on
    return qx::testing::FakeTally::reply(reply);
  });
  server.start();
  auto config = tally::config_for_port(server.port());
  config.request_timeout = milliseconds(120'000);
  config.heavy_timeout = milliseconds(120'000);
  auto client = *tally::TallyClient::create(config);
  std::int64_t peak_extra = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    reset_peak();
    std::int64_t before = g_in_use.load();
    auto vouchers = tally::run_task(
        client->pull_vouchers_between("Synthetic", 2025y / April / 1, 2026y / March / 31));
    if (!vouchers) {
      state.SkipWithError(vouchers.error().debug().c_str());
      break;
    }
    count = vouchers->size();
    benchmark::DoNotOptimize(vouchers);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  if (count != kVouchers) state.SkipWithError("the read did not bring every voucher");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  // Everything the client side held at its high-water mark, as a multiple of the reply.
  state.counters["peak_x_reply"] =
      static_cast<double>(peak_extra) / static_cast<double>(reply.size());
  server.stop();
}
// Real time: the transfer runs on the HTTP client's own thread.
BENCHMARK(BM_PullVouchersOverHttp)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

// profile_reader: the reader alone, `runs` times on a warm heap, for a profiler to watch.
int profile_reader(int runs) {
  const std::string& reply = day_book();
  qx::bench::keep_freed_memory();
  t_uncounted = true;
  std::size_t count = 0;
  for (int i = 0; i < runs; ++i) count += qx::adapters::tally::read_vouchers(reply).items.size();
  std::printf("%zu\n", count);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--rss-child") return rss_child(argv[2]);
  qx::bench::start_reusing_freed_blocks(argv);
  // build/bench/voucher_reader_bench --profile-reader 20   # under perf record
  if (argc == 3 && std::string(argv[1]) == "--profile-reader")
    return profile_reader(std::atoi(argv[2]));
  return qx::bench::run_benchmarks_reusing_freed_blocks(argc, argv);
}
