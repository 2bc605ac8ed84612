/*
 * Builds the config from an environment value, putting the built-in address in place of a missing
 * or malformed one instead of reporting an error.
 */
#include "adapters/integrations/integrations_config.hpp"

#include <cstdlib>

#include "common/text/utf8.hpp"

namespace qx::adapters::integrations {

IntegrationsConfig IntegrationsConfig::from_url(const char* value) {
  IntegrationsConfig c;
  // getenv gives null for an unset variable, so null is ruled out before the text is read.
  if (value != nullptr && text::is_valid_utf8(value))
    c.base_url = value;
  else
    c.base_url = std::string(kDefaultIntegrationsUrl);
  if (c.base_url.starts_with(kDefaultIntegrationsUrl)) c.spki_pins.emplace_back(kPinPlaceholder);
  return c;
}

IntegrationsConfig IntegrationsConfig::from_env() {
  return from_url(std::getenv("QUORVANE_INTEGRATIONS_URL"));
}

}  // namespace qx::adapters::integrations
