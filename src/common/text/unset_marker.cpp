/*
 * Accepts a trimmed text only if it starts with the mark and the rest is empty or exactly one
 * placeholder.
 */
#include "common/text/unset_marker.hpp"

#include <algorithm>
#include <array>

#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"

namespace qx::text {
namespace {

// The placeholder words Tally writes after the marker.
constexpr std::array<std::string_view, 5> kPlaceholders = {
    "not applicable", "primary", "any", "applicable", "end of list",
};

}  // namespace

bool is_unset_marker(std::string_view text) {
  const std::string_view t = trim_ascii(text);
  if (t.empty() || t.front() != kTallyUnsetMark) return false;
  const std::string_view words = trim_ascii(t.substr(1));
  // The whole rest is compared, so "Primary School Fees" after the mark is still data.
  return words.empty() || std::ranges::any_of(kPlaceholders, [words](std::string_view p) {
           return equals_ignore_ascii_case(words, p);
         });
}

}  // namespace qx::text
