// Date-time texts in UTC: the RFC 3339 writers with the fraction rules each record format
// keeps, the reader, and the two compact stamps of file names.
//
//   text::rfc3339(t, Fraction::Shortest, Offset::Numeric)  // "2026-03-01T10:15:30.250+00:00"
//   text::rfc3339(t, Fraction::Millis, Offset::Z)          // "2026-03-01T10:15:30.250Z"
//   text::parse_rfc3339("2026-03-01T15:45:30+05:30")       // the same instant as 10:15:30Z
//
// Calendar arithmetic is Howard Hinnant's date (proleptic Gregorian, any year); the digits are
// written with fmt, so no stream or locale is involved. Times before the epoch round toward
// the past, so the date and the fraction always read forward.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::text {

using TimePoint = std::chrono::system_clock::time_point;

enum class Fraction : std::uint8_t {
  None,      // seconds only, the sub-second part dropped
  Millis,    // always 3 digits
  Micros,    // always 6 digits
  Shortest,  // none when zero, else 3, 6 or 9 digits: the fewest that show it exactly
  Trimmed,   // none when zero, else up to 9 digits without trailing zeros
};
enum class Offset : std::uint8_t {
  Z,        // "Z"
  Numeric,  // "+00:00"
};

// rfc3339: "YYYY-MM-DDTHH:MM:SS", the fraction, then the offset.
std::string rfc3339(TimePoint t, Fraction fraction, Offset offset);
void append_rfc3339(std::string& out, TimePoint t, Fraction fraction, Offset offset);

// The forms the program writes.
// rfc3339_utc: the shortest exact fraction and "+00:00": the push store's columns and the
// live events' receipt time.
inline std::string rfc3339_utc(TimePoint t) {
  return rfc3339(t, Fraction::Shortest, Offset::Numeric);
}
// busy_time_text: the Busy store's columns ("%Y-%m-%dT%H:%M:%S%.3fZ").
inline std::string busy_time_text(TimePoint t) { return rfc3339(t, Fraction::Millis, Offset::Z); }
// log_time_text: the "timestamp" of a log line.
inline std::string log_time_text(TimePoint t) { return rfc3339(t, Fraction::Micros, Offset::Z); }

// utc_date_text: "YYYY-MM-DD".
std::string utc_date_text(TimePoint t);
// basic_utc_stamp: "YYYYMMDDTHHMMSSZ", for file names.
std::string basic_utc_stamp(TimePoint t);

// parse_iso_day: exactly "YYYY-MM-DD" (four, two and two ASCII digits) naming a real
// calendar day; none otherwise.
std::optional<std::chrono::year_month_day> parse_iso_day(std::string_view text);

// parse_rfc3339: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t", "z" and a blank for
// "T" accepted; a leap second ":60" folds into the next second; digits past nanoseconds are
// dropped); none when the text does not read in full.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace qx::text
