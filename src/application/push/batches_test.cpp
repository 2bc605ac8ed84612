/*
 * Checks how pushed records become batches: the names and numbers a run stores, the hash and key
 * of a batch, and the cutting of a filled record set into rows. Records enter a RecordSet by kind,
 * and cut_batches or a BatchCutter takes them out as rows whose keys depend on their contents. The
 * last test plays the same windows through both ways of cutting and demands equal keys, texts and
 * order. In the cutting tests a record's text is built from its alter id alone, so expected keys
 * and JSON can be worked out by hand.
 */
#include "application/push/batches.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "application/push/push_keys.hpp"
#include "common/json/record.hpp"

namespace qx::app::push {
namespace {

// A name carries at most the first eight characters of the GUID, so two GUIDs that agree there
// share one entry, as the 1a2b3c4d-other line shows; a shorter text such as ab goes in whole.
TEST(PushKeys, NamesAndWatermarks) {
  const std::string guid = "1a2b3c4d-5e6f-7a8b-9c0d-112233445566";
  EXPECT_EQ(local_watermark_key(guid, WatermarkSide::Voucher), "push.local_wm.1a2b3c4d.voucher");
  EXPECT_EQ(skip_summary_key(guid), "push.skips.1a2b3c4d");
  EXPECT_EQ(number_series_seeded_key("ab"), "push.number_series_seeded.ab");
  EXPECT_EQ(guid8("äöüßéèàçx"), "äöüßéèàç");  // characters, not bytes
  EXPECT_EQ(skip_summary_key("1a2b3c4d-other"), skip_summary_key(guid));
  const auto cleared = cleared_push_keys(guid);
  // The cleared list must leave out the numbering notes, so a clearing driven by it keeps them,
  // and must name the recheck marker exactly once.
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), numbering_notes_key(guid)), 0);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), recheck_marker_key(guid)), 1);

  // Spaces around the number and a single sign are accepted; other stray text voids the whole
  // value, so 12x does not read as 12. 9223372036854775808 is one above the largest std::int64_t
  // and has to be refused, not wrapped.
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } texts[] = {{" 1234 ", 1234},
               {"+7", 7},
               {"-5", -5},
               {"abc", std::nullopt},
               {"", std::nullopt},
               {"12x", std::nullopt},
               {"+-1", std::nullopt},
               {"9223372036854775808", std::nullopt}};
  for (const auto& c : texts) EXPECT_EQ(read_watermark_text(c.text), c.value) << c.text;

  // With both values known the lower one wins: 900 against 1000 starts at 900, 1200 against 1000
  // starts at 1000. Without a server value the start is 0, even though a local 500 is there.
  struct Start {
    std::optional<std::int64_t> local, server;
    std::int64_t want;
  } starts[] = {{900, 1000, 900},
                {1200, 1000, 1000},
                {std::nullopt, 1000, 1000},
                {500, std::nullopt, 0},
                {std::nullopt, std::nullopt, 0}};
  for (const auto& c : starts) EXPECT_EQ(starting_watermark(c.local, c.server), c.want);

  // A mark above a nonzero third argument falls back to 0 (5000 over 3000); a third argument of 0
  // leaves the mark alone, and 800 under 812 stays.
  EXPECT_EQ(check_watermark(WatermarkSide::Voucher, 5000, 3000), 0);
  EXPECT_EQ(check_watermark(WatermarkSide::Voucher, 5000, 0), 5000);
  EXPECT_EQ(check_watermark(WatermarkSide::Master, 800, 812), 800);
}

// chunk_of: n records with alter ids from `from`, as one bucket's first chunk.
RecordChunk chunk_of(std::int64_t from, std::size_t n, bool reoffered = false) {
  RecordBucket bucket{{"sales_invoice", "sales"}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = from + static_cast<std::int64_t>(i);
    // Only the first record can carry the re-offered mark, which is enough to change the key of
    // the whole chunk.
    bucket.append({id, R"({"alterid":)" + std::to_string(id) + "}", reoffered && i == 0});
  }
  // Later chunks are dropped, so n should fit in one; a bucket without chunks yields an empty
  // chunk instead of an access past the end.
  return bucket.chunks.empty() ? RecordChunk{} : bucket.chunks[0];
}

