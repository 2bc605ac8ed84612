#include "common/text/unset_marker.hpp"

#include <array>

namespace qx::text {
namespace {

// The placeholder words Tally writes after the marker, in lower case.
constexpr std::array<std::string_view, 5> kPlaceholders = {
    "not applicable", "primary", "any", "applicable", "end of list",
};

constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_placeholder(std::string_view words) {
  for (std::string_view p : kPlaceholders) {
    if (p.size() != words.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < p.size(); ++i) {
      char c = words[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == p[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool is_unset_marker(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i == text.size() || text[i] != kTallyUnsetMark) return false;
  ++i;
  std::size_t end = text.size();
  while (end > i && is_blank(text[end - 1])) --end;
  while (i < end && is_blank(text[i])) ++i;
  return i == end || is_placeholder(text.substr(i, end - i));
}

}  // namespace qx::text
