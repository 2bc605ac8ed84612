#include "adapters/sqlite/tally_push_repository.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

#include "adapters/sqlite/call_frame.hpp"
#include "adapters/sqlite/packed_text.hpp"
#include "adapters/sqlite/time_text.hpp"

namespace qx::adapters::sqlite {
namespace {

using ports::BatchCounts;
using ports::ManifestRefusal;
using ports::PushBatch;
using ports::PushHistoryRun;
using ports::PushScope;
using ports::PushSession;
using ports::PushSessionFacts;
using ports::QueuedManifest;
using ports::StoreError;
using ports::UtcTime;

template <class T>
Task<Result<T, StoreError>> ready(T value) {
  co_return value;
}

std::optional<std::string> null_if_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> opt_time(const std::optional<UtcTime>& t) {
  if (!t) return std::nullopt;
  return push_time_text(*t);
}

Uuid uuid_or_nil(std::string_view text) { return Uuid::parse(text).value_or(Uuid{}); }

SqlResult<std::optional<UtcTime>> read_opt_time(const Statement& st, int col) {
  auto text = QX_TRY(st.opt_text_view(col));
  if (!text) return std::optional<UtcTime>{};
  return std::optional<UtcTime>(time_or_now(*text));
}

SqlResult<void> bind_counts(Statement& st, const BatchCounts& c, const int (&pos)[8]) {
  const std::uint64_t v[8] = {c.created, c.updated,  c.skipped,         c.failed,
                              c.deleted, c.restored, c.skipped_deleted, c.held};
  for (int i = 0; i < 8; ++i) QX_TRY(st.bind(pos[i], clamp_to_i64(v[i])));
  return {};
}

// read_push_session: the nine session columns from `first`; none when the left join found no
// row (trigger is NULL).
SqlResult<std::optional<PushSession>> read_push_session(const Statement& st, int first) {
  if (st.is_null(first + 2)) return std::optional<PushSession>{};
  PushSession s;
  s.meta.trigger = QX_TRY(st.text(first + 2));
  s.meta.tally_company_guid = QX_TRY(st.opt_text(first + 0)).value_or("");
  s.meta.tally_company_name = QX_TRY(st.opt_text(first + 1)).value_or("");
  s.meta.started_by_user_id = QX_TRY(st.opt_int64(first + 3));
  s.meta.started_by_name = QX_TRY(st.opt_text(first + 4));
  s.meta.trigger_reason = QX_TRY(st.opt_text(first + 5));
  s.finished_at = QX_TRY(read_opt_time(st, first + 6));
  s.skips_json = QX_TRY(st.opt_text(first + 7));
  s.control_json = QX_TRY(st.opt_text(first + 8));
  return std::optional<PushSession>(std::move(s));
}

constexpr std::string_view kSessionColumns =
    "m.tally_company_guid, m.tally_company_name, m.trigger, m.started_by_user_id, "
    "m.started_by_name, m.trigger_reason, m.finished_at, m.skips_json, m.control_json";

constexpr std::string_view kInsertBatch =
    "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, state, attempts, "
    "seq, total_records, max_alterid, qx_company_id, api_origin, next_attempt_at, "
    "created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,'pending',0,?5,?6,?7,?9,?10,MAX(?11,?12),COALESCE(?13,?11),?11) "
    "ON CONFLICT(session_id, batch_key) DO NOTHING";

// A batch's records, written or replaced (a batch keeps at most one row of records).
constexpr std::string_view kPutRecords =
    "INSERT INTO tally_push_batch_records (batch_id, records_json) VALUES (?1, ?2) "
    "ON CONFLICT(batch_id) DO UPDATE SET records_json = excluded.records_json";

// put_records: the batch's records through the prepared kPutRecords, packed when they are long
// enough to gain by it; the id and the bytes are bound without a copy (they outlive the step).
SqlResult<void> put_records(Statement& st, TextPacker& packer, const std::string& id,
                            const std::string& records) {
  QX_TRY(st.reset());
  QX_TRY(st.bind_unowned(1, id));
  QX_TRY(bind_records(st, 2, packer, records));
  return st.run();
}

// Inserter: kInsertBatch and kPutRecords prepared once for a whole transaction (preparing them
// again per row cost more than the insert itself). The batches of one call mostly share their
// due time and their run's start, so each one's text is kept from the row before.
struct Inserter {
  static SqlResult<Inserter> prepare(sqlite3* db) {
    return Inserter{db, QX_TRY(Statement::prepare(db, kInsertBatch)),
                    QX_TRY(Statement::prepare(db, kPutRecords))};
  }
  // TimeText: a time's text, kept while the next rows carry the same time.
  struct TimeText {
    const std::string& of(UtcTime t) {
      if (at != t) {
        at = t;
        text = push_time_text(t);
      }
      return text;
    }
    std::optional<UtcTime> at;
    std::string text;
  };
  sqlite3* db;
  Statement batch, records;
  TimeText due, created;
  bool shared_bound = false;
  TextPacker packer;
};

// bind_unowned_or_null: an optional text bound without a copy, or NULL.
SqlResult<void> bind_unowned_or_null(Statement& st, int pos,
                                     const std::optional<std::string>& text) {
  return text ? st.bind_unowned(pos, *text) : st.bind_null(pos);
}

// insert_one: one batch; its records only when its row was new (a batch already stored under
// the same run and key keeps what it has). Every text is bound without a copy: each outlives
// the step that reads it, and the statement is reset and bound again before its next step. The
// company, the origin and the time, shared by every row of the call, are bound once (a reset
// keeps the bindings).
SqlResult<void> insert_one(Inserter& in, const PushBatch& b,
                           const std::optional<std::string>& company,
                           const std::optional<std::string>& origin, const std::string& now) {
  Statement& st = in.batch;
  const std::string id = b.id.to_string();
  const std::string session = b.session_id.to_string();
  QX_TRY(st.reset());
  if (!in.shared_bound) {
    QX_TRY(bind_unowned_or_null(st, 9, company));
    QX_TRY(bind_unowned_or_null(st, 10, origin));
    QX_TRY(st.bind_unowned(11, now));
    in.shared_bound = true;
  }
  QX_TRY(st.bind_unowned(1, id));
  QX_TRY(st.bind_unowned(2, session));
  QX_TRY(st.bind_unowned(3, b.resource_type));
  QX_TRY(st.bind_unowned(4, b.batch_key));
  QX_TRY(st.bind(5, b.seq));
  QX_TRY(st.bind(6, std::int64_t(b.total_records)));
  QX_TRY(st.bind(7, b.max_alterid));
  QX_TRY(st.bind_unowned(12, in.due.of(b.next_attempt_at)));
  // A run's batches are stored as its read goes on; each carries the run's own start.
  if (b.created_at != ports::UtcTime{})
    QX_TRY(st.bind_unowned(13, in.created.of(b.created_at)));
  else
    QX_TRY(st.bind_null(13));
  QX_TRY(st.run());
  if (sqlite3_changes64(in.db) != 1 || b.records_json.empty()) return {};
  return put_records(in.records, in.packer, id, b.records_json);
}

// TimeTexts: the time columns of the rows a list reads, each column's last text kept with the
// time it reads as. A list's batches mostly share them (the due and start times of one enqueue,
// the times of one claim), so each is parsed once. A text that is not a time is never kept: it
// reads as the current time, as time_or_now reads it.
class TimeTexts {
 public:
  enum Column { kNextAttempt, kCreated, kReplayed, kSent, kUpdated, kColumns };

  UtcTime read(Column c, std::string_view text) {
    Slot& s = slots_[c];
    if (s.kept && s.text == text) return s.at;
    const auto at = parse_rfc3339(text);
    if (!at) return std::chrono::system_clock::now();
    s.text.assign(text);
    s.at = *at;
    s.kept = true;
    return *at;
  }
  SqlResult<std::optional<UtcTime>> read_opt(Column c, const Statement& st, int col) {
    auto text = QX_TRY(st.opt_text_view(col));
    if (!text) return std::optional<UtcTime>{};
    return std::optional<UtcTime>(read(c, *text));
  }

