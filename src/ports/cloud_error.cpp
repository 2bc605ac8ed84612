/*
 * Turns a CloudError into text in two forms. display() builds the sentence for people, while
 * debug() starts from kind_name() and adds the payload in quoted form. Each switch picks the
 * member that its kind fills: text_, code_ or seconds_.
 */
#include "ports/cloud_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view CloudError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::NotFound:
      return "NotFound";
    case Kind::Rejected:
      return "Rejected";
    case Kind::Conflict:
      return "Conflict";
    case Kind::Throttled:
      return "Throttled";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  // The switch has no default, so a compiler can warn when a new Kind lacks a case; only a value
  // outside the enumerators gets here.
  return "Unknown";
}

std::string CloudError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::NotFound:
      return "not found";
    case Kind::Rejected:
      // Shown without a prefix, unlike Network and Decode, so an empty text displays as an empty
      // string.
      return text_;
    case Kind::Conflict:
      return text_;
    case Kind::Throttled:
      return "Quorvane is rate-limiting this app (too many requests) \u2014 try again in " +
             std::to_string(seconds_) + "s";
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
  }
  return {};
}

std::string CloudError::debug() const {
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::Unauthenticated:
    case Kind::NotFound:
      return name;
    case Kind::Conflict:
      return name + " { code: " + debug_quoted(code_) + ", message: " + debug_quoted(text_) + " }";
    case Kind::Throttled:
      // The seconds are a bare number, without quotes or unit: throttled(30) gives Throttled(30).
      return name + "(" + std::to_string(seconds_) + ")";
    case Kind::Rejected:
    case Kind::Network:
    case Kind::Decode:
      return name + "(" + debug_quoted(text_) + ")";
  }
  return name;
}

}  // namespace qx::ports
