// base64_encode: standard base64 (RFC 4648 alphabet, "=" padding to a multiple of four).
//
//   text::base64_encode("abcd") == "YWJjZA=="
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

std::string base64_encode(std::string_view bytes);

}  // namespace qx::text