 private:
  struct Slot {
    std::string text;
    UtcTime at{};
    bool kept = false;
  };
  Slot slots_[kColumns];
};

// opt_text_into: an optional text column written into its field in place; NULL gives none.
SqlResult<void> opt_text_into(const Statement& st, int col, std::optional<std::string>& out) {
  const auto text = QX_TRY(st.opt_text_view(col));
  if (text)
    out.emplace(*text);
  else
    out.reset();
  return {};
}

// read_push_batch_into: read_push_batch into a batch already in its place.
SqlResult<void> read_push_batch_into(const Statement& st, int f, PushBatch& b, TimeTexts& times) {
  b.id = uuid_or_nil(QX_TRY(st.text_view(f + 0)));
  b.session_id = uuid_or_nil(QX_TRY(st.text_view(f + 1)));
  b.resource_type.assign(QX_TRY(st.text_view(f + 2)));
  b.batch_key.assign(QX_TRY(st.text_view(f + 3)));
  b.state = ports::parse_batch_state(QX_TRY(st.text_view(f + 4)));
  b.attempts = std::uint32_t(QX_TRY(st.int64(f + 5)));
  b.seq = QX_TRY(st.int64(f + 6));
  b.total_records = std::uint32_t(QX_TRY(st.int64(f + 7)));
  b.max_alterid = QX_TRY(st.int64(f + 8));
  b.records_json = QX_TRY(read_records_column(st, f + 9));
  QX_TRY(opt_text_into(st, f + 10, b.dispatch_status));
  b.c_created = QX_TRY(st.int64(f + 11));
  b.c_updated = QX_TRY(st.int64(f + 12));
  b.c_skipped = QX_TRY(st.int64(f + 13));
  b.c_failed = QX_TRY(st.int64(f + 14));
  b.c_deleted = QX_TRY(st.int64(f + 15));
  QX_TRY(opt_text_into(st, f + 16, b.errors_json));
  QX_TRY(opt_text_into(st, f + 17, b.last_error));
  b.next_attempt_at = times.read(TimeTexts::kNextAttempt, QX_TRY(st.text_view(f + 18)));
  b.created_at = times.read(TimeTexts::kCreated, QX_TRY(st.text_view(f + 19)));
  QX_TRY(opt_text_into(st, f + 20, b.warnings_json));
  b.c_restored = QX_TRY(st.int64(f + 21));
  b.c_skipped_deleted = QX_TRY(st.int64(f + 22));
  b.c_held = QX_TRY(st.int64(f + 23));
  QX_TRY(opt_text_into(st, f + 24, b.replayed_from_session_id));
  b.replayed_at = QX_TRY(times.read_opt(TimeTexts::kReplayed, st, f + 25));
  b.sent_at = QX_TRY(times.read_opt(TimeTexts::kSent, st, f + 26));
  b.updated_at = QX_TRY(times.read_opt(TimeTexts::kUpdated, st, f + 27));
  return {};
}

// read_batches: every row of `st`, each read in place into the list (a batch is some 500
// bytes, moved once more for every copy on the way); `expected` rows are made room for first.
SqlResult<std::vector<PushBatch>> read_batches(Statement& st, std::size_t expected = 0) {
  std::vector<PushBatch> out;
  out.reserve(expected);
  TimeTexts times;
  while (QX_TRY(st.step())) QX_TRY(read_push_batch_into(st, 0, out.emplace_back(), times));
  return out;
}

// read_session: a run's batches in seq order, with or without their records.
SqlResult<std::vector<PushBatch>> read_session(sqlite3* db, const std::string& id,
                                               bool with_records);

// bind_scope: the three texts of a scope at the given positions.
SqlResult<void> bind_scope(Statement& st, const PushScope& s, int company, int origin, int guid) {
  QX_TRY(st.bind(company, s.company_id));
  QX_TRY(st.bind(origin, s.api_origin));
  QX_TRY(st.bind(guid, s.tally_company_guid));
  return {};
}

// A batch that is pending, never claimed and due after ?N: held back by a run still reading.
std::string held_back(int n) {
  return "(state = 'pending' AND attempts = 0 AND next_attempt_at > ?" + std::to_string(n) + ")";
}

std::string held_back_cutoff(UtcTime now) { return push_time_text(now + ports::kHeldBackBeyond); }

// latest_session_text: the newest run's id text in scope, if any. The scope's two branches are
// asked apart, each walking the company index from its newest row and stopping at the first
// that fits: a row's scope and hold lie past its payload, and the one statement over both
// branches read them for every row of the scope before sorting (the whole overflow chain of
// each). The newer answer wins.
SqlResult<std::optional<std::string>> latest_session_text(sqlite3* db, const PushScope& scope) {
  const std::string tail = " AND NOT " + held_back(4) + " ORDER BY created_at DESC LIMIT 1";
  const std::string branches[] = {
      "SELECT session_id, created_at FROM tally_push_batch WHERE qx_company_id = ?1 AND "
      "(api_origin = ?3 OR api_origin IS NULL)" +
          tail,
      "SELECT session_id, created_at FROM tally_push_batch WHERE qx_company_id IS NULL AND "
      "batch_key LIKE 'tally-' || substr(?2, 1, 8) || '-%'" +
          tail};
  const std::string cutoff = held_back_cutoff(std::chrono::system_clock::now());
  std::optional<std::string> newest, newest_at;
  for (const auto& sql : branches) {
    auto st = QX_TRY(Statement::prepare(db, sql));
    QX_TRY(bind_scope(st, scope, 1, 3, 2));
    QX_TRY(st.bind(4, cutoff));
    if (!QX_TRY(st.step())) continue;
    auto at = QX_TRY(st.text(1));
    if (newest_at && *newest_at >= at) continue;
    newest = QX_TRY(st.text(0));
    newest_at = std::move(at);
  }
  return newest;
}

SqlResult<QueuedManifest> read_queued_manifest(const Statement& st) {
  QueuedManifest m;
  m.run_key = QX_TRY(st.text(0));
  m.company_id = QX_TRY(st.int64(1));
  m.payload_json = QX_TRY(st.text(2));
  m.chunks_expected = std::uint32_t(QX_TRY(st.int64(3)));
  m.chunks_sent = std::uint32_t(QX_TRY(st.int64(4)));
  m.attempts = std::uint32_t(QX_TRY(st.int64(5)));
  m.next_attempt_at = time_or_now(QX_TRY(st.text(6)));
  m.last_error = QX_TRY(st.opt_text(7));
  m.created_at = time_or_now(QX_TRY(st.text(8)));
  return m;
}

SqlResult<ManifestRefusal> read_manifest_refusal(const Statement& st) {
  ManifestRefusal r;
  r.run_key = QX_TRY(st.text(0));
  r.company_id = QX_TRY(st.int64(1));
  r.reason = QX_TRY(st.text(2));
  r.refused_at = time_or_now(QX_TRY(st.text(3)));
  return r;
}

SqlResult<std::vector<ManifestRefusal>> read_refusals(Statement& st) {
  std::vector<ManifestRefusal> out;
  while (QX_TRY(st.step())) out.push_back(QX_TRY(read_manifest_refusal(st)));
  return out;
}

// update_one: prepares, binds through `bind` and runs a statement that returns no rows.
template <class Bind>
SqlResult<void> update_one(sqlite3* db, std::string_view sql, Bind&& bind) {
  auto st = QX_TRY(Statement::prepare(db, sql));
  QX_TRY(bind(st));
  return st.run();
}

// unsynced_commit: runs `body` (one autocommitted write) with the connection's synchronous
// level at NORMAL, then puts the level back. In WAL mode such a commit is written to the log
// but not synced; the next synced commit syncs it with its own frames, since the log is
// synced whole. A power cut before that can only undo the newest unsynced commits, never a
// synced one nor the database's consistency.
template <class Body>
auto unsynced_commit(sqlite3* db, Body&& body) -> decltype(body()) {
  std::int64_t level = 2;
  {
    auto st = QX_TRY(Statement::prepare(db, "PRAGMA synchronous"));
    if (QX_TRY(st.step())) level = QX_TRY(st.int64(0));
  }
  if (level <= 1) return body();
  QX_TRY(exec(db, "PRAGMA synchronous = NORMAL"));
  auto r = body();
  auto restored = exec(db, "PRAGMA synchronous = " + std::to_string(level));
  if (!r) return r;
  if (!restored) return fail(restored.error());
  return r;
}

// RowWriter: conditional batch writes (ports::BatchWrite) inside the caller's transaction, each
// statement prepared once for all the rows it writes.
class RowWriter {
 public:
  RowWriter(sqlite3* db, std::string now) : db_(db), now_(std::move(now)) {}

  SqlResult<bool> write(const std::string& id, const ports::BatchWrite& w) {
    {
      Statement& st = QX_TRY(
          ready_statement(check_, "SELECT state, attempts FROM tally_push_batch WHERE id=?1", id));
      if (!QX_TRY(st.step())) return false;
      const auto state = ports::parse_batch_state(QX_TRY(st.text(0)));
      const auto attempts = QX_TRY(st.int64(1));
      QX_TRY(st.reset());
      if (std::find(w.while_in.begin(), w.while_in.end(), state) == w.while_in.end()) return false;
      if (w.while_attempts && attempts != std::int64_t(*w.while_attempts)) return false;
    }
    if (w.dispatch_status) {
      Statement& st = QX_TRY(ready_statement(
          answer_,
          "UPDATE tally_push_batch SET dispatch_status=?2, c_created=?3, c_updated=?4, "
          "c_skipped=?5, c_failed=?6, c_deleted=?7, errors_json=?8, warnings_json=?9, "
          "c_restored=?11, c_skipped_deleted=?12, c_held=?13, updated_at=?10 WHERE id=?1",
          id));
      QX_TRY(st.bind(2, *w.dispatch_status));
      QX_TRY(bind_counts(st, w.counts, {3, 4, 5, 6, 7, 11, 12, 13}));
      QX_TRY(st.bind(8, w.errors_json));
      QX_TRY(st.bind(9, w.warnings_json));
      QX_TRY(st.bind(10, now_));
      QX_TRY(st.run());
    }
    if (w.replay) {
      Statement& st = QX_TRY(ready_statement(
          replay_,
          "UPDATE tally_push_batch SET replayed_from_session_id=?2, replayed_at=?3 WHERE id=?1",
          id));
      QX_TRY(st.bind(2, w.replayed_from_session_id));
      QX_TRY(st.bind(3, opt_time(w.replayed_at)));
      QX_TRY(st.run());
    }
    if (w.records_json) {
      Statement& st = QX_TRY(
          ready_statement(records_, "UPDATE tally_push_batch SET max_alterid=?2 WHERE id=?1", id));
      QX_TRY(st.bind(2, w.max_alterid));
      QX_TRY(st.run());
      if (w.total_records) {
        Statement& count = QX_TRY(ready_statement(
            total_, "UPDATE tally_push_batch SET total_records=?2 WHERE id=?1", id));
        QX_TRY(count.bind(2, std::int64_t(*w.total_records)));
        QX_TRY(count.run());
      }
      if (!put_records_) put_records_.emplace(QX_TRY(Statement::prepare(db_, kPutRecords)));
      QX_TRY(put_records(*put_records_, packer_, id, *w.records_json));
    }
    if (w.state == ports::BatchState::Done) {
      Statement& st = QX_TRY(ready_statement(
          done_, "UPDATE tally_push_batch SET state='done', updated_at=?2 WHERE id=?1", id));
      QX_TRY(st.bind(2, now_));
      QX_TRY(st.run());
    } else {
      const std::string next = push_time_text(std::chrono::system_clock::now() +
                                              std::chrono::seconds(w.retry_after_secs));
      Statement& st = QX_TRY(ready_statement(
          parked_,
          "UPDATE tally_push_batch SET state=?2, last_error=?3, next_attempt_at=?4, "
          "updated_at=?5 WHERE id=?1",
          id));
      QX_TRY(st.bind(2, std::string(ports::to_text(w.state))));
      QX_TRY(st.bind(3, w.last_error));
      QX_TRY(st.bind(4, next));
      QX_TRY(st.bind(5, now_));
      QX_TRY(st.run());
    }
    return true;
  }

