/*
 * Turns a vault error into text in two forms: display() gives a sentence and debug() the name of
 * the kind, and in both the Backend kind alone adds its text.
 */
#include "ports/vault_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view VaultError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotFound:
      return "NotFound";
    case Kind::AccessDenied:
      return "AccessDenied";
    case Kind::Backend:
      return "Backend";
  }
  return "Unknown";
}

std::string VaultError::display() const {
  switch (kind_) {
    case Kind::NotFound:
      return "vault entry not found";
    case Kind::AccessDenied:
      return "vault access denied";
    case Kind::Backend:
      return "vault backend error: " + text_;
  }
  return {};
}

std::string VaultError::debug() const {
  std::string name(kind_name(kind_));
  // The quoted text goes in brackets after the name, so the result reads Backend(...), while the
  // other kinds give the bare name.
  if (kind_ == Kind::Backend) return name + "(" + debug_quoted(text_) + ")";
  return name;
}

}  // namespace qx::ports
