/*
 * Pins down what the value readers and writers accept, refuse and print. Most tests walk a table
 * of inputs and expected results, with an absent optional standing for a refusal. EXPECT checks
 * carry on after a failure and the loops print the input, so one run shows each failing row. The
 * tests share no fixture and need no Tally.
 */
#include "adapters/tally/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qx::adapters::tally {
namespace {

using std::chrono::April;
using std::chrono::year;

// The refusals fail at different steps: "20250231" has the right shape but no such day,
// "1-April-2025" has a month name that is not three letters, and "2025-04-01" has four digits
// where the day belongs.
TEST(ParseTallyDate, ReadsBothFormsOnly) {
  const Date apr1_2025 = year{2025} / April / 1;
  struct Case {
    std::string_view in;
    std::optional<Date> out;
  } cases[] = {
      {"20250401", apr1_2025},
      {" 1-Apr-2025 ", apr1_2025},
      {"1-apr-25", apr1_2025},
      {"01-Apr-2025", apr1_2025},
      {"2025-04-01", std::nullopt},
      {"29-Feb-23", std::nullopt},
      {"29-Feb-24", year{2024} / std::chrono::February / 29},
      {"20250231", std::nullopt},
      {"1-April-2025", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tally_xml_date(c.in), c.out) << c.in;
  // Covers an empty field that takes the date, a filled one that keeps its own, and an unreadable
  // text that leaves the field empty.
  EXPECT_EQ(set_profile_date(std::nullopt, "20200401"), "2020-04-01");
  EXPECT_EQ(set_profile_date("2019-04-01", "20200401"), "2019-04-01");
  EXPECT_EQ(set_profile_date(std::nullopt, "junk"), std::nullopt);
}

// The last two rows sit on either side of the int64 limit: 9223372036854775800 plus 7 just fits,
// plus 8 does not.
TEST(ParseAmountPaise, UnsignedRupeesWithAtMostTwoDecimals) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"1,234.5", 123450},
      {"0.05", 5},
      {"", 0},
      {" , ", 0},
      {"12", 1200},
      {"12.", 1200},
      {"1.234", std::nullopt},
      {"-5", std::nullopt},
      {".5", std::nullopt},
      {"1e3", std::nullopt},
      {"92233720368547758.07", INT64_MAX},
      {"92233720368547758.08", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_amount_paise(c.in), c.out) << c.in;
}

// "12 Nos" is refused because removing the space leaves "12Nos", which is not all digits. The
// expected magnitudes keep the digits as written, such as the final zero of "1234.50" and the bare
// point of "7.".
TEST(ParseTallyDecimal, SignsSeparatorsAndRejections) {
  struct Case {
    std::string_view in;
    std::optional<TallyDecimal> out;
  } cases[] = {
      {"(-)1,234.50", TallyDecimal{true, "1234.50"}},
      {"-4", TallyDecimal{true, "4"}},
      {"+1 200.5", TallyDecimal{false, "1200.5"}},
      {"7.", TallyDecimal{false, "7."}},
      {"Not Applicable", std::nullopt},
      {".5", std::nullopt},
      {"(-)", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12 Nos", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_number(c.in), c.out) << c.in;
  EXPECT_DOUBLE_EQ(tally_decimal_value({true, "1200.5"}), -1200.5);
}

TEST(OptionalTexts, MarksAndNotApplicable) {
  // The space after \x04 is needed: a hex escape takes in every hex digit that follows, so the A
  // would become part of it.
  EXPECT_EQ(profile_text("\x04 Applicable"), std::nullopt);
  EXPECT_EQ(profile_text("  Pune\r\n "), "Pune");
  // This character is not the mark; the text is absent because cleaning leaves nothing.
  EXPECT_EQ(profile_text(" \x01 "), std::nullopt);
  EXPECT_EQ(tally_optional_text(" not APPLICABLE "), std::nullopt);
  EXPECT_EQ(tally_optional_text("\x04 Nos"), "Nos");
  EXPECT_EQ(clean_optional_text(std::string("\x04")), std::nullopt);
  EXPECT_EQ(clean_optional_text(std::nullopt), std::nullopt);
}

TEST(SmallTests, YesAndPrimary) {
  for (auto t : {"Yes", " YES ", "yEs"}) EXPECT_TRUE(is_yes(t)) << t;
  for (auto t : {"Y", "true", "1", "", "yes!"}) EXPECT_FALSE(is_yes(t)) << t;
  EXPECT_EQ(parent_unless_blank_or_primary(std::string("PRIMARY")), std::nullopt);
  EXPECT_EQ(parent_unless_blank_or_primary(std::string("")), std::nullopt);
  // The empty text is kept here and dropped two lines above: this is the one difference between
  // the two functions.
  EXPECT_EQ(parent_unless_primary(std::string("")), "");
  EXPECT_EQ(parent_unless_primary(std::string("primary")), std::nullopt);
  // The whole name is compared, so a group that merely starts with "Primary" stays a parent.
  EXPECT_EQ(parent_unless_primary(std::string("Primary Assets")), "Primary Assets");
}

TEST(NumberTexts, AmountsRoundingAndShortestForm) {
  struct Case {
    double in;
    std::string_view out;
  } amounts[] = {
      {1500, "1500.00"},
      {-1500, "-1500.00"},
      {-0.0, "-0.00"},
      {0.125, "0.12"},  // exact tie: even
      {0.375, "0.38"},
      {2.675, "2.67"},  // 2.675 is just below the tie in binary
      {1234567.891, "1234567.89"},
  };
  for (const auto& c : amounts) EXPECT_EQ(amount_text(c.in), c.out) << c.in;
  // Exact comparison holds because 13 divided by 100 rounds to the same double as the literal
  // 0.13.
  EXPECT_EQ(round_half_away(0.125, 2), 0.13);
  EXPECT_EQ(round_half_away(-0.125, 2), -0.13);
  EXPECT_EQ(shortest_decimal(9), "9");
  EXPECT_EQ(shortest_decimal(2.5), "2.5");
  EXPECT_EQ(shortest_decimal(0.125), "0.125");
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
}

TEST(DateTexts, DisplayAndEnvelopeForms) {
  EXPECT_EQ(tally_display_date("2025-12-09"), "9-Dec-2025");
  EXPECT_EQ(tally_display_date(" 2025-04-01 "), "1-Apr-2025");
  // A text that is not an ISO date comes back as it was, with no attempt to read the slashes.
  EXPECT_EQ(tally_display_date("09/12/2025"), "09/12/2025");
  EXPECT_EQ(tally_date(year{2026} / April / 1), "20260401");
  EXPECT_EQ(iso_date(year{2026} / April / 1), "2026-04-01");
}

}  // namespace
}  // namespace qx::adapters::tally
