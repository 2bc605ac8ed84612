// White space and trimming.
//
//   text::trim("  Acme \u3000")       == "Acme"     // Unicode White_Space at both ends
//   text::trim_ascii(" key = v\r")    == "key = v"  // ASCII white space only
//
// `trim` is the rule wherever a text from a person or a peer is "trimmed": every leading and
// trailing character with the Unicode White_Space property (U+0009..U+000D, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Ill-formed bytes
// are never white space and are kept. `trim_ascii` is for machine grammars (header values,
// filter directives, .env lines) where only ASCII blanks separate tokens.
#pragma once

#include <string_view>

namespace qx::text {

// is_white_space: the Unicode White_Space property (from ICU's character database).
bool is_white_space(char32_t c);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) {
  // Most texts begin and end with a visible ASCII byte, which is a whole character and no
  // white space: nothing to decode.
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first > 0x20 && first < 0x80 && last > 0x20 && last < 0x80) return text;
  }
  return trim_end(trim_start(text));
}
// is_blank: empty once trimmed.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// is_ascii_white_space: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string_view trim_ascii(std::string_view text);

}  // namespace qx::text
