/*
 * Pins down the operation tags, the two JSON forms of BankingCall, the exact refusal texts and the
 * display text. The tag tests work on the routing table directly, while the reader tests parse
 * literal JSON and pass it through `read_value`, so they cover the codec together with that table.
 * The cases sit in tables, and each failure prints the JSON that caused it.
 */
#include "ports/banking_call.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/json/record.hpp"
#include "ports/banking_call_json.hpp"

namespace qx::ports {
namespace {

using qx::json::read_value;

TEST(BankingTags, ExactTagsOnlyInTableOrder) {
  const auto tags = banking_tags();
  // Stops the test on a wrong count, so that index 71 below is not read from a shorter list. With
  // 73 tags, 71 is the last but one.
  ASSERT_EQ(tags.size(), 73u);
  EXPECT_EQ(tags.front(), "statements_list");
  EXPECT_EQ(tags[1], "statement_show");
  EXPECT_EQ(tags[71], "company_show");
  EXPECT_EQ(match_banking_tag("ledger_show"), BankingOp::LedgerShow);
  EXPECT_EQ(tags.back(), "tally_ledger_links");
  // Every tag but the untagged import names its own row.
  for (const auto& route : banking_routes()) {
    // The row without a tag cannot be looked up by it, so it is checked by its operation instead.
    if (route.tag.empty()) {
      EXPECT_EQ(route.op, BankingOp::StatementsImport);
      continue;
    }
    EXPECT_EQ(match_banking_tag(route.tag), route.op) << route.tag;
  }
  EXPECT_EQ(match_banking_tag("bank_account_forget_statement_password"),
            BankingOp::BankAccountForgetStatementPassword);
  // Near misses: a capital, a trailing space, no text, and the untagged import under both a
  // snake_case name and its enumerator's name. No trimming or case folding may rescue them.
  for (std::string_view odd : {"Statements_list", "statements_list ", "", "statements_import",
                               "StatementsImport", "statement_uploads_create"})
    EXPECT_FALSE(match_banking_tag(odd)) << odd;
}

TEST(BankingCallReader, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    BankingCall want;
  };
  // Fields left out of `want` keep their defaults, so the comparison also proves that an ignored
  // member, such as the 9 given to "summary", did not land in the result. The spaces around
  // "acct-1" must survive. `.key` stands before `.kind` because designated initializers follow
  // declaration order, while the array form carries the kind first.
  const Case cases[] = {
      {R"({"op":"statements_list"})", {.op = BankingOp::StatementsList}},
      {R"({"op":"summary","id":9})", {.op = BankingOp::Summary}},  // extra member ignored
      {R"({"op":"statement_show","id":12,"x":true})", {.op = BankingOp::StatementShow, .id = 12}},
      {R"({"op":"bank_account_show","key":" acct-1 "})",
       {.op = BankingOp::BankAccountShow, .key = " acct-1 "}},
      {R"({"op":"record_show","kind":"vendor","key":"12"})",
       {.op = BankingOp::RecordShow, .key = "12", .kind = BankingRecordKind::Vendor}},
      {R"(["statement_show", 7])", {.op = BankingOp::StatementShow, .id = 7}},
      {R"(["record_show", "client", "c-1"])",
       {.op = BankingOp::RecordShow, .key = "c-1", .kind = BankingRecordKind::Client}},
      {R"(["company_show"])", {.op = BankingOp::CompanyShow}},
  };
  for (const auto& c : cases) {
    auto got = read_value<BankingCall>(Json::parse(c.json));
    // Must end the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(got) << c.json << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.json;
  }
}

TEST(BankingCallReader, RefusalsWordedByTheKit) {
  struct Case {
    const char* json;
    std::string want;
  };
  // Whole messages are compared, so a change of wording or of the order of record kinds breaks a
  // case here. The one with a key but no kind shows that the key's presence does not hide the
  // missing field.
  const Case cases[] = {
      {R"({"id":1})", "missing field `op`"},
      {R"([])", "missing field `op`"},
      {R"({"op":"statement_show"})", "missing field `id`"},
      {R"({"op":"statement_show","id":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"op":"record_show","key":"1"})", "missing field `kind`"},
      {R"({"op":"record_show","kind":"ledger","key":"1"})",
       "unknown variant `ledger`, expected one of `sales_invoice`, `purchase_invoice`, "
       "`journal_entry`, `payment_voucher`, `vendor`, `client`"},
      {R"({"op":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"op":null})", "invalid type: null, expected variant identifier"},
      {R"({"op":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"("statements_list")",
       "invalid type: string \"statements_list\", expected internally "
       "tagged enum BankingCall"},
      {R"(["statement_show"])",
       "invalid length 0, expected struct variant BankingCall::StatementShow with 1 element"},
  };
  for (const auto& c : cases) {
    auto got = read_value<BankingCall>(Json::parse(c.json));
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error().message, c.want) << c.json;
  }
  // The full message lists all 73 tags, so just its start and end are compared.
  auto unknown = read_value<BankingCall>(Json::parse(R"({"op":"Statements_list"})"));
  ASSERT_FALSE(unknown);
  const std::string& text = unknown.error().message;
  EXPECT_TRUE(
      text.starts_with("unknown variant `Statements_list`, expected one of "
                       "`statements_list`, `statement_show`, "))
      << text;
  EXPECT_TRUE(text.ends_with("`company_show`, `tally_ledger_links`")) << text;
}

TEST(BankingCallDisplay, NameAndFields) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The id and the kind print bare, the key is quoted, and an operation without fields prints its
  // name alone.
  EXPECT_EQ((BankingCall{.op = BankingOp::StatementShow, .id = 12}).display(),
            "StatementShow { id: 12 }");
  EXPECT_EQ((BankingCall{.op = BankingOp::Summary}).display(), "Summary");
  EXPECT_EQ(
      (BankingCall{.op = BankingOp::RecordShow, .key = "9", .kind = BankingRecordKind::Vendor})
          .display(),
      "RecordShow { kind: vendor, key: \"9\" }");
}

}  // namespace
}  // namespace qx::ports
