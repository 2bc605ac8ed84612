// AuthError: the failure of the account port (AuthGateway).
//
//   qx::ports::AuthError::network("timed out").display() == "network error: timed out"
//
// OnboardingIncomplete answers a sign-in whose account has not finished sign-up; it carries
// what the onboarding screens need to resume, and displays "sign-up not finished" only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/sign_up_records.hpp"

namespace qx::ports {

class AuthError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    OnboardingIncomplete,  // onboarding()
    Rejected,              // text
    Network,               // text
    Decode,                // text
  };

  struct OnboardingIncomplete {
    std::string state;
    std::string email;
    std::optional<PendingInvite> pending_invite;
    std::optional<std::string> account_type;
    std::optional<OnboardingTokens> tokens;
    bool operator==(const OnboardingIncomplete&) const = default;
  };

  static AuthError unauthenticated() { return AuthError(Kind::Unauthenticated); }
  static AuthError onboarding_incomplete(OnboardingIncomplete info) {
    AuthError e(Kind::OnboardingIncomplete);
    e.onboarding_ = std::move(info);
    return e;
  }
  static AuthError rejected(std::string text) { return AuthError(Kind::Rejected, std::move(text)); }
  static AuthError network(std::string text) { return AuthError(Kind::Network, std::move(text)); }
  static AuthError decode(std::string text) { return AuthError(Kind::Decode, std::move(text)); }

  Kind kind() const { return kind_; }
  // text: the payload of Rejected, Network and Decode; else empty.
  const std::string& text() const { return text_; }
  // onboarding: the payload of OnboardingIncomplete; empty fields for other kinds.
  const OnboardingIncomplete& onboarding() const { return onboarding_; }

  std::string display() const;
  // debug: kind and field names; the tokens are never printed.
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const AuthError&) const = default;

 private:
  explicit AuthError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  OnboardingIncomplete onboarding_;
};

}  // namespace qx::ports