 private:
  // ready_statement: the statement, prepared on first use and reset after, with the row id
  // bound as ?1.
  SqlResult<std::reference_wrapper<Statement>> ready_statement(std::optional<Statement>& slot,
                                                               std::string_view sql,
                                                               const std::string& id) {
    if (!slot)
      slot.emplace(QX_TRY(Statement::prepare(db_, sql)));
    else
      QX_TRY(slot->reset());
    QX_TRY(slot->bind(1, id));
    return std::ref(*slot);
  }

  sqlite3* db_;
  std::string now_;
  std::optional<Statement> check_, answer_, replay_, records_, total_, put_records_, done_, parked_;
  TextPacker packer_;
};

}  // namespace

std::string batch_columns(bool with_records) {
  return std::string(
             "id, session_id, resource_type, batch_key, state, attempts, seq, total_records, "
             "max_alterid, ") +
         (with_records ? "COALESCE((SELECT r.records_json FROM tally_push_batch_records r WHERE "
                         "r.batch_id = tally_push_batch.id), '')"
                       : "''") +
         ", dispatch_status, c_created, c_updated, c_skipped, c_failed, c_deleted, errors_json, "
         "last_error, next_attempt_at, created_at, warnings_json, c_restored, c_skipped_deleted, "
         "c_held, replayed_from_session_id, replayed_at, sent_at, updated_at";
}

namespace {

SqlResult<std::vector<PushBatch>> read_session(sqlite3* db, const std::string& id,
                                               bool with_records) {
  auto st = QX_TRY(Statement::prepare(db, "SELECT " + batch_columns(with_records) +
                                              " FROM tally_push_batch WHERE session_id=?1 "
                                              "ORDER BY seq ASC"));
  QX_TRY(st.bind(1, id));
  return read_batches(st);
}

}  // namespace

std::string company_scope(int c, int o, int g, std::string_view no_index) {
  const std::string company = std::string(no_index) + "qx_company_id";
  return "((" + company + " = ?" + std::to_string(c) + " AND (api_origin = ?" + std::to_string(o) +
         " OR api_origin IS NULL)) OR (" + company +
         " IS NULL AND batch_key LIKE 'tally-' || "
         "substr(?" +
         std::to_string(g) + ", 1, 8) || '-%'))";
}

SqlResult<PushBatch> read_push_batch(const Statement& st, int f) {
  PushBatch b;
  TimeTexts times;
  QX_TRY(read_push_batch_into(st, f, b, times));
  return b;
}

// PushStore: batches

TallyPushRepository::Void TallyPushRepository::insert_batch(PushBatch batch, std::string company_id,
                                                            std::string api_origin) {
  return run_job<void>(
      handle_, pool_,
      [batch = std::move(batch), company = null_if_empty(std::move(company_id)),
       origin = null_if_empty(std::move(api_origin))](sqlite3* db) -> SqlResult<void> {
        // Two statements: the row and its records go together or not at all.
        return transaction(db, [&]() -> SqlResult<void> {
          auto in = QX_TRY(Inserter::prepare(db));
          return insert_one(in, batch, company, origin,
                            push_time_text(std::chrono::system_clock::now()));
        });
      });
}

TallyPushRepository::Void TallyPushRepository::insert_batches(std::vector<PushBatch> batches,
                                                              std::string company_id,
                                                              std::string api_origin) {
  return run_job<void>(
      handle_, pool_,
      [batches = std::move(batches), company = null_if_empty(std::move(company_id)),
       origin = null_if_empty(std::move(api_origin))](sqlite3* db) {
        const auto at = std::chrono::system_clock::now();
        auto body = [&] {
          return transaction(db, [&]() -> SqlResult<void> {
            auto now = push_time_text(at);
            auto in = QX_TRY(Inserter::prepare(db));
            for (const auto& b : batches) QX_TRY(insert_one(in, b, company, origin, now));
            return {};
          });
        };
        // Batches held back belong to no run yet: a power cut may take them (their run is
        // then unfinished anyway), and the synced commit that lets them go syncs them too.
        const bool all_held =
            !batches.empty() && std::all_of(batches.begin(), batches.end(), [&](const auto& b) {
              return b.next_attempt_at > at + ports::kHeldBackBeyond;
            });
        return all_held ? unsynced_commit(db, body) : body();
      });
}

// The claim's statements, kept across claims and used under the connection's mutex like any
// other. They hold the connection, so the connection is closed only after they are gone.
namespace {

// ClaimReads: the statements that read a claim's batches back, kept with the claim's own.
struct ClaimReads {
  std::optional<Statement> range, listed, records_from, records_of;
  // reset: each statement made ready for the next claim; one that cannot be reset, or all of
  // them after a read that failed, are dropped and prepared again when next needed.
  void reset(bool failed) {
    for (auto* st : {&range, &listed, &records_from, &records_of})
      if (*st && (failed || !(*st)->reset())) st->reset();
  }
};

}  // namespace

struct TallyPushRepository::ClaimStatements {
  std::shared_ptr<detail::SharedConnection> connection;
  std::optional<Statement> claim;
  ClaimReads reads;
};

TallyPushRepository::TallyPushRepository(DbHandle handle, boost::asio::thread_pool& pool)
    : handle_(std::move(handle)),
      pool_(pool),
      claim_(
          std::make_shared<ClaimStatements>(ClaimStatements{handle_.shared(), std::nullopt, {}})) {
  // The kept statements go when the store closes, so the close is not held off by them; no
  // claim runs after it.
  std::lock_guard lock(handle_.shared()->mutex);
  handle_.shared()->before_close.push_back([kept = std::weak_ptr<ClaimStatements>(claim_)] {
    if (auto c = kept.lock()) {
      c->claim.reset();
      c->reads.reset(/*failed=*/true);
    }
  });
}

namespace {

// Due batches and stranded in-flight ones are found through their own indexes, each in send
// order up to the limit, then merged: one walk over every row in flight before the first due
// one made a claim grow with how much was in flight. Rows are updated by rowid, not through the
// id's index. The statement returns nothing: the rows it marks are taken from SQLite's report
// of each row it changes (MarkedRows), and read again by their rows afterwards. A RETURNING
// clause runs once per row as a program of its own and holds every row it returns in a table
// of its own until the statement ends: returning the whole batch cost more than reading it
// again, and even returning the row id alone cost a tenth of the claim's own statement.
const std::string& claim_sql() {
  static const std::string sql =
      "UPDATE tally_push_batch SET state='in_flight', attempts=attempts+1, updated_at=?1, "
      "sent_at=COALESCE(sent_at, ?1) WHERE rowid IN (SELECT r FROM ("
      "SELECT r, s FROM (SELECT rowid AS r, seq AS s FROM tally_push_batch INDEXED BY "
      "idx_push_batch_ready_seq WHERE state IN ('pending','failed') AND next_attempt_at <= ?1 "
      "AND " +
      company_scope(3, 6, 4) +
      " ORDER BY seq LIMIT ?2) UNION ALL "
      "SELECT r, s FROM (SELECT rowid AS r, seq AS s FROM tally_push_batch INDEXED BY "
      "idx_push_batch_in_flight WHERE state = 'in_flight' AND updated_at <= ?5 AND " +
      company_scope(3, 6, 4) + " ORDER BY seq LIMIT ?2) ORDER BY s LIMIT ?2))";
  return sql;
}

// MarkedRows: while it lives, the row ids of the batch rows that statements on `db` update, in
// the order they are updated (SQLite's update hook; no other hook is used on the connection).
class MarkedRows {
 public:
  MarkedRows(sqlite3* db, std::size_t expected) : db_(db) {
    rows_.reserve(expected);
    sqlite3_update_hook(db_, &MarkedRows::note, this);
  }
  ~MarkedRows() { sqlite3_update_hook(db_, nullptr, nullptr); }
  MarkedRows(const MarkedRows&) = delete;
  MarkedRows& operator=(const MarkedRows&) = delete;

  // take: the rows noted; fails when one could not be noted (out of memory).
  SqlResult<std::vector<std::int64_t>> take() {
    if (lost_) return fail(SqlError{"the claimed batches could not be noted: out of memory"});
    return std::move(rows_);
  }

 private:
  static void note(void* self, int op, const char*, const char* table, sqlite3_int64 row) {
    auto& m = *static_cast<MarkedRows*>(self);
    if (op != SQLITE_UPDATE || std::strcmp(table, "tally_push_batch") != 0) return;
    try {
      m.rows_.push_back(row);
    } catch (...) {
      m.lost_ = true;
    }
  }

