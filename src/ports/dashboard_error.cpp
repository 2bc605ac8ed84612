/*
 * Turns a DashboardError into a sentence through display() and into a log form through debug(),
 * which prefixes the quoted text with kind_name().
 */
#include "ports/dashboard_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view DashboardError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::Rejected:
      return "Rejected";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  return "Unknown";
}

std::string DashboardError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::Rejected:
      return text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
  }
  return {};
}

std::string DashboardError::debug() const {
  std::string name(kind_name(kind_));
  // This kind carries no text, so it returns before the brackets are added; the others keep them
  // even when empty, as in Network("").
  if (kind_ == Kind::Unauthenticated) return name;
  return name + "(" + debug_quoted(text_) + ")";
}

}  // namespace qx::ports
