/*
 * Turns an IntegrationsError into text in two forms: display() gives a readable phrase, and
 * debug() gives the kind's name with its payload quoted. Both switch on kind_ and read text_, and
 * only the Server kind also reads status_. debug() takes its names from kind_name(), so a change
 * there alters the debug text but not display().
 */
#include "ports/integrations_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view IntegrationsError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::NotFound:
      return "NotFound";
    case Kind::Conflict:
      return "Conflict";
    case Kind::Forbidden:
      return "Forbidden";
    case Kind::CompanyNotAccessible:
      return "CompanyNotAccessible";
    case Kind::IntegrationUnlinked:
      return "IntegrationUnlinked";
    case Kind::LinkChangeNotAllowed:
      return "LinkChangeNotAllowed";
    case Kind::PayloadTooLarge:
      return "PayloadTooLarge";
    case Kind::Validation:
      return "Validation";
    case Kind::Server:
      return "Server";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler
  // that warns on unhandled enumerators can point at a newly added kind.
  return "Unknown";
}

std::string IntegrationsError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::NotFound:
      return "not found";
    case Kind::Conflict:
      return "conflict: " + text_;
    case Kind::Forbidden:
      return "forbidden: " + text_;
    case Kind::CompanyNotAccessible:
      return "company not accessible: " + text_;
    case Kind::IntegrationUnlinked:
      return "integration unlinked: " + text_;
    case Kind::LinkChangeNotAllowed:
      return "link change not allowed: " + text_;
    case Kind::PayloadTooLarge:
      return "payload too large";
    case Kind::Validation:
      return "validation error: " + text_;
    case Kind::Server:
      return "server error HTTP " + std::to_string(status_) + ": " + text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
  }
  return {};
}

std::string IntegrationsError::debug() const {
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::Unauthenticated:
    case Kind::NotFound:
    case Kind::PayloadTooLarge:
      return name;
    case Kind::Server:
      return name + " { status: " + std::to_string(status_) + ", body: " + debug_quoted(text_) +
             " }";
    // The kinds left over carry text alone, so they print as Conflict(...) around the quoted text.
    // A new kind without a payload belongs in the first group of cases, or it would print with
    // brackets.
    default:
      return name + "(" + debug_quoted(text_) + ")";
  }
}

}  // namespace qx::ports
