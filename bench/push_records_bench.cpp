// Turning a synthetic book of 100,000 vouchers into cloud records and batches, against the
// voucher reader's own time on the same Day Book, paired in one process (bench/paired.hpp):
// min and median of the build / read time ratio, each side's median, the time per voucher and
// the peak heap each step holds beyond its input.
//
// BM_BuildRecordsAndBatches: from the voucher rows: the voucher-type index, attaching types,
//   the invoice map and master index, classification and voucher records, and the cut into
//   keyed batches of 500 with their records text (what the push store receives).
// BM_BuildPhases: the first one's phases apart (types, invoice map, records, cut, freeing).
// BM_BuildRunManifest: the run manifest's vouchers (legs in paise) from the same rows, and
//   its stored JSON text.
// The read side of each: the Tally reply read into voucher rows (the reader, no HTTP).
//
// the allocator keeps the pages it is given (no trimming, no mapping of its own per large block):
// otherwise each side pays page faults for the memory the other side has just handed back, a
// cost that follows the heap's state rather than either side's work and that swings both
// figures by up to twice on a shared virtual machine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "application/push/batches.hpp"
#include "application/push/master_records.hpp"
#include "application/push/run_manifest.hpp"
#include "application/push/voucher_records.hpp"
#include "paired.hpp"
#include "testing/synthetic_company.hpp"
#include "warm_heap.hpp"

namespace {
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(std::size_t n) {
  std::int64_t now =
      g_in_use.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void reset_peak() { g_peak.store(g_in_use.load()); }
}  // namespace

// The replacements pair malloc with free behind a size header.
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

const bool kPagesKept = [] {
  qx::bench::keep_freed_memory();
  return true;
}();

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
    i.vouchers = qx::adapters::tally::read_vouchers(day_book()).items;
    i.ledgers = qx::adapters::tally::read_ledgers(books().ledgers_reply()).items;
    return i;
  }();
  return in;
}

constexpr int kPairs = 9;

// fnv1a: folds `text` and a separator into `h`; the digest of every batch's key, kind, counts
// and records text, printed once so that a change to the builders can be checked to leave
// the bytes as they were.
void fnv1a(std::uint64_t& h, std::string_view text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= 0xff;
  h *= 0x100000001b3ull;
}

std::uint64_t digest_of(const std::vector<ports::PushBatch>& rows) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const auto& b : rows) {
    fnv1a(h, b.resource_type);
    fnv1a(h, b.batch_key);
    fnv1a(h, std::to_string(b.seq) + "/" + std::to_string(b.total_records) + "/" +
                 std::to_string(b.max_alterid));
    fnv1a(h, b.records_json);
  }
  return h;
}

// read_side: one read of the Day Book, with the peak it held beyond the reply.
double read_side(std::int64_t& peak_extra) {
  reset_peak();
  const std::int64_t before = g_in_use.load();
  std::size_t count = 0;
  const double s = qx::bench::seconds_of([&] {
    auto report = qx::adapters::tally::read_vouchers(day_book());
    count = report.items.size();
    benchmark::DoNotOptimize(report);
  });
  if (count != kVouchers) std::abort();
  peak_extra = std::max(peak_extra, g_peak.load() - before);
  return s;
}

// as_read: the rows as a read gives them, before their types are attached (a run attaches
// them once, to rows without them; attaching over the last build's texts would add their
// release to every build).
void as_read(std::vector<ports::TallyVoucher>& rows) {
  for (auto& v : rows) {
    v.reserved_type.reset();
    v.voucher_type_guid.reset();
    v.numbering_method.reset();
  }
}

// measure_against_read: `build` (one run over the rows) paired with the read of their XML;
// `prepare` runs before each build, outside its time.
template <class Build, class Prepare>
void measure_against_read(benchmark::State& state, Build build, Prepare prepare) {
  std::int64_t build_peak = 0, read_peak = 0;
  qx::bench::PairFigures f;
  for (auto _ : state) {
    f = qx::bench::run_pairs(
        kPairs,
        [&] {
          prepare();
          reset_peak();
          const std::int64_t before = g_in_use.load();
          const double s = qx::bench::seconds_of(build);
          build_peak = std::max(build_peak, g_peak.load() - before);
          return s;
        },
        [&] { return read_side(read_peak); });
  }
  qx::bench::report(state, "build", f);
  state.counters["build_us_per_voucher"] = qx::bench::median_of(f.side) / kVouchers * 1e6;
  state.counters["read_us_per_voucher"] = qx::bench::median_of(f.baseline) / kVouchers * 1e6;
  state.counters["build_peak_MB"] = static_cast<double>(build_peak) / 1e6;
  state.counters["read_peak_MB"] = static_cast<double>(read_peak) / 1e6;
  state.counters["reply_MB"] = static_cast<double>(day_book().size()) / 1e6;
}

