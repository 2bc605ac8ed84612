// ASCII letter case: for protocol words (header names, schemes, hosts, "yes"/"primary"),
// where only A-Z and a-z pair up and every other byte, UTF-8 included, stays as it is.
//
//   text::equals_ignore_ascii_case("Content-Type", "content-type") == true
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string ascii_lower(std::string_view text);
void ascii_lower_in_place(std::string& text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
bool contains_ignore_ascii_case(std::string_view text, std::string_view needle);

}  // namespace qx::text
