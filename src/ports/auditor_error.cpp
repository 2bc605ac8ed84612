/*
 * Turns an AuditorError into text in three ways: the bare kind name, a sentence for display, and a
 * debug form that puts the payload after the kind name. Both display and debug branch on the kind
 * and read only the payload that its factory filled in, so the other fields, left at their
 * defaults, never show.
 */
#include "ports/auditor_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view AuditorError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::Service:
      return "Service";
    case Kind::Throttled:
      return "Throttled";
    case Kind::NotConfigured:
      return "NotConfigured";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
    case Kind::Unsupported:
      return "Unsupported";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Unknown";
}

std::string AuditorError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::Service:
      return service_.message;
    case Kind::Throttled:
      // With 30 seconds the text ends in "try again in 30s"; debug gives "Throttled(30)".
      return "the auditor is rate-limiting this app \u2014 try again in " +
             std::to_string(seconds_) + "s";
    case Kind::NotConfigured:
      return "no auditor service is configured";
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
    case Kind::Unsupported:
      return std::string(operation_) + " is not supported";
  }
  return {};
}

std::string AuditorError::debug() const {
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::Service:
      // The detail is not printed, though equality compares it.
      return name + " { code: " + debug_quoted(service_.code) +
             ", message: " + debug_quoted(service_.message) +
             ", status: " + std::to_string(service_.status) + " }";
    case Kind::Throttled:
      return name + "(" + std::to_string(seconds_) + ")";
    case Kind::Network:
    case Kind::Decode:
      return name + "(" + debug_quoted(text_) + ")";
    case Kind::Unsupported:
      return name + "(" + debug_quoted(operation_) + ")";
    // The kinds without a payload end here, as would a new kind given no case.
    default:
      return name;
  }
}

}  // namespace qx::ports
