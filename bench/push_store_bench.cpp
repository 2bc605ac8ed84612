// Push queue against its baselines: enqueue 20,000 batch records, 500 to a transaction, claim
// them all 500 at a time, and record each claimed group's outcomes ("done") together.
//
// The goal's baseline (enq_claim_x_same_insert_*): prepared INSERTs of the same rows, 500 to a
// transaction, into copies of the store's own tables (the batch table and its records table,
// with the same columns, constraints and indexes, copied from the live schema) on a fresh
// encrypted file opened as the store's is (same key, same settings): what SQLite itself costs
// for writing these rows, without the store's claim. The store side is its enqueue and claim.
// After those INSERTs, outside their time, the store's claim statement runs bare on the copies
// (bare_claim_ms_med, bare_claim_pages_med: one prepared UPDATE a claim of 500, nothing
// returned or read, committed as the store commits a claim); bare_claim_floor_x_med is (the
// INSERTs + those claims) / the INSERTs: the goal's ratio of a store whose enqueue and claim
// cost nothing beyond that statement and those INSERTs. enq_claim_x_same_work_* sets the store
// beside SQLite doing the same work: (its enqueue + its claims) / (those INSERTs + those bare
// claims), so what it prints over 1 is the store's own cost: its calls, its binding, the
// read-back of each claimed batch with its records, and its lists.
//
// The bare baseline (enq_claim_x_*, enq_claim_x_insert_*): bare SQLite on a plain
// (unencrypted) file with the settings of ours, one 15-column table holding the same rows,
// records inside: one prepared INSERT reused, 500 rows per transaction, a claim that takes
// rows in rowid order with one prepared UPDATE, and one transaction per claimed group of
// mark-done updates. enq_claim_x_insert_med is the store's enqueue and claim over the bare
// INSERTs alone; enqueue_x_med and claim_x_med split enq_claim_x into its two steps,
// claim_ms_med and claim_base_ms_med are the claims' own times, enqueue_ms_med and
// insert_base_ms_med the enqueue's and the bare INSERTs'.
//
// The store runs on an encrypted file (BM_...Encrypted) or a plain one (...Plain; its
// same-table baseline is then plain too). All sides run in one process on fresh files, the
// order rotating from pair to pair; the figures are the min and median of the per-pair time
// ratios (store / baseline). enqueue_pages_med, claim_pages_med and same_insert_pages_med are
// the pages each step wrote out (each one through the cipher, into the log and, at the next
// checkpoint, into the file): a claim rewrites every row it takes, and each row grows by its
// first send time, so the claim writes well over half the pages the INSERTs do. Each side starts
// once the other's connection has closed and its writes are on disk. mark_done_us_med is the
// store's time per recorded outcome in those groups; group4_us_med the same in groups of four, the
// push worker's claim (set it beside the dispatch it records: at least a post and a poll of the
// integrations service). claim_cpu_ms_med is the processor time of the 500-batch claims (wall
// time on a busy machine waits for cores and the disk), group4_claim_cpu_us_med that of the
// claims of four, per batch; enqueue_cpu_ms_med, same_insert_cpu_ms_med and
// bare_claim_cpu_ms_med those of the enqueue, the same INSERTs and the bare claims, so that the
// store's cost over the same work splits into the processor's and the waits (the disk, and the
// hand-over of each call to the store's thread and back).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/time_text.hpp"
#include "common/runtime.hpp"

namespace {

using namespace qx;
using adapters::sqlite::DbHandle;
using adapters::sqlite::TallyPushRepository;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 20'000, kPerTransaction = 500, kPairs = 7;
constexpr std::string_view kKey =
    "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

template <class T>
T wait(Runtime& rt, Task<T> t) {
  return boost::asio::co_spawn(rt.executor(), std::move(t), boost::asio::use_future).get();
}

struct Seconds {
  double enqueue = 0, enqueue_claim = 0, mark = 0;
  double claim_cpu = 0;    // the processor time of the claims (the process is otherwise idle)
  double enqueue_cpu = 0;  // and of the enqueue
  int enqueue_pages = 0, claim_pages = 0;  // pages the connection wrote out in each step
};

// pages_written: the pages `db` has written out since the last call (SQLite's own count).
int pages_written(sqlite3* db) {
  int pages = 0, unused = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &unused, 1);
  return pages;
}

