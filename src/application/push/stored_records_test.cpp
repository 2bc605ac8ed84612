/*
 * Pins the stored JSON of the push records: which forms read, what they are written back as, and
 * how a bad text fails. Most cases are table rows run through check_reads, which reads a text as
 * one type and compares the written form, or the start of the failure message. Written forms are
 * compared byte for byte, so a change of field order or of a default shows up here.
 */
#include "application/push/stored_records.hpp"

#include <gtest/gtest.h>

namespace qx::app::push {
namespace {

using qx::json::read_text;
using qx::json::write;

// A stored text and what reading it gives: the written form back, or the failure's start.
struct ReadCase {
  const char* text;
  const char* want;  // the text written back, or "!" and the start of the failure text
};

template <class T>
void check_reads(const std::vector<ReadCase>& cases) {
  // An ASSERT leaves only check_reads: the table's remaining rows are not run, while the calling
  // test goes on to its next table.
  for (const auto& c : cases) {
    auto r = read_text<T>(c.text);
    const std::string want = c.want;
    if (want.starts_with("!")) {
      ASSERT_FALSE(r) << c.text;
      // A want of just "!" leaves an empty prefix, so any failure text passes.
      EXPECT_TRUE(r.error().message.starts_with(want.substr(1)))
          << c.text << " -> " << r.error().message;
    } else {
      ASSERT_TRUE(r) << c.text << " -> " << r.error().message;
      EXPECT_EQ(write(*r), want) << c.text;
    }
  }
}

TEST(StoredRecords, SkipSummaryForms) {
  // The sequence form needs its six places, the last being session_id: five fail even though the
  // sixth may be null. 4294967296 is 2^32, one past a 32-bit count, while max_alterid takes -5. A
  // missing `held` becomes four empty maps, but a null one fails.
  check_reads<SkipSummary>({
      {R"({"optional":0,"non_posting":2,"no_ledger_lines":0,"max_alterid":41})",
       R"({"optional":0,"non_posting":2,"no_ledger_lines":0,"held":{"stock":{},"order":{},)"
       R"("unknown_type":{},"awaiting_number":{}},"max_alterid":41})"},
      {R"({"optional":0,"non_posting":2,"no_ledger_lines":0})", "!missing field `max_alterid`"},
      {R"({"optional":0,"non_posting":2,"no_ledger_lines":0,"max_alterid":1,"held":null})",
       "!invalid type: null"},
      {"[1,2,3,{},40]", "!invalid length 5"},
      {R"([1,2,3,{"stock":{"Material Out":1,"Material In":2}},-5,null])",
       R"({"optional":1,"non_posting":2,"no_ledger_lines":3,"held":{"stock":{"Material In":2,)"
       R"("Material Out":1},"order":{},"unknown_type":{},"awaiting_number":{}},"max_alterid":-5})"},
      {R"({"optional":4294967296,"non_posting":0,"no_ledger_lines":0,"max_alterid":0})",
       "!invalid value"},
      {R"({"optional":0,"non_posting":0,"no_ledger_lines":0,"max_alterid":0,"held":{"stock":{"x":-1}}})",
       "!invalid value"},
      {R"({"optional":0,"optional":1,"non_posting":0,"no_ledger_lines":0,"max_alterid":0})",
       "!duplicate field `optional`"},
      {R"({"optional":0,"non_posting":0,"no_ledger_lines":0,"max_alterid":0,"session_id":"s"} x)",
       "!trailing characters"},
  });
}

TEST(StoredRecords, HeldSummaryAndControlStampForms) {
  const char* empty = R"({"stock":{},"order":{},"unknown_type":{},"awaiting_number":{}})";
  // Each map may be missing, in the object form and at the end of a sequence, but a fifth element
  // fails. 2^32 is the right type out of range ("invalid value"); 1.5 and null are the wrong type.
  check_reads<HeldSummary>({
      {"{}", empty},
      {"[]", empty},
      {R"([{"B":1,"A":2}])",
       R"({"stock":{"A":2,"B":1},"order":{},"unknown_type":{},"awaiting_number":{}})"},
      {"[{},{},{},{},{}]", "!"},
      {R"({"order":{"Sales Order":4294967296}})", "!invalid value"},
      {R"({"order":{"Sales Order":1.5}})", "!invalid type"},
      {R"({"order":null})", "!invalid type"},
  });
  // Only `at` is required; a sequence may stop after it, but may not run past three elements.
  check_reads<ControlStamp>({
      {R"(["t"])", R"({"at":"t"})"},
      {R"(["t",7,"a@b.in"])", R"({"at":"t","by_user_id":7,"by_name":"a@b.in"})"},
      {R"(["t",7,"a@b.in",1])", "!"},
      {R"({"by_user_id":7})", "!missing field `at`"},
  });
  // A full sequence has six places, so seven fail; three fail too, because the fourth, the date,
  // is required.
  check_reads<HeldVoucher>({
      {R"(["stock","Material In",3,"2025-04-01",null,null,1])", "!"},
      {R"(["stock","Material In",3])", "!invalid length 3"},
  });
}

TEST(StoredRecords, HeldVouchersAndSessionControlForms) {
  // Entries may mix object and sequence forms and come back as objects sorted by key, g1 before
  // g2. An empty voucher_number stays "", while a null master_id or number is not written.
  check_reads<HeldVouchers>({
      {"{}", R"({"vouchers":{}})"},
      {"[]", R"({"vouchers":{}})"},
      {R"({"vouchers":{"g2":{"kind":"stock","voucher_type":"Material In","alterid":3,)"
       R"("date":"2025-04-01"},"g1":["awaiting_number","Sales",4,"2025-04-02","",9]}})",
       R"({"vouchers":{"g1":{"kind":"awaiting_number","voucher_type":"Sales","alterid":4,)"
       R"("date":"2025-04-02","voucher_number":"","master_id":9},"g2":{"kind":"stock",)"
       R"("voucher_type":"Material In","alterid":3,"date":"2025-04-01"}}})"},
      {R"({"vouchers":{"g":{"kind":"stock","voucher_type":"x","alterid":3}}})",
       "!missing field `date`"},
  });
  // An empty `pauses` and a null `cancelled` both vanish on writing, yet each still counts as seen
  // when the field comes twice. `cancelled` takes the sequence form; a pause must be an object.
  check_reads<SessionControl>({
      {"{}", "{}"},
      {R"({"pauses":[],"cancelled":null})", "{}"},
      {R"({"cancelled":{"at":"2025-11-22T15:44:03.120+00:00"}})",
       R"({"cancelled":{"at":"2025-11-22T15:44:03.120+00:00"}})"},
      {R"({"pauses":[{"at":"t1","by_user_id":7,"by_name":"a@b.in","resumed_at":"t2","x":1},{"at":"t3"}]})",
       R"({"pauses":[{"at":"t1","by_user_id":7,"by_name":"a@b.in","resumed_at":"t2"},{"at":"t3"}]})"},
      {R"({"pauses":[["t1"]]})", "!invalid type: sequence, expected struct PauseSpan"},
      {R"({"pauses":[{"by_name":"x"}]})", "!missing field `at`"},
      {R"({"cancelled":["t",7]})", R"({"cancelled":{"at":"t","by_user_id":7}})"},
      {R"({"pauses":[],"pauses":[]})", "!duplicate field `pauses`"},
      {R"({"cancelled":null,"cancelled":{"at":"t"}})", "!duplicate field `cancelled`"},
  });
}

TEST(StoredRecords, RecordErrAndWarningForms) {
  // RecordErr leaves unset fields out, while RecordWarning below writes them as null.
  EXPECT_EQ(write(RecordErr{.message = "refused"}), R"({"message":"refused"})");
  EXPECT_EQ(write(RecordErr{.external_id = "g", .message = "m", .kind = "held", .batch_key = "k"}),
            R"({"external_id":"g","message":"m","kind":"held","batch_key":"k"})");
  EXPECT_EQ(read_text<RecordErr>(R"({"external_id":"g"})")->message, "");
  EXPECT_EQ(write(RecordWarning{.message = "check GSTIN"}),
            R"({"resource_type":null,"external_id":null,"name":null,"code":null,)"
            R"("registration_type":null,"message":"check GSTIN"})");
  EXPECT_FALSE(read_text<RecordWarning>(R"({"code":"x"})"));
}

TEST(StoredRecords, SummariesAsValueTrees) {
  SkipSummary s{1,  2,     3, {.stock = {{"Material In", 1}}, .awaiting_number = {{"Sales", 2}}},
                41, "sess"};
  // The value tree comes out with its keys in alphabetical order, unlike `write`, which puts
  // `optional` first and `held` after the counts.
  EXPECT_EQ(qx::json::write_compact(skip_summary_to_value(s)),
            R"({"held":{"awaiting_number":{"Sales":2},"order":{},"stock":{"Material In":1},)"
            R"("unknown_type":{}},"max_alterid":41,"no_ledger_lines":3,"non_posting":2,)"
            R"("optional":1,"session_id":"sess"})");
  // Adds up the counts, not the type names: 1 stock and 2 awaiting a number give 3.
  EXPECT_EQ(count_records(s.held), 3u);
  EXPECT_EQ(write(NumberingNotes{{"Receipt", "Sales"}}),
            R"({"renumbering_types":["Receipt","Sales"]})");
}

}  // namespace
}  // namespace qx::app::push
