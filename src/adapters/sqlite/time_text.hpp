// Time-stamp texts of the local store.
//
// The push tables keep RFC 3339 text with a "+00:00" offset and a fraction of 0, 3, 6 or 9
// digits (the fewest that show the value exactly); the Busy tables keep
// "YYYY-MM-DDTHH:MM:SS.mmmZ". Within one form text order is time order, which the SQL relies
// on when it compares, orders and takes maxima on these columns. Both writers and the reader
// are the shared ones of common/text.
//
//   push_time_text(t)   // "2026-03-01T10:15:30.250+00:00"
//   busy_time_text(t)   // "2026-03-01T10:15:30.250Z"
#pragma once

#include <string_view>

#include "common/text/time_text.hpp"

namespace qx::adapters::sqlite {

using TimePoint = std::chrono::system_clock::time_point;
using text::busy_time_text;
using text::parse_rfc3339;
inline std::string push_time_text(TimePoint t) { return text::rfc3339_utc(t); }

// time_or_now: a stored time text, or the current time when the text is not a time.
TimePoint time_or_now(std::string_view text);

}  // namespace qx::adapters::sqlite
