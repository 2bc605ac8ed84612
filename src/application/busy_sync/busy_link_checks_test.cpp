// The checks the Busy link and sync start make before anything is asked of Busy or the cloud:
// the typed name and year, the vouchers against the year, the earlier-year rule, the year read
// from Busy's window, the integration's name, and which Busy window answers on the saved port.
#include <gtest/gtest.h>

#include "application/busy_sync/busy_commands.hpp"

namespace qx::app {
namespace {

using namespace std::chrono;

// Gives an empty text for a pass, so a pass and a refusal can both be checked with one comparison
// against the expected code.
std::string code_of(const Result<void, AppError>& r) {
  return r ? "" : std::string(r.error().code());
}

// Goes through the two typed fields of the link form. Each refusal is checked by its code and its
// full sentence, so changing a sentence in the validators means changing it here too.
TEST(BusyLinkChecks, NameAndYearOfTheLinkForm) {
  EXPECT_EQ(validate_busy_company_name("  Acme  ").value(), "Acme");
  // The text is 400 bytes long but 200 characters, so it passes only when the limit counts
  // characters and not bytes. Adding one "x" below makes 201 and is refused.
  std::string two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += "é";  // two bytes, one character
  EXPECT_TRUE(validate_busy_company_name(two_hundred));
  const std::vector<std::pair<std::string, std::string>> names = {
      {"   ", "Enter the company's name as it is in Busy."},
      {two_hundred + "x", "Enter a shorter company name (up to 200 characters)."}};
  for (const auto& [name, sentence] : names) {
    auto r = validate_busy_company_name(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code(), "QX-BUSY-NAME");
    EXPECT_EQ(r.error().detail(), sentence);
  }
  // Spaces around the date are dropped before it is parsed, as they are for the name.
  EXPECT_EQ(parse_financial_year_from(" 2025-04-01 ").value(), year_month_day(2025y / April / 1d));
  // A readable date that is not the first of a month gets its own sentence. Text in another date
  // order and empty text share the general one.
  const std::vector<std::pair<std::string, std::string>> years = {
      {"2025-04-02",
       "A financial year starts on the first day of a month. Enter the first day of the year that "
       "is open in Busy."},
      {"01/04/2025", "Enter the first day of the financial year that is open in Busy."},
      {"", "Enter the first day of the financial year that is open in Busy."}};
  for (const auto& [text, sentence] : years) {
    auto r = parse_financial_year_from(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().code(), "QX-BUSY-YEAR");
    EXPECT_EQ(r.error().detail(), sentence);
  }
}

TEST(BusyLinkChecks, VouchersAgainstTheYearAndTheEarlierYearRule) {
  const BusyDate april = 2024y / April / 1d;
  struct Case {
    std::optional<std::string> first, last;
    std::string refusal;  // empty when it passes
  };
  // The year from 1 Apr 2024 runs to 31 Mar 2025 with both ends included, so one day beyond either
  // end is refused. With no voucher dates there is nothing to compare and the check passes. When
  // just one of the two dates is known, the sentence names that single day.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ""},
      {"2024-04-01", "2025-03-31", ""},
      {"2024-04-01", "2025-04-01",
       "Busy holds vouchers dated from 1 Apr 2024 to 1 Apr 2025, which is outside the financial "
       "year 1 Apr 2024 to 31 Mar 2025. Open that year in Busy, or enter the first day of the year "
       "that is open."},
      {"2024-03-31", "2024-03-31",
       "Busy holds vouchers dated of 31 Mar 2024, which is outside the financial year 1 Apr 2024 "
       "to "
       "31 Mar 2025. Open that year in Busy, or enter the first day of the year that is open."},
      {std::nullopt, "2023-05-01",
       "Busy holds vouchers dated of 1 May 2023, which is outside the financial year 1 Apr 2024 to "
       "31 Mar 2025. Open that year in Busy, or enter the first day of the year that is open."},
  };
  for (const auto& c : cases) {
    auto r = check_year_against_vouchers(c.first, c.last, april);
    EXPECT_EQ(r ? "" : r.error().detail(), c.refusal) << c.first.value_or("-");
  }
  // Books from 1 Apr 2024 refuse the year starting 1 Apr 2023 but accept the one starting 1 Apr
  // 2025.
  EXPECT_EQ(code_of(check_not_before_books_from(std::string("2024-04-01"), 2023y / April / 1d)),
            "QX-BUSY-EARLIER-YEAR");
  EXPECT_EQ(
      check_not_before_books_from(std::string("2024-04-01"), 2023y / April / 1d).error().detail(),
      "This link starts from F.Y. 2024-25. Earlier years cannot be added to it.");
  EXPECT_EQ(code_of(check_not_before_books_from(std::string("2024-04-01"), 2025y / April / 1d)),
            "");
  // Without a readable start of the books there is no year to compare with, so neither a missing
  // value nor the text "soon" blocks the link.
  EXPECT_EQ(code_of(check_not_before_books_from(std::nullopt, 2020y / April / 1d)), "");
  EXPECT_EQ(code_of(check_not_before_books_from(std::string("soon"), 2020y / April / 1d)), "");
}

TEST(BusyLinkChecks, TheYearFromBusysWindowLabelAndTheVouchers) {
  // The inputs are the label of the window, the date of a voucher and the day the company's year
  // starts on. An empty `want` means the year cannot be told.
  struct Case {
    std::optional<std::string_view> label;
    std::optional<BusyDate> reference, start;
    std::optional<BusyDate> want;
  };
  // Without a start day the year begins on 1 April, so 10 Feb 2025 belongs to the year from 1 Apr
  // 2024. A given start lends its month and day and not its year: 1 May 2024 with a start of 1 Jan
  // 2020 gives 1 Jan 2024. A start of 29 February stays as it is in 2024 but becomes 1 February in
  // 2025, which has no such day.
  const std::vector<Case> cases = {
      {"2024-25", std::nullopt, std::nullopt, 2024y / April / 1d},
      {"2024-26", std::nullopt, std::nullopt, std::nullopt},  // not the next year
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, 2024y / April / 2d, std::nullopt, 2024y / April / 1d},
      {std::nullopt, 2025y / February / 10d, std::nullopt, 2024y / April / 1d},
      {"2023-24", 2024y / May / 1d, std::nullopt, 2024y / April / 1d},  // the voucher wins
      {"2024-25", 2024y / May / 1d, 2020y / January / 1d, 2024y / January / 1d},
      {std::nullopt, 2025y / January / 5d, 2024y / February / 29d, 2024y / February / 29d},
      {std::nullopt, 2025y / March / 5d, 2024y / February / 29d, 2025y / February / 1d},
  };
  for (const auto& c : cases)
    EXPECT_EQ(busy_year_start_from_label(c.label, c.reference, c.start), c.want)
        << c.label.value_or("-");
}