  sqlite3* db_;
  std::vector<std::int64_t> rows_;
  bool lost_ = false;
};

// attach_records: each batch's records, for batches in row order. A queue's records rows were
// written in the order of its batches, so after one batch's records are found by its id the
// next batch's are mostly the next row: the rows from there are walked (`from`) while they are
// the next batches', and a batch whose records are not the next row is looked up by its id
// (`of`), the walk then going on after what that found. A batch without records keeps ''.
SqlResult<void> attach_records(sqlite3* db, ClaimReads& reads, std::vector<PushBatch>& batches) {
  if (!reads.records_of)
    reads.records_of.emplace(QX_TRY(Statement::prepare(
        db, "SELECT rowid, records_json FROM tally_push_batch_records WHERE batch_id = ?1")));
  if (!reads.records_from)
    reads.records_from.emplace(QX_TRY(Statement::prepare(
        db,
        "SELECT batch_id, records_json FROM tally_push_batch_records WHERE rowid > ?1 "
        "ORDER BY rowid")));
  Statement& of = *reads.records_of;
  Statement& from = *reads.records_from;
  PackedRecords records;
  bool walking = false;  // `from` stands on a row
  for (auto& b : batches) {
    char id_text[36];
    b.id.write_text(id_text);
    const std::string_view id(id_text, sizeof id_text);
    if (walking && QX_TRY(from.text_view(0)) == id) {
      QX_TRY(records.take(from, 1, b.records_json));
      walking = QX_TRY(from.step());
      continue;
    }
    QX_TRY(of.reset());
    QX_TRY(of.bind(1, id));
    if (!QX_TRY(of.step())) continue;
    QX_TRY(records.take(of, 1, b.records_json));
    QX_TRY(from.reset());
    QX_TRY(from.bind(1, QX_TRY(of.int64(0))));
    walking = QX_TRY(from.step());
  }
  // Still within the claim's transaction: records that do not unpack fail the claim, which
  // then leaves every batch as it was.
  return records.unpack();
}

// read_claimed: the claimed batches read again by their rows within the claim's transaction
// (so as the claim left them), in row order, then their records. Rows that follow one another
// with no gap, as a queue written in send order mostly gives, are read as one range; others by
// the list of their ids.
SqlResult<std::vector<PushBatch>> read_claimed(sqlite3* db, ClaimReads& reads,
                                               const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return std::vector<PushBatch>{};
  const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
  // A statement updates a row at most once, so as many distinct rows as the span holds fill it.
  const bool whole_span = std::uint64_t(*high - *low) == rows.size() - 1;
  std::optional<Statement>& slot = whole_span ? reads.range : reads.listed;
  if (!slot)
    slot.emplace(QX_TRY(
        Statement::prepare(db, "SELECT " + batch_columns(false) + " FROM tally_push_batch WHERE " +
                                   (whole_span ? "rowid BETWEEN ?1 AND ?2"
                                               : "rowid IN (SELECT value FROM json_each(?1))"))));
  Statement& st = *slot;
  if (whole_span) {
    QX_TRY(st.bind(1, *low));
    QX_TRY(st.bind(2, *high));
  } else {
    std::string list = "[";
    for (const std::int64_t row : rows) {
      if (list.size() > 1) list += ',';
      list += std::to_string(row);
    }
    list += ']';
    QX_TRY(st.bind(1, list));
  }
  auto out = QX_TRY(read_batches(st, rows.size()));
  if (out.size() != rows.size()) return fail(SqlError{"a claimed batch is gone from the queue"});
  QX_TRY(attach_records(db, reads, out));
  return out;
}

}  // namespace

// A claim is committed without waiting for the disk (see unsynced_commit): a power cut that
// undoes it leaves its batches as they were before it, due again, so they are claimed and sent
// again under their own batch keys (answered as replays), as after a lost outcome.
Task<Result<std::vector<PushBatch>, StoreError>> TallyPushRepository::claim_due_batches(
    PushScope scope, UtcTime now, std::size_t limit) {
  return run_job<std::vector<PushBatch>>(
      handle_, pool_,
      [statements = claim_, scope = std::move(scope), now_text = push_time_text(now),
       cutoff = push_time_text(now - ports::kStrandedBatchAge), limit = clamp_to_i64(limit),
       expected =
           std::min<std::size_t>(limit, 1024)](sqlite3* db) -> SqlResult<std::vector<PushBatch>> {
        // One transaction: the batches are marked and read as one moment left them, and a
        // claim that fails leaves every batch as it was.
        auto out = QX_TRY(unsynced_commit(db, [&] {
          return transaction(db, [&]() -> SqlResult<std::vector<PushBatch>> {
            auto& kept = *statements;
            if (!kept.claim) kept.claim.emplace(QX_TRY(Statement::prepare(db, claim_sql())));
            Statement& st = *kept.claim;
            auto rows = [&]() -> SqlResult<std::vector<std::int64_t>> {
              QX_TRY(st.bind(1, now_text));
              QX_TRY(st.bind(2, limit));
              QX_TRY(bind_scope(st, scope, 3, 6, 4));
              QX_TRY(st.bind(5, cutoff));
              MarkedRows marked(db, expected);
              QX_TRY(st.run());
              return marked.take();
            }();
            // Reset on every way out, so that no claim leaves a statement open (it would hold
            // its locks past the transaction); one that cannot be reset is dropped and the
            // next claim prepares it again.
            if (!st.reset() || !rows) kept.claim.reset();
            if (!rows) return fail(rows.error());
            auto batches = read_claimed(db, kept.reads, *rows);
            kept.reads.reset(!batches);
            return batches;
          });
        }));
        // The rows come back in row order, which is mostly send order already; sorting a
        // sorted list still moved every batch through a buffer of its own.
        auto by_seq = [](const PushBatch& a, const PushBatch& b) { return a.seq < b.seq; };
        if (!std::is_sorted(out.begin(), out.end(), by_seq))
          std::stable_sort(out.begin(), out.end(), by_seq);
        return out;
      });
}

TallyPushRepository::Void TallyPushRepository::release_held_batches(Uuid session_id, UtcTime now) {
  return run_job<void>(
      handle_, pool_, [id = session_id.to_string(), at = push_time_text(now)](sqlite3* db) {
        return update_one(
            db,
            "UPDATE tally_push_batch SET next_attempt_at=?2, updated_at=?2 WHERE session_id=?1 "
            "AND state='pending' AND attempts=0 AND next_attempt_at > ?2",
            [&](Statement& st) -> SqlResult<void> {
              QX_TRY(st.bind(1, id));
              return st.bind(2, at);
            });
      });
}

TallyPushRepository::Void TallyPushRepository::discard_unclaimed_batches(Uuid session_id) {
  return run_job<void>(handle_, pool_, [id = session_id.to_string()](sqlite3* db) {
    return update_one(db,
                      "DELETE FROM tally_push_batch WHERE session_id=?1 AND state='pending' AND "
                      "attempts=0",
                      [&](Statement& st) -> SqlResult<void> { return st.bind(1, id); });
  });
}

TallyPushRepository::Void TallyPushRepository::order_held_batches(
    Uuid session_id, std::vector<ports::HeldBatchOrder> order, std::optional<UtcTime> release_at) {
  const auto now = std::chrono::system_clock::now();
  return run_job<void>(
      handle_, pool_,
      [id = session_id.to_string(), order = std::move(order), cutoff = held_back_cutoff(now),
       release =
           release_at ? std::optional(push_time_text(*release_at)) : std::nullopt](sqlite3* db) {
        return transaction(db, [&]() -> SqlResult<void> {
          auto st = QX_TRY(
              Statement::prepare(db,
                                 "UPDATE tally_push_batch SET seq=?3, max_alterid=?4, "
                                 "next_attempt_at=COALESCE(?6, next_attempt_at) WHERE id=?1 AND "
                                 "session_id=?2 AND " +
                                     held_back(5)));
          QX_TRY(st.bind(2, id));
          QX_TRY(st.bind(5, cutoff));
          QX_TRY(st.bind(6, release));
          for (const auto& o : order) {
            QX_TRY(st.reset());
            QX_TRY(st.bind(1, o.id.to_string()));
            QX_TRY(st.bind(3, o.seq));
            QX_TRY(st.bind(4, o.max_alterid));
            QX_TRY(st.run());
            // A batch gone or no longer held: the run's book is not whole in the queue.
            if (sqlite3_changes64(db) != 1)
              return fail(SqlError{"a held batch of the run is missing or was let go"});
          }
          return {};
        });
      });
}

Task<Result<std::uint64_t, StoreError>> TallyPushRepository::discard_held_batches(UtcTime now) {
  return run_job<std::uint64_t>(
      handle_, pool_, [cutoff = held_back_cutoff(now)](sqlite3* db) -> SqlResult<std::uint64_t> {
        // "pending" is one of the states of the waiting batches' index, which the planner
        // takes only when the statement names them as that index does.
        auto st = QX_TRY(Statement::prepare(
            db, "DELETE FROM tally_push_batch WHERE state IN ('pending','failed') AND " +
                    held_back(1)));
        QX_TRY(st.bind(1, cutoff));
        QX_TRY(st.run());
        return std::uint64_t(sqlite3_changes64(db));
      });
}

Task<Result<std::uint64_t, StoreError>> TallyPushRepository::requeue_stale_batches(UtcTime before) {
  return run_job<std::uint64_t>(
      handle_, pool_, [cutoff = push_time_text(before)](sqlite3* db) -> SqlResult<std::uint64_t> {
        auto st = QX_TRY(Statement::prepare(
            db,
            "UPDATE tally_push_batch SET state='pending', next_attempt_at=?2, updated_at=?2 "
            "WHERE state='in_flight' AND updated_at <= ?1"));
        QX_TRY(st.bind(1, cutoff));
        QX_TRY(st.bind(2, push_time_text(std::chrono::system_clock::now())));
        QX_TRY(st.run());
        return std::uint64_t(sqlite3_changes64(db));
      });
}

// Committed without waiting for the disk, as the outcomes it stands for: a power cut that undoes
// it leaves the rows "in_flight", requeued at the next start.
Task<Result<std::uint64_t, StoreError>> TallyPushRepository::requeue_claims(
    std::vector<ports::BatchClaim> claims) {
  if (claims.empty()) return ready(std::uint64_t{0});
  return run_job<std::uint64_t>(
      handle_, pool_, [claims = std::move(claims)](sqlite3* db) -> SqlResult<std::uint64_t> {
        return unsynced_commit(db, [&] {
          return transaction(db, [&]() -> SqlResult<std::uint64_t> {
            auto st = QX_TRY(Statement::prepare(
                db,
                "UPDATE tally_push_batch SET state='pending', next_attempt_at=?3, updated_at=?3 "
                "WHERE id=?1 AND state='in_flight' AND attempts=?2"));
            const std::string at = push_time_text(std::chrono::system_clock::now());
            std::uint64_t requeued = 0;
            for (const auto& c : claims) {
              QX_TRY(st.reset());
              QX_TRY(st.bind(1, c.batch_id.to_string()));
              QX_TRY(st.bind(2, std::int64_t{c.attempts}));
              QX_TRY(st.bind(3, at));
              QX_TRY(st.run());
              requeued += std::uint64_t(sqlite3_changes64(db));
            }
            return requeued;
          });
        });
      });
}

TallyPushRepository::Void TallyPushRepository::record_dispatch_result(
    Uuid batch_id, std::string dispatch_status, BatchCounts counts,
    std::optional<std::string> errors_json, std::optional<std::string> warnings_json) {
  return run_job<void>(
      handle_, pool_,
      [id = batch_id.to_string(), status = std::move(dispatch_status), counts,
       errors = std::move(errors_json), warnings = std::move(warnings_json)](sqlite3* db) {
        return update_one(
            db,
            "UPDATE tally_push_batch SET dispatch_status=?2, c_created=?3, c_updated=?4, "
            "c_skipped=?5, c_failed=?6, c_deleted=?7, errors_json=?8, warnings_json=?9, "
            "updated_at=?10, c_restored=?11, c_skipped_deleted=?12, c_held=?13 WHERE id=?1",
            [&](Statement& st) -> SqlResult<void> {
              QX_TRY(st.bind(1, id));
              QX_TRY(st.bind(2, status));
              QX_TRY(bind_counts(st, counts, {3, 4, 5, 6, 7, 11, 12, 13}));
              QX_TRY(st.bind(8, errors));
              QX_TRY(st.bind(9, warnings));
              return st.bind(10, push_time_text(std::chrono::system_clock::now()));
            });
      });
}

TallyPushRepository::Void TallyPushRepository::record_counts(Uuid batch_id, BatchCounts counts) {
  return run_job<void>(handle_, pool_, [id = batch_id.to_string(), counts](sqlite3* db) {
    return update_one(db,
                      "UPDATE tally_push_batch SET c_created=?2, c_updated=?3, c_skipped=?4, "
                      "c_failed=?5, c_deleted=?6, c_restored=?7, c_skipped_deleted=?8, "
                      "c_held=?9, updated_at=?10 WHERE id=?1 AND state='in_flight'",
                      [&](Statement& st) -> SqlResult<void> {
                        QX_TRY(st.bind(1, id));
                        QX_TRY(bind_counts(st, counts, {2, 3, 4, 5, 6, 7, 8, 9}));
                        return st.bind(10, push_time_text(std::chrono::system_clock::now()));
                      });
  });
}

TallyPushRepository::Void TallyPushRepository::record_replay(
    Uuid batch_id, std::optional<std::string> from_session, std::optional<UtcTime> replayed_at) {
  return run_job<void>(handle_, pool_,
                       [id = batch_id.to_string(), from = std::move(from_session),
                        at = opt_time(replayed_at)](sqlite3* db) {
                         return update_one(
                             db,
                             "UPDATE tally_push_batch SET replayed_from_session_id=?2, "
                             "replayed_at=?3, updated_at=?4 WHERE id=?1",
                             [&](Statement& st) -> SqlResult<void> {
                               QX_TRY(st.bind(1, id));
                               QX_TRY(st.bind(2, from));
                               QX_TRY(st.bind(3, at));
                               return st.bind(4, push_time_text(std::chrono::system_clock::now()));
                             });
                       });
}

TallyPushRepository::Void TallyPushRepository::replace_records(Uuid batch_id,
                                                               std::string records_json,
                                                               std::int64_t max_alterid) {
  return run_job<void>(
      handle_, pool_,
      [id = batch_id.to_string(), records = std::move(records_json), max_alterid](sqlite3* db) {
        return transaction(db, [&]() -> SqlResult<void> {
          QX_TRY(update_one(db,
                            "UPDATE tally_push_batch SET max_alterid=?2, updated_at=?3 WHERE id=?1",
                            [&](Statement& st) -> SqlResult<void> {
                              QX_TRY(st.bind(1, id));
                              QX_TRY(st.bind(2, max_alterid));
                              return st.bind(3, push_time_text(std::chrono::system_clock::now()));
                            }));
          // An id that matches no batch stores no records.
          if (sqlite3_changes64(db) != 1) return {};
          auto st = QX_TRY(Statement::prepare(db, kPutRecords));
          TextPacker packer;
          return put_records(st, packer, id, records);
        });
      });
}

// mark_done is not synced to disk at once: a power cut can lose the mark, never the batch.
// The batch then stays "in_flight", is claimed again once stranded (kStrandedBatchAge) and
// sent again under its own batch key, which the service answers as a replay.
TallyPushRepository::Void TallyPushRepository::mark_done(Uuid batch_id) {
  return run_job<void>(handle_, pool_, [id = batch_id.to_string()](sqlite3* db) {
    return unsynced_commit(db, [&] {
      return update_one(db, "UPDATE tally_push_batch SET state='done', updated_at=?2 WHERE id=?1",
                        [&](Statement& st) -> SqlResult<void> {
                          QX_TRY(st.bind(1, id));
                          return st.bind(2, push_time_text(std::chrono::system_clock::now()));
                        });
    });
  });
}

Task<Result<bool, StoreError>> TallyPushRepository::write_batch_if(Uuid batch_id,
                                                                   ports::BatchWrite w) {
  return run_job<bool>(handle_, pool_, [id = batch_id.to_string(), w = std::move(w)](sqlite3* db) {
    return transaction(db, [&]() -> SqlResult<bool> {
      RowWriter writer(db, push_time_text(std::chrono::system_clock::now()));
      return writer.write(id, w);
    });
  });
}

// The group is committed without waiting for the disk (see unsynced_commit): every write in it
// takes a row out of its claim, so a power cut that undoes it leaves the rows "in_flight",
// requeued at the next start and sent again under their own batch keys (answered as replays).
Task<Result<std::vector<bool>, StoreError>> TallyPushRepository::write_batches_if(
    std::vector<ports::BatchRowWrite> writes) {
  if (writes.empty()) return ready(std::vector<bool>{});
  return run_job<std::vector<bool>>(
      handle_, pool_, [writes = std::move(writes)](sqlite3* db) -> SqlResult<std::vector<bool>> {
        return unsynced_commit(db, [&] {
          return transaction(db, [&]() -> SqlResult<std::vector<bool>> {
            RowWriter writer(db, push_time_text(std::chrono::system_clock::now()));
            std::vector<bool> written;
            written.reserve(writes.size());
            for (const auto& w : writes)
              written.push_back(QX_TRY(writer.write(w.batch_id.to_string(), w.write)));
            return written;
          });
        });
      });
}

TallyPushRepository::Void TallyPushRepository::mark_failed(Uuid batch_id, std::string error,
                                                           std::uint32_t retry_after_secs,
                                                           bool give_up) {
  auto next =
      push_time_text(std::chrono::system_clock::now() + std::chrono::seconds(retry_after_secs));
  return run_job<void>(handle_, pool_,
                       [id = batch_id.to_string(), error = std::move(error), next = std::move(next),
                        give_up](sqlite3* db) {
                         return update_one(
                             db,
                             "UPDATE tally_push_batch SET state=?2, last_error=?3, "
                             "next_attempt_at=?4, updated_at=?5 WHERE id=?1",
                             [&](Statement& st) -> SqlResult<void> {
                               QX_TRY(st.bind(1, id));
                               QX_TRY(st.bind(2, give_up ? "dead_letter" : "failed"));
                               QX_TRY(st.bind(3, error));
                               QX_TRY(st.bind(4, next));
                               return st.bind(5, push_time_text(std::chrono::system_clock::now()));
                             });
                       });
}

Task<Result<std::vector<PushBatch>, StoreError>> TallyPushRepository::session_batches(
    Uuid session_id) {
  return run_job<std::vector<PushBatch>>(
      handle_, pool_,
      [id = session_id.to_string()](sqlite3* db) -> SqlResult<std::vector<PushBatch>> {
        return read_session(db, id, true);
      });
}

Task<Result<std::vector<PushBatch>, StoreError>> TallyPushRepository::session_outline(
    Uuid session_id) {
  return run_job<std::vector<PushBatch>>(
      handle_, pool_,
      [id = session_id.to_string()](sqlite3* db) -> SqlResult<std::vector<PushBatch>> {
        return read_session(db, id, false);
      });
}

Task<Result<std::vector<ports::BatchStateCount>, StoreError>>
TallyPushRepository::session_state_counts(Uuid session_id) {
  return run_job<std::vector<ports::BatchStateCount>>(
      handle_, pool_,
      [id = session_id.to_string()](sqlite3* db) -> SqlResult<std::vector<ports::BatchStateCount>> {
        auto st = QX_TRY(Statement::prepare(
            db,
            "SELECT state, dispatch_status, COUNT(*), SUM(total_records) FROM tally_push_batch "
            "WHERE session_id=?1 GROUP BY state, dispatch_status"));
        QX_TRY(st.bind(1, id));
        std::vector<ports::BatchStateCount> out;
        while (QX_TRY(st.step())) {
          ports::BatchStateCount c;
          c.state = ports::parse_batch_state(QX_TRY(st.text(0)));
          c.dispatch_status = QX_TRY(st.opt_text(1));
          c.batches = std::uint64_t(QX_TRY(st.int64(2)));
          c.records = std::uint64_t(QX_TRY(st.int64(3)));
          out.push_back(std::move(c));
        }
        return out;
      });
}

Task<Result<std::optional<Uuid>, StoreError>> TallyPushRepository::latest_session(PushScope scope) {
  // A database failure is reported; only a stored id that is not a UUID gives none.
  return run_job<std::optional<Uuid>>(
      handle_, pool_, [scope = std::move(scope)](sqlite3* db) -> SqlResult<std::optional<Uuid>> {
        auto text = QX_TRY(latest_session_text(db, scope));
        if (!text) return std::optional<Uuid>{};
        return Uuid::parse(*text);
      });
}

// PushStore: sessions

TallyPushRepository::Void TallyPushRepository::insert_session(Uuid session_id,
                                                              ports::SessionMeta meta) {
  return run_job<void>(
      handle_, pool_, [id = session_id.to_string(), meta = std::move(meta)](sqlite3* db) {
        return update_one(db,
                          "INSERT OR IGNORE INTO tally_push_session (session_id, "
                          "tally_company_guid, tally_company_name, trigger, "
                          "started_by_user_id, started_by_name, created_at, trigger_reason) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, id));
                            QX_TRY(st.bind(2, meta.tally_company_guid));
                            QX_TRY(st.bind(3, meta.tally_company_name));
                            QX_TRY(st.bind(4, meta.trigger));
                            QX_TRY(st.bind(5, meta.started_by_user_id));
                            QX_TRY(st.bind(6, meta.started_by_name));
                            QX_TRY(st.bind(7, push_time_text(std::chrono::system_clock::now())));
                            return st.bind(8, meta.trigger_reason);
                          });
      });
}

