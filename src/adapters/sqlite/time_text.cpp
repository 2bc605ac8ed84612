#include "adapters/sqlite/time_text.hpp"

#include <cstdio>

namespace qx::adapters::sqlite {
namespace {

using namespace std::chrono;

struct Parts {
  int year;
  unsigned month, day, hour, minute, second;
  std::int64_t nanos;  // 0..999'999'999
};

Parts split(TimePoint t) {
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  auto days = floor<std::chrono::days>(ns);
  auto rest = ns - days;  // in [0, 1 day)
  year_month_day ymd{sys_days{days}};
  auto secs = duration_cast<seconds>(rest);
  Parts p{};
  p.year = int(ymd.year());
  p.month = unsigned(ymd.month());
  p.day = unsigned(ymd.day());
  p.hour = unsigned(secs.count() / 3600);
  p.minute = unsigned(secs.count() / 60 % 60);
  p.second = unsigned(secs.count() % 60);
  p.nanos = (rest - secs).count();
  return p;
}

std::string seconds_text(const Parts& p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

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

}  // namespace

std::string push_time_text(TimePoint t) {
  Parts p = split(t);
  std::string out = seconds_text(p);
  char frac[32] = {};
  if (p.nanos == 0) {
  } else if (p.nanos % 1'000'000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(p.nanos / 1'000'000));
  } else if (p.nanos % 1'000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(p.nanos / 1'000));
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(p.nanos));
  }
  out += frac;
  out += "+00:00";
  return out;
}

std::string busy_time_text(TimePoint t) {
  Parts p = split(t);
  char frac[24];
  std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(p.nanos / 1'000'000));
  return seconds_text(p) + frac + "Z";
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
      s[7] != '-' || !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // A leap second (":60") is accepted and folded into the next second.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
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
  if (i != s.size()) return std::nullopt;
  auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} + nanoseconds{nanos} - offset;
  return time_point_cast<system_clock::duration>(t);
}

TimePoint time_or_now(std::string_view text) {
  if (auto t = parse_rfc3339(text)) return *t;
  return std::chrono::system_clock::now();
}

}  // namespace qx::adapters::sqlite
