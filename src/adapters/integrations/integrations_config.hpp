// IntegrationsConfig: where the integrations service is and how long a request may take.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qx::adapters::integrations {

// The built-in service address, used when QUORVANE_INTEGRATIONS_URL is not set.
inline constexpr std::string_view kDefaultIntegrationsUrl = "https://integrations.quorvane.app";
// Stands where the production SHA-256 pin of the built-in host's key will go; not enforced.
inline constexpr std::string_view kPinPlaceholder = "sha256/PLACEHOLDER-INTEGRATIONS-SPKI-PIN";

struct IntegrationsConfig {
  std::string base_url;
  std::vector<std::string> spki_pins;  // prepared for pinning the built-in host; not used
  std::chrono::milliseconds timeout{30000};

  // from_env: QUORVANE_INTEGRATIONS_URL as it stands when set and valid UTF-8, else the
  // built-in address. Never fails.
  static IntegrationsConfig from_env();
  // from_url: the same rules for a given value (nullptr: unset).
  static IntegrationsConfig from_url(const char* value);
};

}  // namespace qx::adapters::integrations