TallyPushRepository::Void TallyPushRepository::set_session_skips(Uuid session_id,
                                                                 std::string skips_json) {
  return run_job<void>(
      handle_, pool_, [id = session_id.to_string(), json = std::move(skips_json)](sqlite3* db) {
        return update_one(db, "UPDATE tally_push_session SET skips_json=?2 WHERE session_id=?1",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, id));
                            return st.bind(2, json);
                          });
      });
}

TallyPushRepository::Void TallyPushRepository::finish_session(Uuid session_id,
                                                              UtcTime finished_at) {
  return run_job<void>(
      handle_, pool_, [id = session_id.to_string(), at = push_time_text(finished_at)](sqlite3* db) {
        return update_one(db,
                          "UPDATE tally_push_session SET finished_at=?2 WHERE "
                          "session_id=?1 AND finished_at IS NULL",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, id));
                            return st.bind(2, at);
                          });
      });
}

TallyPushRepository::Void TallyPushRepository::set_session_control(Uuid session_id,
                                                                   std::string control_json) {
  return run_job<void>(
      handle_, pool_, [id = session_id.to_string(), json = std::move(control_json)](sqlite3* db) {
        return update_one(db, "UPDATE tally_push_session SET control_json=?2 WHERE session_id=?1",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, id));
                            return st.bind(2, json);
                          });
      });
}

