// UTF-8 reading and writing: the one decoder every text path of the program shares.
//
//   text::is_valid_utf8("a\xC0\x80")          == false   // overlong
//   text::utf8_lossy("a\xE2\x82" "b")          == "a\uFFFDb"
//   text::for_each_code_point(s, [](char32_t c) { ... });
//
// Invalid input follows the WHATWG decoder ("maximal subpart" replacement): a lead byte and
// the continuation bytes that could still complete it become one U+FFFD; the byte that breaks
// the sequence is read again as the start of the next one. So "\xF0\x9F\x98" (a cut-off
// emoji) is one U+FFFD, "\xC0\x80" (overlong) two, "\xED\xA0\x80" (a surrogate) three, and
// every byte 0xF5..0xFF one each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// utf8_sequence_length: the length of the well-formed sequence that starts at text[pos], or
// 0 when none does. pos must be < text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// next_code_point: the code point at text[pos], advancing pos past it; for an ill-formed
// sequence U+FFFD, advancing past its maximal subpart. pos must be < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// valid_utf8_prefix: how many leading bytes are well-formed UTF-8 (text.size() when all are).
std::size_t valid_utf8_prefix(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

// utf8_lossy: the bytes as UTF-8 text, each maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// append_utf8: the code point's UTF-8 bytes; a surrogate or a value above U+10FFFF, which
// has no UTF-8 form, appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// truncate_chars: the first n characters (code points, not bytes), ill-formed input read
// lossily; the whole text when it is shorter.
std::string truncate_chars(std::string_view text, std::size_t n);

template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) f(next_code_point(text, pos));
}

}  // namespace qx::text
