/*
 * Turns an AuthError into text in two forms. display() gives a short sentence built from the kind
 * and, for some kinds, the stored text, while debug() spells out the kind name and its payload.
 * Both switch on the same kind, and debug() takes its leading name from kind_name().
 */
#include "ports/auth_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

// The views point at string literals, so they stay valid after the call.
std::string_view AuthError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::OnboardingIncomplete:
      return "OnboardingIncomplete";
    case Kind::Rejected:
      return "Rejected";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Unknown";
}

std::string AuthError::display() const {
  switch (kind_) {
    case Kind::Unauthenticated:
      return "authentication failed";
    case Kind::OnboardingIncomplete:
      return "sign-up not finished";
    case Kind::Rejected:
      // Rejected shows its text with no prefix, so an empty text displays as an empty string.
      return text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "response decoding failed: " + text_;
  }
  return {};
}

namespace {

// The Some(...) wrapper keeps a present but empty string distinct from an absent one.
std::string optional_text(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_quoted(*v) + ")" : "None";
}

}  // namespace

std::string AuthError::debug() const {
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::Unauthenticated:
      return name;
    case Kind::OnboardingIncomplete: {
      const auto& o = onboarding_;
      std::string invite = "None";
      if (o.pending_invite)
        invite = "Some(PendingInvite { type: " + debug_quoted(o.pending_invite->type) +
                 ", name: " + optional_text(o.pending_invite->name) + " })";
      // Session tokens are secrets: the debug form says only whether they came.
      return name + " { state: " + debug_quoted(o.state) + ", email: " + debug_quoted(o.email) +
             ", pending_invite: " + invite + ", account_type: " + optional_text(o.account_type) +
             ", tokens: " + (o.tokens ? "Some(..)" : "None") + " }";
    }
    case Kind::Rejected:
    case Kind::Network:
    case Kind::Decode:
      return name + "(" + debug_quoted(text_) + ")";
  }
  return name;
}

}  // namespace qx::ports
