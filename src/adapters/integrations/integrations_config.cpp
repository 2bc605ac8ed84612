#include "adapters/integrations/integrations_config.hpp"

#include <cstdlib>

#include "common/json/writer.hpp"

namespace qx::adapters::integrations {
namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

IntegrationsConfig IntegrationsConfig::from_url(const char* value) {
  IntegrationsConfig c;
  if (value != nullptr && valid_utf8(value))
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
