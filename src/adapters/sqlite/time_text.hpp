// Time-stamp texts of the local store.
//
// The push tables keep RFC 3339 text with a "+00:00" offset and a fraction of 0, 3, 6 or 9
// digits (the fewest that show the value exactly); the Busy tables keep
// "YYYY-MM-DDTHH:MM:SS.mmmZ". Within one form text order is time order, which the SQL relies
// on when it compares, orders and takes maxima on these columns.
//
//   push_time_text(t)   // "2026-03-01T10:15:30.250+00:00"
//   busy_time_text(t)   // "2026-03-01T10:15:30.250Z"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qx::adapters::sqlite {

using TimePoint = std::chrono::system_clock::time_point;

std::string push_time_text(TimePoint t);
std::string busy_time_text(TimePoint t);

// parse_rfc3339: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; none when it does not read.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// time_or_now: a stored time text, or the current time when the text is not a time.
TimePoint time_or_now(std::string_view text);

}  // namespace qx::adapters::sqlite
