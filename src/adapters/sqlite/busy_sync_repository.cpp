/*
 * Reads and writes three SQLite tables: the manifest of records, the masters seen per year, and
 * the run history. The methods move their arguments into a job handed to run_job with the shared
 * handle and pool, so the SQL works on values the job owns. Jobs that write run inside one
 * transaction, which keeps their statements together. The manifest and seen tables are keyed by
 * the link (company, origin, integration), and an upsert that deletes a master touches both. Run
 * rows are listed and pruned by company and origin alone, and forget_link leaves them in place.
 */
#include "adapters/sqlite/busy_sync_repository.hpp"

#include "adapters/sqlite/call_frame.hpp"
#include "adapters/sqlite/time_text.hpp"

namespace qx::adapters::sqlite {
namespace {

using ports::BusyManifestEntry;
using ports::BusyManifestState;
using ports::BusyRecordKind;
using ports::BusySyncRunRecord;
using ports::BusySyncScope;
using ports::StoreError;

// The methods here return run_job's task and are not coroutines themselves, so an early success
// needs this small coroutine to wrap it in a Task.
Task<Result<void, StoreError>> done_at_once() { co_return Result<void, StoreError>{}; }

// The order is a contract: save_run binds these as ?1 to ?19 and run_history_page reads them as
// columns 0 to 18. For example t_read is the twelfth name, bound at 12 and read at 11. A change
// here has to be made in both places.
constexpr std::string_view kRunColumns =
    "session_id, qx_company_id, api_origin, integration_id, state, full, started_at, "
    "finished_at, company_name, financial_year_from, started_by, t_read, t_sent, t_created, "
    "t_updated, t_deleted, t_skipped, t_failed, message";

// A kind other than Master is stored as "voucher".
std::string_view kind_text(BusyRecordKind k) {
  return k == BusyRecordKind::Master ? "master" : "voucher";
}

// Pairs with parse_state: a state added to the enum without its own case here is stored as "live"
// and comes back as Live.
std::string_view state_text(BusyManifestState s) {
  switch (s) {
    case BusyManifestState::Deleted:
      return "deleted";
    case BusyManifestState::SecondTripDue:
      return "second_trip_due";
    default:
      return "live";
  }
}

// Unknown text counts as Live, so a row with an unfamiliar state is still returned to the caller.
BusyManifestState parse_state(std::string_view t) {
  if (t == "deleted") return BusyManifestState::Deleted;
  if (t == "second_trip_due") return BusyManifestState::SecondTripDue;
  return BusyManifestState::Live;
}

// Fills ?1 to ?3 only, so a statement that uses it must keep those three for company, origin and
// integration and number its own parameters from ?4.
SqlResult<void> bind_link(Statement& st, const BusySyncScope& s) {
  QX_TRY(st.bind(1, s.company_id));
  QX_TRY(st.bind(2, s.api_origin));
  QX_TRY(st.bind(3, s.integration_id));
  return {};
}

// A plain cast would wrap a negative value round: -5 would become 18446744073709551611. Here it
// becomes 0.
std::uint64_t counter(std::int64_t v) { return v < 0 ? 0 : std::uint64_t(v); }

}  // namespace

Task<Result<std::vector<BusyManifestEntry>, StoreError>> BusySyncRepository::read_manifest(
    BusySyncScope scope, std::string masters_year) {
  return run_job<std::vector<BusyManifestEntry>>(
      handle_, pool_,
      [scope = std::move(scope), masters_year = std::move(masters_year)](
          sqlite3* db) -> SqlResult<std::vector<BusyManifestEntry>> {
        // Two years apply at once: masters are matched on masters_year (?6), other rows on the
        // scope's own year (?4). With scope year A and masters year M, a voucher stored under M is
        // left out unless A equals M.
        auto st = QX_TRY(Statement::prepare(
            db,
            "SELECT kind, code, content_hash, signature, version, resource_type, vch_type, state "
            "FROM busy_sync_manifest WHERE qx_company_id = ?1 AND api_origin = ?2 AND "
            "integration_id = ?3 AND ((kind = ?5 AND financial_year_from = ?6) OR (kind <> ?5 AND "
            "financial_year_from = ?4)) ORDER BY kind, code"));
        QX_TRY(bind_link(st, scope));
        QX_TRY(st.bind(4, scope.financial_year_from));
        QX_TRY(st.bind(5, "master"));
        QX_TRY(st.bind(6, masters_year));
        std::vector<BusyManifestEntry> out;
        while (QX_TRY(st.step())) {
          auto kind = QX_TRY(st.text(0));
          // The query lets through any kind that is not "master", so a row of a third kind is
          // dropped here and not mistaken for a voucher.
          if (kind != "master" && kind != "voucher") continue;
          BusyManifestEntry e;
          e.kind = kind == "master" ? BusyRecordKind::Master : BusyRecordKind::Voucher;
          e.code = QX_TRY(st.int64(1));
          e.content_hash = QX_TRY(st.text(2));
          e.signature = QX_TRY(st.opt_text(3));
          e.version = QX_TRY(st.int64(4));
          e.resource_type = QX_TRY(st.text(5));
          e.vch_type = QX_TRY(st.opt_int64(6));
          e.state = parse_state(QX_TRY(st.text(7)));
          out.push_back(std::move(e));
        }
        return out;
      });
}

Task<Result<void, StoreError>> BusySyncRepository::upsert_manifest(
    BusySyncScope scope, std::vector<BusyManifestEntry> entries) {
  // Nothing to write, so no job is queued and no transaction is opened.
  if (entries.empty()) return done_at_once();
  return run_job<void>(
      handle_, pool_,
      [scope = std::move(scope), entries = std::move(entries),
       stamp = busy_time_text(std::chrono::system_clock::now())](sqlite3* db) {
        // The upserts and the removals from the seen list share this transaction, so a master is
        // not marked deleted while still listed as seen.
        return transaction(db, [&]() -> SqlResult<void> {
          // A row with the same link, year, kind and code is overwritten, except that its version
          // never goes down: stored 7 and incoming 5 keeps 7, yet takes the incoming hash,
          // signature and state. If one code comes twice in the entries, the later one's fields
          // stay, with the higher version.
          auto up = QX_TRY(Statement::prepare(
              db,
              "INSERT INTO busy_sync_manifest (qx_company_id, api_origin, integration_id, "
              "financial_year_from, kind, code, content_hash, signature, version, resource_type, "
              "vch_type, state, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) "
              "ON CONFLICT(qx_company_id, api_origin, integration_id, financial_year_from, kind, "
              "code) DO UPDATE SET content_hash  = excluded.content_hash, signature     = "
              "excluded.signature, version       = MAX(busy_sync_manifest.version, "
              "excluded.version), resource_type = excluded.resource_type, vch_type      = "
              "excluded.vch_type, state         = excluded.state, updated_at    = "
              "excluded.updated_at"));
          for (const auto& e : entries) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the binds.
            QX_TRY(up.reset());
            QX_TRY(bind_link(up, scope));
            // Voucher 12 of two years makes two rows, while a master leaves the scope's year out
            // of its key. read_manifest finds masters by the year text it is given, so that text
            // must match what is bound here.
            QX_TRY(up.bind(4, e.kind == BusyRecordKind::Master
                                  ? std::string_view()
                                  : std::string_view(scope.financial_year_from)));
            QX_TRY(up.bind(5, kind_text(e.kind)));
            QX_TRY(up.bind(6, e.code));
            QX_TRY(up.bind(7, e.content_hash));
            QX_TRY(up.bind(8, e.signature));
            QX_TRY(up.bind(9, e.version));
            QX_TRY(up.bind(10, e.resource_type));
            QX_TRY(up.bind(11, e.vch_type));
            QX_TRY(up.bind(12, state_text(e.state)));
            QX_TRY(up.bind(13, stamp));
            QX_TRY(up.run());
          }
          // Limited to the scope's year: the same master stays on the seen lists of other years.
          auto unseen = QX_TRY(Statement::prepare(
              db,
              "DELETE FROM busy_master_seen WHERE qx_company_id = ?1 AND api_origin = ?2 AND "
              "integration_id = ?3 AND financial_year_from = ?4 AND code = ?5"));
          for (const auto& e : entries) {
            // Vouchers are not kept in the seen table, and a master that is live or due a second
            // trip stays on its list.
            if (e.kind != BusyRecordKind::Master || e.state != BusyManifestState::Deleted) continue;
            QX_TRY(unseen.reset());
            QX_TRY(bind_link(unseen, scope));
            QX_TRY(unseen.bind(4, scope.financial_year_from));
            QX_TRY(unseen.bind(5, e.code));
            QX_TRY(unseen.run());
          }
          return {};
        });
      });
}

