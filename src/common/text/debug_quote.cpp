/*
 * Builds the quoted form in one pass: each decoded code point is appended to a single string,
 * either as an escape or as its own UTF-8 bytes.
 */
#include "common/text/debug_quote.hpp"

#include <fmt/format.h>

#include "common/text/utf8.hpp"

namespace qx::text {

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for_each_code_point(text, [&out](char32_t c) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The short escapes were matched above, so only the other controls reach this range. In
        // the format, "{{" and "}}" are literal braces around the number.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(c));
        else
          append_utf8(out, c);
    }
  });
  out.push_back('"');
  return out;
}

}  // namespace qx::text
