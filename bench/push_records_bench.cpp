// Turning a synthetic book of 100,000 vouchers into cloud records and batches, against the
// voucher reader's own time on the same Day Book. Prints time per voucher (items/s) and the
// peak heap each step holds beyond its input.
//
// BM_ReadVoucherXml: the Tally reply read into voucher rows (the reader, no HTTP).
// BM_BuildRecordsAndBatches: from those rows: the voucher-type index, attaching types, the
//   invoice map and master index, classification and voucher records, and the cut into
//   keyed batches of 500 with their records text (what the push store receives).
// BM_BuildRunManifest: the run manifest's vouchers (legs in paise) from the same rows, and
//   its stored JSON text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "application/push/batches.hpp"
#include "application/push/master_records.hpp"
#include "application/push/run_manifest.hpp"
#include "application/push/voucher_records.hpp"
#include "testing/synthetic_company.hpp"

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

// The replacements pair malloc with free behind a size header; GCC cannot see that pairing
// (nor the header's bounds) through the offset pointer.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"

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

namespace push = qx::app::push;
namespace ports = qx::ports;
constexpr std::size_t kVouchers = 100'000;

const qx::testing::SyntheticCompany& books() {
  static const qx::testing::SyntheticCompany b(
      {.ledgers = 2000, .vouchers = kVouchers, .years = 3, .first_year = 2023});
  return b;
}

const std::string& day_book() {
  static const std::string reply = books().vouchers_reply("20230401", "20260331");
  return reply;
}

std::vector<ports::TallyVoucherType> voucher_types() {
  std::vector<ports::TallyVoucherType> out;
  std::int64_t alterid = 0;
  for (const char* name : {"Sales", "Receipt", "Payment", "Journal", "Purchase", "Contra"}) {
    ports::TallyVoucherType t;
    t.guid = std::string("vt-") + name;
    t.name = name;
    t.parent = name;
    t.alterid = ++alterid;
    t.numbering_method = "Automatic";
    out.push_back(std::move(t));
  }
  return out;
}

struct Inputs {
  std::vector<ports::TallyVoucher> vouchers;
  std::vector<ports::TallyLedger> ledgers;
};

Inputs& inputs() {
  static Inputs in = [] {
    Inputs i;
    i.vouchers = qx::adapters::tally::parse_voucher_report(day_book()).vouchers;
    i.ledgers = qx::adapters::tally::read_ledgers(books().ledgers_reply()).items;
    return i;
  }();
  return in;
}

void BM_ReadVoucherXml(benchmark::State& state) {
  const std::string& reply = day_book();
  std::int64_t peak_extra = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    reset_peak();
    const std::int64_t before = g_in_use.load();
    auto report = qx::adapters::tally::parse_voucher_report(reply);
    count = report.vouchers.size();
    benchmark::DoNotOptimize(report);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  if (count != kVouchers) state.SkipWithError("the reader did not read every voucher");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak_extra) / 1e6;
}
BENCHMARK(BM_ReadVoucherXml)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BuildRecordsAndBatches(benchmark::State& state) {
  Inputs& in = inputs();
  const auto types = voucher_types();
  std::int64_t peak_extra = 0;
  std::size_t records = 0, batches = 0;
  for (auto _ : state) {
    reset_peak();
    const std::int64_t before = g_in_use.load();
    auto index = push::index_voucher_types(types);
    push::attach_voucher_types(index, in.vouchers);
    auto invoices = push::build_invoice_guids(in.vouchers);
    auto masters = push::build_master_index(in.ledgers, {}, std::move(index));
    auto set = push::new_record_set();
    auto outcome =
        push::collect_voucher_records(set, in.vouchers, 0, masters, invoices, push::TextSet{});
    auto rows = push::cut_batches(set, {qx::Uuid::new_v7(), "1a2b3c4d", false});
    records = outcome.records_built;
    batches = rows.size();
    benchmark::DoNotOptimize(rows);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  if (records != kVouchers) state.SkipWithError("not every voucher became a record");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["peak_MB"] = static_cast<double>(peak_extra) / 1e6;
}
BENCHMARK(BM_BuildRecordsAndBatches)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BuildRunManifest(benchmark::State& state) {
  Inputs& in = inputs();
  auto index = push::index_voucher_types(voucher_types());
  push::attach_voucher_types(index, in.vouchers);
  const auto masters = push::build_master_index(in.ledgers, {}, std::move(index));
  std::int64_t peak_extra = 0;
  std::size_t live = 0;
  for (auto _ : state) {
    reset_peak();
    const std::int64_t before = g_in_use.load();
    using namespace std::chrono;
    auto built = push::build_run_manifest(in.vouchers, masters, 2026y / March / 31);
    live = built.vouchers.size();
    push::RunManifest manifest;
    manifest.vouchers = std::move(built.vouchers);
    auto row = push::serialize_run_manifest(manifest, 1, {});
    benchmark::DoNotOptimize(row);
    peak_extra = std::max(peak_extra, g_peak.load() - before);
  }
  if (live != kVouchers) state.SkipWithError("not every voucher reached the manifest");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVouchers));
  state.counters["peak_MB"] = static_cast<double>(peak_extra) / 1e6;
}
BENCHMARK(BM_BuildRunManifest)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
