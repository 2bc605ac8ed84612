// UTF-8 basics: lossy decoding to code points and encoding back.
//
//   std::string ok = qx::utf8_lossy("a\xFFb");   // "a\uFFFDb"
//   qx::for_each_code_point(text, [](char32_t c) { ... });
//
// Invalid input follows the Unicode "maximal subpart" rule: each maximal invalid sequence
// becomes one U+FFFD, as most UTF-8 readers do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// next_code_point: decodes the code point at text[pos] and advances pos past it (or past the
// maximal invalid subpart, giving U+FFFD). pos must be < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// utf8_lossy: the text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) f(next_code_point(text, pos));
}

}  // namespace qx
