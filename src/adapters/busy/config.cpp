/*
 * Builds the client's settings from defaults, lets BUSY_HOST replace the host only when it is a
 * loopback literal, and offers the same loopback test for finished configs.
 */
#include "adapters/busy/config.hpp"

#include <cstdlib>

#include "common/net/ip_literal.hpp"
#include "common/text/utf8.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::busy {

BusyClientConfig load_busy_config() {
  BusyClientConfig config;
  const char* raw = std::getenv("BUSY_HOST");
  if (!raw || !text::is_valid_utf8(raw)) return config;
  auto ip = net::parse_ip_literal(raw);
  if (!ip) return config;
  if (!net::is_loopback_ip(ip->first, ip->second)) {
    QX_ERROR(kConfigTarget, "refusing non-loopback Busy host", {"host", ip->first});
    return config;
  }
  // Text and family flag come from one parse and must change together.
  config.host = ip->first;
  config.ipv6 = ip->second;
  return config;
}

bool is_loopback_host(const BusyClientConfig& config) {
  auto ip = net::parse_ip_literal(config.host);
  return ip && net::is_loopback_ip(ip->first, ip->second);
}

}  // namespace qx::adapters::busy
