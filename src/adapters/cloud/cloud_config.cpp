#include "adapters/cloud/cloud_config.hpp"

#include <cstdlib>

#include "common/utf8.hpp"

namespace qx::adapters::cloud {

CloudConfig config_from_env_value(const char* value) {
  CloudConfig config;
  // Valid UTF-8 is exactly what the lossy reading leaves unchanged.
  if (value == nullptr || qx::utf8_lossy(value) != value) {
    config.base_url = std::string(kBuiltinApiUrl);
  } else {
    config.base_url = value;
  }
  if (std::string_view(config.base_url).starts_with(kBuiltinApiUrl))
    config.spki_pins.emplace_back(kPlaceholderSpkiPin);
  return config;
}

CloudConfig api_base_url() { return config_from_env_value(std::getenv("QUORVANE_API_URL")); }

}  // namespace qx::adapters::cloud