TEST(Batches, HashAndKeys) {
  // With no bytes to mix in, the result is the start value below folded in half: 0xcbf29ce4 ^
  // 0x84222325 = 0x4fd0bfc1 = 1339080641.
  EXPECT_EQ(records_hash(RecordChunk{}), 1339080641u);
  const auto chunk = chunk_of(10, 3);
  // The hash runs over the records' texts alone, not the commas or brackets between them.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned char because a negative char would sign-extend and flip the
  // upper bits of h.
  for (unsigned char c : std::string(R"({"alterid":10}{"alterid":11}{"alterid":12})")) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(records_hash(chunk), static_cast<std::uint32_t>(h ^ (h >> 32)));
  const RecordKind sales{"sales_invoice", "sales"}, ledgers{"account", "account"};
  // The key ends in the one-based chunk number, padded to three digits, and the chunk's highest
  // alter id: index 0 gives 001, and ids 10 to 12 give 12.
  EXPECT_EQ(batch_key_for("1a2b3c4d", sales, 0, chunk, false),
            "tally-1a2b3c4d-sales_invoice-sales-001-12");
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x", records_hash(chunk));
  // With the last argument true a voucher key gains r1 and the content hash, while the account key
  // below stays as it was.
  EXPECT_EQ(batch_key_for("1a2b3c4d", sales, 1, chunk, true),
            std::string("tally-1a2b3c4d-sales_invoice-sales-002-12-r1-h") + hash);
  EXPECT_EQ(batch_key_for("1a2b3c4d", ledgers, 0, chunk, true),
            "tally-1a2b3c4d-account-account-001-12");
  // A re-offered record adds the hash without r1, even for accounts. The texts equal those of
  // chunk, so the same hash applies, and index 1234 shows that the padding does not cut off a
  // fourth digit.
  EXPECT_EQ(batch_key_for("1a2b3c4d", ledgers, 1234, chunk_of(10, 3, true), false),
            std::string("tally-1a2b3c4d-account-account-1235-12-h") + hash);
}

TEST(Batches, HashesSideBySideMatchEachHashedAlone) {
  // Streams of unequal lengths (so lanes end at different records and take the next stream),
  // empty records, empty streams, and fewer streams than lanes.
  std::mt19937_64 random(7);
  // The seed is fixed, so each run of the test sees the same streams and a failure can be
  // repeated.
  std::vector<std::string> texts;
  std::vector<std::vector<RecordSpan>> spans;
  for (std::size_t s = 0; s < 23; ++s) {
    std::string text = "[";
    std::vector<RecordSpan> records;
    // Streams 3, 8, 13 and 18 are always empty, so the empty case does not hang on the random
    // draw.
    const std::size_t count = s % 5 == 3 ? 0 : random() % 40;
    for (std::size_t r = 0; r < count; ++r) {
      if (r > 0) text += ',';
      const std::size_t size = random() % 6 == 0 ? 0 : random() % 300;
      // The offset is taken after the comma and before the record's bytes, which keeps separators
      // out of the span.
      records.push_back({.offset = text.size(), .size = size});
      for (std::size_t i = 0; i < size; ++i) text += static_cast<char>(random());
    }
    text += ']';
    texts.push_back(std::move(text));
    spans.push_back(std::move(records));
  }
  for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 9u, 23u}) {
    std::vector<RecordsText> streams;
    // The stream points at spans[s], so spans must not grow while streams is in use; it was filled
    // completely above.
    for (std::size_t s = 0; s < n; ++s) streams.push_back({texts[s], &spans[s]});
    const auto hashes = records_hashes(streams);
    ASSERT_EQ(hashes.size(), n);
    for (std::size_t s = 0; s < n; ++s)
      EXPECT_EQ(hashes[s], records_hash(texts[s], spans[s])) << n << " streams, stream " << s;
  }
}