Task<Result<std::vector<std::int64_t>, StoreError>> BusySyncRepository::masters_seen(
    BusySyncScope scope) {
  return run_job<std::vector<std::int64_t>>(
      handle_, pool_,
      [scope = std::move(scope)](sqlite3* db) -> SqlResult<std::vector<std::int64_t>> {
        // Codes come back in ascending order, for the scope's year only.
        auto st = QX_TRY(Statement::prepare(
            db,
            "SELECT code FROM busy_master_seen WHERE qx_company_id = ?1 AND api_origin = ?2 AND "
            "integration_id = ?3 AND financial_year_from = ?4 ORDER BY code"));
        QX_TRY(bind_link(st, scope));
        QX_TRY(st.bind(4, scope.financial_year_from));
        std::vector<std::int64_t> out;
        while (QX_TRY(st.step())) out.push_back(QX_TRY(st.int64(0)));
        return out;
      });
}

Task<Result<void, StoreError>> BusySyncRepository::record_masters_seen(
    BusySyncScope scope, std::vector<std::int64_t> codes) {
  if (codes.empty()) return done_at_once();
  return run_job<void>(
      handle_, pool_, [scope = std::move(scope), codes = std::move(codes)](sqlite3* db) {
        return transaction(db, [&]() -> SqlResult<void> {
          // This only adds: a code missing from the list keeps its row. OR IGNORE passes over a
          // row that would break a unique constraint instead of failing the whole batch.
          auto st = QX_TRY(
              Statement::prepare(db,
                                 "INSERT OR IGNORE INTO busy_master_seen (qx_company_id, "
                                 "api_origin, integration_id, financial_year_from, code) VALUES "
                                 "(?1,?2,?3,?4,?5)"));
          for (auto code : codes) {
            QX_TRY(st.reset());
            QX_TRY(bind_link(st, scope));
            QX_TRY(st.bind(4, scope.financial_year_from));
            QX_TRY(st.bind(5, code));
            QX_TRY(st.run());
          }
          return {};
        });
      });
}

