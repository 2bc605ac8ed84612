// Records of an unfinished sign-up that the account port's error carries, so the onboarding
// screens can resume where the user stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx::ports {

// PendingInvite: an invitation waiting for the user.
struct PendingInvite {
  std::string type;                 // "ca_firm" or "company"
  std::optional<std::string> name;  // the firm or company
  bool operator==(const PendingInvite&) const = default;
};

// OnboardingTokens: the session tokens the server issues during sign-up.
struct OnboardingTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds
  std::optional<std::string> refresh_token_expires_at;
  bool operator==(const OnboardingTokens&) const = default;
};

}  // namespace qx::ports