// cpu_seconds: this process's processor time so far, user and system, every thread.
double cpu_seconds() {
  ::rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<ports::PushBatch> make_batches(int first) {
  std::vector<ports::PushBatch> batches(kPerTransaction);
  auto session = Uuid::new_v7();
  for (int i = 0; i < kPerTransaction; ++i) {
    auto& b = batches[i];
    b.id = Uuid::new_v7();
    b.session_id = session;
    b.resource_type = "sales_invoice";
    b.batch_key = "tally-abcdef12-" + std::to_string(first + i);
    b.seq = first + i;
    b.total_records = 1;
    b.records_json = R"([{"guid":")" + b.id.to_string() +
                     R"(","voucher_type":"Sales","amount":"1180.00","party":"Acme Traders"}])";
  }
  return batches;
}

// done_writes: the outcome "done" of each claimed batch, checked against the claim; with the
// service's answer beside it as the push worker writes it, or (against the baseline's plain
// update) the state alone.
std::vector<ports::BatchRowWrite> done_writes(const std::vector<ports::PushBatch>& group,
                                              bool with_answer) {
  std::vector<ports::BatchRowWrite> writes;
  writes.reserve(group.size());
  for (const auto& b : group) {
    ports::BatchRowWrite w{b.id, {}};
    w.write.while_in = {ports::BatchState::InFlight};
    w.write.while_attempts = b.attempts;
    if (with_answer) {
      w.write.dispatch_status = "completed";
      w.write.counts.created = 1;
      w.write.errors_json = "[]";
    }
    w.write.state = ports::BatchState::Done;
    writes.push_back(std::move(w));
  }
  return writes;
}

// mark_groups: each group's outcomes in one write; how many were written.
int mark_groups(Runtime& rt, TallyPushRepository& push,
                const std::vector<std::vector<ports::PushBatch>>& groups, bool with_answer) {
  int marked = 0;
  for (const auto& g : groups) {
    auto written = wait(rt, push.write_batches_if(done_writes(g, with_answer)));
    if (!written) std::abort();
    marked += int(std::count(written->begin(), written->end(), true));
  }
  return marked;
}

// group4_us: per recorded outcome (the answer and the state), 2,000 batches claimed and
// recorded four at a time; `claim_cpu_us` gets the claims' processor time per batch.
double group4_us(Runtime& rt, DbHandle handle, double& claim_cpu_us) {
  TallyPushRepository push(std::move(handle), rt.blocking());
  const ports::PushScope scope{"42", "https://api.example", "abcdef12"};
  constexpr int kRows = 2000;
  for (int done = 0; done < kRows; done += kPerTransaction)
    if (!wait(rt, push.insert_batches(make_batches(done), "42", "https://api.example")))
      std::abort();
  std::vector<std::vector<ports::PushBatch>> groups;
  const double cpu = cpu_seconds();
  for (;;) {
    auto claimed = wait(rt, push.claim_due_batches(scope, std::chrono::system_clock::now(), 4));
    if (!claimed) std::abort();
    if (claimed->empty()) break;
    groups.push_back(std::move(*claimed));
  }
  claim_cpu_us = (cpu_seconds() - cpu) / kRows * 1e6;
  const auto t = Clock::now();
  if (mark_groups(rt, push, groups, true) != kRows) std::abort();
  return since(t) / kRows * 1e6;
}

