// The whole first push of a book through the real program: the run (masters and vouchers read
// from the loopback fake Tally, records built, batches stored in the encrypted push store),
// then the push worker's passes (claim, send to the integrations fake, outcomes written, the
// session finish after each pass) until the run settles, then a second sync of the unchanged
// book. The integrations fake runs in a child process, so its memory and CPU are not ours; it
// measures its own time per record post, which is printed beside ours.
//
// Prints per phase the wall time and the peak resident memory of this process during it, and
// what was resident when it began (the fake Tally's book lives here too: its share is printed
// first); after the run, what stays resident and how much of the heap is still in use (the
// rest is freed memory the allocator has not handed back); for the sending, the time per
// batch and that time over the first and the last fifth of the passes between the first and
// the last (flat when dispatch does not grow with the queue); and the worker's own share of it:
// each pass less the wall time the fake spent answering its posts (they are answered together).
// The whole push less the fake's wall time is the figure for a fake that answers at once.
//
// The store's page cache holds the whole store of a small book (5,000 vouchers), so its claims
// read pages already decrypted and its time per batch is lower; from 20,000 on every claimed
// batch is read from the file.
//
//   build/bench/push_first_bench 20000      # 2,000 ledgers and 20,000 vouchers, a real book
//   build/bench/push_first_bench 100000
//   build/bench/push_first_bench 100000 plain     # the plain synthetic book (every voucher
//                                                 # opens a bill of its own, none cancelled)
//   build/bench/push_first_bench 100000 real pages  # and the store's pages by statement
//
// With "pages", the store's connection is traced and every statement's pages written out
// (SQLite's own count: each page goes through the cipher into the log, and into the file again
// at the next checkpoint) are summed per statement text, for the run and for the sending apart.
// A transaction's commit writes the pages its statements dirtied: they (and the commit's time)
// are counted under the transaction's first statement. Beside the pages, SQLite's own time for
// each statement. The run's stored records are sized too.
//
// The book is kept as real ones are unless "plain" is given: number series that start again
// every year (so bill names come back, by the same party too), receipts settling invoices of
// months before and, every 50th voucher, one settling a bill opened in a later month, one
// voucher in 97 cancelled and one in 89 optional, customers three groups below Sundry Debtors.
//
// Before the push, the book is read alone through the same Tally client (the masters and every
// month's vouchers, each reply let go once parsed): the whole push is printed against it. The
// run's count of voucher reports is printed beside the windows: a run reads each month once
// unless its watermark was rewound. Run one size per process.
//
// After the push, the unchanged book is synced again five times ("again=N" for N): each such
// sync reads the whole book and finds nothing to send. The first is printed in full; the
// median of all is printed per 1,000 vouchers, and again less the time the fake Tally spent
// making its answers (it runs in this process: its share is not the program's). On a large
// book the next month is answered while the program still builds and stores the last, so
// part of what is taken off was not waited for: that figure is then below the program's own.
//
//   build/bench/push_first_bench 5000 again=9
//
// The fake Tally closes each connection after its reply unless "keepalive" is given: then it
// keeps connections open for the next request, as an HTTP/1.1 server that allows it does, and
// the client sends every request on the one connection it keeps.
//
//   build/bench/push_first_bench 5000 again=9 keepalive
#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <thread>
#include <vector>

#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/push/push_context.hpp"
#include "application/push/push_run.hpp"
#include "application/push/push_worker.hpp"
#include "application/push/run_summary.hpp"
#include "common/runtime.hpp"
#include "telemetry/tracing.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace {

using namespace qx;

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

// SettleBus: notes the run's final event.
class SettleBus final : public ports::EventBus {
 public:
  Task<void> publish(ports::Event e) override {
    const auto type = ports::event_type(e);
    if (type == "sync_completed" || type == "sync_failed") settled = true;
    co_return;
  }
  std::atomic<bool> settled{false};
};

