// Full Unicode lower-casing, for comparing names and messages whatever their script.
//
//   text::unicode_lower("ÉTÉ Δ") == "été δ"
//   text::unicode_lower("\u212A") == "k"   // KELVIN SIGN
//
// Locale-independent (ICU's root locale); ill-formed UTF-8 comes out as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

std::string unicode_lower(std::string_view text);

}  // namespace qx::text