// closed: waits until the connection behind `held` is closed (its last job's copy goes on the
// runtime's threads), so that its closing checkpoint does not run into the other side's timing.
void closed(std::weak_ptr<adapters::sqlite::detail::SharedConnection> held) {
  while (!held.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The store: enqueue and claim timed together, then every claimed batch marked done.
Seconds run_store(Runtime& rt, DbHandle handle) {
  struct Close {
    std::weak_ptr<adapters::sqlite::detail::SharedConnection> held;
    ~Close() { closed(held); }
  } close{handle.shared()};
  sqlite3* db = handle.shared()->db;
  TallyPushRepository push(std::move(handle), rt.blocking());
  const ports::PushScope scope{"42", "https://api.example", "abcdef12"};
  Seconds s;
  pages_written(db);
  const double enqueue_cpu = cpu_seconds();
  auto t = Clock::now();
  for (int done = 0; done < kRecords; done += kPerTransaction)
    if (!wait(rt, push.insert_batches(make_batches(done), "42", "https://api.example")))
      std::abort();
  s.enqueue = since(t);
  s.enqueue_cpu = cpu_seconds() - enqueue_cpu;
  s.enqueue_pages = pages_written(db);
  std::vector<std::vector<ports::PushBatch>> groups;
  const double cpu = cpu_seconds();
  for (;;) {
    auto claimed = wait(rt, push.claim_due_batches(scope, std::chrono::system_clock::now(), 500));
    if (!claimed) std::abort();
    if (claimed->empty()) break;
    groups.push_back(std::move(*claimed));
  }
  s.enqueue_claim = since(t);
  s.claim_cpu = cpu_seconds() - cpu;
  s.claim_pages = pages_written(db);
  t = Clock::now();
  const int marked = mark_groups(rt, push, groups, false);
  s.mark = since(t);
  if (marked != kRecords) std::abort();
  return s;
}

void must(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) std::abort();
}

// insert_rows: the rows of make_batches through prepared INSERTs, 500 to a transaction; the
// seconds they took. `batch_sql` binds ?1 id, ?2 session, ?3 resource type, ?4 batch key,
// ?5 seq, ?6 total records, ?7 max alter id, ?8 company, ?9 API origin, ?10 the time and, when
// `records_sql` is empty, ?11 the records; else the records go through `records_sql`
// (?1 id, ?2 records), a row of their own beside each batch.
double insert_rows(sqlite3* db, const char* batch_sql, const char* records_sql,
                   const std::string& now) {
  const auto t = Clock::now();
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* rec = nullptr;
  must(sqlite3_prepare_v2(db, batch_sql, -1, &ins, nullptr));
  if (*records_sql) must(sqlite3_prepare_v2(db, records_sql, -1, &rec, nullptr));
  for (int done = 0; done < kRecords; done += kPerTransaction) {
    auto batches = make_batches(done);
    must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    for (auto& b : batches) {
      auto id = b.id.to_string(), session = b.session_id.to_string();
      sqlite3_reset(ins);
      sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, session.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, b.resource_type.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, b.batch_key.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(ins, 5, b.seq);
      sqlite3_bind_int64(ins, 6, b.total_records);
      sqlite3_bind_int64(ins, 7, b.max_alterid);
      sqlite3_bind_text(ins, 8, "42", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 9, "https://api.example", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 10, now.c_str(), -1, SQLITE_STATIC);
      if (!rec) sqlite3_bind_text(ins, 11, b.records_json.c_str(), -1, SQLITE_STATIC);
      must(sqlite3_step(ins));
      if (rec) {
        sqlite3_reset(rec);
        sqlite3_bind_text(rec, 1, id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rec, 2, b.records_json.c_str(), -1, SQLITE_STATIC);
        must(sqlite3_step(rec));
      }
    }
    must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(rec);
  return since(t);
}

// The bare baseline: the same rows in one 15-column table, records inside, then claimed and
// marked done through bare prepared statements.
Seconds run_baseline(DbHandle handle) {
  sqlite3* db = handle.shared()->db;
  must(sqlite3_exec(db,
                    "CREATE TABLE baseline_batch (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
                    "resource_type TEXT NOT NULL, batch_key TEXT NOT NULL, state TEXT NOT NULL, "
                    "attempts INTEGER NOT NULL, seq INTEGER NOT NULL, total_records INTEGER NOT "
                    "NULL, max_alterid INTEGER NOT NULL, records_json TEXT NOT NULL, "
                    "qx_company_id TEXT, api_origin TEXT, next_attempt_at TEXT NOT NULL, "
                    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
                    nullptr, nullptr, nullptr));
  Seconds s;
  auto t = Clock::now();
  s.enqueue = insert_rows(db,
                          "INSERT INTO baseline_batch (id, session_id, resource_type, batch_key, "
                          "state, attempts, seq, total_records, max_alterid, records_json, "
                          "qx_company_id, api_origin, next_attempt_at, created_at, updated_at) "
                          "VALUES (?1,?2,?3,?4,'pending',0,?5,?6,?7,?11,?8,?9,?10,?10,?10)",
                          "", "2026-12-15T12:00:00.000000+00:00");
  sqlite3_stmt* claim = nullptr;
  must(sqlite3_prepare_v2(db,
                          "UPDATE baseline_batch SET state='in_flight', attempts=attempts+1 "
                          "WHERE rowid IN (SELECT rowid FROM baseline_batch WHERE "
                          "state='pending' ORDER BY rowid LIMIT 500) RETURNING id",
                          -1, &claim, nullptr));
  std::vector<std::vector<std::string>> groups;
  for (;;) {
    sqlite3_reset(claim);
    std::vector<std::string> g;
    while (sqlite3_step(claim) == SQLITE_ROW)
      g.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(claim, 0)));
    if (g.empty()) break;
    groups.push_back(std::move(g));
  }
  sqlite3_finalize(claim);
  s.enqueue_claim = since(t);
  t = Clock::now();
  sqlite3_stmt* done = nullptr;
  must(sqlite3_prepare_v2(db, "UPDATE baseline_batch SET state='done' WHERE id=?1", -1, &done,
                          nullptr));
  for (auto& g : groups) {
    must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    for (auto& id : g) {
      sqlite3_reset(done);
      sqlite3_bind_text(done, 1, id.c_str(), -1, SQLITE_STATIC);
      must(sqlite3_step(done));
    }
    must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }
  sqlite3_finalize(done);
  s.mark = since(t);
  return s;
}

