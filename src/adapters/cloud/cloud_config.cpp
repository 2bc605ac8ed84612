/*
 * Turns the environment's API address into the settings cloud clients are built from.
 */
#include "adapters/cloud/cloud_config.hpp"

#include <cstdlib>

#include "common/text/utf8.hpp"

namespace qx::adapters::cloud {

CloudConfig config_from_env_value(const char* value) {
  CloudConfig config;
  // The null test must come first, because the UTF-8 check needs a real string to read.
  if (value == nullptr || !text::is_valid_utf8(value)) {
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
