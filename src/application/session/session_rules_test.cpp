// The pure rules of the session: ids read from the vault, the session company, the refresh
// pause, Busy login entry names, and the open Tally company match.
#include <gtest/gtest.h>

#include "application/busy_sync/busy_logins.hpp"
#include "application/session/companies.hpp"
#include "application/session/open_tally_match.hpp"
#include "application/session/session_vault.hpp"

namespace qx::app::session {
namespace {

TEST(SessionRules, IdsReadLikeASignedDecimal) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {" 42 ", 42},
      {"+42", 42},
      {"-7", -7},
      {"\u3000"
       "9\u00a0",
       9},
      {"-", {}},
      {"", {}},
      {"42a", {}},
      {"4 2", {}},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_id(text), want) << text;
}

TEST(SessionRules, TokenExpiryInsideTheClocksRangeOnly) {
  using Clock = std::chrono::system_clock;
  const Clock::time_point now{std::chrono::seconds(1'797'391'904)};  // 2026
  const Clock::time_point early{std::chrono::seconds(-1'797'391'904)};
  const std::tuple<Clock::time_point, std::int64_t, bool> cases[] = {
      {now, 3600, true},
      {now, 0, true},
      {now, -3600, true},
      {now, INT64_MAX, false},
      {now, INT64_MIN, false},
      {now, 7'500'000'000, false},
      {now, -9'000'000'000, true},
      {early, -9'000'000'000, false},
      {early, 9'000'000'000, true},
      {early, 10'500'000'000, true},
  };
  for (const auto& [at, secs, in_range] : cases) {
    const auto got = expiry_time(at, secs);
    ASSERT_EQ(got.has_value(), in_range) << secs;
    using std::chrono::seconds;
    const auto whole = [](Clock::time_point t) {
      return std::chrono::duration_cast<seconds>(t.time_since_epoch());
    };
    if (got) {
      EXPECT_EQ(whole(*got) - whole(at), seconds(secs)) << secs;
    }
  }
}

TEST(SessionRules, SessionCompanyPrefersTheIdThenTheDefaultThenTheOnlyOne) {
  using C = ports::AuthCompany;
  const std::vector<C> two = {C{.id = 1, .name = "One"},
                              C{.id = 2, .name = "Two", .is_default = true}};
  EXPECT_EQ(session_company(two, 1)->id, 1);
  EXPECT_EQ(session_company(two, 99)->id, 2);  // no such company: the default
  EXPECT_EQ(session_company(two, std::nullopt)->id, 2);
  const std::vector<C> plain = {C{.id = 1}, C{.id = 2}};
  EXPECT_EQ(session_company(plain, std::nullopt), nullptr);
  EXPECT_EQ(session_company({C{.id = 5}}, std::nullopt)->id, 5);
  EXPECT_EQ(session_company({}, 5), nullptr);
}

TEST(SessionRules, RefreshPause) {
  pause_company_refresh(std::chrono::seconds(30));
  EXPECT_TRUE(company_refresh_paused());
  pause_company_refresh(std::chrono::seconds(0));
  EXPECT_FALSE(company_refresh_paused());
}

TEST(SessionRules, BusyLoginEntries) {
  for (const char* yes :
       {"busy.7.user", "busy.7.password", "busy.-3.password", "busy.1234567.user"})
    EXPECT_TRUE(is_busy_login_entry(yes)) << yes;
  for (const char* no : {"busy.7.port", "busy.companies", "busy..user", "busy.x.user",
                         "busy.7.user.old", "tally.7.user", "busy.7.passwords", "busy.-.user"})
    EXPECT_FALSE(is_busy_login_entry(no)) << no;
}

TEST(OpenTallyMatch, NamesCompareAsNormalisedWords) {
  EXPECT_EQ(normalize_company_name("  Acme\u3000 TRADERS\t Pvt  "), "acme traders pvt");
  EXPECT_EQ(normalize_company_name("\u00C9T\u00C9 Ltd"), "\u00e9t\u00e9 ltd");
  EXPECT_EQ(normalize_company_name(" \t "), "");
}

TEST(OpenTallyMatch, LinksFirstThenUnlinkedNames) {
  const std::vector<OpenTallyClient> clients = {
      {1, "Acme Traders"}, {2, "acme  traders"}, {3, "Other"}, {4, "ACME TRADERS"}};
  const std::vector<TallyLinkHere> links = {{9, "G-1"}, {3, "G-1"}, {4, "G-2"}};
  struct Case {
    std::optional<std::string> guid, name;
    OpenTallyMatch want;
  } cases[] = {
      // Company 9 is linked to the GUID but is no candidate; company 3 is.
      {"G-1", "Acme Traders", OpenTallyLinked{3}},
      // GUIDs compare exactly; then by name, leaving out company 4, linked here elsewhere.
      {"g-1", " acme traders ", OpenTallyNameMatches{{1, 2}}},
      {std::nullopt, std::nullopt, OpenTallyNameMatches{}},
      {std::nullopt, "   ", OpenTallyNameMatches{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_open_tally_company(c.guid, c.name, links, clients), c.want)
        << c.name.value_or("-");
}

}  // namespace
}  // namespace qx::app::session