// ASSERT_TRUE needs a function returning void, and a failure here leaves only this helper: the
// calling test runs on.
void fill(RecordSet& set, RecordKind kind, std::int64_t from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = from + static_cast<std::int64_t>(i);
    ASSERT_TRUE(add_record(set, kind, {id, R"({"alterid":)" + std::to_string(id) + "}"}));
  }
}

TEST(Batches, CutInChunksOf500InBucketOrder) {
  RecordSet set = new_record_set();
  // Sales go in first but accounts must come out first: row order follows the set's buckets, not
  // the order of arrival. 1001 sales make chunks of 500, 500 and 1.
  fill(set, {"sales_invoice", "sales"}, 1, 1001);
  fill(set, {"account", "account"}, 5000, 2);
  // A pair of types that has no bucket in the set is refused with false.
  EXPECT_FALSE(add_record(set, {"account", "journal"}, {}));
  const Uuid session = Uuid::new_v7();
  auto rows = cut_batches(set, {session, "1a2b3c4d", false});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].resource_type, "account");
  EXPECT_EQ(rows[0].records_json, R"([{"alterid":5000},{"alterid":5001}])");
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The sequence runs on across buckets, 0 to 3 here, while the chunk number in the key starts
    // again at 001 for each kind.
    EXPECT_EQ(rows[i].seq, static_cast<std::int64_t>(i));
    EXPECT_EQ(rows[i].session_id, session);
    EXPECT_EQ(rows[i].state, ports::BatchState::Pending);
    sizes.push_back(rows[i].total_records);
    EXPECT_TRUE(qx::json::parse(rows[i].records_json)) << i;
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2, 500, 500, 1}));
  EXPECT_EQ(rows[3].batch_key, "tally-1a2b3c4d-sales_invoice-sales-003-1001");
  EXPECT_EQ(rows[3].records_json, R"([{"alterid":1001}])");
  EXPECT_EQ(rows[2].max_alterid, 1000);
  EXPECT_NE(rows[1].id, rows[2].id);
  // Cutting takes the records out, so the same set can be filled again without sending them twice.
  for (const auto& b : set) EXPECT_EQ(b.size(), 0u);

  // Two cuts of unchanged books give the same keys.
  RecordSet again = new_record_set();
  fill(again, {"account", "account"}, 5000, 2);
  // Neither the new session id nor the changed flag enters an account key.
  EXPECT_EQ(cut_batches(again, {Uuid::new_v7(), "1a2b3c4d", true})[0].batch_key, rows[0].batch_key);
}

