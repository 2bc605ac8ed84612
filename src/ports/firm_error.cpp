/*
 * Turns a FirmError into text in two ways. The display text is a readable message, while the debug
 * text starts from the kind's name and adds the quoted payload for the kinds that carry one.
 */
#include "ports/firm_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view FirmError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::Forbidden:
      return "Forbidden";
    case Kind::NotOffered:
      return "NotOffered";
    case Kind::Rejected:
      return "Rejected";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "Unknown";
}

std::string FirmError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::Forbidden:
      return "forbidden";
    case Kind::NotOffered:
      return "not offered by this server";
    case Kind::Rejected:
      // Shown without a prefix, so an empty text gives an empty message.
      return text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
  }
  return {};
}

std::string FirmError::debug() const {
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::Rejected:
    case Kind::Network:
    case Kind::Decode:
      return name + "(" + debug_quoted(text_) + ")";
    default:
      return name;
  }
}

}  // namespace qx::ports
