// Debug quoting: a text as error debug forms and failure texts show it, in double quotes.
//
//   text::debug_quoted("a\"b\n")  == R"("a\"b\n")"
//   text::debug_quoted("\0\x01")  == R"("\0\u{1}")"
//
// Quotes and backslashes are escaped; tab, line feed, carriage return and NUL take their short
// escapes; every other control character (U+0001..U+001F, U+007F..U+009F) is written \u{hex}.
// Ill-formed UTF-8 is read lossily, so the result is always well-formed.
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

std::string debug_quoted(std::string_view text);

}  // namespace qx::text