Task<Result<std::vector<PushHistoryRun>, StoreError>> TallyPushRepository::session_history(
    PushScope scope, std::optional<UtcTime> before, std::size_t limit) {
  // A page never ends between runs that started in the same instant: it takes every run that
  // shares the start of its last one, so the next page, asked with that start as the cursor,
  // neither skips a run nor shows one twice. Such a page can be longer than the page size.
  std::string sql =
      "WITH runs AS ( SELECT session_id, MIN(created_at) AS started, MAX(updated_at) AS moved "
      "FROM tally_push_batch WHERE " +
      company_scope(1, 4, 2) +
      " GROUP BY session_id HAVING ?5 IS NULL OR MIN(created_at) < ?5 ), "
      "edge AS ( SELECT started FROM runs ORDER BY started DESC, session_id DESC "
      "LIMIT 1 OFFSET ?3 - 1 ) "
      "SELECT r.session_id, r.started, r.moved, " +
      std::string(kSessionColumns) +
      " FROM runs r LEFT JOIN tally_push_session m ON m.session_id = r.session_id "
      "WHERE ?3 > 0 AND r.started >= COALESCE((SELECT started FROM edge), '') "
      "ORDER BY r.started DESC, r.session_id DESC";
  std::int64_t page = limit > std::uint64_t(INT64_MAX) ? 50 : std::int64_t(limit);
  return run_job<std::vector<PushHistoryRun>>(
      handle_, pool_,
      [sql = std::move(sql), scope = std::move(scope), cursor = opt_time(before),
       page](sqlite3* db) -> SqlResult<std::vector<PushHistoryRun>> {
        std::vector<PushHistoryRun> runs;
        {
          auto st = QX_TRY(Statement::prepare(db, sql));
          QX_TRY(bind_scope(st, scope, 1, 4, 2));
          QX_TRY(st.bind(3, page));
          QX_TRY(st.bind(5, cursor));
          while (QX_TRY(st.step())) {
            PushHistoryRun run;
            run.session_id = uuid_or_nil(QX_TRY(st.text(0)));
            run.started = time_or_now(QX_TRY(st.text(1)));
            run.moved = QX_TRY(read_opt_time(st, 2));
            run.session = QX_TRY(read_push_session(st, 3));
            runs.push_back(std::move(run));
          }
        }
        auto st = QX_TRY(Statement::prepare(db, "SELECT " + batch_columns(false) +
                                                    " FROM tally_push_batch WHERE session_id=?1 "
                                                    "ORDER BY seq ASC"));
        for (auto& run : runs) {
          QX_TRY(st.reset());
          QX_TRY(st.bind(1, run.session_id.to_string()));
          run.batches = QX_TRY(read_batches(st));
        }
        return runs;
      });
}

Task<Result<std::optional<PushSessionFacts>, StoreError>> TallyPushRepository::session_summary(
    Uuid session_id) {
  return run_job<std::optional<PushSessionFacts>>(
      handle_, pool_,
      [id = session_id.to_string()](sqlite3* db) -> SqlResult<std::optional<PushSessionFacts>> {
        auto st = QX_TRY(Statement::prepare(
            db, "SELECT r.moved, " + std::string(kSessionColumns) +
                    " FROM (SELECT ?1 AS session_id, (SELECT MAX(updated_at) FROM "
                    "tally_push_batch WHERE session_id = ?1) AS moved) r LEFT JOIN "
                    "tally_push_session m ON m.session_id = r.session_id WHERE r.moved IS NOT "
                    "NULL"));
        QX_TRY(st.bind(1, id));
        if (!QX_TRY(st.step())) return std::optional<PushSessionFacts>{};
        PushSessionFacts facts;
        facts.moved = QX_TRY(read_opt_time(st, 0));
        facts.session = QX_TRY(read_push_session(st, 1));
        return std::optional<PushSessionFacts>(std::move(facts));
      });
}

TallyPushRepository::Void TallyPushRepository::compact_records(PushScope scope) {
  return run_job<void>(handle_, pool_, [scope = std::move(scope)](sqlite3* db) -> SqlResult<void> {
    auto newest = QX_TRY(latest_session_text(db, scope));
    if (!newest) return {};
    // Trimmed records are dropped: a batch without records reads as an empty payload. Rows
    // already trimmed have nothing left to drop, so a repeat writes nothing. The runs still
    // open are found through the waiting and the in-flight batches' own indexes.
    auto st = QX_TRY(Statement::prepare(
        db,
        "DELETE FROM tally_push_batch_records WHERE batch_id IN ( SELECT id FROM "
        "tally_push_batch WHERE session_id <> ?3 AND " +
            company_scope(1, 4, 2, "+") +
            " AND session_id NOT IN ( SELECT session_id FROM tally_push_batch WHERE state IN "
            "('pending','failed') UNION ALL SELECT session_id FROM tally_push_batch WHERE "
            "state = 'in_flight' ) )"));
    QX_TRY(bind_scope(st, scope, 1, 4, 2));
    QX_TRY(st.bind(3, *newest));
    return st.run();
  });
}

TallyPushRepository::Void TallyPushRepository::discard_unsent_batches(std::string company_id,
                                                                      std::string api_origin) {
  return run_job<void>(
      handle_, pool_,
      [company = std::move(company_id), origin = std::move(api_origin)](sqlite3* db) {
        return update_one(db,
                          "DELETE FROM tally_push_batch WHERE qx_company_id = ?1 AND "
                          "(api_origin = ?2 OR api_origin IS NULL) AND state IN "
                          "('pending','in_flight','failed')",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, company));
                            return st.bind(2, origin);
                          });
      });
}

// PushStore: reconciliation manifests

// A run's proof is stored in pieces of this size, each bound without a copy: SQLite builds
// each row whole in memory before writing it, so a piece is the most it holds at once.
constexpr std::size_t kManifestPiece = std::size_t{1} << 20;

// read_manifest_text: the proof's pieces joined into `m.payload_json`, sized once; a row
// without pieces keeps the text it holds itself.
SqlResult<void> read_manifest_text(sqlite3* db, QueuedManifest& m) {
  // The size of each piece's text: a packed piece names it in its first bytes.
  std::size_t size = 0, pieces = 0;
  {
    auto st = QX_TRY(Statement::prepare(
        db,
        "SELECT length(payload), substr(payload, 1, 18) FROM tally_recon_manifest_piece WHERE "
        "run_key=?1"));
    QX_TRY(st.bind(1, m.run_key));
    while (QX_TRY(st.step())) {
      ++pieces;
      std::optional<std::size_t> packed;
      if (st.is_blob(1)) packed = packed_size(QX_TRY(st.blob_view(1)));
      size += packed ? *packed : std::size_t(std::max<std::int64_t>(QX_TRY(st.int64(0)), 0));
    }
  }
  if (pieces == 0) return {};
  m.payload_json.clear();
  m.payload_json.reserve(size);
  auto st = QX_TRY(Statement::prepare(
      db, "SELECT payload FROM tally_recon_manifest_piece WHERE run_key=?1 ORDER BY piece"));
  QX_TRY(st.bind(1, m.run_key));
  while (QX_TRY(st.step())) QX_TRY(append_piece_column(st, 0, m.payload_json));
  return {};
}

