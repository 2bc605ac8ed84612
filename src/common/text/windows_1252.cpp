/*
 * Converts through one 32-entry table, indexed by byte when decoding and searched by code point
 * when encoding. Bytes outside 0x80..0x9F equal their code points and bypass it. Encoding is all
 * or nothing: the first character without a byte discards the output.
 */
#include "common/text/windows_1252.hpp"

#include "common/text/utf8.hpp"

namespace qx::text {
namespace {

// The code points of bytes 0x80..0x9F.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      append_utf8(out, b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b));
    }
  }
  return out;
}

std::optional<std::string> encode_windows_1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (utf8_sequence_length(text, pos) == 0) return std::nullopt;
    const char32_t c = next_code_point(text, pos);
    // U+0080..U+009F must go through the table: U+0081 is listed and encodes, U+0080 is not and
    // fails.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    bool found = false;
    // The index is the offset from 0x80: U+2122 at 25 gives byte 0x99.
    for (int i = 0; i < 32; ++i) {
      if (kHigh[i] == c) {
        out.push_back(static_cast<char>(0x80 + i));
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace qx::text
