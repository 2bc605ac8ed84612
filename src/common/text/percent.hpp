// Percent escapes.
//
//   text::percent_decode("a%20b")  == "a b"
//   text::percent_decode("%C3%A9") == "é"
//   text::percent_decode("%FF")    == "\uFFFD"
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

// percent_decode: a "%" followed by at least two more bytes that read as a hexadecimal number
// (digits and a-f in either case, with an optional leading "+", so "%+F" is 0x0F) becomes
// that byte; every other byte, a "%" that starts no escape included, stays. The bytes are
// then read as UTF-8 lossily, so the result is always well-formed; it may hold control
// characters, so a file name is made only through ports::decoded_file_name.
std::string percent_decode(std::string_view text);

}  // namespace qx::text
