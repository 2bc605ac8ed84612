// Helpers shared by the port error types: the debug form's quoting of text payloads.
#pragma once

#include "common/text/debug_quote.hpp"

namespace qx::ports {

// debug_quoted: the text in double quotes with quotes, backslashes and control characters
// escaped, as the errors' debug forms print their text payloads:
//   debug_quoted("a\"b") == "\"a\\\"b\""
using text::debug_quoted;

}  // namespace qx::ports
