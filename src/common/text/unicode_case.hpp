// Full Unicode lower- and upper-casing, for comparing names and messages whatever their script.
//
//   text::unicode_lower("ÉTÉ Δ") == "été δ"
//   text::unicode_lower("\u212A") == "k"   // KELVIN SIGN
//   text::unicode_upper("27aapfu") == "27AAPFU"
//
// Locale-independent (ICU's root locale); ill-formed UTF-8 comes out as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

}  // namespace qx::text
