/*
 * Pins down the text of the query pairs and the choice of deletable record. One table of JSON
 * inputs is read into both query types, and the pairs built from each are flattened to a string,
 * so order is checked along with names and values. The second test covers refusals first, then
 * accepted records.
 */
#include "application/vouchers/book_queries.hpp"

#include <gtest/gtest.h>

namespace qx::app::vouchers {
namespace {

std::string pairs_text(const ports::QueryPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}

// The same JSON feeds both types, so a field that only one of them has, such as direction, must be
// ignored by the other. The rows show per_page held to 1 through 100 (0 gives 1, 250 gives 100),
// while page only has a lower bound.
TEST(BookQueries, AccountsAndVouchersPairs) {
  struct Case {
    std::string json;
    std::string accounts;
    std::string vouchers;
  };
  const std::vector<Case> cases = {
      {"{}", "format=json", ""},
      {R"({"page":0,"per_page":0})", "format=json&page=1&per_page=1", "page=1&per_page=1"},
      {R"({"page":4294967295,"per_page":250})", "format=json&page=4294967295&per_page=100",
       "page=4294967295&per_page=100"},
      {R"({"term":"  cash  "})", "format=json&term=cash", "term=cash"},
      {R"({"term":"   "})", "format=json", ""},
      {R"({"direction":"desc"})", "format=json&direction=desc", ""},
      {R"({"direction":"Desc"})", "format=json", ""},
      {R"({"direction":" asc"})", "format=json", ""},
      {R"({"source_type":"Invoice","source_id":0})", "format=json", ""},
      {R"({"source_type":"Invoice","source_id":42})", "format=json",
       "source_type=Invoice&source_id=42"},
      {R"({"source_type":"  ","source_id":42})", "format=json", "source_id=42"},
      {R"({"payment_voucher_id":0})", "format=json", ""},
      {R"({"sort":"-date","payment_voucher_id":9})", "format=json",
       "sort=-date&payment_voucher_id=9"},
  };
  for (const auto& c : cases) {
    auto a = json::read_text<AccountsQuery>(c.json);
    auto v = json::read_text<VouchersQuery>(c.json);
    ASSERT_TRUE(a && v) << c.json;
    EXPECT_EQ(pairs_text(accounts_query_pairs(*a)), c.accounts) << c.json;
    EXPECT_EQ(pairs_text(vouchers_query_pairs(*v)), c.vouchers) << c.json;
  }
  // Filled by position in declaration order, so inserting or moving a field in VouchersQuery
  // shifts these values.
  VouchersQuery all{1, 2, "s", "a", "b", "k", "st", "j", "c", "t", "T", 3, 4};
  EXPECT_EQ(pairs_text(vouchers_query_pairs(all)),
            "page=1&per_page=2&sort=s&start_date=a&end_date=b&kind=k&status=st&journal_id=j&"
            "cost_centre_id=c&term=t&source_type=T&source_id=3&payment_voucher_id=4");
}

TEST(BookQueries, DeletableKinds) {
  using K = ports::BooksRecord::Kind;
  EXPECT_EQ(check_deletable_kind("SalesInvoice", 10, 0).error().detail(),
            "That record does not exist.");
  // The id is judged before the type: an unknown type with id 0 gets the missing-record message.
  EXPECT_EQ(check_deletable_kind("Nonsense", 0, std::nullopt).error().detail(),
            "That record does not exist.");
  EXPECT_EQ(check_deletable_kind("journalentry", 3, std::nullopt).error().detail(),
            "This kind of record cannot be deleted here.");
  EXPECT_EQ(check_deletable_kind("JournalEntry", 3, 5).error().detail(),
            "This kind of record cannot be deleted here.");
  EXPECT_EQ(check_deletable_kind("JournalEntry", 3, 5).error().code(), "QX-UPLOAD-REJECTED");
  // A payment id turns DebitNote into its payment kind; id stays the note's 7 and the payment
  // travels separately as 3.
  auto debit = check_deletable_kind("DebitNote", 7, 3);
  ASSERT_TRUE(debit);
  EXPECT_EQ(debit->kind, K::DebitNotePayment);
  EXPECT_EQ(debit->id, 7);
  EXPECT_EQ(debit->payment_id, 3);
  EXPECT_EQ(check_deletable_kind("SalesWriteOff", 2, std::nullopt)->kind, K::SalesWriteOff);
}

}  // namespace
}  // namespace qx::app::vouchers