void BM_BuildRecordsAndBatches(benchmark::State& state) {
  Inputs& in = inputs();
  const auto types = voucher_types();
  std::size_t records = 0;
  auto build = [&] {
    auto index = push::index_voucher_types(types);
    push::attach_voucher_types(index, in.vouchers);
    auto invoices = push::build_invoice_guids(in.vouchers);
    auto masters = push::build_push_context(in.ledgers, {}, {}, std::move(index));
    auto set = push::new_record_set();
    auto outcome =
        push::collect_voucher_records(set, in.vouchers, 0, masters, invoices, push::TextSet{});
    records = outcome.records_built;
    return push::cut_batches(set, {qx::Uuid::new_v7(), "1a2b3c4d", false});
  };
  measure_against_read(
      state,
      [&] {
        auto rows = build();
        benchmark::DoNotOptimize(rows);
      },
      [&] { as_read(in.vouchers); });
  if (records != kVouchers) state.SkipWithError("not every voucher became a record");
  // Digested from one more build, so that no run's rows stay held through the timed reads.
  const auto rows = build();
  state.counters["batches"] = static_cast<double>(rows.size());
  std::printf("batches digest %016llx\n", static_cast<unsigned long long>(digest_of(rows)));
}
BENCHMARK(BM_BuildRecordsAndBatches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// BM_BuildPhases: where the build's time goes, each phase's median over kPairs runs.
void BM_BuildPhases(benchmark::State& state) {
  Inputs& in = inputs();
  const auto types = voucher_types();
  std::vector<double> t[5];
  for (auto _ : state) {
    for (int k = 0; k < kPairs; ++k) {
      push::VoucherTypeIndex index;
      as_read(in.vouchers);
      t[0].push_back(qx::bench::seconds_of([&] {
        index = push::index_voucher_types(types);
        push::attach_voucher_types(index, in.vouchers);
      }));
      push::InvoiceGuids invoices;
      t[1].push_back(
          qx::bench::seconds_of([&] { invoices = push::build_invoice_guids(in.vouchers); }));
      push::MasterIndex masters = push::build_push_context(in.ledgers, {}, {}, std::move(index));
      auto set = push::new_record_set();
      push::VoucherReadOutcome outcome;
      t[2].push_back(qx::bench::seconds_of([&] {
        outcome =
            push::collect_voucher_records(set, in.vouchers, 0, masters, invoices, push::TextSet{});
      }));
      std::vector<ports::PushBatch> rows;
      t[3].push_back(qx::bench::seconds_of([&] {
        rows = push::cut_batches(set, {qx::Uuid::new_v7(), "1a2b3c4d", false});
      }));
      t[4].push_back(qx::bench::seconds_of([&] {
        rows = {};
        outcome = {};
        invoices = {};
      }));
    }
  }
  const char* names[] = {"types_ms", "invoices_ms", "collect_ms", "cut_ms", "free_ms"};
  for (int i = 0; i < 5; ++i) state.counters[names[i]] = qx::bench::median_of(t[i]) * 1e3;
}
BENCHMARK(BM_BuildPhases)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BuildRunManifest(benchmark::State& state) {
  Inputs& in = inputs();
  auto index = push::index_voucher_types(voucher_types());
  push::attach_voucher_types(index, in.vouchers);
  const auto masters = push::build_push_context(in.ledgers, {}, {}, std::move(index));
  std::size_t live = 0;
  measure_against_read(
      state,
      [&] {
        using namespace std::chrono;
        auto built = push::build_run_manifest(in.vouchers, masters, 2026y / March / 31);
        live = built.vouchers.size();
        push::RunManifest manifest;
        manifest.vouchers = std::move(built.vouchers);
        auto row = push::serialize_run_manifest(manifest, 1, {});
        benchmark::DoNotOptimize(row);
      },
      [] {});
  if (live != kVouchers) state.SkipWithError("not every voucher reached the manifest");
}
BENCHMARK(BM_BuildRunManifest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return qx::bench::run_benchmarks_reusing_freed_blocks(argc, argv);
}
