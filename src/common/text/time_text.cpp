/*
 * Converts between instants and UTC texts of fixed layout. The writers pass the instant through
 * civil, which splits it into a date and a time of day, and format those fields with fmt. The
 * readers go the other way: they check digits and separators by position, then that the date
 * exists, and only then build a value. A text that fails a check gives an empty optional.
 */
#include "common/text/time_text.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <iterator>

namespace qx::text {
namespace {

using namespace std::chrono;

// Reads exactly n ASCII digits and sets out only on success. The length is checked first, so a
// position past the end just fails.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

struct Civil {
  date::year_month_day ymd;
  date::hh_mm_ss<nanoseconds> tod;
};

Civil civil(TimePoint t) {
  const auto ns = time_point_cast<nanoseconds>(t);
  // Rounding down keeps ns - day from going negative: 1.5 s before the epoch is 1969-12-31 at
  // 23:59:58.5.
  const auto day = date::floor<date::days>(ns);
  return {date::year_month_day{day}, date::hh_mm_ss<nanoseconds>{ns - day}};
}

}  // namespace

void append_rfc3339(std::string& out, TimePoint t, Fraction fraction, Offset offset) {
  const Civil c = civil(t);
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(c.ymd.year()),
                 unsigned(c.ymd.month()), unsigned(c.ymd.day()), c.tod.hours().count(),
                 c.tod.minutes().count(), c.tod.seconds().count());
  const auto ns = c.tod.subseconds().count();  // 0..999'999'999
  switch (fraction) {
    case Fraction::None:
      break;
    case Fraction::Millis:
      fmt::format_to(it, ".{:03}", ns / 1'000'000);
      break;
    case Fraction::Micros:
      fmt::format_to(it, ".{:06}", ns / 1'000);
      break;
    case Fraction::Shortest:
      if (ns == 0) break;
      // The coarsest unit is tried first: 500'000'000 divides by a million and gives ".500", while
      // 123'456'700 divides by neither and gives nine digits.
      if (ns % 1'000'000 == 0)
        fmt::format_to(it, ".{:03}", ns / 1'000'000);
      else if (ns % 1'000 == 0)
        fmt::format_to(it, ".{:06}", ns / 1'000);
      else
        fmt::format_to(it, ".{:09}", ns);
      break;
    case Fraction::Trimmed: {
      if (ns == 0) break;
      // ns is not zero here, so stripping stops at a digit and never reaches the point:
      // 500'000'000 ends as ".5".
      std::string f = fmt::format(".{:09}", ns);
      while (f.back() == '0') f.pop_back();
      out += f;
      break;
    }
  }
  out += offset == Offset::Z ? "Z" : "+00:00";
}

std::string rfc3339(TimePoint t, Fraction fraction, Offset offset) {
  std::string out;
  out.reserve(40);
  append_rfc3339(out, t, fraction, offset);
  return out;
}

std::string utc_date_text(TimePoint t) {
  const Civil c = civil(t);
  return fmt::format("{:04}-{:02}-{:02}", int(c.ymd.year()), unsigned(c.ymd.month()),
                     unsigned(c.ymd.day()));
}

std::string basic_utc_stamp(TimePoint t) {
  const Civil c = civil(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", int(c.ymd.year()), unsigned(c.ymd.month()),
                     unsigned(c.ymd.day()), c.tod.hours().count(), c.tod.minutes().count(),
                     c.tod.seconds().count());
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The size is tested first because the separators are indexed directly up to s[16].
  if (s.size() < 19 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{unsigned(mo)}, date::day{unsigned(d)}};
  // Second 60 passes, and the sum below carries it into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    // The weight of the next digit in nanoseconds. It reaches 0 after nine digits, so longer
    // fractions add nothing and cannot overflow nanos.
    std::int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  minutes offset{0};
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = minutes{oh * 60 + om};
    if (s[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  // An offset must end the text, so even one trailing blank is refused.
  if (i != s.size()) return std::nullopt;
  // Local time runs ahead of UTC by the offset, hence the minus.
  const auto t =
      date::sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} + nanoseconds{nanos} - offset;
  return time_point_cast<system_clock::duration>(t);
}

std::optional<std::chrono::year_month_day> parse_iso_day(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  // Needs no bounds check: the size was fixed at ten above.
  auto digits = [&](std::size_t from, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day day{std::chrono::year(*y),
                                  std::chrono::month(static_cast<unsigned>(*m)),
                                  std::chrono::day(static_cast<unsigned>(*d))};
  // Digits alone would let 2026-02-30 through.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace qx::text