// copy_schema: the CREATE statements of `table` and its indexes, from the live schema, made
// again under the name `copy` (its indexes prefixed likewise).
void copy_schema(sqlite3* db, const std::string& table, const std::string& copy) {
  sqlite3_stmt* st = nullptr;
  must(sqlite3_prepare_v2(db,
                          "SELECT type, name, sql FROM sqlite_schema WHERE tbl_name = ?1 AND "
                          "type IN ('table','index') AND sql IS NOT NULL ORDER BY type DESC",
                          -1, &st, nullptr));
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> made;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    // "CREATE TABLE <table> (" or "CREATE INDEX <name> ON <table> (", names quoted or not
    auto replace = [&sql](const std::string& from, const std::string& to) {
      const auto at = sql.find(from);
      if (at == std::string::npos) std::abort();
      sql.replace(at, from.size(), to);
    };
    if (type == "index") {
      replace(name, "baseline_" + name);
      replace(" ON " + table + " ", " ON " + copy + " ");
    } else {
      replace(table, copy);
    }
    made.push_back(std::move(sql));
  }
  sqlite3_finalize(st);
  if (made.empty()) std::abort();
  for (const auto& sql : made) must(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

// The goal's baseline: the store's rows through bare prepared INSERTs into copies of its own
// tables, on a connection opened as the store's is; the seconds of the INSERTs.
struct SameTable {
  double insert = 0, claim = 0;
  double insert_cpu = 0, claim_cpu = 0;  // their processor time
  int insert_pages = 0, claim_pages = 0;
};

// bare_claims: after the baseline's INSERTs (not part of the goal's baseline), the store's own
// claim statement run bare on the copies, 500 rows a claim until none is left: one prepared
// UPDATE choosing and marking the rows (the same columns set, the same choice, the same index
// hints), without returning or reading a row, each in a transaction committed as the store
// commits a claim (not synced). What any claim made of that statement costs at least.
double bare_claims(sqlite3* db, int& pages) {
  const std::string scope =
      "((qx_company_id = ?3 AND (api_origin = ?6 OR api_origin IS NULL)) OR (qx_company_id IS "
      "NULL AND batch_key LIKE 'tally-' || substr(?4, 1, 8) || '-%'))";
  const std::string sql =
      "UPDATE baseline_push_batch SET state='in_flight', attempts=attempts+1, updated_at=?1, "
      "sent_at=COALESCE(sent_at, ?1) WHERE rowid IN (SELECT r FROM (SELECT r, s FROM (SELECT "
      "rowid AS r, seq AS s FROM baseline_push_batch INDEXED BY "
      "baseline_idx_push_batch_ready_seq WHERE state IN ('pending','failed') AND "
      "next_attempt_at <= ?1 AND " +
      scope +
      " ORDER BY seq LIMIT ?2) UNION ALL SELECT r, s FROM (SELECT rowid AS r, seq AS s FROM "
      "baseline_push_batch INDEXED BY baseline_idx_push_batch_in_flight WHERE state = "
      "'in_flight' AND updated_at <= ?5 AND " +
      scope + " ORDER BY seq LIMIT ?2) ORDER BY s LIMIT ?2))";
  const auto now = std::chrono::system_clock::now();
  const std::string now_text = adapters::sqlite::push_time_text(now);
  const std::string cutoff = adapters::sqlite::push_time_text(now - ports::kStrandedBatchAge);
  pages_written(db);
  const auto t = Clock::now();
  sqlite3_stmt* st = nullptr;
  must(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr));
  must(sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr));
  int claimed = 0;
  for (;;) {
    must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, now_text.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, kPerTransaction);
    sqlite3_bind_text(st, 3, "42", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, "abcdef12", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, cutoff.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, "https://api.example", -1, SQLITE_STATIC);
    must(sqlite3_step(st));
    const int n = sqlite3_changes(db);
    must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    if (n == 0) break;
    claimed += n;
  }
  sqlite3_finalize(st);
  const double seconds = since(t);
  pages = pages_written(db);
  if (claimed != kRecords) std::abort();
  return seconds;
}

