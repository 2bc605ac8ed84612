// row_value: a member of a cloud row (or a request body) read as the real clients read it: an
// absent member and a null one alike give the fallback, so a row that carries
// `"reference": null` reads as a row without a reference rather than failing the request.
//
//   const std::string ref = row_value(line, "reference", "");     // "" for absent and null
//   const double debit = row_value(line, "debit", 0.0);
//   if (id_text(line["id"]) == call.params["id"]) ...             // 42 and "42" alike
//
// A value that is not an object fails as Json::value does.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/json.hpp"

namespace qx::testing {

template <class T>
using RowValueOf = std::conditional_t<std::is_convertible_v<const T&, std::string_view> &&
                                          !std::is_same_v<std::decay_t<T>, Json>,
                                      std::string, std::decay_t<T>>;

template <class T>
RowValueOf<T> row_value(const Json& row, std::string_view key, T&& fallback) {
  using R = RowValueOf<T>;
  if (!row.is_object()) return row.value(std::string(key), R(std::forward<T>(fallback)));
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return R(std::forward<T>(fallback));
  return it->template get<R>();
}

// id_text: a record's id as text, whether the service wrote it as a number or as a string
// (42 and "42" alike give "42").
inline std::string id_text(const Json& id) {
  return id.is_string() ? id.get<std::string>() : id.dump();
}

}  // namespace qx::testing
