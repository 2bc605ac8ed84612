/*
 * Parses a stored time, hiding a failed parse behind the current time.
 */
#include "adapters/sqlite/time_text.hpp"

namespace qx::adapters::sqlite {

TimePoint time_or_now(std::string_view text) {
  if (auto t = parse_rfc3339(text)) return *t;
  return std::chrono::system_clock::now();
}

}  // namespace qx::adapters::sqlite
