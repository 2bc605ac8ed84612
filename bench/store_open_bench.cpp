// A start's open of the encrypted store against the store's size: `db::open` (the key, the
// check of every page, the settings, the migrations with nothing to apply) on stores of 20, 200
// and 500 MB, beside the same open without the page check, in pairs with the order alternating:
// with the file in the system's cache (a start after a clean stop) and with its pages dropped
// from it first (as after a reboot). Then the check alone on the same store, each way it can
// be done, in rounds with the order turning: SQLCipher's own check (`PRAGMA
// cipher_integrity_check`: a 4 KB read, a new HMAC and a byte-wise wipe of its buffer a page, on
// one core) and the HMAC verifier with 1, 2, 4 and 8 readers and as the open runs it.
//
//   build/bench/store_open_bench              # 20, 200 and 500 MB
//   build/bench/store_open_bench 200          # one size, in MB
//
// Then a start of the same store with a page of garbage after its last one (pages past the
// database's end, which SQLite never reads) beside the start without it, both with the check.
//
// The goals: a start on a 200 MB store within 0.2 s of the same start without the check; a
// start with the page of garbage within 0.05 s of the same start without it.
// The stores hold rows of a table of their own beside the program's schema: the check reads
// pages, whatever they hold. The second start of a store a real first push left is timed by
// push_run_bench.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/page_check.hpp"
#include "file_cache.hpp"
#include "paired.hpp"