// upsert_manifest_row: the row of `m` stored unsent (its proof text apart), or an open one
// of the same key reset; whether the row is open (one already sent or refused is left as it
// was, its proof with it).
SqlResult<bool> upsert_manifest_row(sqlite3* db, const QueuedManifest& m) {
  QX_TRY(update_one(
      db,
      "INSERT INTO tally_recon_manifest (run_key, company_id, payload_json, chunks_expected, "
      "chunks_sent, attempts, next_attempt_at, last_error, created_at) VALUES (?1, ?2, '', ?3, "
      "0, 0, ?4, NULL, ?5) ON CONFLICT(run_key) DO UPDATE SET company_id=excluded.company_id, "
      "chunks_expected=excluded.chunks_expected, chunks_sent=0, attempts=0, "
      "next_attempt_at=excluded.next_attempt_at, last_error=NULL WHERE sent_at IS NULL AND "
      "refused_at IS NULL",
      [&](Statement& st) -> SqlResult<void> {
        QX_TRY(st.bind(1, m.run_key));
        QX_TRY(st.bind(2, m.company_id));
        QX_TRY(st.bind(3, std::int64_t(m.chunks_expected)));
        QX_TRY(st.bind(4, push_time_text(m.next_attempt_at)));
        return st.bind(5, push_time_text(m.created_at));
      }));
  auto open = QX_TRY(Statement::prepare(
      db,
      "SELECT 1 FROM tally_recon_manifest WHERE run_key=?1 AND sent_at IS NULL AND "
      "refused_at IS NULL"));
  QX_TRY(open.bind(1, m.run_key));
  return QX_TRY(open.step());
}

// put_pieces: `text` stored as the run's pieces from `first` on, each at most kManifestPiece
// and bound as it stands; answers the number after the last one written.
SqlResult<std::int64_t> put_pieces(sqlite3* db, const std::string& run_key, std::int64_t first,
                                   std::string_view text) {
  if (text.empty()) return first;
  auto put = QX_TRY(Statement::prepare(
      db,
      "INSERT OR REPLACE INTO tally_recon_manifest_piece (run_key, piece, payload) VALUES (?1, "
      "?2, ?3)"));
  QX_TRY(put.bind(1, run_key));
  TextPacker packer;
  std::int64_t piece = first;
  for (std::size_t at = 0; at < text.size(); at += kManifestPiece, ++piece) {
    QX_TRY(put.bind(2, piece));
    QX_TRY(bind_piece(put, 3, packer, text.substr(at, kManifestPiece)));
    QX_TRY(put.run());
    QX_TRY(put.reset());
  }
  return piece;
}

SqlResult<void> delete_pieces(sqlite3* db, const std::string& run_key) {
  return update_one(db, "DELETE FROM tally_recon_manifest_piece WHERE run_key=?1",
                    [&](Statement& st) { return st.bind(1, run_key); });
}

TallyPushRepository::Void TallyPushRepository::queue_manifest(QueuedManifest m) {
  return run_job<void>(handle_, pool_, [m = std::move(m)](sqlite3* db) {
    if (m.payload_json.size() > std::size_t{INT_MAX})
      return SqlResult<void>(fail(SqlError{"manifest text too large to store"}));
    return transaction(db, [&]() -> SqlResult<void> {
      if (!QX_TRY(upsert_manifest_row(db, m))) return {};
      QX_TRY(delete_pieces(db, m.run_key));
      QX_TRY(put_pieces(db, m.run_key, 0, m.payload_json));
      return SqlResult<void>{};
    });
  });
}

TallyPushRepository::Void TallyPushRepository::put_manifest_piece(std::string run_key,
                                                                  std::uint32_t piece,
                                                                  std::string text) {
  return run_job<void>(
      handle_, pool_,
      [key = std::move(run_key), piece, text = std::move(text)](sqlite3* db) -> SqlResult<void> {
        if (text.size() > std::size_t{INT_MAX})
          return fail(SqlError{"manifest piece too large to store"});
        auto put = QX_TRY(Statement::prepare(
            db,
            "INSERT OR REPLACE INTO tally_recon_manifest_piece (run_key, piece, payload) VALUES "
            "(?1, ?2, ?3)"));
        QX_TRY(put.bind(1, key));
        QX_TRY(put.bind(2, std::int64_t(piece)));
        TextPacker packer;
        QX_TRY(bind_piece(put, 3, packer, text));
        // Like a held batch: the run queues its proof with a synced commit, which syncs this.
        return unsynced_commit(db, [&] { return put.run(); });
      });
}

TallyPushRepository::Void TallyPushRepository::blank_manifest_text(std::string run_key,
                                                                   std::uint32_t piece,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t length) {
  return run_job<void>(
      handle_, pool_, [key = std::move(run_key), piece, offset, length](sqlite3* db) {
        return unsynced_commit(db, [&] {
          return transaction(db, [&]() -> SqlResult<void> {
            std::string text;
            {
              auto st = QX_TRY(Statement::prepare(
                  db,
                  "SELECT payload FROM tally_recon_manifest_piece WHERE run_key=?1 AND piece=?2"));
              QX_TRY(st.bind(1, key));
              QX_TRY(st.bind(2, std::int64_t(piece)));
              if (!QX_TRY(st.step())) return fail(SqlError{"manifest piece missing"});
              QX_TRY(append_piece_column(st, 0, text));
            }
            if (offset > text.size() || length > text.size() - offset)
              return fail(SqlError{"manifest piece shorter than the text to blank"});
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(offset), length, ' ');
            TextPacker packer;
            return update_one(
                db,
                "UPDATE tally_recon_manifest_piece SET payload=?3 WHERE run_key=?1 AND piece=?2",
                [&](Statement& st) -> SqlResult<void> {
                  QX_TRY(st.bind(1, key));
                  QX_TRY(st.bind(2, std::int64_t(piece)));
                  return bind_piece(st, 3, packer, text);
                });
          });
        });
      });
}

TallyPushRepository::Void TallyPushRepository::queue_manifest_around(QueuedManifest m,
                                                                     std::uint32_t pieces,
                                                                     std::string tail) {
  return run_job<void>(
      handle_, pool_,
      [m = std::move(m), pieces, tail = std::move(tail)](sqlite3* db) -> SqlResult<void> {
        if (m.payload_json.size() > kManifestPiece)
          return fail(SqlError{"manifest header too large to store"});
        return transaction(db, [&]() -> SqlResult<void> {
          if (!QX_TRY(upsert_manifest_row(db, m))) return delete_pieces(db, m.run_key);
          {
            // The pieces written while the run read, and nothing else besides them.
            auto st = QX_TRY(Statement::prepare(
                db,
                "SELECT count(*), coalesce(min(piece), 1), coalesce(max(piece), 0) FROM "
                "tally_recon_manifest_piece WHERE run_key=?1"));
            QX_TRY(st.bind(1, m.run_key));
            QX_TRY(st.step());
            const std::int64_t count = QX_TRY(st.int64(0));
            const std::int64_t low = QX_TRY(st.int64(1));
            const std::int64_t high = QX_TRY(st.int64(2));
            if (count != pieces || (pieces > 0 && (low != 1 || high != pieces)))
              return fail(SqlError{"a piece of the run's proof is missing"});
          }
          QX_TRY(put_pieces(db, m.run_key, 0, m.payload_json));
          QX_TRY(put_pieces(db, m.run_key, std::int64_t(pieces) + 1, tail));
          return SqlResult<void>{};
        });
      });
}

Task<Result<std::uint64_t, StoreError>> TallyPushRepository::discard_manifest_pieces(
    std::optional<std::string> run_key) {
  return run_job<std::uint64_t>(
      handle_, pool_, [key = std::move(run_key)](sqlite3* db) -> SqlResult<std::uint64_t> {
        auto st = QX_TRY(Statement::prepare(
            db, key ? "DELETE FROM tally_recon_manifest_piece WHERE run_key=?1 AND run_key NOT "
                      "IN (SELECT run_key FROM tally_recon_manifest)"
                    : "DELETE FROM tally_recon_manifest_piece WHERE run_key NOT IN (SELECT "
                      "run_key FROM tally_recon_manifest)"));
        if (key) QX_TRY(st.bind(1, *key));
        QX_TRY(st.run());
        return std::uint64_t(sqlite3_changes64(db));
      });
}

Task<Result<std::vector<QueuedManifest>, StoreError>> TallyPushRepository::due_manifests(
    UtcTime now, std::size_t limit) {
  return run_job<std::vector<QueuedManifest>>(
      handle_, pool_,
      [now = push_time_text(now),
       limit = clamp_to_i64(limit)](sqlite3* db) -> SqlResult<std::vector<QueuedManifest>> {
        // One read transaction: the rows and their pieces as one moment left them.
        return transaction(db, [&]() -> SqlResult<std::vector<QueuedManifest>> {
          auto st = QX_TRY(Statement::prepare(
              db,
              "SELECT run_key, company_id, payload_json, chunks_expected, chunks_sent, attempts, "
              "next_attempt_at, last_error, created_at FROM tally_recon_manifest WHERE sent_at IS "
              "NULL AND refused_at IS NULL AND next_attempt_at <= ?1 ORDER BY created_at ASC LIMIT "
              "?2"));
          QX_TRY(st.bind(1, now));
          QX_TRY(st.bind(2, limit));
          std::vector<QueuedManifest> out;
          while (QX_TRY(st.step())) out.push_back(QX_TRY(read_queued_manifest(st)));
          for (auto& m : out) QX_TRY(read_manifest_text(db, m));
          return out;
        });
      });
}

