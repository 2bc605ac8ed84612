/*
 * Runs tables of sample texts through the three guard functions and compares each result with the
 * expected one. Inputs are plain strings, so no Busy and no network are needed. Where one query
 * breaks several rules, the expected kind also pins the order of the guard's tests. Failure
 * messages print the sample, which tells the table rows apart.
 */
#include "adapters/busy/query_guard.hpp"

#include <gtest/gtest.h>

#include "common/text/white_space.hpp"

namespace qx::adapters::busy {
namespace {

using Kind = ports::BusyError::Kind;

// Each refused sample is paired with a near neighbour that passes, so a rule made too wide shows
// up as well as one made too narrow: "Name - 1" against "Name -- comment", and 'Update this' in
// quotes against "into" outside them. The bracket samples check that "]]" does not end a name.
TEST(GuardQuery, OnlyOnePlainSelectPasses) {
  struct Case {
    std::string query;
    std::optional<Kind> refused;  // empty: passes
  } cases[] = {
      {"select Name from Master1 where Code = 5", {}},
      {"SELECT NAME FROM MASTER1 WHERE CODE = 5", {}},
      {"  select Name from Master1  ", {}},
      {"select\tName from Master1", Kind::WriteBlocked},
      {"select Name\nfrom Master1", Kind::WriteBlocked},
      {"select", Kind::WriteBlocked},
      {"selectName from Master1", Kind::WriteBlocked},
      {"", Kind::WriteBlocked},
      {"   ", Kind::WriteBlocked},
      {"with t as (select 1) select * from t", Kind::WriteBlocked},
      {"select Name from Master1 where Name = 'Drop; it'", Kind::WriteBlocked},
      {"select Name from Master1 where Name = 'Update this'", {}},
      {"select updated_at from Tran1", {}},
      {"select Name into Copy from Master1", Kind::WriteBlocked},
      {"select Name from Master1 where Name = \"x\"", Kind::WriteBlocked},
      {"select `Name` from Master1", Kind::WriteBlocked},
      {"select Name from Master1 -- comment", Kind::WriteBlocked},
      {"select Name from Master1 /* c */", Kind::WriteBlocked},
      {"select Name - 1 from Master1", {}},
      {"select [Name] from [Master1]", {}},
      {"select [Na'me] from Master1", Kind::WriteBlocked},
      {"select [exec] from Master1", Kind::WriteBlocked},
      {"select Name from Master1 where Name = 'O''Brien'", {}},
      {"select Name from Master1 where Name = 'open", Kind::WriteBlocked},
      {"select Name from Master1 where Name = 'Café'", Kind::Refused},
      {"select Name from Mästér1 where 1 = 1 or drop", Kind::WriteBlocked},  // words come first
      {"select \u212Aill from Master1", Kind::WriteBlocked},  // KELVIN SIGN lower-cases to k
      {"select Name from Master1 waitfor delay", Kind::WriteBlocked},
      {"select x from y where a = 1 and b = 2 order by Name desc", {}},
      // "]]" inside brackets is an escaped "]": the apostrophe after it is inside the name,
      // not the start of a quote that would hide the statement after it.
      {"select [a]]'] from Master1 delete from Master1 where [b]]'] = 1", Kind::WriteBlocked},
      {"select [a]]'] from Master1 drop table Master1 where [b]]'] = 1", Kind::WriteBlocked},
      {"select [a]]'] from Master1 exec xp_cmdshell 'dir' where [b]]'] = 1", Kind::WriteBlocked},
      {"select [x]]] from Master1 where Name = 'a' delete from Master1", Kind::WriteBlocked},
      {"select [a]]] from Master1 where [b] = ']'", {}},
      {"select [a]]b] from Master1", {}},
      {"select [a]]] from Master1 where Name = 'x]]'' drop'", {}},
      {"select [a]] from Master1 delete", Kind::WriteBlocked},
      {"select ] from Master1 where Name = 'x' exec", Kind::WriteBlocked},
  };
  // All samples run through one loop; an ASSERT that fails ends the test, so later rows are not
  // tried, while a failed EXPECT goes on.
  for (const auto& c : cases) {
    auto r = guard_query(c.query);
    if (!c.refused) {
      // Must hold before *r is read. The error is evaluated for the message only when the
      // assertion fails.
      ASSERT_TRUE(r) << c.query << " " << r.error().debug();
      // What passes is the query with only its outer white space removed, so "  select Name from
      // Master1  " comes back without it.
      EXPECT_EQ(*r, std::string(text::trim(c.query)));
    } else {
      ASSERT_FALSE(r) << c.query;
      // The kind is compared too, since WriteBlocked and Refused mean different things to a
      // caller.
      EXPECT_EQ(r.error().kind(), *c.refused) << c.query;
    }
  }
}

// Tests both sides of the limit, and the exact wording of the two refusals made in this program.
TEST(GuardQuery, LengthLimitIsFourThousandBytes) {
  const std::string head = "select Name from Master1 where Name = '";
  // Builds a valid query of exactly `n` bytes by padding the quoted text. The head has 39 bytes,
  // so 4000 takes 3960 times "x" and the closing quote. `n` must be at least 40, or the unsigned
  // subtraction wraps.
  auto of_length = [&](std::size_t n) {
    return head + std::string(n - head.size() - 1, 'x') + "'";
  };
  EXPECT_TRUE(guard_query(of_length(4000)));
  // One byte over the limit, with nothing else wrong, so that length alone can be the cause.
  auto long_one = guard_query(of_length(4001));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error(), ports::BusyError::refused_here(
                                  "This request is too long to send to Busy, so it was not sent."));
  // The accented letter stands inside quotes, where the word scan does not look, so the query
  // reaches the ASCII test.
  auto accented = guard_query("select Name from Master1 where Name = 'é'");
  EXPECT_EQ(accented.error(),
            ports::BusyError::refused_here("This request holds a letter or symbol outside plain "
                                           "English text. Quorvane cannot send that to Busy, so it "
                                           "was not sent."));
}

// Covers a name in brackets, a subquery, a dotted name, a "from" inside quotes, no FROM at all,
// and a name of 41 characters, one over the limit. An empty string is the answer wherever no plain
// name follows.
TEST(QueryAbout, NamesThePlainTableAfterFrom) {
  struct Case {
    std::string query, about;
  } cases[] = {
      {"select Name from Master1 where Code = 5", "Master1"},
      {"SELECT * FROM Tran2", "Tran2"},
      {"select [Name] from [Master1]", "Master1"},
      {"select * from (select Code from Master1) t", ""},
      {"select * from dbo.Master1", ""},
      {"select 'from x' as a from Master1", "Master1"},
      {"select 1", ""},
      {"select * from " + std::string(41, 'a'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(query_about(c.query), c.about) << c.query;
}

// Separates replies that never begin an element from those that begin one and break off. A wrong
// end tag, "</Sal>" for "<Sale>", counts as broken off, because only an exact match closes the
// element.
TEST(VoucherXmlProblem, AWholeElementOrAProblem) {
  const std::string none = "the reply does not hold a voucher";
  const std::string cut = "the voucher's XML stops before its end";
  struct Case {
    std::string reply;
    std::optional<std::string> problem;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<Sale><VchNo>1</VchNo></Sale>", {}},
      {"  <Sale/>  ", {}},
      {"<Sale VchNo=\"1\"/>", {}},
      {"<Sale><Item/>", cut},
      {"<Sale><Item/></Sal>", cut},
      {"", none},
      {"  \r\n", none},
      {"No voucher here", none},
      {"<?xml version=\"1.0\"?>", none},
      {"<>", none},
      {"<Sa#le/>", none},
  };
  // Compares optionals, so an unexpected problem fails as plainly as a missing one.
  for (const auto& c : cases) EXPECT_EQ(voucher_xml_problem(c.reply), c.problem) << c.reply;
}

}  // namespace
}  // namespace qx::adapters::busy