namespace {

using namespace qx;
using adapters::sqlite::DbHandle;
namespace db = adapters::sqlite::db;

constexpr std::string_view kKey =
    "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

double file_mb(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

// make_store: a closed store of about `mb` megabytes at `path` (its log folded in).
bool make_store(const std::string& path, int mb) {
  auto h = db::open(path, kKey);
  if (!h) return false;
  {
    std::lock_guard lock(h->shared()->mutex);
    sqlite3* c = h->shared()->db;
    // Rows of about 1 KB with an index on a text column, so the file holds table and index
    // pages as the queue's tables do.
    const std::string fill =
        "CREATE TABLE IF NOT EXISTS bench_rows(id INTEGER PRIMARY KEY, k TEXT, v BLOB);"
        "CREATE INDEX IF NOT EXISTS bench_rows_k ON bench_rows(k);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(mb * 740) +
        ") INSERT INTO bench_rows(k, v) SELECT hex(randomblob(12)), randomblob(1000) FROM n;";
    if (sqlite3_exec(c, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "filling the store failed: %s\n", sqlite3_errmsg(c));
      return false;
    }
  }
  return h->close().has_value();
}

// open_s: the seconds of one start's open of `path`, with the page check or without it.
double open_s(const std::string& path, bool check, bool cold, bool& ok) {
  if (cold) qx::bench::drop_from_cache(path);
  adapters::sqlite::skip_page_check_for_measurement(!check);
  std::optional<Result<DbHandle, ports::StoreError>> h;
  const double s = bench::seconds_of([&] { h.emplace(db::open(path, kKey)); });
  adapters::sqlite::skip_page_check_for_measurement(false);
  if (!*h) {
    std::fprintf(stderr, "the open failed: %s\n", (*h).error().display().c_str());
    ok = false;
    return s;
  }
  ok = (*h)->close().has_value() && ok;
  return s;
}

// with_garbage_page: `path` with a page of garbage after its last one, as `to`.
bool with_garbage_page(const std::string& path, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(path, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::string garbage(4096, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  std::FILE* f = std::fopen(to.c_str(), "ab");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(garbage.data(), 1, garbage.size(), f) == garbage.size();
  return std::fclose(f) == 0 && ok;
}

void print_pairs(const char* what, const bench::PairFigures& f, int pairs) {
  std::printf(
      "  %-5s with the check %8.1f ms   without %7.1f ms   gap %8.1f ms   ratio %6.2f"
      "   (medians of %d pairs)\n",
      what, bench::median_of(f.side) * 1e3, bench::median_of(f.baseline) * 1e3,
      bench::median_gap(f) * 1e3, bench::median_of(f.ratios), pairs);
}

// Way: one way of checking every page of an open store; its seconds.
struct Way {
  const char* name;
  std::function<std::optional<std::vector<long long>>(sqlite3*)> check;
  std::vector<double> seconds;
};

bool time_checks(const std::string& path, int rounds) {
  auto h = db::open(path, kKey);
  if (!h) return false;
  std::lock_guard lock(h->shared()->mutex);
  sqlite3* c = h->shared()->db;
  const auto layout = adapters::sqlite::page_layout(c, kKey);
  if (!layout) {
    std::fprintf(stderr, "the store's cipher settings are not the defaults\n");
    return false;
  }
  auto readers = [&](unsigned n) {
    return [&, n](sqlite3* d) { return adapters::sqlite::pages_failing_hmac(d, *layout, n); };
  };
  std::vector<Way> ways = {
      {"SQLCipher's own check (one core)", adapters::sqlite::sqlcipher_unreadable_pages, {}},
      {"HMAC verifier, 1 reader", readers(1), {}},
      {"HMAC verifier, 2 readers", readers(2), {}},
      {"HMAC verifier, 4 readers", readers(4), {}},
      {"HMAC verifier, 8 readers", readers(8), {}},
      {"the open's check (unreadable_pages)",
       [](sqlite3* d) { return adapters::sqlite::unreadable_pages(d, kKey); },
       {}},
  };
  bool ok = true;
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < ways.size(); ++i) {
      auto& w = ways[(i + static_cast<std::size_t>(r)) % ways.size()];
      std::optional<std::vector<long long>> pages;
      w.seconds.push_back(bench::seconds_of([&] { pages = w.check(c); }));
      if (!pages || !pages->empty()) ok = false;
    }
  const double base = bench::median_of(ways[0].seconds);
  for (const auto& w : ways) {
    const double s = bench::median_of(w.seconds);
    std::printf("  check alone, warm: %-38s %8.1f ms   %5.2f ms a MB   x%5.1f\n", w.name, s * 1e3,
                s * 1e3 / file_mb(path), base / s);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20, 200, 500};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qx_store_open_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("store_open_bench: a start's open against the store's size\n");
  bool ok = true;
  for (const int mb : sizes) {
    const std::string path = (dir / ("store_" + std::to_string(mb) + ".db")).string();
    if (!make_store(path, mb)) return 1;
    std::printf("store of %.1f MB (%lld pages)\n", file_mb(path),
                static_cast<long long>(std::filesystem::file_size(path) / 4096));
    constexpr int kWarm = 9, kCold = 5, kRounds = 5;
    const auto warm = bench::run_pairs(
        kWarm, [&] { return open_s(path, true, false, ok); },
        [&] { return open_s(path, false, false, ok); });
    print_pairs("warm", warm, kWarm);
    const auto cold = bench::run_pairs(
        kCold, [&] { return open_s(path, true, true, ok); },
        [&] { return open_s(path, false, true, ok); });
    print_pairs("cold", cold, kCold);
    if (mb == 200)
      std::printf("  goal: the warm start within 200 ms of the start without the check: %s\n",
                  bench::median_gap(warm) <= 0.2 ? "met" : "NOT met");
    ok = time_checks(path, kRounds) && ok;
    // The same store with a page of garbage past its end, beside it as it is: each open leaves
    // the file as it found it (nothing to apply, nothing in the log), which is checked.
    const std::string garbage = path + ".garbage.db";
    if (!with_garbage_page(path, garbage)) return 1;
    const auto garbage_size = std::filesystem::file_size(garbage);
    const auto past_end = bench::run_pairs(
        kWarm,
        [&] {
          const double s = open_s(garbage, true, false, ok);
          if (std::filesystem::file_size(garbage) != garbage_size) {
            std::fprintf(stderr, "the open took the page of garbage away\n");
            ok = false;
          }
          return s;
        },
        [&] { return open_s(path, true, false, ok); });
    std::printf(
        "  a page of garbage past the end, warm: with it %8.1f ms   without %7.1f ms   gap %6.1f "
        "ms   ratio %5.2f   (medians of %d pairs)\n",
        bench::median_of(past_end.side) * 1e3, bench::median_of(past_end.baseline) * 1e3,
        bench::median_gap(past_end) * 1e3, bench::median_of(past_end.ratios), kWarm);
    std::printf(
        "  goal: the start with the page of garbage within 50 ms of the start without: %s\n",
        bench::median_gap(past_end) <= 0.05 ? "met" : "NOT met");
    std::filesystem::remove(garbage);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
