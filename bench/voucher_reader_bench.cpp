// The voucher report reader on a synthetic Day Book of 50,000 vouchers, against a bare
// pugixml parse of the same bytes. Prints throughput (bytes/s), vouchers per second and the
// peak heap each one holds beyond the reply, as a multiple of the reply's size.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "adapters/tally/voucher_reader.hpp"
#include "testing/synthetic_company.hpp"

// Heap accounting: bytes in use and the high-water mark since the last reset.
namespace {
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(std::size_t n) {
  std::int64_t now = g_in_use.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void reset_peak() { g_peak.store(g_in_use.load()); }
}  // namespace

// The replacements below pair malloc with free behind a size header; GCC cannot see that
// pairing through the offset pointer.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  note_alloc(n);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_in_use.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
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

void BM_PugixmlBareParse(benchmark::State& state) {
  const std::string& reply = day_book();
  pugi::set_memory_management_functions(counted_alloc, counted_free);
  std::int64_t peak_extra = 0;
  for (auto _ : state) {
    reset_peak();
    std::int64_t before = g_in_use.load();
    pugi::xml_document doc;
    auto ok = doc.load_buffer(reply.data(), reply.size());
    benchmark::DoNotOptimize(ok.status);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  state.counters["peak_x_reply"] =
      1.0 + static_cast<double>(peak_extra) / static_cast<double>(reply.size());
}
BENCHMARK(BM_PugixmlBareParse)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ParseVoucherReport(benchmark::State& state) {
  const std::string& reply = day_book();
  std::int64_t peak_extra = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    reset_peak();
    std::int64_t before = g_in_use.load();
    auto report = qx::adapters::tally::parse_voucher_report(reply);
    count = report.vouchers.size();
    benchmark::DoNotOptimize(report);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  if (count != kVouchers) state.SkipWithError("the reader did not read every voucher");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  // The reply itself plus everything the reader allocated at its high-water mark.
  state.counters["peak_x_reply"] =
      1.0 + static_cast<double>(peak_extra) / static_cast<double>(reply.size());
}
BENCHMARK(BM_ParseVoucherReport)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