TallyPushRepository::Void TallyPushRepository::record_manifest_progress(
    std::string run_key, std::uint32_t chunks_sent, std::uint32_t attempts, UtcTime next_attempt_at,
    std::optional<std::string> last_error) {
  return run_job<void>(
      handle_, pool_,
      [key = std::move(run_key), chunks_sent, attempts, next = push_time_text(next_attempt_at),
       error = std::move(last_error)](sqlite3* db) {
        return update_one(db,
                          "UPDATE tally_recon_manifest SET chunks_sent=?2, attempts=?3, "
                          "next_attempt_at=?4, last_error=?5 WHERE run_key=?1 AND sent_at IS "
                          "NULL AND refused_at IS NULL",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, key));
                            QX_TRY(st.bind(2, std::int64_t(chunks_sent)));
                            QX_TRY(st.bind(3, std::int64_t(attempts)));
                            QX_TRY(st.bind(4, next));
                            return st.bind(5, error);
                          });
      });
}

TallyPushRepository::Void TallyPushRepository::finish_manifest(
    std::string run_key, std::optional<std::string> refusal_reason, UtcTime at) {
  return run_job<void>(
      handle_, pool_,
      [key = std::move(run_key), reason = std::move(refusal_reason),
       at = push_time_text(at)](sqlite3* db) {
        if (!reason)
          return update_one(db,
                            "UPDATE tally_recon_manifest SET sent_at=?2, payload_json='', "
                            "chunks_sent=chunks_expected, last_error=NULL WHERE run_key=?1 AND "
                            "sent_at IS NULL",
                            [&](Statement& st) -> SqlResult<void> {
                              QX_TRY(st.bind(1, key));
                              return st.bind(2, at);
                            });
        return update_one(db,
                          "UPDATE tally_recon_manifest SET refused_at=?2, last_error=?3, "
                          "payload_json='' WHERE run_key=?1 AND sent_at IS NULL AND refused_at "
                          "IS NULL",
                          [&](Statement& st) -> SqlResult<void> {
                            QX_TRY(st.bind(1, key));
                            QX_TRY(st.bind(2, at));
                            return st.bind(3, *reason);
                          });
      });
}

Task<Result<std::vector<ManifestRefusal>, StoreError>> TallyPushRepository::refusals_among(
    std::vector<std::string> run_keys) {
  if (run_keys.empty()) return ready(std::vector<ManifestRefusal>{});
  std::string marks;
  for (std::size_t i = 0; i < run_keys.size(); ++i) marks += i ? ",?" : "?";
  return run_job<std::vector<ManifestRefusal>>(
      handle_, pool_,
      [keys = std::move(run_keys),
       sql = "SELECT run_key, company_id, COALESCE(last_error, ''), refused_at FROM "
             "tally_recon_manifest WHERE refused_at IS NOT NULL AND run_key IN (" +
             marks + ")"](sqlite3* db) -> SqlResult<std::vector<ManifestRefusal>> {
        auto st = QX_TRY(Statement::prepare(db, sql));
        for (std::size_t i = 0; i < keys.size(); ++i) QX_TRY(st.bind(int(i + 1), keys[i]));
        return read_refusals(st);
      });
}

Task<Result<std::vector<ManifestRefusal>, StoreError>> TallyPushRepository::recent_refusals(
    std::int64_t company_id, std::size_t limit) {
  return run_job<std::vector<ManifestRefusal>>(
      handle_, pool_,
      [company_id,
       limit = clamp_to_i64(limit)](sqlite3* db) -> SqlResult<std::vector<ManifestRefusal>> {
        auto st = QX_TRY(Statement::prepare(
            db,
            "SELECT run_key, company_id, COALESCE(last_error, ''), refused_at FROM "
            "tally_recon_manifest WHERE refused_at IS NOT NULL AND company_id = ?1 AND refused_at "
            ">= COALESCE((SELECT MAX(sent_at) FROM tally_recon_manifest WHERE company_id = ?1 AND "
            "sent_at IS NOT NULL), '') ORDER BY refused_at DESC LIMIT ?2"));
        QX_TRY(st.bind(1, company_id));
        QX_TRY(st.bind(2, limit));
        return read_refusals(st);
      });
}

Task<Result<std::optional<UtcTime>, StoreError>> TallyPushRepository::last_finished_at(
    PushScope scope) {
  std::string sql = "SELECT MAX(updated_at) FROM tally_push_batch WHERE " + company_scope(1, 3, 2) +
                    " AND session_id = ( SELECT session_id FROM tally_push_batch WHERE " +
                    company_scope(1, 3, 2) +
                    " GROUP BY session_id HAVING SUM(CASE WHEN state IN ('pending','in_flight') "
                    "THEN 1 ELSE 0 END) = 0 AND SUM(CASE WHEN state = 'done' THEN 1 ELSE 0 END) "
                    "> 0 ORDER BY MAX(created_at) DESC LIMIT 1 )";
  // A database failure is reported, never taken for "never synced".
  return run_job<std::optional<UtcTime>>(handle_, pool_,
                                         [sql = std::move(sql), scope = std::move(scope)](
                                             sqlite3* db) -> SqlResult<std::optional<UtcTime>> {
                                           auto st = QX_TRY(Statement::prepare(db, sql));
                                           QX_TRY(bind_scope(st, scope, 1, 3, 2));
                                           if (!QX_TRY(st.step())) return std::optional<UtcTime>{};
                                           return read_opt_time(st, 0);
                                         });
}

namespace {

// scope_hash: the push scope as the one number the sent kinds are kept under (FNV-1a over the
// three texts, each ended by a zero byte).
std::int64_t scope_hash(const PushScope& scope) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::string* part :
       {&scope.company_id, &scope.api_origin, &scope.tally_company_guid}) {
    for (unsigned char c : *part) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
    h *= 0x100000001b3ull;
  }
  return static_cast<std::int64_t>(h);
}

}  // namespace

// A first push notes a record for every one it sends, some 100,000 for a large book: they go
// in slices, each its own job and transaction, so that the worker's claims, which begin as the
// run lets its batches go, wait for one slice at most and never for the whole note. A slice is
// committed without waiting for the disk: a power cut can only take back notes, which a later
// run's note writes again (what a note that failed leaves too). Within a slice the records go
// in the table's own (signed) order, each one after the last.
TallyPushRepository::Void TallyPushRepository::note_sent_kinds(
    PushScope scope, std::vector<ports::SentKinds> records) {
  constexpr std::size_t kSlice = 2048;
  const std::int64_t key = scope_hash(scope);
  // Given by ascending unsigned hash (as a run notes them): the hashes with the top bit set,
  // negative in the table, go first.
  if (std::is_sorted(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.guid_hash < b.guid_hash; })) {
    const auto negative = std::partition_point(records.begin(), records.end(), [](const auto& r) {
      return static_cast<std::int64_t>(r.guid_hash) >= 0;
    });
    std::rotate(records.begin(), negative, records.end());
  }
  for (std::size_t at = 0; at < records.size(); at += kSlice) {
    std::vector<ports::SentKinds> slice(
        records.begin() + static_cast<std::ptrdiff_t>(at),
        records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + kSlice)));
    auto noted = co_await run_job<void>(
        handle_, pool_, [key, slice = std::move(slice)](sqlite3* db) -> SqlResult<void> {
          return unsynced_commit(db, [&] {
            return transaction(db, [&]() -> SqlResult<void> {
              // Many rows a statement (a statement's own cost was most of a row's), the rest
              // one at a time; the scope is ?1 in both.
              constexpr std::size_t kRows = 64;
              auto insert = [&](std::size_t rows) {
                std::string sql =
                    "INSERT INTO tally_push_sent_kinds (scope, guid_hash, kinds) VALUES ";
                for (std::size_t i = 0; i < rows; ++i) {
                  sql += i ? ",(?1,?" : "(?1,?";
                  sql += std::to_string(2 + 2 * i) + ",?" + std::to_string(3 + 2 * i) + ")";
                }
                sql += " ON CONFLICT(scope, guid_hash) DO UPDATE SET kinds = excluded.kinds";
                return Statement::prepare(db, sql);
              };
              auto many = QX_TRY(insert(kRows));
              auto one = QX_TRY(insert(1));
              QX_TRY(many.bind(1, key));
              QX_TRY(one.bind(1, key));
              std::size_t at = 0;
              for (; at + kRows <= slice.size(); at += kRows) {
                QX_TRY(many.reset());
                for (std::size_t i = 0; i < kRows; ++i) {
                  const auto& r = slice[at + i];
                  const int pos = 2 + 2 * static_cast<int>(i);
                  QX_TRY(many.bind(pos, static_cast<std::int64_t>(r.guid_hash)));
                  QX_TRY(many.bind(pos + 1, static_cast<std::int64_t>(r.kinds)));
                }
                QX_TRY(many.run());
              }
              for (; at < slice.size(); ++at) {
                QX_TRY(one.reset());
                QX_TRY(one.bind(2, static_cast<std::int64_t>(slice[at].guid_hash)));
                QX_TRY(one.bind(3, static_cast<std::int64_t>(slice[at].kinds)));
                QX_TRY(one.run());
              }
              return {};
            });
          });
        });
    if (!noted) co_return noted;
  }
  co_return Result<void, StoreError>{};
}

Task<Result<std::vector<ports::SentKinds>, StoreError>> TallyPushRepository::sent_kinds(
    PushScope scope) {
  return run_job<std::vector<ports::SentKinds>>(
      handle_, pool_,
      [key = scope_hash(scope)](sqlite3* db) -> SqlResult<std::vector<ports::SentKinds>> {
        auto st = QX_TRY(Statement::prepare(
            db, "SELECT guid_hash, kinds FROM tally_push_sent_kinds WHERE scope = ?1"));
        QX_TRY(st.bind(1, key));
        std::vector<ports::SentKinds> out;
        while (QX_TRY(st.step()))
          out.push_back({static_cast<std::uint64_t>(QX_TRY(st.int64(0))),
                         static_cast<std::uint32_t>(QX_TRY(st.int64(1)))});
        // Signed order in the table; callers look hashes up by their unsigned order.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.guid_hash < b.guid_hash; });
        return out;
      });
}

}  // namespace qx::adapters::sqlite
