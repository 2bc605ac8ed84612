// Windows-1252, as the WHATWG Encoding Standard defines it: every byte decodes to one
// character (0x80..0x9F through the code page's table, the five unassigned bytes to the C1
// controls of the same value); encoding maps each character back, or fails.
//
//   text::decode_windows_1252("caf\xE9")             == "café"
//   text::encode_windows_1252("\u20AC 5")            == "\x80 5"
//   text::encode_windows_1252("\u0915")              == std::nullopt   // no byte for it
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::text {

// decode_windows_1252: UTF-8 text of the bytes; never fails.
std::string decode_windows_1252(std::string_view bytes);
// encode_windows_1252: the bytes of UTF-8 text, or nothing when a character has no byte
// (ill-formed UTF-8 included).
std::optional<std::string> encode_windows_1252(std::string_view text);

}  // namespace qx::text
