// The small field readers and writers the auditor's reply readers share: a member of an object,
// an integer member (json_i64's rules), a true flag, and an optional value written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/cloud/auditor_request.hpp"
#include "common/json.hpp"

namespace qx::adapters::cloud::fields {

inline const Json* member(const Json& e, std::string_view key) {
  if (!e.is_object()) return nullptr;
  auto it = e.find(key);
  return it == e.end() ? nullptr : &*it;
}
inline std::optional<std::int64_t> i64_member(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  return m ? json_i64(*m) : std::nullopt;
}
// is_true: the member is the JSON boolean true.
inline bool is_true(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  return m && m->is_boolean() && m->get<bool>();
}
template <class T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace qx::adapters::cloud::fields
