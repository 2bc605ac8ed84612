// Json: the program's JSON value. Ordered, so records keep the key order they declare.
#pragma once

#include <nlohmann/json.hpp>

namespace qx {

using Json = nlohmann::ordered_json;

// Compact text, UTF-8 kept as is, "/" not escaped.
inline std::string to_compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qx
