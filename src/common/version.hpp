// The program's identity: one constant for the version everywhere.
#pragma once

#include <string_view>

namespace qx {

inline constexpr std::string_view kAppVersion = "0.23.1";
inline constexpr std::string_view kAppName = "quorvane-desktop";
inline constexpr std::string_view kAppIdentifier = "com.quorvane.desktop";

}  // namespace qx
