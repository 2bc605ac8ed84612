/*
 * Pins the two stored time forms to exact texts and checks the parser against them. Fixed instants
 * go out through both writers and back through the parser; push texts are also compared as plain
 * strings, since stored rows are ordered that way. The fallback alone depends on the real clock.
 */
#include "adapters/sqlite/time_text.hpp"

#include <gtest/gtest.h>

namespace qx::adapters::sqlite {
namespace {

using namespace std::chrono;

// Sums in nanoseconds, then casts to the system clock's tick; the 1 ns case needs a tick that
// fine.
TimePoint at(sys_days day, nanoseconds into_day) {
  return time_point_cast<system_clock::duration>(sys_time<nanoseconds>(day) + into_day);
}
constexpr auto kDay = sys_days{2026y / March / 1};
constexpr auto kClock = hours{10} + minutes{15} + seconds{30};

TEST(TimeText, BothStoredFormsByFraction) {
  struct Case {
    nanoseconds fraction;
    const char* push;
    const char* busy;
  } cases[] = {
      {nanoseconds{0}, "2026-03-01T10:15:30+00:00", "2026-03-01T10:15:30.000Z"},
      {milliseconds{500}, "2026-03-01T10:15:30.500+00:00", "2026-03-01T10:15:30.500Z"},
      {milliseconds{250}, "2026-03-01T10:15:30.250+00:00", "2026-03-01T10:15:30.250Z"},
      {microseconds{123456}, "2026-03-01T10:15:30.123456+00:00", "2026-03-01T10:15:30.123Z"},
      {nanoseconds{123456700}, "2026-03-01T10:15:30.123456700+00:00", "2026-03-01T10:15:30.123Z"},
      {nanoseconds{1}, "2026-03-01T10:15:30.000000001+00:00", "2026-03-01T10:15:30.000Z"},
      {nanoseconds{999999999}, "2026-03-01T10:15:30.999999999+00:00", "2026-03-01T10:15:30.999Z"},
  };
  for (const auto& c : cases) {
    auto t = at(kDay, kClock + c.fraction);
    EXPECT_EQ(push_time_text(t), c.push);
    EXPECT_EQ(busy_time_text(t), c.busy);
    // Both forms read back; the push form exactly.
    EXPECT_EQ(parse_rfc3339(c.push), t) << c.push;
    // The busy form cuts to milliseconds without rounding, so 123456 us reads back as .123 and
    // need not equal t.
    EXPECT_TRUE(parse_rfc3339(c.busy).has_value()) << c.busy;
  }
  // Before 1970 the count is negative: -995 ms must split into second -1 plus 5 ms, not 0 minus
  // 995.
  EXPECT_EQ(push_time_text(at(sys_days{1969y / December / 31},
                              hours{23} + minutes{59} + seconds{59} + milliseconds{5})),
            "1969-12-31T23:59:59.005+00:00");
}

TEST(TimeText, PushFormSortsAsTimeWithinOneSecond) {
  // A value without a fraction sorts before one with a fraction in the same second.
  auto whole = push_time_text(at(kDay, kClock));
  auto later = push_time_text(at(kDay, kClock + milliseconds{1}));
  auto next_second = push_time_text(at(kDay, kClock + seconds{1}));
  // The texts first differ after the seconds, where '+' (0x2B) sorts below '.' (0x2E).
  EXPECT_LT(whole, later);
  EXPECT_LT(later, next_second);
}

TEST(TimeText, ParsesOffsetsAndRejectsWhatIsNotATime) {
  auto base = at(kDay, kClock);
  // The offset is subtracted: 15:45:30 less 5:30 is 10:15:30.
  EXPECT_EQ(parse_rfc3339("2026-03-01T15:45:30+05:30"), base);
  EXPECT_EQ(parse_rfc3339("2026-03-01T05:15:30-05:00"), base);
  EXPECT_EQ(parse_rfc3339("2026-03-01t10:15:30z"), base);
  for (const char* bad :
       {"", "x", "2026-03-01", "2026-03-01T10:15:30", "2026-02-30T10:15:30Z",
        "2026-03-01T24:00:00Z", "2026-03-01T10:15:30.Z", "2026-03-01T10:15:30+0530",
        "2026-03-01T10:15:30Z trailing", "2026/03/01T10:15:30Z"})
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

TEST(TimeText, TextThatIsNotATimeReadsAsNow) {
  auto before = system_clock::now();
  auto t = time_or_now("not a time");
  // Two clock readings bracket the result, as its exact value is unpredictable.
  EXPECT_GE(t, before);
  EXPECT_LE(t, system_clock::now());
}

}  // namespace
}  // namespace qx::adapters::sqlite