// The kernel's high-water mark of this process's resident memory, reset at each phase.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}
double peak_rss_mb() { return status_mb("VmHWM"); }
// heap_mb: what the allocator holds for live blocks (the rest of the resident heap is free).
double heap_mb() {
  const auto m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}
double rss_mb() { return status_mb("VmRSS"); }

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// cpu_seconds: the processor time of this process so far (user and system, all threads; the
// fake Tally's share included). On a busy machine a phase's wall time waits for cores too.
double cpu_seconds() {
  ::rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// The integrations fake in a child process: it answers on a port it writes to `out`, then
// answers "<posts> <seconds> <busy seconds> <bytes>\n" (its own cost so far: the time spent
// answering record posts, summed over the posts and as wall time while at least one was being
// answered, and the bytes of their bodies)
// to every byte read from `in`.
[[noreturn]] void run_fake(const testing::SyntheticCompany& books, int in, int out) {
  testing::FakeCloudLink links;
  const auto integration = links.add_integration(7, "tally", books.guid(), books.options().name);
  const std::string hello = links.base_url() + " " + std::to_string(integration) + "\n";
  if (::write(out, hello.data(), hello.size()) < 0) std::_Exit(1);
  std::thread forget([&] {
    for (;;) {
      links.forget_requests();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  char c;
  while (::read(in, &c, 1) == 1) {
    const auto cost = links.records_post_cost();
    const std::string line = std::to_string(cost.posts) + " " + std::to_string(cost.seconds) + " " +
                             std::to_string(cost.busy_seconds) + " " + std::to_string(cost.bytes) +
                             "\n";
    if (::write(out, line.data(), line.size()) < 0) break;
  }
  std::_Exit(0);
}

std::string read_line(int fd) {
  std::string s;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') s += c;
  return s;
}

struct FakeCost {
  std::uint64_t posts = 0;
  double seconds = 0;
  double busy_seconds = 0;
  std::uint64_t bytes = 0;
};

FakeCost ask_cost(int to, int from) {
  if (::write(to, "?", 1) != 1) return {};
  const std::string line = read_line(from);
  FakeCost c;
  c.posts = std::strtoull(line.c_str(), nullptr, 10);
  char* end = nullptr;
  c.seconds = std::strtod(line.c_str() + line.find(' '), &end);
  c.busy_seconds = std::strtod(end, &end);
  c.bytes = std::strtoull(end, nullptr, 10);
  return c;
}

struct Drain {
  double seconds = 0;
  std::size_t passes = 0, batches = 0;
  double first_fifth_ms_per_batch = 0, last_fifth_ms_per_batch = 0;
  std::vector<double> tenths;      // ms per batch over each tenth of the passes
  double own_seconds = 0;          // the passes less the fake's busy wall time during them
  std::vector<double> own_tenths;  // the same by tenth, ms per batch
};

// drain: the worker's passes, one after another as the worker task runs them, until the run
// settles (no waits: nothing here is ever paused, backed off or idle before the end). The
// batches of a pass are the posts the fake answered during it.
Drain drain(Runtime& rt, const app::AppState& state, SettleBus& bus, int to_fake, int from_fake) {
  struct Pass {
    double seconds;
    std::size_t batches;
    double own;
  };
  std::vector<Pass> passes;
  Drain d;
  const auto t0 = std::chrono::steady_clock::now();
  FakeCost before = ask_cost(to_fake, from_fake);
  (void)wait(rt, app::push::requeue_left_in_flight(*state.push_store));
  while (!bus.settled) {
    const auto t = std::chrono::steady_clock::now();
    const auto done = wait(rt, app::push::push_worker_pass(state, bus));
    if (done != app::push::WorkerPass::Sent) {
      std::fprintf(stderr, "a pass ended %d before the run settled\n", static_cast<int>(done));
      std::exit(1);
    }
    const double took = seconds_since(t);
    const FakeCost now = ask_cost(to_fake, from_fake);
    passes.push_back({took, static_cast<std::size_t>(now.posts - before.posts),
                      took - (now.busy_seconds - before.busy_seconds)});
    before = now;
  }
  d.seconds = seconds_since(t0);
  d.passes = passes.size();
  for (const auto& p : passes) d.own_seconds += p.own;
  for (int k = 0; k < 10 && passes.size() >= 10; ++k) {
    double s = 0, own = 0;
    std::size_t n = 0;
    for (std::size_t i = passes.size() * k / 10; i < passes.size() * (k + 1) / 10; ++i) {
      s += passes[i].seconds;
      own += passes[i].own;
      n += passes[i].batches;
    }
    d.tenths.push_back(n ? s * 1e3 / static_cast<double>(n) : 0);
    d.own_tenths.push_back(n ? own * 1e3 / static_cast<double>(n) : 0);
  }
  auto per_batch = [&](std::size_t from, std::size_t to) {
    double s = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) {
      s += passes[i].seconds;
      n += passes[i].batches;
    }
    return n ? s * 1e3 / static_cast<double>(n) : 0;
  };
  // The first pass sends masters one at a time and the last one settles the run: the fifths
  // are of the passes between.
  const std::size_t from = std::min<std::size_t>(1, passes.size());
  const std::size_t to = passes.size() > 2 ? passes.size() - 1 : passes.size();
  const std::size_t fifth = std::max<std::size_t>(1, (to - from) / 5);
  d.first_fifth_ms_per_batch = per_batch(from, std::min(to, from + fifth));
  d.last_fifth_ms_per_batch = per_batch(to > fifth ? to - fifth : from, to);
  return d;
}

// PageProfile: the pages each statement text wrote out, while attached to a connection.
class PageProfile {
 public:
  void attach(sqlite3* db) {
    db_ = db;
    int unused = 0, pages = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &unused, 1);
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &PageProfile::on_statement, this);
  }
  // print: the rows gathered since the last print, most pages first; starts again.
  void print(const char* phase) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, Row>> rows(rows_.begin(), rows_.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.pages > b.second.pages; });
    long total = 0;
    for (const auto& r : rows) total += r.second.pages;
    std::printf("  pages written during %s: %ld (%.1f MB)\n", phase, total, total * 4096.0 / 1e6);
    std::printf("      %9s %8s %10s %9s  %s\n", "pages", "runs", "pages/run", "ms", "statement");
    for (const auto& [sql, r] : rows)
      if (r.pages > 0 || r.runs > 0)
        std::printf("      %9ld %8ld %10.2f %9.1f  %s%s\n", r.pages, r.runs,
                    r.runs ? static_cast<double>(r.pages) / static_cast<double>(r.runs) : 0.0,
                    static_cast<double>(r.ns) / 1e6, r.in_transaction ? "[txn] " : "", sql.c_str());
    rows_.clear();
  }

 private:
  struct Row {
    long pages = 0, runs = 0;
    std::int64_t ns = 0;  // SQLite's own time for the statement's runs (its commit included)
    bool in_transaction = false;
  };
  static int on_statement(unsigned, void* self, void* stmt, void* ns) {
    static_cast<PageProfile*>(self)->note(static_cast<sqlite3_stmt*>(stmt),
                                          *static_cast<sqlite3_int64*>(ns));
    return 0;
  }
  void note(sqlite3_stmt* stmt, std::int64_t ns) {
    int unused = 0, pages = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &unused, 1);
    std::string sql = sqlite3_sql(stmt) ? sqlite3_sql(stmt) : "?";
    if (sql.size() > 110) sql.resize(110);
    std::lock_guard lock(mutex_);
    if (sql.starts_with("BEGIN")) {
      open_.clear();
      in_transaction_ = true;
      return;
    }
    if (sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK") || sql.starts_with("END")) {
      in_transaction_ = false;
      if (!open_.empty()) {
        rows_[open_].pages += pages;
        rows_[open_].ns += ns;
      }
      return;
    }
    if (in_transaction_ && open_.empty()) open_ = sql;
    auto& row = rows_[sql];
    row.runs += 1;
    row.pages += pages;
    row.ns += ns;
    row.in_transaction = row.in_transaction || in_transaction_;
  }
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, Row> rows_;
  std::string open_;
  bool in_transaction_ = false;
};

