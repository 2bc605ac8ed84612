/*
 * Trims by moving one offset over the text a whole character at a time. The results are views into
 * the caller's bytes, so those must outlive them. The backward scan guesses where the last
 * character starts and lets the forward decoder confirm it.
 */
#include "common/text/white_space.hpp"

#include <unicode/uchar.h>

#include "common/text/utf8.hpp"

namespace qx::text {
namespace {

// The code point that ends just before `end`, and where it starts; U+FFFD (never white
// space) when the bytes there are not one well-formed sequence.
char32_t previous_code_point(std::string_view text, std::size_t end, std::size_t& start) {
  start = end - 1;
  // Steps back over at most three continuation bytes: with E3 80 80 (U+3000), start moves from the
  // last 80 to E3.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  std::size_t pos = start;
  const char32_t c = next_code_point(text, pos);
  // For "a" and a stray 80, decoding from "a" stops before end, so the last byte counts alone.
  if (pos != end) {
    start = end - 1;
    return kReplacementChar;
  }
  return c;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return is_ascii_white_space(static_cast<char>(c));
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = 0;
    if (!is_white_space(previous_code_point(text, end, start))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace qx::text
