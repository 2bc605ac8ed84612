/*
 * Reads the gateway settings from the environment and replaces bad values with defaults. from_env
 * leans on the strict parsers, which give nothing for malformed text, and on make, which admits
 * loopback addresses alone. endpoint and url then build their text from the stored address and
 * port.
 */
#include "adapters/tally/config.hpp"

#include <cstdlib>

#include "telemetry/log.hpp"

namespace qx::adapters::tally {

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so the value can't overflow however long the text is: 70000 is
    // refused at its fifth digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::chrono::milliseconds> parse_timeout_secs(std::string_view text) {
  // Four characters are enough for 3600 and keep the sum small; 0030 reads as 30, but 00030 is
  // refused for its length.
  if (text.empty() || text.size() > 4) return std::nullopt;
  long secs = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    secs = secs * 10 + (c - '0');
  }
  if (secs < 1 || secs > 3600) return std::nullopt;
  return std::chrono::seconds(secs);
}

std::optional<TallyHostConfig> TallyHostConfig::make(std::string_view address, std::uint16_t port) {
  auto ip = parse_ip_literal(address);
  if (!ip || !is_loopback_ip(ip->first, ip->second)) {
    QX_ERROR("qx_adapter_tally::config", "refusing non-loopback Tally host",
             {"host", std::string(ip ? ip->first : std::string(address))});
    return std::nullopt;
  }
  TallyHostConfig config;
  config.address = ip->first;
  config.ipv6 = ip->second;
  config.port = port;
  return config;
}

TallyHostConfig TallyHostConfig::from_env() {
  std::string address = "127.0.0.1";
  if (const char* host = std::getenv("TALLY_HOST")) {
    // A host name, a value with spaces or bytes that are not text all fall back quietly.
    if (auto ip = parse_ip_literal(host)) address = ip->first;
  }
  std::uint16_t port = 9000;
  if (const char* p = std::getenv("TALLY_PORT")) port = parse_port_text(p).value_or(9000);
  // A host that make refuses resets the port as well: with TALLY_PORT at 9100 the result still
  // uses 9000. The time-outs are set after this step, so they survive it.
  auto config = make(address, port).value_or(TallyHostConfig{});
  if (const char* t = std::getenv("TALLY_READ_TIMEOUT_SECS"))
    config.heavy_timeout = parse_timeout_secs(t).value_or(kDefaultHeavyTimeout);
  if (const char* t = std::getenv("TALLY_QUICK_READ_TIMEOUT_SECS"))
    config.quick_timeout = parse_timeout_secs(t).value_or(kDefaultQuickTimeout);
  return config;
}

std::string TallyHostConfig::endpoint() const {
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  std::string host = ipv6 ? "[" + address + "]" : address;
  return host + ":" + std::to_string(port);
}

std::string TallyHostConfig::url() const { return "http://" + endpoint() + "/"; }

}  // namespace qx::adapters::tally
