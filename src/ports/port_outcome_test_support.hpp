// Test support for the port tests: one line of text per operation outcome, so a table of
// cases can state what a stub or a default answers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qx::ports::test {

// outcome: "<Kind>: <display>" for a failure; "ok", "ok <json>" or "ok [n]" for a success.
template <class T, class E>
std::string outcome(const Result<T, E>& r) {
  if (!r) return std::string(E::kind_name(r.error().kind())) + ": " + r.error().display();
  if constexpr (std::is_same_v<T, Json>) {
    return "ok " + to_compact(*r);
  } else if constexpr (requires {
                         r->size();
                         typename T::value_type;
                       } &&
                       !std::is_same_v<T, std::string>) {
    return "ok [" + std::to_string(r->size()) + "]";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "ok " + *r;
  } else {
    return "ok";
  }
}

}  // namespace qx::ports::test
