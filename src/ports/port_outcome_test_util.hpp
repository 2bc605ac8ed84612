// Test helper: a port operation's answer as one line of text, so a table of cases can say
// what each operation answers: "ok: <value>", "error: <display text>", or the plain value.
// Record types get a `describe` overload (found by argument-dependent lookup) in their test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/result.hpp"

namespace qx::ports::test_util {

// A value whose content the table does not look into.
template <class T>
std::string describe(const T&) {
  return "value";
}
inline std::string describe(const std::string& s) { return s; }
inline std::string describe(bool b) { return b ? "yes" : "no"; }
template <class N>
requires std::is_integral_v<N> std::string describe(const N& n) { return std::to_string(n); }
template <class T>
std::string describe(const std::vector<T>& v) {
  return "list of " + std::to_string(v.size());
}
template <class T>
std::string describe(const std::optional<T>& v) {
  if (!v) return "none";
  return describe(*v);
}

template <class T, class E>
std::string outcome(const Result<T, E>& r) {
  if (!r) {
    if constexpr (std::is_same_v<E, std::string>) {
      return "error: " + r.error();
    } else {
      return "error: " + r.error().display();
    }
  }
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    return "ok: " + describe(*r);
  }
}
template <class T>
std::string outcome(const T& v) {
  return describe(v);
}

}  // namespace qx::ports::test_util