SameTable run_same_table_baseline(DbHandle handle) {
  sqlite3* db = handle.shared()->db;
  copy_schema(db, "tally_push_batch", "baseline_push_batch");
  copy_schema(db, "tally_push_batch_records", "baseline_push_batch_records");
  SameTable s;
  pages_written(db);
  double cpu = cpu_seconds();
  s.insert = insert_rows(db,
                         "INSERT INTO baseline_push_batch (id, session_id, resource_type, "
                         "batch_key, state, attempts, seq, total_records, max_alterid, "
                         "qx_company_id, api_origin, next_attempt_at, created_at, updated_at) "
                         "VALUES (?1,?2,?3,?4,'pending',0,?5,?6,?7,?8,?9,?10,?10,?10)",
                         "INSERT INTO baseline_push_batch_records (batch_id, records_json) "
                         "VALUES (?1, ?2)",
                         "2026-12-15T12:00:00.000000Z");
  s.insert_cpu = cpu_seconds() - cpu;
  s.insert_pages = pages_written(db);
  cpu = cpu_seconds();
  s.claim = bare_claims(db, s.claim_pages);
  s.claim_cpu = cpu_seconds() - cpu;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each pair gets a folder of its own: a store's connection is released on the runtime's threads
// and may still be closing (removing its write-ahead log) when the next pair starts, which made a
// shared folder's removal stop halfway and left the baseline's table behind.
void run_pairs(benchmark::State& state, bool keyed) {
  Runtime rt(2, 2);
  const auto root = std::filesystem::temp_directory_path() /
                    ("qx_push_bench_" + std::to_string(::getpid()) + (keyed ? "_key" : "_plain"));
  std::filesystem::path dir;
  std::error_code ec;
  auto open = [&](const char* name, bool with_key) {
    auto path = (dir / name).string();
    auto h = with_key ? adapters::sqlite::db::open(path, kKey)
                      : adapters::sqlite::db::open_unencrypted(path);
    if (!h) std::abort();
    return std::move(*h);
  };
  std::vector<double> enqueue_ms, insert_base_ms, claim_ms, claim_base_ms, enqueue, claim,
      enqueue_claim, with_mark, mark_us, group4, over_insert, over_same, same_ms, enqueue_pages,
      claim_pages, same_insert_pages, claim_cpu_ms, group4_claim_cpu_us, bare_floor, bare_claim_ms,
      bare_claim_pages, same_work, enqueue_cpu_ms, same_insert_cpu_ms, bare_claim_cpu_ms;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      dir = root / ("pair" + std::to_string(pair));
      std::filesystem::remove_all(dir, ec);
      std::filesystem::create_directories(dir);
      // Each side starts with the other's writes on disk: their write-back would otherwise
      // slow the next side's syncs.
      Seconds st, base;
      SameTable same;
      auto store = [&] {
        ::sync();
        st = run_store(rt, open("store.db", keyed));
      };
      auto baseline = [&] {
        ::sync();
        base = run_baseline(open("base.db", false));
      };
      auto same_table = [&] {
        ::sync();
        auto handle = open("same.db", keyed);
        std::weak_ptr<adapters::sqlite::detail::SharedConnection> held = handle.shared();
        same = run_same_table_baseline(std::move(handle));
        closed(held);
      };
      // The three orders in turn, so that no side always follows the same one.
      switch (pair % 3) {
        case 0:
          store();
          same_table();
          baseline();
          break;
        case 1:
          same_table();
          baseline();
          store();
          break;
        default:
          baseline();
          store();
          same_table();
          break;
      }
      over_same.push_back(st.enqueue_claim / same.insert);
      same_work.push_back(st.enqueue_claim / (same.insert + same.claim));
      bare_floor.push_back((same.insert + same.claim) / same.insert);
      bare_claim_ms.push_back(same.claim * 1e3);
      bare_claim_pages.push_back(same.claim_pages);
      enqueue_pages.push_back(st.enqueue_pages);
      claim_pages.push_back(st.claim_pages);
      same_insert_pages.push_back(same.insert_pages);
      same_ms.push_back(same.insert * 1e3);
      enqueue_ms.push_back(st.enqueue * 1e3);
      insert_base_ms.push_back(base.enqueue * 1e3);
      claim_ms.push_back((st.enqueue_claim - st.enqueue) * 1e3);
      claim_base_ms.push_back((base.enqueue_claim - base.enqueue) * 1e3);
      enqueue.push_back(st.enqueue / base.enqueue);
      claim.push_back((st.enqueue_claim - st.enqueue) / (base.enqueue_claim - base.enqueue));
      enqueue_claim.push_back(st.enqueue_claim / base.enqueue_claim);
      with_mark.push_back((st.enqueue_claim + st.mark) / (base.enqueue_claim + base.mark));
      mark_us.push_back(st.mark / kRecords * 1e6);
      over_insert.push_back(st.enqueue_claim / base.enqueue);
      claim_cpu_ms.push_back(st.claim_cpu * 1e3);
      enqueue_cpu_ms.push_back(st.enqueue_cpu * 1e3);
      same_insert_cpu_ms.push_back(same.insert_cpu * 1e3);
      bare_claim_cpu_ms.push_back(same.claim_cpu * 1e3);
      double claim4 = 0;
      group4.push_back(group4_us(rt, open("group4.db", keyed), claim4));
      group4_claim_cpu_us.push_back(claim4);
    }
  }
  for (int tries = 0; tries < 3 && std::filesystem::exists(root); ++tries)
    std::filesystem::remove_all(root, ec);
  state.SetLabel(std::string("goal baseline: bare prepared INSERTs into copies of the store's "
                             "tables and indexes, ") +
                 (keyed ? "encrypted" : "plain") +
                 " file; bare baseline: one 15-column table, plain file");
  state.counters["enq_claim_x_same_insert_min"] =
      *std::min_element(over_same.begin(), over_same.end());
  state.counters["enq_claim_x_same_insert_med"] = median(over_same);
  state.counters["enq_claim_x_same_work_min"] =
      *std::min_element(same_work.begin(), same_work.end());
  state.counters["enq_claim_x_same_work_med"] = median(same_work);
  state.counters["enq_claim_ms_med"] = median(enqueue_ms) + median(claim_ms);
  state.counters["same_insert_ms_med"] = median(same_ms);
  state.counters["bare_claim_ms_med"] = median(bare_claim_ms);
  state.counters["bare_claim_pages_med"] = median(bare_claim_pages);
  state.counters["bare_claim_floor_x_med"] = median(bare_floor);
  state.counters["enqueue_pages_med"] = median(enqueue_pages);
  state.counters["claim_pages_med"] = median(claim_pages);
  state.counters["same_insert_pages_med"] = median(same_insert_pages);
  state.counters["enq_claim_x_insert_min"] =
      *std::min_element(over_insert.begin(), over_insert.end());
  state.counters["enq_claim_x_insert_med"] = median(over_insert);
  state.counters["claim_ms_med"] = median(claim_ms);
  state.counters["claim_cpu_ms_med"] = median(claim_cpu_ms);
  state.counters["enqueue_cpu_ms_med"] = median(enqueue_cpu_ms);
  state.counters["same_insert_cpu_ms_med"] = median(same_insert_cpu_ms);
  state.counters["bare_claim_cpu_ms_med"] = median(bare_claim_cpu_ms);
  state.counters["group4_claim_cpu_us_med"] = median(group4_claim_cpu_us);
  state.counters["enqueue_ms_med"] = median(enqueue_ms);
  state.counters["insert_base_ms_med"] = median(insert_base_ms);
  state.counters["claim_base_ms_med"] = median(claim_base_ms);
  state.counters["enqueue_x_med"] = median(enqueue);
  state.counters["claim_x_med"] = median(claim);
  state.counters["enq_claim_x_min"] = *std::min_element(enqueue_claim.begin(), enqueue_claim.end());
  state.counters["enq_claim_x_med"] = median(enqueue_claim);
  state.counters["with_mark_x_min"] = *std::min_element(with_mark.begin(), with_mark.end());
  state.counters["with_mark_x_med"] = median(with_mark);
  state.counters["mark_done_us_med"] = median(mark_us);
  state.counters["group4_us_med"] = median(group4);
}

void BM_PushQueueVsBaselineEncrypted(benchmark::State& state) { run_pairs(state, true); }
void BM_PushQueueVsBaselinePlain(benchmark::State& state) { run_pairs(state, false); }
BENCHMARK(BM_PushQueueVsBaselineEncrypted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_PushQueueVsBaselinePlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
