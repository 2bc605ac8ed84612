// Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks) as the vault file keeps it.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qx::adapters::vault {

std::string base64_encode(std::string_view bytes);

// base64_decode: the vault's own decoder. The length must be a multiple of 4; "=" counts as
// zero bits wherever it stands, and the number of "=" at the end of each group of four decides
// how many of its three bytes are kept (so "====" yields one zero byte). Failures are
// "decode error: invalid base64 length" and "decode error: invalid base64 character".
Result<std::string, std::string> base64_decode(std::string_view text);

}  // namespace qx::adapters::vault
