/*
 * Renders a StoreError in two forms from its kind and text: display makes a sentence, debug makes
 * the kind's name followed by the quoted text.
 */
#include "ports/store_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view StoreError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotFound:
      return "NotFound";
    case Kind::Conflict:
      return "Conflict";
    case Kind::Database:
      return "Database";
    case Kind::Serialization:
      return "Serialization";
  }
  return "Unknown";
}

std::string StoreError::display() const {
  switch (kind_) {
    case Kind::NotFound:
      return "not found";
    case Kind::Conflict:
      return "conflict: " + text_;
    case Kind::Database:
      return "database error: " + text_;
    case Kind::Serialization:
      return "serialization error: " + text_;
  }
  return {};
}

std::string StoreError::debug() const {
  std::string name(kind_name(kind_));
  // NotFound is built without text, so it prints bare; the other kinds get parentheses, even
  // around an empty text.
  if (kind_ == Kind::NotFound) return name;
  return name + "(" + debug_quoted(text_) + ")";
}

}  // namespace qx::ports