// print_record_sizes: how big the stored records of the run's batches are, as stored (packed;
// records a file kept from before packing count as their text).
void print_record_sizes(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT count(*), avg(length(records_json)), max(length(records_json)), "
                         "sum(length(records_json)) FROM tally_push_batch_records",
                         -1, &st, nullptr) != SQLITE_OK)
    return;
  if (sqlite3_step(st) == SQLITE_ROW)
    std::printf(
        "  stored records (packed): %lld batches, %.0f bytes each on average, %lld at most, "
        "%.1f MB\n",
        sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1), sqlite3_column_int64(st, 2),
        static_cast<double>(sqlite3_column_int64(st, 3)) / 1e6);
  sqlite3_finalize(st);
}

}  // namespace

int main(int argc, char** argv) {
  limit_malloc_arenas();  // as the program does
  if (std::getenv("QUORVANE_LOG")) telemetry::init_tracing();
  const std::size_t vouchers = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  bool real = true, pages = false, keepalive = false;
  std::size_t repeats = 5;  // no-change syncs after the first push; the median is printed
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "plain") real = false;
    if (arg == "pages") pages = true;
    if (arg == "keepalive") keepalive = true;
    if (arg.rfind("again=", 0) == 0)
      repeats = std::max<std::size_t>(1, std::strtoull(arg.c_str() + 6, nullptr, 10));
  }
  testing::SyntheticCompany books({.ledgers = 2000,
                                   .vouchers = vouchers,
                                   .years = 3,
                                   .first_year = 2023,
                                   .settled_ahead = real ? std::size_t{50} : std::size_t{0},
                                   .real_books = real,
                                   .cancelled_every = real ? std::size_t{97} : std::size_t{0},
                                   .optional_every = real ? std::size_t{89} : std::size_t{0}});

  // The fake is forked before this process starts any thread.
  int to_fake[2], from_fake[2];
  if (::pipe(to_fake) != 0 || ::pipe(from_fake) != 0) return 1;
  const pid_t fake = ::fork();
  if (fake < 0) return 1;
  if (fake == 0) run_fake(books, to_fake[0], from_fake[1]);
  const std::string hello = read_line(from_fake[0]);
  const std::string base_url = hello.substr(0, hello.find(' '));
  const std::string integration = hello.substr(hello.find(' ') + 1);

  testing::FakeTally tally;
  books.install(tally);
  tally.keep_connections(keepalive);
  tally.start();

  auto vault = std::make_shared<testing::MemoryVault>();
  vault->put("auth.access_token", "bench");
  vault->put("app.active_company_id", "7");
  vault->put("app.api_origin", base_url);
  vault->put("tally.7.integration_id", integration);
  vault->put("tally.7.company_guid", books.guid());
  vault->put("tally.7.company_name", books.options().name);

  const auto dir = std::filesystem::temp_directory_path() /
                   ("qx_push_first_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Runtime rt(4);
  auto handle = adapters::sqlite::db::open(
      (dir / "quorvane.db").string(),
      "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
  if (!handle) return 1;
  PageProfile profile;
  if (pages) profile.attach(handle->shared()->db);
  auto http = http::HttpClient::create();
  app::AppState::Adapters a;
  auto tally_config = *adapters::tally::TallyHostConfig::make(
      "127.0.0.1", static_cast<std::uint16_t>(tally.port()));
  tally_config.request_timeout = std::chrono::minutes(5);
  a.tally = *adapters::tally::TallyClient::create(tally_config, http);
  auto integrations = *adapters::integrations::IntegrationsClient::create(
      adapters::integrations::IntegrationsConfig::from_url(base_url.c_str()), vault, http);
  a.integrations = integrations->tally();
  a.vault = vault;
  auto store = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, rt.blocking());
  a.push_store = store;
  auto state = app::AppState::create(std::move(a));
  const double book_mb = rss_mb();

  // 0. The book read alone: masters and every month, each reply let go once parsed.
  std::size_t windows_count = 0;
  double read_alone_s = 0, read_alone_peak = 0, read_alone_cpu = 0;
  {
    reset_peak_rss();
    const auto t = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    auto& gateway = *state->tally;
    const std::string name = books.options().name;
    (void)wait(rt, gateway.pull_masters_since(name, std::nullopt));
    (void)wait(rt, gateway.pull_groups(name));
    (void)wait(rt, gateway.pull_inventory(name));
    const std::chrono::year_month_day today{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const auto range = wait(rt, app::push::voucher_read_range(gateway, today));
    const auto months = app::push::monthly_windows(range.from, range.to, 1);
    windows_count = months.size();
    for (const auto& w : months) {
      auto rows = wait(rt, gateway.pull_vouchers_between(name, w.from, w.to));
      if (!rows) return 1;
    }
    read_alone_s = seconds_since(t);
    read_alone_cpu = cpu_seconds() - cpu0;
    read_alone_peak = peak_rss_mb();
    ::malloc_trim(0);
  }

  // 1. The run: read, records, store.
  SettleBus bus;
  const double run_from = rss_mb();
  reset_peak_rss();
  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = cpu_seconds();
  tally.clear_requests();
  auto started = wait(rt, app::push::start_push(*state, bus, app::push::PushMode::Manual,
                                                app::push::TriggerReason::SyncNow));
  const double run_s = seconds_since(t0);
  const double run_cpu = cpu_seconds() - cpu0;
  std::size_t voucher_reports = 0;
  for (const auto& r : tally.requests())
    voucher_reports += r.body.find("<ID>QXVchReport</ID>") != std::string::npos;
  const double run_peak = peak_rss_mb();
  if (!started || !*started) {
    std::fprintf(stderr, "the run stored nothing\n");
    return 1;
  }
  const Uuid session = **started;
  std::size_t records = 0, batches = 0;
  {
    auto rows = wait(rt, store->session_outline(session));  // no records: not ours to hold
    for (const auto& b : *rows) records += b.total_records;
    batches = rows->size();
  }

  if (pages) {
    print_record_sizes(handle->shared()->db);
    profile.print("the run (read, records, store)");
  }

  // 2. The sending, through the worker's passes.
  const FakeCost fake_before = ask_cost(to_fake[1], from_fake[0]);
  const double send_from = rss_mb();
  const double send_heap = heap_mb();
  const double send_anon = status_mb("RssAnon"), send_file = status_mb("RssFile"),
               send_shmem = status_mb("RssShmem");
  reset_peak_rss();
  cpu0 = cpu_seconds();
  const Drain sent = drain(rt, *state, bus, to_fake[1], from_fake[0]);
  const double send_cpu = cpu_seconds() - cpu0;
  const double send_peak = peak_rss_mb();
  const FakeCost fake_after = ask_cost(to_fake[1], from_fake[0]);
  const double fake_s = fake_after.seconds - fake_before.seconds;
  const double fake_wall = fake_after.busy_seconds - fake_before.busy_seconds;
  const auto posts = fake_after.posts - fake_before.posts;
  const double posted_mb = static_cast<double>(fake_after.bytes - fake_before.bytes) / 1e6;
  if (pages) profile.print("the sending (the worker's passes)");

  // What the run reports it did, as the service answered it.
  app::push::RunSummary summary;
  {
    auto rows = wait(rt, store->session_outline(session));
    if (rows) summary = app::push::run_summary(*rows);
  }

  // 3. One more finish of the settled run (it reads the whole run's batches again).
  const auto guid = books.guid();
  reset_peak_rss();
  t0 = std::chrono::steady_clock::now();
  wait(rt, app::push::finish_push_session(
               *state, bus, {guid, std::strtoll(integration.c_str(), nullptr, 10), 7}, session));
  const double finish_s = seconds_since(t0);

  // 4. A second sync of the unchanged book, and the sending of whatever it stored.
  std::fprintf(stderr, "push_first_bench: the second sync starts (pid %d)\n", ::getpid());
  bus.settled = false;
  const double again_from = rss_mb();
  reset_peak_rss();
  tally.clear_requests();
  const double answering0 = tally.answering_seconds();
  t0 = std::chrono::steady_clock::now();
  cpu0 = cpu_seconds();
  auto again = wait(rt, app::push::start_push(*state, bus, app::push::PushMode::Manual,
                                              app::push::TriggerReason::SyncNow));
  const double again_s = seconds_since(t0);
  const double again_cpu = cpu_seconds() - cpu0;
  const double again_tally = tally.answering_seconds() - answering0;
  std::size_t again_reports = 0;
  for (const auto& r : tally.requests())
    again_reports += r.body.find("<ID>QXVchReport</ID>") != std::string::npos;
  const double again_peak = peak_rss_mb();
  std::size_t again_batches = 0;
  double again_send_s = 0;
  if (again && *again) {
    again_batches = wait(rt, store->session_outline(**again))->size();
    again_send_s = drain(rt, *state, bus, to_fake[1], from_fake[0]).seconds;
  }
  // The same no-change sync again (nothing was stored): its median is the figure, as a single
  // run of a small book moves with the machine's load.
  std::vector<double> again_times{again_s};
  std::vector<double> again_cpus{again_cpu};
  std::vector<double> again_own{again_s - again_tally};  // less the fake Tally's answering
  for (std::size_t k = 1; k < repeats && again_batches == 0; ++k) {
    const double a = tally.answering_seconds();
    const auto t = std::chrono::steady_clock::now();
    const double c = cpu_seconds();
    auto more = wait(rt, app::push::start_push(*state, bus, app::push::PushMode::Manual,
                                               app::push::TriggerReason::SyncNow));
    again_times.push_back(seconds_since(t));
    again_cpus.push_back(cpu_seconds() - c);
    again_own.push_back(again_times.back() - (tally.answering_seconds() - a));
    if (!more || *more) {
      std::fprintf(stderr, "a no-change sync stored batches or failed\n");
      return 1;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double again_median = median(again_times);
  const double again_cpu_median = median(again_cpus);
  const double again_own_median = median(again_own);

  std::printf(
      "push_first_bench: %zu ledgers, %zu vouchers%s -> %zu records in %zu batches "
      "(the book %.0f MB resident)%s\n",
      std::size_t{2000}, vouchers, real ? " (a real book)" : " (plain)", records, batches, book_mb,
      keepalive ? ", the fake Tally keeps connections" : "");
  std::printf("  voucher reports read    %8zu   for %zu windows\n", voucher_reports, windows_count);
  std::printf("  the book read alone     %8.2f s  (cpu %6.2f s)        peak RSS %7.1f MB\n",
              read_alone_s, read_alone_cpu, read_alone_peak);
  std::printf(
      "  read + records + store  %8.2f s  (cpu %6.2f s)        peak RSS %7.1f MB (from %.1f)\n"
      "      after it: resident %.1f MB (anonymous %.1f, file %.1f, shared %.1f), heap in use "
      "%.1f MB\n",
      run_s, run_cpu, run_peak, run_from, send_from, send_anon, send_file, send_shmem, send_heap);
  std::printf(
      "  send (%zu passes)       %8.2f s  %6.2f ms/batch (cpu %.2f s)  peak RSS %7.1f MB (from "
      "%.1f)\n"
      "      first fifth %6.2f ms/batch, last fifth %6.2f ms/batch (x%.2f)\n"
      "      the fake answering %.2f s for %llu posts of %.1f MB (%.2f ms/post, %.2f ms/MB), "
      "%.2f s of wall time; send less it %.2f s\n",
      sent.passes, sent.seconds, sent.seconds * 1e3 / static_cast<double>(batches), send_cpu,
      send_peak, send_from, sent.first_fifth_ms_per_batch, sent.last_fifth_ms_per_batch,
      sent.first_fifth_ms_per_batch > 0
          ? sent.last_fifth_ms_per_batch / sent.first_fifth_ms_per_batch
          : 0,
      fake_s, static_cast<unsigned long long>(posts), posted_mb,
      posts ? fake_s * 1e3 / static_cast<double>(posts) : 0,
      posted_mb > 0 ? fake_s * 1e3 / posted_mb : 0, fake_wall, sent.seconds - fake_wall);
  std::printf("      ms/batch by tenth of the passes:");
  for (double t : sent.tenths) std::printf(" %.1f", t);
  std::printf("\n      the worker's own time (less the fake's busy wall) %.2f s, %.2f ms/batch\n",
              sent.own_seconds, sent.own_seconds * 1e3 / static_cast<double>(batches));
  std::printf("      own ms/batch by tenth of the passes:");
  for (double t : sent.own_tenths) std::printf(" %.2f", t);
  std::printf("\n  finish of the settled run %6.3f s\n", finish_s);
  std::printf(
      "  the run's counts: %llu new, %llu updated, %llu unchanged, %llu not applied, %llu "
      "failed, %llu held, of %llu\n",
      static_cast<unsigned long long>(summary.new_records),
      static_cast<unsigned long long>(summary.updated),
      static_cast<unsigned long long>(summary.unchanged),
      static_cast<unsigned long long>(summary.not_applied),
      static_cast<unsigned long long>(summary.failed),
      static_cast<unsigned long long>(summary.held),
      static_cast<unsigned long long>(summary.total));
  std::printf(
      "  whole first push       %8.2f s   (less the fake's wall time %.2f s)   x%.2f the book "
      "read alone\n"
      "      processor time %.2f s, x%.2f the read's\n",
      run_s + sent.seconds, run_s + sent.seconds - fake_wall,
      read_alone_s > 0 ? (run_s + sent.seconds) / read_alone_s : 0, run_cpu + send_cpu,
      read_alone_cpu > 0 ? (run_cpu + send_cpu) / read_alone_cpu : 0);
  std::printf("  peak RSS of the push   %8.1f MB\n", std::max(run_peak, send_peak));
  std::printf(
      "  second sync, no change %8.2f s   %zu batches stored, sent in %.2f s   peak RSS %7.1f "
      "MB (from %.1f)\n"
      "      %.1f ms per 1,000 vouchers (cpu %.2f s, %.1f ms per 1,000); %zu voucher reports read "
      "for %zu windows\n",
      again_s, again_batches, again_send_s, again_peak, again_from,
      vouchers > 0 ? again_s * 1e6 / static_cast<double>(vouchers) : 0, again_cpu,
      vouchers > 0 ? again_cpu * 1e6 / static_cast<double>(vouchers) : 0, again_reports,
      windows_count);
  std::printf("      %zu no-change syncs:", again_times.size());
  for (double t : again_times) std::printf(" %.3f", t);
  std::printf(
      " s\n      median %.3f s, %.1f ms per 1,000 vouchers (cpu %.3f s, %.1f ms per 1,000)\n",
      again_median, vouchers > 0 ? again_median * 1e6 / static_cast<double>(vouchers) : 0,
      again_cpu_median, vouchers > 0 ? again_cpu_median * 1e6 / static_cast<double>(vouchers) : 0);
  std::printf("      less the fake Tally's answering: median %.3f s, %.1f ms per 1,000 vouchers\n",
              again_own_median,
              vouchers > 0 ? again_own_median * 1e6 / static_cast<double>(vouchers) : 0);
  std::fflush(stdout);
  ::kill(fake, SIGKILL);
  ::waitpid(fake, nullptr, 0);
  std::filesystem::remove_all(dir);
  std::_Exit(0);
}
