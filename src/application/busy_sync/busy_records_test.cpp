// The pure parts of the Busy sync: Busy's texts, masters and vouchers into records, record
// versions and ids, batches and their keys, and the sentences a sync stops with.
#include "application/busy_sync/busy_records.hpp"

#include <gtest/gtest.h>

#include "application/busy_sync/busy_outcomes.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "application/busy_sync/busy_vouchers.hpp"

namespace qx::app {
namespace {

using namespace std::chrono;
using ports::BusyRow;

// A reader that cannot make sense of a text returns an empty optional, so a bad value can't pass
// for a real 0 or a real date.
TEST(BusyText, ReadersOfBusyValues) {
  EXPECT_EQ(parse_busy_int(" 17.0 "), 17);
  EXPECT_EQ(parse_busy_int("-42"), -42);
  // Nothing is rounded: 17.0 above reads as 17 because its fraction is all zeros, while 17.5 is no
  // integer at all.
  EXPECT_FALSE(parse_busy_int("17.5"));
  EXPECT_FALSE(parse_busy_int(""));
  // Twenty digits are more than a 64-bit integer holds (about 9.2e18 at most). The reader has to
  // give nothing here, not a wrapped or clamped number.
  EXPECT_FALSE(parse_busy_int("99999999999999999999"));
  EXPECT_TRUE(parse_busy_datetime("2024-04-01T09:05:03.25"));
  EXPECT_TRUE(parse_busy_datetime("2024-04-01 09:05:03"));
  // One day after Busy's empty date, so it counts as a real date. The check is on that single day,
  // not on the whole year 1899.
  EXPECT_TRUE(parse_busy_datetime("1899-12-31"));
  EXPECT_FALSE(parse_busy_datetime("1899-12-30 00:00:00"));
  EXPECT_FALSE(parse_busy_datetime("01/04/2024"));
  // Two columns that differ only in case: the exact name wins over the other, and its value comes
  // back trimmed. The next check has no exact match and finds the column regardless of case.
  const BusyRow row{{"VchCode", " 5 "}, {"vchcode", "6"}};
  EXPECT_EQ(busy_column(row, "VchCode"), "5");
  EXPECT_EQ(busy_column(BusyRow{{"VchCode", "6"}}, "vchcode"), "6");
  // The count is read although the row's one column is not named as asked.
  EXPECT_EQ(busy_column_count(BusyRow{{"Expr1000", "3"}}, "Cnt"), 3);
  EXPECT_EQ(fnv_hex(""), "cbf29ce484222325");
  const BusyDate apr{year{2024}, April, day{1}};
  // A year that starts in April runs into the next calendar year, so its label names both. One
  // that starts on 1 January stays within 2025 and gets the single year.
  EXPECT_EQ(financial_year_label(apr), "2024-25");
  EXPECT_EQ(financial_year_label(BusyDate{year{2025}, January, day{1}}), "2025");
  // The year is twelve months from its first day, with the same day a year later left out: from 1
  // Apr 2024 the last day inside is 31 Mar 2025.
  EXPECT_TRUE(in_financial_year(BusyDate{year{2025}, March, day{31}}, apr));
  EXPECT_FALSE(in_financial_year(BusyDate{year{2025}, April, day{1}}, apr));
  EXPECT_FALSE(parse_busy_datetime("1899-12-30"));  // Busy's empty date, in either form
  // Times sent and shown: always three fraction digits and a Z.
  const auto at = std::chrono::sys_days{2026y / March / 1d} + 9h + 5min;
  EXPECT_EQ(busy_timestamp_text(at), "2026-03-01T09:05:00.000Z");
  // Microseconds are cut off, not rounded: 7 ms and 999 us give .007, not .008.
  EXPECT_EQ(busy_timestamp_text(at + 7ms + 999us), "2026-03-01T09:05:00.007Z");
}

TEST(BusyText, StopSentencesAndConflictCodes) {
  // A broken connection and an unreachable Busy stop a sync with the same sentence, though
  // busy_error_text words them differently for a command.
  EXPECT_EQ(busy_sync_stop_text(ports::BusyError::network("x")),
            busy_sync_stop_text(ports::BusyError::not_reachable()));
  EXPECT_EQ(busy_sync_stop_text(ports::BusyError::refused(" locked ")),
            "Busy refused Quorvane's read, so the sync stopped. Busy said: \"locked\"");
  using E = ports::IntegrationsError;
  EXPECT_EQ(integrations_sync_text(E::server(503, "")),
            "Quorvane had a problem taking the records (HTTP 503). Sync again in a few minutes. "
            "What was already sent is kept.");
  // After the code, the colons and the spaces nothing is left of the server's text, so the
  // built-in sentence for the code is used. In the next check the server did send words, and those
  // replace it.
  EXPECT_EQ(busy_conflict_code("QX-BUSY-YEAR-START::  ")->text,
            "The financial year read from Busy does not start on the day this company's years "
            "start on in Quorvane. Check which financial year is open in Busy, then sync again.");
  EXPECT_EQ(busy_conflict_code("QX-BUSY-YEAR-START: Wrong year.")->text, "Wrong year.");
  // The code has to be the very first thing in the text; one leading space is enough for it not to
  // be recognised.
  EXPECT_FALSE(busy_conflict_code(" QX-BUSY-EARLIER-YEAR"));
  // The code that comes out need not be the one that came in: this one is renamed for the Busy
  // side.
  EXPECT_EQ(busy_conflict_code("QX-INT-OTHER-BOOKS")->code, "QX-BUSY-HAS-TALLY");
  const BusyDate apr{year{2024}, April, day{1}};
  EXPECT_EQ(*busy_year_refusal_text(E::conflict("QX-BUSY-EARLIER-YEAR:"), "2024-04-01", apr),
            "This link starts from F.Y. 2024-25. Earlier years cannot be added to it.");
  // Not every conflict code has a sentence here. This one is known to busy_conflict_code and still
  // gives nothing, so a caller has to handle the empty result.
  EXPECT_FALSE(busy_year_refusal_text(E::conflict("QX-BUSY-YEAR-START"), std::nullopt, apr));
  // Both dates come from the year's first day: 1 Apr 2024 as it stands, and the day before 1 Apr
  // 2025 as the end.
  EXPECT_EQ(*busy_year_refusal_text(E::conflict("QX-BUSY-OUT-OF-YEAR"), std::nullopt, apr),
            "Some vouchers in Busy are dated outside the financial year 1 Apr 2024 to 31 Mar "
            "2025, so the sync stopped. Check which financial year is open in Busy, then sync "
            "again.");
  // The two names are equal once case and outer spaces are ignored, so naming the open company
  // would only confuse. The sentence leaves it out.
  EXPECT_EQ(busy_mismatch_text("Shah", {"shah ", std::nullopt, 981}),
            "Busy has a different company open than Shah. Open Shah in Busy, then try again.");
  // Here the names do differ, so the sentence says which company answers, and the count of two
  // windows adds the advice about closing windows and ports.
  EXPECT_EQ(busy_mismatch_text("Shah", {"Mehta", 2u, std::nullopt}),
            "Busy is answering for Mehta on its port, not for Shah. 2 Busy windows are open, and "
            "a port answers for one window only. Close the other Busy windows and open Shah, or "
            "give Shah its own listening port in Busy and enter that port in Change settings.");
}

TEST(BusyMasters, KindsOpeningsReferencesAndDepth) {
  BusyMasterIndex index;
  auto m = [](std::string code, std::string name, std::string type, std::string parent) {
    return BusyRow{{"Code", code}, {"Name", name}, {"MasterType", type}, {"ParentGrp", parent}};
  };
  // Vendor A sits in the creditors group, which itself sits under the debtors group, so the row
  // shows which of the two decides. Cash points to a parent code that no row has.
  const std::vector<BusyRow> rows = {
      m("116", "Sundry Debtors", "1", "0"), m("117", "SUNDRY CREDITORS", "1", "116"),
      m("200", "Vendor A", "2", "117"),     m("201", "Cash", "2", "999"),
      m("202", "Item", "6", "0"),           m("203", "Other", "5", "0")};
  // Every row goes into the index before any is converted, because parents and references are
  // looked up by code and may stand later in the list than the row that names them.
  for (const auto& r : rows) index_busy_master_row(index, r);
  // A blank code gives false: without a code there is nothing to look the master up by.
  EXPECT_FALSE(index_busy_master_row(index, BusyRow{{"Code", " "}}));
  auto withcm = rows;
  // Three reference cases in one row: "0" refers to nothing, " 116 " is trimmed and looked up, and
  // CMX is not read as a reference although 117 exists.
  withcm[3]["CM1"] = "0";
  withcm[3]["CM2"] = " 116 ";
  withcm[3]["CMX"] = "117";
  // The empty third argument is the address rows; the last one holds Cash's opening row.
  auto out = busy_masters_to_records(
      index, withcm, {}, {{{"MasterCode", "201"}, {"MasterType", "2"}, {"D1", "0.00"}}});
  ASSERT_EQ(out.records.size(), 5u);  // type 5 gives nothing
  // Depth counts the groups above a group: 0 for one whose parent is "0", 1 for the one directly
  // below it.
  EXPECT_EQ(out.records[0].depth, 0);
  EXPECT_EQ(out.records[1].depth, 1);
  // The group's name is matched without regard to case, since it is stored as SUNDRY CREDITORS.
  EXPECT_EQ(out.records[2].resource_type, BusyResourceType::Vendor);  // the nearest sundry group
  EXPECT_EQ(out.records[3].resource_type, BusyResourceType::Account);
  EXPECT_EQ(out.records[4].resource_type, BusyResourceType::Inventory);
  // A missing parent costs only a warning; the account itself is still among the five records.
  ASSERT_EQ(out.warnings.size(), 1u);  // Cash's parent group is not in Busy
  EXPECT_EQ(out.warnings[0].reference, "Cash");
  const std::string& cash = out.records[3].payload;
  // The opening is put in its shortest form, "0.00" becoming "0". The payload's text is hashed, so
  // two spellings of one amount would otherwise look like a change.
  EXPECT_NE(cash.find("\"opening\":\"0\""), std::string::npos);
  // The closing braces are part of the text searched for, which also proves that 116 is the only
  // reference.
  EXPECT_NE(cash.find("\"refs\":{\"116\":{\"master_type\":1,\"name\":\"Sundry Debtors\"}}"),
            std::string::npos);
  EXPECT_EQ(out.records[4].payload.find("opening"), std::string::npos);
  // The payload is a bare list of members without outer braces, the form build_busy_record takes
  // as .members and wraps itself.
  EXPECT_NE(cash.front(), '{');
  EXPECT_EQ(out.records[3].fingerprint, fnv_hex(cash));
}

// Groups that name each other, the primary group's range, openings chosen by master type, and
// references read from the address row.
TEST(BusyMasters, LoopsOpeningsAndAddressReferences) {
  BusyMasterIndex index;
  auto m = [](std::string code, std::string name, std::string type, std::string parent) {
    return BusyRow{{"Code", code}, {"Name", name}, {"MasterType", type}, {"ParentGrp", parent}};
  };
  // Codes 120 and 300 name each other as parent, and so do 301 and 302. A walk up the parents has
  // to notice a code it has already met, or it would never end.
  const std::vector<BusyRow> rows = {
      m("113", "Capital", "1", "0"),      m("120", "Loop A", "1", "300"),
      m("300", "Loop B", "1", "120"),     m("301", "Loop C", "1", "302"),
      m("302", "Loop D", "1", "301"),     m("130", "Sundry Debtors North", "1", "0"),
      m("400", "Rao Stores", "2", "130"), m("401", "Rent", "2", "113"),
      m("402", "Bank", "2", "113"),       m("12", "Maharashtra", "9", "0")};
  for (const auto& r : rows) index_busy_master_row(index, r);
  // Account 401 has a row of its own master type, 2. Account 402 has two rows, of types 3 and 4,
  // and account 400 has none.
  auto openings =
      std::vector<BusyRow>{{{"MasterCode", "401"}, {"MasterType", "2"}, {"D1", "-1500.50"}},
                           {{"MasterCode", "402"}, {"MasterType", "3"}, {"D1", "10"}},
                           {{"MasterCode", "402"}, {"MasterType", "4"}, {"D1", "20"}}};
  auto addresses = std::vector<BusyRow>{
      {{"MasterCode", "400"}, {"StateCodeLong", "12"}, {"Address1", "MG Road"}},
      {{"MasterCode", "400"}, {"StateCodeLong", "113"}}};
  auto out = busy_masters_to_records(index, rows, addresses, openings);
  // Ten rows give nine records. The state with type 9 is still in the index, which is how the
  // address of Rao Stores can refer to it below.
  ASSERT_EQ(out.records.size(), 9u);  // master type 9 gives nothing
  // Returns a reference into out.records. For a code that isn't there it records a failure and
  // falls back to the first record, which exists because the size was asserted just above.
  auto record = [&](std::int64_t code) -> const BusyMasterRecord& {
    for (const auto& r : out.records)
      if (r.code == code) return r;
    ADD_FAILURE() << code;
    return out.records.front();
  };
  auto has = [](const BusyMasterRecord& r, std::string_view text) {
    return r.payload.find(text) != std::string::npos;
  };

  const auto& capital = record(113);
  // A group whose parent is "0" has no parent key and is its own primary group.
  EXPECT_EQ(capital.depth, 0);
  EXPECT_FALSE(has(capital, "\"parent\""));
  EXPECT_TRUE(has(capital, "\"primary_group\":{\"code\":113,\"name\":\"Capital\"}"));
  // A loop: A's chain is [B], with the warning; A is its own primary group (in 101 to 129),
  // while C (outside that range) takes D, the highest ancestor read.
  const auto& a = record(120);
  EXPECT_EQ(a.depth, 1);
  EXPECT_TRUE(has(a, "\"parent\":{\"code\":300,\"name\":\"Loop B\"}"));
  EXPECT_TRUE(has(a, "\"primary_group\":{\"code\":120,"));
  EXPECT_TRUE(has(record(301), "\"primary_group\":{\"code\":302,"));
  std::vector<std::string> warned;
  for (const auto& w : out.warnings) warned.push_back(w.reference.value_or(""));
  // Each group in a loop is warned about once, in the order of the rows.
  EXPECT_EQ(warned, (std::vector<std::string>{"Loop A", "Loop B", "Loop C", "Loop D"}));

  // A longer name than Sundry Debtors is no sundry group; the account carries "0" when it has
  // no opening row.
  const auto& rao = record(400);
  EXPECT_EQ(rao.resource_type, BusyResourceType::Account);
  EXPECT_TRUE(has(rao, "\"opening\":\"0\""));
  // The address keys come out sorted by name, not in the order the row was written in, so equal
  // addresses give equal text.
  EXPECT_TRUE(has(rao, "\"address\":{\"Address1\":\"MG Road\",\"MasterCode\":\"400\""));
  // The reference comes from StateCodeLong in the address row; the master row itself has no such
  // column.
  EXPECT_TRUE(has(rao, "\"12\":{\"master_type\":9,\"name\":\"Maharashtra\"}"));
  EXPECT_FALSE(has(rao, "\"113\":{"));  // the second address row of a code is not read
  EXPECT_TRUE(has(record(401), "\"opening\":\"-1500.50\""));
  // Compare account 400: no opening row at all means "0", but rows that don't match leave the key
  // out instead of claiming a zero.
  EXPECT_FALSE(has(record(402), "opening"));  // two rows, neither of its type
}

TEST(BusyVouchers, HeadersKindsAndPayloads) {
  // The root element decides the kind, so a byte order mark, the XML declaration and comments
  // before it are skipped, and its attributes are not taken as part of the name.
  EXPECT_EQ(busy_voucher_kind("\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- x --><Sale a=\"1\">"),
            BusyResourceType::SalesInvoice);
  EXPECT_EQ(busy_voucher_kind("<CrNote/>"), BusyResourceType::CreditNote);
  EXPECT_EQ(busy_voucher_kind("<StockJournal>"), BusyResourceType::JournalEntry);
  EXPECT_FALSE(busy_voucher_kind("  "));
  // A declaration with no element after it has no root, so there is no kind.
  EXPECT_FALSE(busy_voucher_kind("<?xml version=\"1.0\"?>"));
  EXPECT_TRUE(busy_voucher_cancelled({{"Cancelled", " Yes"}}));
  // Only the meaning of yes counts, not any non-empty value: "2" leaves the voucher uncancelled.
  EXPECT_FALSE(busy_voucher_cancelled({{"Cancelled", "2"}}));
  // The narration is left out of the stamp, so a change to it alone does not alter the stamp. A
  // changed voucher number does, as the next check shows.
  EXPECT_EQ(busy_voucher_header_stamp({{"VchNo", "1"}, {"Narration", "a"}}),
            busy_voucher_header_stamp({{"VchNo", "1"}, {"Narration", "b"}}));
  EXPECT_NE(busy_voucher_header_stamp({{"VchNo", "1"}}),
            busy_voucher_header_stamp({{"VchNo", "2"}}));
  // An empty number counts as none, and the voucher's code stands in so that a message can still
  // point at something.
  EXPECT_EQ(busy_voucher_reference({{"VchNo", ""}}, 9), "Busy code 9");
  // The codes go into the query in the order given, unsorted.
  EXPECT_EQ(busy_vouchers_by_code_query({17, 4, 230}),
            "select * from Tran1 where VchCode in (17, 4, 230)");
  const BusyAccountGroups groups{{123, "Sundry Debtors"}};
  const std::string xml = "<Sale><TmpAccCode>0</TmpAccCode><x TmpAccCode=\"00123\"/></Sale>";
  // The account code in the attribute is read as a number, so "00123" finds group 123, and code 0
  // adds nothing. The XML travels as one JSON string with its quotes escaped, and an absent
  // voucher type is written as null.
  EXPECT_EQ(busy_voucher_payload(std::nullopt, "{}", xml, groups),
            "\"vch_type\":null,\"header\":{},\"xml\":\"<Sale><TmpAccCode>0</TmpAccCode><x "
            "TmpAccCode=\\\"00123\\\"/></Sale>\",\"account_groups\":{\"123\":\"Sundry Debtors\"}");
  // With no account code in the XML the account_groups key is left out, not written as an empty
  // object.
  EXPECT_EQ(busy_voucher_payload(2, "{}", "<Sale/>", groups),
            "\"vch_type\":2,\"header\":{},\"xml\":\"<Sale/>\"");
}

TEST(BusyRecords, VersionsIdsBatchesAndKeys) {
  // A new version has to be above the remembered one even when the version base is lower:
  // 1700000500 + 1 wins over 1700000000. The remembered version goes along as base_version.
  auto r = build_busy_record({.code = 5,
                              .members = "\"a\":1",
                              .fingerprint = "f",
                              .version_base = 1'700'000'000,
                              .remembered_version = 1'700'000'500});
  EXPECT_EQ(r.version, 1'700'000'501);
  EXPECT_EQ(r.base_version, 1'700'000'500);
  EXPECT_EQ(r.payload,
            "{\"code\":5,\"kind\":\"master\",\"version\":1700000501,\"is_deleted\":false,\"a\":1}");
  // A deletion is built from the remembered row alone, as the voucher can no longer be read from
  // Busy. The version is handed in by the caller.
  BusyRememberedRow row;
  row.kind = ports::BusyRecordKind::Voucher;
  row.code = 9;
  row.version = 3;
  row.resource_type = "sales_invoice";
  EXPECT_EQ(
      busy_deletion_record(row, 10)->payload,
      "{\"code\":9,\"kind\":\"voucher\",\"vch_type\":null,\"is_deleted\":true,\"version\":10}");
  // The remembered type is plain text and has to be a known resource type; otherwise no deletion
  // record is made.
  row.resource_type = "nonsense";
  EXPECT_FALSE(busy_deletion_record(row, 10));

  const BusyDate apr{year{2024}, April, day{1}};
  // A bare number needs the kind from the caller, and leading zeros don't matter. Without a kind,
  // as in the next check, it could be a master or a voucher, so it is refused.
  EXPECT_EQ(parse_busy_record_id("000123", apr, BusyIdKind::Master),
            (BusyRecordId{BusyIdKind::Master, 123}));
  EXPECT_FALSE(parse_busy_record_id("123", apr, std::nullopt));
  EXPECT_FALSE(parse_busy_record_id("master:", apr, BusyIdKind::Master));
  // A full id brings its own kind, and what follows the colon is ignored. A voucher id also holds
  // its year's first day, which has to match: the same form with 20230401 is refused below. A
  // master id has no year.
  EXPECT_EQ(parse_busy_record_id("busy-v-20240401-77:cash", apr, std::nullopt),
            (BusyRecordId{BusyIdKind::Voucher, 77}));
  EXPECT_FALSE(parse_busy_record_id("busy-v-20230401-77", apr, std::nullopt));
  EXPECT_EQ(parse_busy_record_id("busy-m-5:opening", apr, std::nullopt),
            (BusyRecordId{BusyIdKind::Master, 5}));

  // Removals are held to 200 a batch although the call allows 500: 1001 of them make five full
  // batches and one with a single record.
  std::vector<BusyRecord> removals(1001);
  for (auto& x : removals) {
    x.removal = true;
    x.payload = "{}";
  }
  auto split = split_busy_batches(removals, 500, kBusyBatchBytes);
  ASSERT_EQ(split.batches.size(), 6u);
  EXPECT_EQ(split.batches[0].size(), 200u);
  EXPECT_EQ(split.batches[5].size(), 1u);
  std::vector<BusyRecord> sized(2);
  // A payload has to stay below the byte limit. One byte under still fits; one exactly at the
  // limit goes to too_large instead of into a batch of its own.
  sized[0].payload.assign(kBusyBatchBytes - 1, 'x');
  sized[1].payload.assign(kBusyBatchBytes, 'x');
  auto big = split_busy_batches(sized, 500, kBusyBatchBytes);
  EXPECT_EQ(big.batches.size(), 1u);
  EXPECT_EQ(big.too_large.size(), 1u);

  BusyBatchScope scope{"ct-20200401103000", apr, "s-1", false};
  std::vector<const BusyRecord*> batch{&r};
  const auto key = busy_batch_key(scope, BusyResourceType::Account, batch, "");
  EXPECT_EQ(key, busy_batch_key({"ct-20200401103000", apr, "s-2", false}, BusyResourceType::Account,
                                batch, ""));  // same records, same key
  // The last flag of the scope is part of the key, unlike the session: the same records sent with
  // it set get another key.
  EXPECT_NE(key, busy_batch_key({"ct-20200401103000", apr, "s-1", true}, BusyResourceType::Account,
                                batch, ""));
  // The readable part of the key is eight hex digits of the hashed first scope value, the year's
  // first day and the resource type; the tail after it is left to the test of known keys.
  EXPECT_TRUE(
      key.starts_with("busy-" + fnv_hex("ct-20200401103000").substr(0, 8) + "-20240401-account-"));
}

// The snapshot the Busy sync screens follow: every key always written, in its order, with null
// for what a run does not have yet, and the count of issues beside the ones kept.
TEST(BusySnapshot, EveryKeyInItsOrderWithNullsAndTheIssueCount) {
  // The state is not set, so this also pins that a new snapshot starts as reading.
  BusySyncSnapshot reading{.session_id = "s-1", .full = true, .started_at = "2026-01-02T03:04:05Z"};
  reading.step = "Reading vouchers";
  reading.read = BusyReadProgress{3, 10};
  EXPECT_EQ(serialize_busy_sync_snapshot(reading).dump(),
            R"({"session_id":"s-1","state":"reading","full":true,)"
            R"("started_at":"2026-01-02T03:04:05Z","finished_at":null,"step":"Reading vouchers",)"
            R"("read":{"done":3,"total":10},"groups":[],"issues":[],"issues_total":0,)"
            R"("message":null})");

  // The copy keeps its step, so the ended snapshot still writes "Reading vouchers": ending a run
  // does not blank the step on its own.
  BusySyncSnapshot ended = reading;
  ended.state = BusySyncState::DoneWithErrors;
  ended.finished_at = "2026-01-02T03:09:00Z";
  ended.read.reset();
  // The numbers go by position: total, sent, created, updated, deleted, skipped, failed. Of the 4
  // sent, 3 were created and 1 failed.
  ended.groups = {{"client", "Clients", 4, 4, 3, 0, 0, 0, 1}};
  ended.issues = {{BusyIssueKind::Error, "client", std::nullopt, "GSTIN is not valid"}};
  ended.issues_total = 250;
  ended.message = "One client was not taken.";
  EXPECT_EQ(serialize_busy_sync_snapshot(ended).dump(),
            R"({"session_id":"s-1","state":"done_with_errors","full":true,)"
            R"("started_at":"2026-01-02T03:04:05Z","finished_at":"2026-01-02T03:09:00Z",)"
            R"("step":"Reading vouchers","read":null,"groups":[{"resource_type":"client",)"
            R"("label":"Clients","total":4,"sent":4,"created":3,"updated":0,"deleted":0,)"
            R"("skipped":0,"failed":1}],"issues":[{"kind":"error","resource_type":"client",)"
            R"("reference":null,"message":"GSTIN is not valid"}],"issues_total":250,)"
            R"("message":"One client was not taken."})");
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// One optional sign only, before the digits; a fraction of zeros is dropped.
TEST(BusyText, IntegersOfBusyTextsTakeOneSignAtMost) {
  // At least one digit has to stand before the point, so ".0" is refused while "42.000" is 42. A
  // space inside the number is refused too; only outer spaces are trimmed.
  const struct {
    const char* text;
    std::optional<std::int64_t> read;
  } cases[] = {{"+5", 5},
               {" -7 ", -7},
               {"42.000", 42},
               {"+-5", std::nullopt},
               {"-+5", std::nullopt},
               {"--5", std::nullopt},
               {"++5", std::nullopt},
               {"+", std::nullopt},
               {"+-5.0", std::nullopt},
               {"5 5", std::nullopt},
               {".0", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_busy_int(c.text), c.read) << c.text;
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// The batch key of a known batch, and of an empty one (the key text and the session instead
// of records), worked out apart from this code.
TEST(BusyRecords, BatchKeysOfAKnownBatchAndOfAnEmptyOne) {
  const BusyDate apr{year{2024}, April, day{1}};
  BusyRecord r;
  r.code = 5;
  r.fingerprint = "f";
  r.base_version = 1'700'000'500;
  const std::vector<const BusyRecord*> one{&r};
  // The keys are written out in full because comparing the function with itself would not notice a
  // change that alters both sides alike. If one of these fails, the same records would be sent
  // under a new key.
  EXPECT_EQ(
      busy_batch_key({"ct-20200401103000", apr, "s-1", false}, BusyResourceType::Account, one, ""),
      "busy-6cbfa91e-20240401-account-5af03e4ec1292dd5");
  EXPECT_EQ(busy_batch_key({"ct-20200401103000", apr, "s-1", true}, BusyResourceType::JournalEntry,
                           {}, "parties"),
            "busy-6cbfa91e-20240401-journal_entry-e8f8f0a252f8daaa");
}

// A removal joining an open batch of 150 caps that batch at 200 records.
TEST(BusyRecords, ARemovalCapsTheOpenBatchAtTwoHundred) {
  // The first 150 plain records may go up to 500, until the removal at index 150 joins and lowers
  // the cap. The batch closes at 200, and the other 100 fit in one batch because none of them is a
  // removal.
  std::vector<BusyRecord> records(300);
  for (auto& x : records) x.payload = "{}";
  records[150].removal = true;
  auto split = split_busy_batches(records, 500, kBusyBatchBytes);
  ASSERT_EQ(split.batches.size(), 2u);
  EXPECT_EQ(split.batches[0].size(), 200u);
  EXPECT_EQ(split.batches[1].size(), 100u);
}

// Records of equal code keep the order they came in; negative codes sort first.
TEST(BusyRecords, SortsByCodeKeepEqualCodesInOrder) {
  auto rec = [](std::int64_t code, std::string ref) {
    BusyRecord r;
    r.code = code;
    r.reference = std::move(ref);
    return r;
  };
  // The letters show the order: -3 is b, 2 is d, then the three records of code 9 as they came, a,
  // c, e. An unstable sort could mix those three.
  std::vector<BusyRecord> masters{rec(9, "a"), rec(-3, "b"), rec(9, "c"), rec(2, "d"), rec(9, "e")};
  sort_by_sequence(masters);
  std::string order;
  for (const auto& r : masters) order += r.reference;
  EXPECT_EQ(order, "bdace");
  // The second value is the sort key: -1, 7, then the two with 40, where x stays before z.
  std::vector<CashSaleItem> receipts{{"x", 40, 1}, {"y", 7, 1}, {"z", 40, 2}, {"w", -1, 1}};
  sort_by_i64_key(receipts);
  order.clear();
  for (const auto& r : receipts) order += r.fingerprint;
  EXPECT_EQ(order, "wyxz");
}

// Masters that may have gone from Busy: remembered, live, seen before and not read now.
TEST(BusyRecords, UnseenMastersAndCodes) {
  using ports::BusyManifestState;
  std::unordered_map<std::int64_t, BusyRememberedRow> masters;
  auto put = [&](std::int64_t code, BusyManifestState state,
                 ports::BusyRecordKind kind = ports::BusyRecordKind::Master) {
    masters[code] = BusyRememberedRow{.kind = kind, .code = code, .state = state};
  };
  // One master for each state, and a voucher that has to be passed over whatever its state.
  // SecondTripDue still counts as present; Deleted does not.
  put(1, BusyManifestState::Live);
  put(2, BusyManifestState::Deleted);
  put(3, BusyManifestState::SecondTripDue);
  put(4, BusyManifestState::Live);
  put(5, BusyManifestState::Live, ports::BusyRecordKind::Voucher);
  // The codes are gathered into a set, so the checks don't depend on the order in which the
  // unordered map is walked.
  auto codes = [&](const std::set<std::int64_t>& wanted, const std::set<std::int64_t>& excluded) {
    std::set<std::int64_t> out;
    for (const auto* r : iter_unseen_masters(masters, wanted, excluded)) out.insert(r->code);
    return out;
  };
  const struct {
    std::set<std::int64_t> wanted, excluded, unseen;
  } cases[] = {
      {{1, 2, 3, 4, 5}, {}, {1, 3, 4}},  // an empty excluded set excludes nothing
      {{1, 2, 3, 4, 5}, {4}, {1, 3}},    //
      {{}, {}, {}},                      // an empty wanted set yields nothing
      {{1, 9}, {}, {1}},                 // a wanted code nothing remembers
  };
  for (const auto& c : cases) EXPECT_EQ(codes(c.wanted, c.excluded), c.unseen);

  EXPECT_EQ(iter_unseen_master_keys({3, -2, 8}, {}), (std::vector<std::int64_t>{-2, 3, 8}));
  // The keys come back in ascending order, and an excluded code that was never there, 11, changes
  // nothing.
  EXPECT_EQ(iter_unseen_master_keys({3, -2, 8}, {3, 11}), (std::vector<std::int64_t>{-2, 8}));
}

// A batch split by the (voucher, code) keys the cloud refused: the same code of the other kind
// stays with the applied records, and both lists keep the batch's order.
TEST(BusyRecords, PartitionByKeySet) {
  std::vector<BusyRecord> records(5);
  const std::pair<bool, std::int64_t> keys[] = {
      {false, 4}, {true, 4}, {true, 9}, {false, 1}, {true, 2}};
  // The batch holds pointers into records, so that vector must not grow once they are taken. The
  // lists below are compared by pointer, which shows that the split hands back the same records
  // and no copies.
  std::vector<const BusyRecord*> batch;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].voucher = keys[i].first;
    records[i].code = keys[i].second;
    batch.push_back(&records[i]);
  }
  // The refused key {true, 7} matches no record and is simply passed over.
  auto [rest, held] = partition_by_key_set(batch, {{true, 4}, {false, 1}, {true, 7}});
  EXPECT_EQ(rest, (std::vector<const BusyRecord*>{&records[0], &records[2], &records[4]}));
  EXPECT_EQ(held, (std::vector<const BusyRecord*>{&records[1], &records[3]}));
  auto [all, none] = partition_by_key_set(batch, {});
  EXPECT_EQ(all, batch);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qx::app
