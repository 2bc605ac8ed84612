/*
 * Turns escapes into raw bytes first and reads the whole as UTF-8 only at the end, because one
 * character may be spread over several escapes.
 */
#include "common/text/percent.hpp"

#include "common/text/utf8.hpp"

namespace qx::text {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// escape_byte: the byte two characters name as a hexadecimal number, or -1.
int escape_byte(char a, char b) {
  // A plus takes the high digit's place: "+F" gives 15.
  if (a == '+') return hex_value(b);
  const int hi = hex_value(a), lo = hex_value(b);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both following bytes must exist, so a final "%4" stays as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      if (const int v = escape_byte(text[i + 1], text[i + 2]); v >= 0) {
        bytes.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

}  // namespace qx::text