Task<Result<void, StoreError>> BusySyncRepository::forget_link(std::int64_t company_id,
                                                               std::string api_origin,
                                                               std::int64_t integration_id) {
  return run_job<void>(
      handle_, pool_, [company_id, origin = std::move(api_origin), integration_id](sqlite3* db) {
        return transaction(db, [&]() -> SqlResult<void> {
          // A table name can't be a bound parameter in SQL, so it is joined into the text; both
          // names are literals. There is no year condition, so the link's rows of every year go.
          for (const char* table : {"busy_sync_manifest", "busy_master_seen"}) {
            auto st = QX_TRY(Statement::prepare(
                db, std::string("DELETE FROM ") + table +
                        " WHERE qx_company_id = ?1 AND api_origin = ?2 AND integration_id = ?3"));
            QX_TRY(st.bind(1, company_id));
            QX_TRY(st.bind(2, origin));
            QX_TRY(st.bind(3, integration_id));
            QX_TRY(st.run());
          }
          return {};
        });
      });
}

Task<Result<void, StoreError>> BusySyncRepository::save_run(BusySyncRunRecord run,
                                                            std::size_t keep) {
  // keep becomes a signed 64-bit value for SQLite, which reads a negative LIMIT as no limit;
  // clamping stops a huge keep from turning negative.
  return run_job<
      void>(handle_, pool_, [run = std::move(run), keep = clamp_to_i64(keep)](sqlite3* db) {
    return transaction(db, [&]() -> SqlResult<void> {
      // REPLACE removes a row that conflicts on a unique key and inserts the new one whole.
      // Nothing is merged, so a later save of a run must carry all its fields again.
      auto st = QX_TRY(Statement::prepare(
          db, "INSERT OR REPLACE INTO busy_sync_run (" + std::string(kRunColumns) +
                  ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19)"));
      QX_TRY(st.bind(1, run.session_id));
      QX_TRY(st.bind(2, run.company_id));
      QX_TRY(st.bind(3, run.api_origin));
      QX_TRY(st.bind(4, run.integration_id));
      QX_TRY(st.bind(5, run.state));
      QX_TRY(st.bind(6, std::int64_t(run.full ? 1 : 0)));
      QX_TRY(st.bind(7, busy_time_text(run.started_at)));
      // A run that has not finished is stored with NULL here.
      QX_TRY(st.bind(8, run.finished_at
                            ? std::optional<std::string>(busy_time_text(*run.finished_at))
                            : std::nullopt));
      QX_TRY(st.bind(9, run.company_name));
      QX_TRY(st.bind(10, run.financial_year_from));
      QX_TRY(st.bind(11, run.started_by));
      // Same order as t_read to t_failed in kRunColumns: index 0 goes to ?12 and index 6 to ?18,
      // which leaves ?19 for the message.
      const std::uint64_t counts[7] = {run.read,    run.sent,    run.created, run.updated,
                                       run.deleted, run.skipped, run.failed};
      for (int i = 0; i < 7; ++i) QX_TRY(st.bind(12 + i, clamp_to_i64(counts[i])));
      QX_TRY(st.bind(19, run.message));
      QX_TRY(st.run());
      // Keeps the newest runs of this company and origin, whatever their integration. With keep 2
      // and starts at 10:00, 11:00 and 12:00, the 10:00 run goes. The run just saved counts too:
      // it is removed if it is older than the kept ones, and keep 0 empties the list.
      auto prune = QX_TRY(Statement::prepare(
          db,
          "DELETE FROM busy_sync_run WHERE qx_company_id = ?1 AND api_origin = ?2 AND session_id "
          "NOT IN ( SELECT session_id FROM busy_sync_run WHERE qx_company_id = ?1 AND api_origin "
          "= ?2 ORDER BY started_at DESC, session_id DESC LIMIT ?3)"));
      QX_TRY(prune.bind(1, run.company_id));
      QX_TRY(prune.bind(2, run.api_origin));
      QX_TRY(prune.bind(3, keep));
      return prune.run();
    });
  });
}

// The edge is the start of the row at position limit, and the page takes all runs from there up.
// With limit 2 and starts 12:00, 11:00, 11:00, 10:00 the edge is 11:00 and three runs return; the
// next call with before 11:00 gives 10:00. So a page can exceed the limit. A limit of 0 returns
// nothing. Stamps have a fixed width, so comparing them as text follows time.
Task<Result<std::vector<BusySyncRunRecord>, StoreError>> BusySyncRepository::run_history_page(
    std::int64_t company_id, std::string api_origin, std::optional<ports::UtcTime> before,
    std::size_t limit) {
  // As with the push history, a page takes every run that shares the start of its last one,
  // so paging by the last start never skips a run that started in the same millisecond.
  std::string sql =
      "WITH runs AS ( SELECT " + std::string(kRunColumns) +
      " FROM busy_sync_run WHERE qx_company_id = ?1 AND api_origin = ?2 AND (?3 IS NULL OR "
      "started_at < ?3) ), edge AS ( SELECT started_at FROM runs ORDER BY started_at DESC, "
      "session_id DESC LIMIT 1 OFFSET ?4 - 1 ) SELECT " +
      std::string(kRunColumns) +
      " FROM runs WHERE ?4 > 0 AND started_at >= COALESCE((SELECT started_at FROM edge), '') "
      "ORDER BY started_at DESC, session_id DESC";
  return run_job<std::vector<BusySyncRunRecord>>(
      handle_, pool_,
      [sql = std::move(sql), company_id, origin = std::move(api_origin),
       cursor = before ? std::optional<std::string>(busy_time_text(*before)) : std::nullopt,
       limit = clamp_to_i64(limit)](sqlite3* db) -> SqlResult<std::vector<BusySyncRunRecord>> {
        auto st = QX_TRY(Statement::prepare(db, sql));
        QX_TRY(st.bind(1, company_id));
        QX_TRY(st.bind(2, origin));
        // Without a cursor this binds NULL, which turns the started_at filter off and gives the
        // newest page.
        QX_TRY(st.bind(3, cursor));
        QX_TRY(st.bind(4, limit));
        std::vector<BusySyncRunRecord> out;
        while (QX_TRY(st.step())) {
          auto started = parse_rfc3339(QX_TRY(st.text(6)));
          // A run needs a readable start, as the list is paged by it; a row without one is skipped
          // and the rest of the page still loads.
          if (!started) continue;
          BusySyncRunRecord r;
          r.session_id = QX_TRY(st.text(0));
          r.company_id = QX_TRY(st.int64(1));
          r.api_origin = QX_TRY(st.text(2));
          r.integration_id = QX_TRY(st.int64(3));
          r.state = QX_TRY(st.text(4));
          r.full = QX_TRY(st.int64(5)) != 0;
          r.started_at = *started;
          // Left empty both for a run still open and for a finish time that can't be parsed.
          if (auto f = QX_TRY(st.opt_text(7))) r.finished_at = parse_rfc3339(*f);
          r.company_name = QX_TRY(st.opt_text(8));
          r.financial_year_from = QX_TRY(st.opt_text(9));
          r.started_by = QX_TRY(st.opt_text(10));
          // Columns count from 0 here and parameters from 1 in save_run, so each index is one
          // below its bind number.
          r.read = counter(QX_TRY(st.int64(11)));
          r.sent = counter(QX_TRY(st.int64(12)));
          r.created = counter(QX_TRY(st.int64(13)));
          r.updated = counter(QX_TRY(st.int64(14)));
          r.deleted = counter(QX_TRY(st.int64(15)));
          r.skipped = counter(QX_TRY(st.int64(16)));
          r.failed = counter(QX_TRY(st.int64(17)));
          r.message = QX_TRY(st.opt_text(18));
          out.push_back(std::move(r));
        }
        return out;
      });
}

}  // namespace qx::adapters::sqlite