TEST(BusyLinkChecks, IntegrationNameAndStatesOfBusyFailures) {
  // A run of characters outside letters, digits, hyphen and underscore becomes one space, and none
  // is left at the end. A name with nothing usable in it leaves the bare prefix.
  EXPECT_EQ(busy_integration_name("M/s. Shah & Sons (2024)"), "Busy M s Shah Sons 2024");
  EXPECT_EQ(busy_integration_name("&&/()"), "Busy");
  EXPECT_EQ(busy_integration_name(" Rao-Exports_1 "), "Busy Rao-Exports_1");
  using B = ports::BusyError;
  // Several errors share the NotReachable state, and there the detail tells them apart when the
  // error carries one. The text of a refusal is trimmed before it is shown.
  const std::vector<std::tuple<B, BusyState, std::optional<std::string>>> table = {
      {B::not_reachable(), BusyState::NotReachable, std::nullopt},
      {B::timeout(), BusyState::NotReachable, std::nullopt},
      {B::not_busy(), BusyState::NotBusy, std::nullopt},
      {B::not_found(), BusyState::DialogOpen, std::nullopt},
      {B::no_company(), BusyState::NoCompany, std::nullopt},
      {B::bad_login(), BusyState::BadLogin, std::nullopt},
      {B::refused("  company locked "), BusyState::NotReachable, "company locked"},
      {B::unreadable("cut off"), BusyState::NotReachable, "could not read Busy's reply: cut off"},
      {B::network("reset"), BusyState::NotReachable, "network error: reset"},
      {B::write_blocked(), BusyState::NotReachable, "only read requests are sent to Busy"}};
  for (const auto& [error, state, detail] : table) {
    auto [got_state, got_detail] = busy_state_from_error(error);
    EXPECT_EQ(got_state, state) << error.code();
    EXPECT_EQ(got_detail, detail) << error.code();
  }
}

TEST(BusyLinkChecks, TheWindowThatAnswersOnTheSavedPort) {
  // The detection's own choice is set to `b` while port 981 belongs to `a`, so the first check
  // passes only if the owner of the saved port wins over that choice.
  const ports::BusyWindowInfo a{"BUSY - Acme", "Acme", "2024-25"};
  const ports::BusyWindowInfo b{"BUSY - Rao", "Rao", std::nullopt};
  ports::BusyDetection two;
  two.processes = {{10, {981}, a}, {11, {982}, b}, {12, {}, std::nullopt}};
  two.open_windows = 2;
  two.window = b;
  BusyStatus s;
  fill_window_facts(s, two, 981);
  EXPECT_EQ(s.window, a);
  EXPECT_EQ(s.other_companies, std::vector<std::string>{"Rao"});
  EXPECT_EQ(s.open_windows, 2u);
  // The same status object is filled again, which also proves that the window and the other
  // companies of the previous call are cleared.
  fill_window_facts(s, two, 983);  // another program holds a port, none holds the saved one
  EXPECT_FALSE(s.window);
  EXPECT_TRUE(s.other_companies.empty());
  // No process has a known port here, so the saved port can neither confirm nor rule out a window.
  // The detected window is taken until two windows are open, when the choice would be a guess.
  ports::BusyDetection portless;
  portless.processes = {{10, {}, a}};
  portless.window = a;
  fill_window_facts(s, portless, 981);
  EXPECT_EQ(s.window, a);
  portless.open_windows = 2;
  fill_window_facts(s, portless, 981);
  EXPECT_FALSE(s.window);
  EXPECT_EQ(busy_address("127.0.0.1", 981), "127.0.0.1:981");
  // An IPv6 host needs brackets, or its last colon could not be told from the one before the port.
  EXPECT_EQ(busy_address("::1", 981), "[::1]:981");
}

}  // namespace
}  // namespace qx::app