TEST(Batches, CutAsTheSetFillsGivesTheRowsOfOneCut) {
  // Windows of records in several buckets, cut after each window, against the same records
  // cut at once: same keys, texts and (once ordered) seqs; only full chunks go before the end.
  const RecordKind sales{"sales_invoice", "sales"}, receipts{"invoice_payment", "receipt"},
      ledgers{"account", "account"};
  struct Window {
    RecordKind kind;
    std::int64_t from;
    std::size_t n;
  };
  const std::vector<std::vector<Window>> windows = {
      {{ledgers, 9000, 3}},
      {{sales, 1, 499}, {receipts, 2000, 10}},
      {{sales, 500, 1}},  // fills the chunk exactly: cut before the next record comes
      {{sales, 501, 700}, {receipts, 2010, 495}},
      {},
      {{receipts, 2505, 1}}};
  const Uuid session = Uuid::new_v7();
  const BatchPlan plan{session, "1a2b3c4d", true};

  RecordSet whole = new_record_set();
  for (const auto& w : windows)
    for (const auto& part : w) fill(whole, part.kind, part.from, part.n);
  // Six rows are due: one of accounts, sales as 500, 500 and 200, and receipts as 500 and 6.
  const auto at_once = cut_batches(whole, plan);

  // Cut as a run cuts them too: the keys of one window's rows are hashed and given back to the
  // cutter while the next window fills the set.
  for (const bool hashed_later : {false, true}) {
    SCOPED_TRACE(hashed_later ? "hashed later" : "hashed at the cut");
    BatchCutter cutter(plan);
    RecordSet set = new_record_set();
    std::vector<ports::PushBatch> cut, waiting;
    BatchCutter::Unhashed unhashed;
    // Gives the waiting rows their keys and reports them to the cutter before the rows move to
    // cut, since the comparison below looks rows up by key. When hashing at the cut, waiting is
    // empty.
    auto hash_waiting = [&] {
      cutter.keyed(unhashed.finish(waiting));
      for (auto& row : waiting) cut.push_back(std::move(row));
      waiting.clear();
    };
    std::vector<std::size_t> cut_per_window;
    for (const auto& w : windows) {
      for (const auto& part : w) fill(set, part.kind, part.from, part.n);
      hash_waiting();
      for (auto& row : cutter.take(set, false, 1.0, hashed_later ? &unhashed : nullptr)) {
        EXPECT_EQ(row.total_records, kBatchRecords) << row.batch_key;
        (hashed_later ? waiting : cut).push_back(std::move(row));
      }
      cut_per_window.push_back(cut.size() + waiting.size());
    }
    hash_waiting();
    // Window three completes sales 1 to 500. Window four completes sales 501 to 1000 and, with 10
    // + 495 = 505 receipts, one receipt chunk; the last two windows complete nothing.
    EXPECT_EQ(cut_per_window, (std::vector<std::size_t>{0, 0, 1, 3, 3, 3}));
    // The true flag also takes the part-filled chunks: 3 accounts, 200 sales and 6 receipts.
    for (auto& row : cutter.take(set, true)) cut.push_back(std::move(row));
    for (const auto& b : set) EXPECT_EQ(b.size(), 0u);

    // Ordered with a cap that holds the masters back and lets vouchers through.
    const auto order = cutter.order([](std::string_view rt) -> std::int64_t {
      // The account ids 9000 to 9002 lie above 5, so their row must report 5; the other limit is
      // too high to change anything.
      return rt == "account" ? 5 : std::numeric_limits<std::int64_t>::max();
    });
    ASSERT_EQ(cut.size(), at_once.size());
    ASSERT_EQ(order.size(), at_once.size());
    std::map<Uuid, ports::HeldBatchOrder> by_id;
    for (const auto& o : order) by_id[o.id] = o;
    std::map<std::string, const ports::PushBatch*> by_key;
    // The pointers stay valid because cut no longer grows after the final take.
    for (const auto& row : cut) by_key[row.batch_key] = &row;
    EXPECT_EQ(cutter.batch_keys().size(), at_once.size());
    for (std::size_t i = 0; i < at_once.size(); ++i) {
      const auto& want = at_once[i];
      SCOPED_TRACE(want.batch_key);
      // The cutter's key list follows the order of the single cut, not the order in which rows
      // left the set.
      EXPECT_EQ(cutter.batch_keys()[i], want.batch_key);
      // Must stop the test on a missing key, since the lookup below would insert a null pointer
      // and dereference it.
      ASSERT_TRUE(by_key.contains(want.batch_key));
      const auto& got = *by_key[want.batch_key];
      EXPECT_EQ(got.records_json, want.records_json);
      EXPECT_EQ(got.resource_type, want.resource_type);
      EXPECT_EQ(got.session_id, session);
      // The final sequence comes from order, matched by row id; the row's own seq is not compared,
      // because later windows can still add rows ahead of it.
      EXPECT_EQ(by_id[got.id].seq, want.seq);
      EXPECT_EQ(by_id[got.id].max_alterid,
                want.resource_type == "account" ? std::int64_t{5} : want.max_alterid);
    }
  }
}

}  // namespace
}  // namespace qx::app::push
