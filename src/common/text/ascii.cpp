/*
 * Folds A-Z to a-z byte by byte and compares through that fold, so the comparisons need no lowered
 * copy of either text.
 */
#include "common/text/ascii.hpp"

#include <algorithm>

namespace qx::text {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

void ascii_lower_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool contains_ignore_ascii_case(std::string_view text, std::string_view needle) {
  const auto hit = std::ranges::search(
      text, needle, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  // An empty needle gives an empty hit, just as a miss does, so it is answered apart: every text
  // contains it.
  return !needle.empty() ? !hit.empty() : true;
}

}  // namespace qx::text
