// Base addresses from settings: the text of a setting such as QUORVANE_WEB_URL made into the
// address that paths are appended to.
//
//   auto base = qx::net::base_address(std::getenv("QUORVANE_UPDATE_URL"));
//   // " http://127.0.0.1:8080/ " -> "http://127.0.0.1:8080"; unset, "ftp://x", "" -> none
#pragma once

#include <optional>
#include <string>

namespace qx::net {

// base_address: the setting's value, white space trimmed and trailing "/" removed, when it is
// valid UTF-8 and an http:// or https:// address; none when unset or anything else.
std::optional<std::string> base_address(const char* raw);

}  // namespace qx::net
