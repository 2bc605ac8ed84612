// Helpers shared by the port error types: the debug form's quoting of text payloads.
#pragma once

#include <string>
#include <string_view>

namespace qx::ports {

// debug_quoted: the text in double quotes with quotes, backslashes and control characters
// escaped, as the errors' debug forms print their text payloads:
//   debug_quoted("a\"b") == "\"a\\\"b\""
std::string debug_quoted(std::string_view text);

}  // namespace qx::ports
