/*
 * Applies the embedded migrations to real SQLite databases and checks what they leave behind:
 * history rows, columns, indexes, moved data and error texts. A test of one migration brings an
 * empty database to the version just before it with first(n), writes rows in that older schema,
 * runs the rest and compares query results as text. Mem supplies the in-memory database and the
 * text queries, while the tests that need WAL mode or damaged bytes open a file in a temporary
 * directory. No test uses a database left by another. A new migration means updating the expected
 * names, the pinned checksums, the count of 22 and the made-up version 23.
 */
#include "adapters/sqlite/migrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <vector>

#include "adapters/sqlite/statement.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "telemetry/capture.hpp"

namespace qx::adapters::sqlite {
namespace {

// A plain in-memory database: the runner does not care whether the file is keyed.
class Mem {
 public:
  // sqlite3_close accepts a null handle, so the destructor can run even if the open never produced
  // one.
  Mem() { sqlite3_open(":memory:", &db_); }
  ~Mem() { sqlite3_close(db_); }
  // A copy would hold the same handle and close it a second time.
  Mem(const Mem&) = delete;
  Mem& operator=(const Mem&) = delete;
  sqlite3* db() { return db_; }
  // Returns void because ASSERT_TRUE needs it. The assertion leaves only this helper: the test is
  // marked failed, but the caller goes on with its next line.
  void run(const std::string& text) {
    auto r = exec(db_, text);
    ASSERT_TRUE(r) << r.error().text;
  }
  // rows: every row, its columns joined by "|".
  std::vector<std::string> rows(const std::string& text) {
    // A text that does not prepare, such as a query on a missing table, fails the test and gives
    // an empty list instead of stopping the caller.
    std::vector<std::string> out;
    auto st = Statement::prepare(db_, text);
    EXPECT_TRUE(st) << st.error().text;
    if (!st) return out;
    // A failed step ends the loop just as the last row does, so it shows up as missing rows in the
    // caller's comparison.
    while (st->step().value_or(false)) {
      std::string row;
      // The bar goes before every column but the first. A NULL reads as the word NULL and an empty
      // text as nothing, so values 7, '' and NULL give "7||NULL".
      for (int c = 0; c < st->columns(); ++c) row += (c ? "|" : "") + st->shown(c);
      out.push_back(row);
    }
    return out;
  }
  std::string one(const std::string& text) {
    auto r = rows(text);
    return r.empty() ? "<none>" : r[0];
  }

 private:
  sqlite3* db_ = nullptr;
};

// Stands in for a program that knows only the first n migrations. The list is in version order, so
// first(8) ends at version 8; n must not exceed the list's size.
std::span<const Migration> first(std::size_t n) { return embedded_migrations().subspan(0, n); }

TEST(SipHash, MatchesTheReferenceVectors) {
  // SipHash-2-4 vectors of the reference implementation (key 00..0f, message 00..n-1); the
  // 1-3 variant used for checksums is the same code with other round counts.
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = std::uint8_t(i);
  std::string msg;
  // The message starts with a zero byte, so it is built byte by byte and passed with its length;
  // read as a C string it would be empty.
  for (int i = 0; i < 15; ++i) msg.push_back(char(i));
  // SipHash reads 8-byte words and then a tail. The lengths 0, 1, 8 and 15 cover no input, a tail
  // alone, one whole word without a tail, and a word with the longest tail of 7 bytes.
  EXPECT_EQ(siphash(2, 4, key, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(2, 4, key, msg.substr(0, 1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(siphash(2, 4, key, msg.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(siphash(2, 4, key, msg), 0xa129ca6149be45e5ULL);
}

TEST(Migrations, EmptyFileGetsEveryMigrationInOrder) {
  Mem m;
  auto r = run_migrations(m.db());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->size(), 22u);
  // The order is numeric, so 10 follows 9; versions stored as text would put 10 right after 1.
  EXPECT_EQ(m.rows("SELECT version || ' ' || name FROM schema_history ORDER BY version"),
            (std::vector<std::string>{"1 init",
                                      "2 tally_push",
                                      "3 tally_push_warnings",
                                      "4 tally_push_company",
                                      "5 tally_push_count_breakdown",
                                      "6 tally_push_api_origin",
                                      "7 tally_push_session",
                                      "8 tally_push_run_facts",
                                      "9 tally_recon_manifest",
                                      "10 tally_push_session_control",
                                      "11 tally_push_batch_sent_at",
                                      "12 busy_sync",
                                      "13 busy_masters_without_year",
                                      "14 tally_push_claim_order",
                                      "15 tally_push_claim_split",
                                      "16 tally_push_batch_records",
                                      "17 tally_recon_manifest_text",
                                      "18 tally_push_claim_index_dropped",
                                      "19 tally_push_batch_rebuilt",
                                      "20 tally_recon_manifest_pieces",
                                      "21 tally_push_sent_kinds",
                                      "22 tally_push_packed_texts"}));
  // applied_on is UTC RFC 3339 ending in Z; the checksum is the unsigned decimal text.
  auto row = m.one("SELECT applied_on, checksum FROM schema_history WHERE version = 1");
  // The first bar is the one between the two columns. In "2030-01-01T00:00:00Z|42" it is at index
  // 20, so the two characters from index 19 are "Z|".
  EXPECT_EQ(row.substr(row.find('|') - 1, 2), "Z|");
  // The checksum is kept as text because an unsigned 64-bit value may not fit SQLite's signed
  // integer, whose largest value is 9223372036854775807. The pinned checksum of version 2 is
  // already above that.
  EXPECT_EQ(row.substr(row.find('|') + 1), std::to_string(r->at(0).checksum));

  // The batch table ends with the columns in the order the later migrations added them.
  EXPECT_EQ(m.one("SELECT group_concat(name, ',') FROM pragma_table_info('tally_push_batch')"),
            "id,session_id,resource_type,batch_key,state,attempts,seq,total_records,max_alterid,"
            "dispatch_status,c_created,c_updated,c_skipped,c_failed,c_deleted,"
            "errors_json,last_error,next_attempt_at,created_at,updated_at,warnings_json,"
            "qx_company_id,c_restored,c_skipped_deleted,api_origin,c_held,"
            "replayed_from_session_id,replayed_at,sent_at");
  EXPECT_EQ(m.one("SELECT group_concat(name, ',') FROM pragma_table_info('tally_push_session')"),
            "session_id,tally_company_guid,tally_company_name,trigger,started_by_user_id,"
            "started_by_name,created_at,trigger_reason,finished_at,skips_json,control_json");
  // The records have a table of their own, keyed by the batch id, which is why records_json is
  // absent from the batch columns checked above.
  EXPECT_EQ(
      m.one("SELECT group_concat(name, ',') FROM pragma_table_info('tally_push_batch_records')"),
      "batch_id,records_json");
  // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have a NULL sql, so the filter
  // leaves those made by CREATE INDEX.
  EXPECT_EQ(m.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                   "ORDER BY name"),
            (std::vector<std::string>{
                "busy_sync_run_company", "idx_audit_occurred_at", "idx_cache_ledgers_company",
                "idx_cache_vouchers_company_date", "idx_outbox_state_next",
                "idx_push_batch_company", "idx_push_batch_in_flight", "idx_push_batch_ready_seq",
                "idx_push_batch_session_moved", "tally_recon_manifest_due"}));
  for (const char* t : {"outbox", "audit_log", "cache_ledgers", "cache_vouchers", "sync_cursors"})
    EXPECT_EQ(m.one(std::string("SELECT count(*) FROM ") + t), "0") << t;
}

// Pins each embedded text through the same checksum the history stores. A new migration adds its
// value at the end; the values already here must stay as they are.
TEST(Migrations, ReleasedTextsKeepTheirChecksums) {
  // A changed released text would make every existing file refuse to open.
  const std::uint64_t pinned[22] = {
      2251514482569910241ULL, 16668766449713946165ULL, 15302213156615526921ULL,
      2058148077666935669ULL, 15578337389688160910ULL, 6059652111727572745ULL,
      7198062341473857804ULL, 8845187200777967736ULL,  12048857153581641752ULL,
      9823434661628675199ULL, 2368096222144810907ULL,  2636075807260911970ULL,
      9214076255852306943ULL, 2297652836638639307ULL,  5403333102559681732ULL,
      644183613059876081ULL,  16338291006642918009ULL, 13242557863909782268ULL,
      5423156443593204551ULL, 4774112777255989489ULL,  12551765569446921826ULL,
      4385529793628027316ULL,
  };
  auto list = embedded_migrations();
  // Stops before the loop when the sizes differ, because a longer list would index past the end of
  // pinned.
  ASSERT_EQ(list.size(), 22u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The first double underscore is the separator, since the words use single ones. In
    // "V3__tally_push_warnings" it is at index 2, so the word starts at index 4.
    auto word = list[i].name.substr(list[i].name.find("__") + 2);
    // The version comes from the position, not from the name. A migration inserted in the middle
    // would therefore shift the later ones and break their checksums as well.
    EXPECT_EQ(migration_checksum(word, std::int32_t(i + 1), list[i].sql), pinned[i])
        << list[i].name;
  }
}

TEST(Migrations, FileAtVersionEightGetsTheLaterOnesOnly) {
  Mem m;
  ASSERT_TRUE(run_migrations(m.db(), first(8)));
  auto r = run_migrations(m.db());
  ASSERT_TRUE(r) << r.error().text;
  std::vector<int> versions;
  // The result holds only what this run applied, not the whole history, so versions 1 to 8 from
  // the first run must not appear.
  for (auto& a : *r) versions.push_back(a.version);
  EXPECT_EQ(versions, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  // The capture starts after the run that applied fourteen migrations, so it sees only the third
  // run, which finds nothing to do and must log exactly one record.
  telemetry::LogCapture cap;
  ASSERT_TRUE(run_migrations(m.db()));
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0]["fields"]["message"], "no migrations to apply");
}

TEST(Migrations, BatchRecordsMoveBesideTheirRows) {
  Mem m;
  // Stops just before version 16, while records_json is still a column of the batch table and can
  // be filled the old way.
  ASSERT_TRUE(run_migrations(m.db(), first(15)));
  const std::string row =
      "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, seq, "
      "total_records, records_json, next_attempt_at, created_at, updated_at) VALUES ";
  m.run(row + "('b1', 's', 'account', 'k1', 1, 1, '[{\"guid\":\"g\"}]', 't', 't', 't')");
  m.run(row + "('b2', 's', 'account', 'k2', 2, 0, '', 't', 't', 't')");  // trimmed history
  ASSERT_TRUE(run_migrations(m.db()));
  // b2 had an empty text and gets no row at all: a batch whose records were trimmed is one without
  // a row in the new table, not one with an empty text.
  EXPECT_EQ(m.rows("SELECT batch_id || ' ' || records_json FROM tally_push_batch_records"),
            (std::vector<std::string>{R"(b1 [{"guid":"g"}])"}));
  // The records go with their batch's id, and with the batch.
  m.run("UPDATE tally_push_batch SET id = 'b9' WHERE id = 'b1'");
  EXPECT_EQ(m.one("SELECT batch_id FROM tally_push_batch_records"), "b9");
  m.run("DELETE FROM tally_push_batch WHERE id = 'b9'");
  EXPECT_EQ(m.one("SELECT count(*) FROM tally_push_batch_records"), "0");
}

TEST(Migrations, FirstClaimIndexGoesAndTheQueueStays) {
  Mem m;
  // Stops at version 17, the last one that still has idx_push_batch_claim, with the records
  // already in their own table.
  ASSERT_TRUE(run_migrations(m.db(), first(17)));
  m.run(
      "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, seq, "
      "total_records, next_attempt_at, created_at, updated_at) VALUES "
      "('b1', 's', 'account', 'k1', 1, 1, 't', 't', 't')");
  m.run("INSERT INTO tally_push_batch_records (batch_id, records_json) VALUES ('b1', '[1]')");
  ASSERT_TRUE(run_migrations(m.db()));
  EXPECT_EQ(m.one("SELECT count(*) FROM sqlite_master WHERE name = 'idx_push_batch_claim'"), "0");
  // The inner join gives a row only if both the batch and its records are still there. The full
  // run also passes the rebuild of the batch table in version 19, so this covers that step too.
  EXPECT_EQ(m.one("SELECT b.state || ' ' || r.records_json FROM tally_push_batch b JOIN "
                  "tally_push_batch_records r ON r.batch_id = b.id"),
            "pending [1]");
}

TEST(Migrations, RebuiltBatchTableKeepsEveryRowAndItsRules) {
  Mem m;
  // Version 19 rebuilds the table, so the rows are written at version 18 and must read the same
  // afterwards.
  ASSERT_TRUE(run_migrations(m.db(), first(18)));
  const std::string row =
      "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, state, attempts, "
      "seq, total_records, max_alterid, dispatch_status, c_created, c_skipped, errors_json, "
      "last_error, next_attempt_at, created_at, updated_at, warnings_json, qx_company_id, "
      "c_restored, c_skipped_deleted, api_origin, c_held, replayed_from_session_id, replayed_at, "
      "sent_at) VALUES ";
  // Queued, in flight, done with an answer, dead, and an older row without company or origin.
  m.run(row +
        "('b1','s1','account','k1','pending',0,1,2,5,NULL,0,0,NULL,NULL,'t1','t0','t0',"
        "NULL,'42',0,0,'https://a',0,NULL,NULL,NULL)");
  m.run(row +
        "('b2','s1','sales_invoice','k2','in_flight',1,2,3,9,NULL,0,0,NULL,NULL,'t1','t0',"
        "'t2',NULL,'42',0,0,'https://a',0,NULL,NULL,'t2')");
  // b3 has values in columns that are NULL in the other rows, such as dispatch_status, errors_json
  // and replayed_at, so a column dropped from the copy would show.
  m.run(row +
        "('b3','s1','vendor','k3','done',2,3,4,7,'partial',3,1,'[{\"e\":1}]','x','t1',"
        "'t0','t3','[{\"w\":1}]','42',1,1,'https://a',1,'s0','t9','t2')");
  m.run(row +
        "('b4','s0','client','tally-abcdef12-k','dead_letter',5,1,1,0,NULL,0,0,NULL,'gone',"
        "'t1','t0','t4',NULL,NULL,0,0,NULL,0,NULL,NULL,'t1')");
  m.run("DELETE FROM tally_push_batch WHERE id = 'b4'");  // a gap in the row ids
  m.run(row +
        "('b5','s0','client','tally-abcdef12-j','failed',1,2,1,0,NULL,0,0,NULL,'later',"
        "'t5','t0','t4',NULL,NULL,0,0,NULL,0,NULL,NULL,'t1')");
  // b3 is left without records, so the join after the run must give three rows, not four. The
  // texts are plain markers: '[b1]' is not valid JSON and is stored as it is.
  for (const char* id : {"b1", "b2", "b5"})
    m.run(std::string("INSERT INTO tally_push_batch_records VALUES ('") + id + "', '[" + id +
          "]')");
  // Selecting rowid and * compares the row ids and the column order as well as the values, so a
  // rebuild that renumbered rows or moved a column would fail.
  const std::string dump = "SELECT rowid, * FROM tally_push_batch ORDER BY rowid";
  const auto before = m.rows(dump);
  ASSERT_TRUE(run_migrations(m.db()));
  EXPECT_EQ(m.rows(dump), before);
  EXPECT_EQ(m.rows("SELECT b.id || ' ' || r.records_json FROM tally_push_batch b JOIN "
                   "tally_push_batch_records r ON r.batch_id = b.id ORDER BY b.rowid"),
            (std::vector<std::string>{"b1 [b1]", "b2 [b2]", "b5 [b5]"}));
  // Dropping a table takes its indexes and triggers with it, so the rebuild has to create them
  // again. This query lists the table and all that hangs on it, including the automatic indexes
  // behind its PRIMARY KEY and UNIQUE rules.
  EXPECT_EQ(m.rows("SELECT name FROM sqlite_master WHERE tbl_name = 'tally_push_batch' ORDER BY "
                   "name"),
            (std::vector<std::string>{
                "idx_push_batch_company", "idx_push_batch_in_flight", "idx_push_batch_ready_seq",
                "idx_push_batch_session_moved", "sqlite_autoindex_tally_push_batch_1",
                "sqlite_autoindex_tally_push_batch_2", "tally_push_batch",
                "tally_push_batch_records_drop", "tally_push_batch_records_follow"}));
  // The rules stay: one batch key per run, one id, the five states, the column defaults.
  sqlite3* db = m.db();
  // The first insert repeats run s1 and key k1 under a new id and another resource type, so the
  // type is no part of the uniqueness. The second repeats only the id. The third shows that the
  // state check is case-sensitive. They go straight to sqlite3_exec because Mem::run would count
  // the expected failure against the test.
  for (const char* bad :
       {"INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, seq, "
        "total_records, next_attempt_at, created_at, updated_at) VALUES ('b9','s1','a','k1',9,1,"
        "'t','t','t')",
        "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, seq, "
        "total_records, next_attempt_at, created_at, updated_at) VALUES ('b1','s9','a','k',9,1,"
        "'t','t','t')",
        "UPDATE tally_push_batch SET state = 'PENDING' WHERE id = 'b1'"})
    EXPECT_NE(sqlite3_exec(db, bad, nullptr, nullptr, nullptr), SQLITE_OK) << bad;
  m.run(
      "INSERT INTO tally_push_batch (id, session_id, resource_type, batch_key, seq, "
      "total_records, next_attempt_at, created_at, updated_at) VALUES ('b6','s2','a','k',1,1,"
      "'t','t','t')");
  // The insert left these columns out, so their values come from the defaults of the rebuilt
  // table.
  EXPECT_EQ(m.one("SELECT state || ' ' || attempts || ' ' || max_alterid || ' ' || c_held FROM "
                  "tally_push_batch WHERE id = 'b6'"),
            "pending 0 0 0");
  // The records still go with their batch's id, and with the batch.
  m.run("UPDATE tally_push_batch SET id = 'b7' WHERE id = 'b1'");
  m.run("DELETE FROM tally_push_batch WHERE id = 'b2'");
  // b1 was renamed to b7 and b2 deleted, so the follow and drop triggers must leave just b5 and
  // b7.
  EXPECT_EQ(m.rows("SELECT batch_id FROM tally_push_batch_records ORDER BY batch_id"),
            (std::vector<std::string>{"b5", "b7"}));
}

TEST(Migrations, ManifestProofsMoveBesideTheirRows) {
  Mem m;
  ASSERT_TRUE(run_migrations(m.db(), first(16)));
  const std::string row =
      "INSERT INTO tally_recon_manifest (run_key, company_id, payload_json, chunks_expected, "
      "next_attempt_at, sent_at, created_at) VALUES ";
  m.run(row + "('r1', 7, '{\"v\":1}', 1, 't', NULL, 't')");
  m.run(row + "('r2', 7, '', 1, 't', 't', 't')");  // sent: its proof already gone
  // Stops at version 17 on purpose: the full list would go on to version 20, which replaces the
  // tally_recon_manifest_text table read below.
  ASSERT_TRUE(run_migrations(m.db(), first(17)));
  EXPECT_EQ(m.rows("SELECT run_key || ' ' || CAST(payload AS TEXT) FROM tally_recon_manifest_text"),
            (std::vector<std::string>{R"(r1 {"v":1})"}));
  // The payload_json column stays in the manifest table, but version 17 empties it once the proof
  // has moved.
  EXPECT_EQ(m.one("SELECT count(*) FROM tally_recon_manifest WHERE payload_json <> ''"), "0");
  // A proof goes once its row is sent.
  m.run("UPDATE tally_recon_manifest SET sent_at = 't' WHERE run_key = 'r1'");
  EXPECT_EQ(m.one("SELECT count(*) FROM tally_recon_manifest_text"), "0");
}

TEST(Migrations, ManifestProofsMoveIntoPieces) {
  Mem m;
  // Version 20 turns the text table into pieces, so the rows are written at version 19, with
  // payload_json empty as version 17 leaves it.
  ASSERT_TRUE(run_migrations(m.db(), first(19)));
  const std::string row =
      "INSERT INTO tally_recon_manifest (run_key, company_id, payload_json, chunks_expected, "
      "next_attempt_at, sent_at, created_at) VALUES ";
  m.run(row + "('r1', 7, '', 1, 't', NULL, 't'), ('r2', 7, '', 1, 't', NULL, 't')");
  m.run(
      "INSERT INTO tally_recon_manifest_text (run_key, payload) VALUES ('r1', "
      "CAST('{\"v\":1}' AS BLOB)), ('r2', zeroblob(0))");
  ASSERT_TRUE(run_migrations(m.db()));
  EXPECT_EQ(m.one("SELECT count(*) FROM sqlite_master WHERE name = 'tally_recon_manifest_text'"),
            "0");
  // The proof of r1 becomes a single piece, numbered from 0. The zero-length proof of r2 gives no
  // piece.
  EXPECT_EQ(m.rows("SELECT run_key || ' ' || piece || ' ' || CAST(payload AS TEXT) FROM "
                   "tally_recon_manifest_piece"),
            (std::vector<std::string>{R"(r1 0 {"v":1})"}));
  // The pieces go once their row is refused, or with their row.
  m.run("INSERT INTO tally_recon_manifest_piece (run_key, piece, payload) VALUES ('r2', 0, 'a')");
  m.run("UPDATE tally_recon_manifest SET refused_at = 't' WHERE run_key = 'r1'");
  m.run("DELETE FROM tally_recon_manifest WHERE run_key = 'r2'");
  // The piece of r1 goes through the update and that of r2, added by hand, through the delete, so
  // a count of 0 needs both to work.
  EXPECT_EQ(m.one("SELECT count(*) FROM tally_recon_manifest_piece"), "0");
}

// The runner compares the recorded history with its list before it applies anything. Each case
// spoils one row of a history at version 10 and expects the exact error text.
TEST(Migrations, HistoryThatDoesNotMatchStopsTheRun) {
  struct Case {
    std::string tamper;
    std::string error;
  } cases[] = {
      {"UPDATE schema_history SET checksum = '42' WHERE version = 3",
       "applied migration V3__tally_push_warnings is different than filesystem one "
       "V3__tally_push_warnings"},
      {"UPDATE schema_history SET name = 'other' WHERE version = 3",
       "applied migration V3__other is different than filesystem one V3__tally_push_warnings"},
      {"INSERT INTO schema_history VALUES (23, 'future', '2030-01-01T00:00:00Z', '1')",
       "migration V23__future is missing from the filesystem"},
      // A gap below the current version.
      {"DELETE FROM schema_history WHERE version = 5",
       "migration V5__tally_push_count_breakdown is missing from the filesystem"},
  };
  for (const auto& c : cases) {
    Mem m;
    // Ten applied migrations leave twelve waiting, so a run that skipped the comparison would
    // create busy_sync_manifest and be caught by the last check.
    ASSERT_TRUE(run_migrations(m.db(), first(10)));
    m.run(c.tamper);
    auto r = run_migrations(m.db());
    ASSERT_FALSE(r) << c.tamper;
    EXPECT_EQ(r.error().text, c.error);
    // Nothing was applied.
    EXPECT_EQ(m.one("SELECT count(*) FROM sqlite_master WHERE name = 'busy_sync_manifest'"), "0");
  }
}

TEST(Migrations, RepeatedOrFailingMigrations) {
  {
    Mem m;
    // The embedded list is a read-only span, so it is copied to take one more entry. The copy
    // holds views of the texts, and string literals live as long as the program.
    std::vector<Migration> list(embedded_migrations().begin(), embedded_migrations().end());
    // The word differs from that of the embedded version 13, so only the version number can give
    // the repeat away.
    list.push_back({"V13__again", "SELECT 1;"});
    auto r = run_migrations(m.db(), list);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "migration V13__again is repeated, migration versions must be unique");
  }
  {
    Mem m;
    std::vector<Migration> list(embedded_migrations().begin(), embedded_migrations().end());
    // The first statement works and the second fails, so the table "later" is gone afterwards only
    // if the whole migration is rolled back as one.
    list.push_back({"V23__broken", "CREATE TABLE later(a); INSERT INTO nowhere VALUES (1);"});
    auto r = run_migrations(m.db(), list);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("error applying update V23__broken"), std::string::npos)
        << r.error().text;
    EXPECT_NE(r.error().text.find("no such table: nowhere"), std::string::npos) << r.error().text;
    // The migrations before it stay applied; the failed one left nothing behind.
    EXPECT_EQ(m.one("SELECT max(version) FROM schema_history"), "22");
    EXPECT_EQ(m.one("SELECT count(*) FROM sqlite_master WHERE name = 'later'"), "0");
  }
}

// The runner's commits are not each synced, but the connection leaves it with the sync
// setting it came with, whether the run applied everything or stopped at a failing migration.
TEST(Migrations, TheConnectionKeepsItsSyncSetting) {
  std::vector<Migration> broken(embedded_migrations().begin(), embedded_migrations().end());
  broken.push_back({"V23__broken", "INSERT INTO nowhere VALUES (1);"});
  // In SQLite 1 is NORMAL, 2 is FULL and 3 is EXTRA. Trying them all shows that the runner
  // restores the value it found rather than one fixed setting.
  for (const int setting : {1, 2, 3}) {
    for (const bool fails : {false, true}) {
      testing::TempDir dir;
      sqlite3* db = nullptr;
      // A file is needed because an in-memory database cannot use WAL.
      ASSERT_EQ(sqlite3_open(dir.file("wal.db").c_str(), &db), SQLITE_OK);
      // The synchronous setting belongs to the connection and is not stored in the file, so it is
      // set and read back on the same handle.
      ASSERT_TRUE(exec(
          db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = " + std::to_string(setting) + ";"));
      auto r = fails ? run_migrations(db, broken) : run_migrations(db);
      EXPECT_EQ(r.has_value(), !fails);
      // Gives -1 when anything goes wrong, which matches none of the expected values. The
      // statement ends with the call, before sqlite3_close, which refuses to close while
      // statements are open.
      auto number = [&](const char* sql) -> std::int64_t {
        auto st = Statement::prepare(db, sql);
        if (!st || !st->step().value_or(false)) return -1;
        return st->int64(0).value_or(-1);
      };
      EXPECT_EQ(number("PRAGMA synchronous;"), setting)
          << "setting " << setting << ", fails " << fails;
      // Both runs end at 22: the failing one stops at version 23 and keeps everything before it.
      EXPECT_EQ(number("SELECT max(version) FROM schema_history;"), 22);
      sqlite3_close(db);
    }
  }
}

// A run that stops at a page that does not read says so with that read's own code, though its
// sync guard's statements on the way out leave the connection's last error clear: the open
// decides from it whether the file is damaged.
TEST(Migrations, AFailedReadKeepsItsOwnCode) {
  testing::TempDir dir;
  const std::string path = dir.file("wal.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(exec(db, "PRAGMA journal_mode = WAL;"));
  ASSERT_TRUE(run_migrations(db));
  // Closing the last connection moves the WAL's contents into the main file. Without that, the
  // next open could read page 2 from the WAL and miss the byte changed below.
  sqlite3_close(db);
  // Page 2 is the history table's: a page type that is none.
  {
    // Opening for both input and output keeps the existing contents, where output alone would
    // empty the file. The stream closes at the end of the block, so the byte is written before
    // SQLite opens the file again.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // With 4096-byte pages, page n starts at (n - 1) * 4096, so this is the first byte of page 2,
    // where a b-tree page keeps its type.
    f.seekp(4096);
    f.put('\x7f');
  }
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(exec(db, "PRAGMA synchronous = FULL;"));  // so the guard sets it and sets it back
  auto r = run_migrations(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "error getting applied migrations: database disk image is malformed");
  // The low byte of an extended result code is the primary code, so the check holds for any kind
  // of corruption: 267, for example, is 11 + 256, and its low byte is 11, SQLITE_CORRUPT.
  EXPECT_EQ(r.error().code & 0xff, SQLITE_CORRUPT) << r.error().code;
  // Asking the connection after the run would report no error at all, so a caller has to use the
  // code carried in the MigrationError.
  EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_OK) << "the connection's own is clear";
  sqlite3_close(db);
}

TEST(Migrations, VersionThirteenKeepsOneMasterRowPerLink) {
  Mem m;
  // Version 12 still keeps a master row per financial year, so the duplicates that version 13
  // merges can be written here.
  ASSERT_TRUE(run_migrations(m.db(), first(12)));
  m.run(R"sql(
    INSERT INTO busy_sync_manifest VALUES
      -- code 1: two years; the higher version wins whatever the year order.
      (7, 'o', 3, '2023-04-01', 'master', 1, 'h23', NULL, 10, 'account', NULL, 'live', 'u1'),
      (7, 'o', 3, '2024-04-01', 'master', 1, 'h24', NULL, 12, 'account', NULL, 'deleted', 'u0'),
      -- code 2: equal version and updated_at; the later year wins.
      (7, 'o', 3, '2024-04-01', 'master', 2, 'b24', NULL, 5, 'item', NULL, 'live', 'u5'),
      (7, 'o', 3, '2023-04-01', 'master', 2, 'b23', NULL, 5, 'item', NULL, 'live', 'u5'),
      -- code 3: equal version; the later updated_at wins.
      (7, 'o', 3, '2024-04-01', 'master', 3, 'c24', NULL, 5, 'item', NULL, 'live', 'u1'),
      (7, 'o', 3, '2023-04-01', 'master', 3, 'c23', 'sig', 5, 'item', NULL, 'live', 'u2'),
      -- another link keeps its own row.
      (8, 'o', 3, '2023-04-01', 'master', 1, 'x', NULL, 1, 'account', NULL, 'live', 'u1'),
      -- vouchers keep their year.
      (7, 'o', 3, '2023-04-01', 'voucher', 1, 'v', 'sig', 4, 'sales', 9, 'live', 'u1');
  )sql");
  ASSERT_TRUE(run_migrations(m.db()));
  // Versions are compared first, then updated_at, then the year. For code 1, version 12 beats 10
  // although its updated_at u0 is older than u1, and its deleted state comes along. A merged
  // master row has an empty year, hence the two bars after the company.
  EXPECT_EQ(m.rows("SELECT qx_company_id, financial_year_from, kind, code, content_hash, "
                   "signature, version, state FROM busy_sync_manifest "
                   "ORDER BY qx_company_id, kind, code"),
            (std::vector<std::string>{
                "7||master|1|h24|NULL|12|deleted",
                "7||master|2|b24|NULL|5|live",
                "7||master|3|c23|sig|5|live",
                "7|2023-04-01|voucher|1|v|sig|4|live",
                "8||master|1|x|NULL|1|live",
            }));
  // Seen rows: every year that held the master, except a year whose row was deleted.
  EXPECT_EQ(m.rows("SELECT qx_company_id, financial_year_from, code FROM busy_master_seen "
                   "ORDER BY qx_company_id, code, financial_year_from"),
            (std::vector<std::string>{"7|2023-04-01|1", "7|2023-04-01|2", "7|2024-04-01|2",
                                      "7|2023-04-01|3", "7|2024-04-01|3", "8|2023-04-01|1"}));
}

// Batches and proof pieces may be stored packed from migration 22 on: a program from before it
// would read a packed text as JSON, so it refuses the file instead.
TEST(Migrations, AProgramFromBeforePackedTextsRefusesTheFile) {
  Mem m;
  ASSERT_TRUE(run_migrations(m.db()));
  // The database is at version 22 but this list ends at 21, so the recorded row has no counterpart
  // and the run stops, just as with the made-up version 23 above.
  auto r = run_migrations(m.db(), first(21));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "migration V22__tally_push_packed_texts is missing from the filesystem");
}

}  // namespace
}  // namespace qx::adapters::sqlite
