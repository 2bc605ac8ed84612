// TallyHostConfig: where Tally's XML gateway is (always a loopback address) and the fixed
// time-outs of every conversation with it.
//
//   auto config = TallyHostConfig::from_env();   // TALLY_HOST / TALLY_PORT, 127.0.0.1:9000
//   config.url();                                 // "http://127.0.0.1:9000/"
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/net/ip_literal.hpp"

namespace qx::adapters::tally {

struct TallyHostConfig {
  std::string address = "127.0.0.1";  // canonical text of an IPv4 or IPv6 address
  bool ipv6 = false;
  std::uint16_t port = 9000;
  // request_timeout: the whole-request limit of ordinary reads and imports.
  std::chrono::milliseconds request_timeout{30000};
  std::chrono::milliseconds connect_timeout{2000};
  // heavy_timeout: the reads a large company takes long over (a month's voucher report, the
  // balances of every ledger); TALLY_READ_TIMEOUT_SECS sets it.
  std::chrono::milliseconds heavy_timeout{kDefaultHeavyTimeout};
  static constexpr std::chrono::milliseconds kDefaultHeavyTimeout{180000};
  // quick_timeout: the banner and the quick reads (open company, alter ids, company list),
  // which the banner and the link status wait on: long enough for a Tally busy with a large
  // company, short enough that a Tally that took the connection and never answers is said so
  // while the user still looks (a closed one is told at once by its refused connection);
  // TALLY_QUICK_READ_TIMEOUT_SECS sets it.
  std::chrono::milliseconds quick_timeout{kDefaultQuickTimeout};
  static constexpr std::chrono::milliseconds kDefaultQuickTimeout{30000};

  // from_env: TALLY_HOST (an IP literal), TALLY_PORT (decimal, "+" allowed),
  // TALLY_READ_TIMEOUT_SECS and TALLY_QUICK_READ_TIMEOUT_SECS (whole seconds, 1 to 3600); any
  // bad value falls back to 127.0.0.1 / 9000 / 180 s / 30 s, and a non-loopback host to
  // 127.0.0.1:9000.
  static TallyHostConfig from_env();
  // make: the settings for a loopback address; nothing (and an error log) for any other.
  static std::optional<TallyHostConfig> make(std::string_view address, std::uint16_t port);

  // endpoint: "127.0.0.1:9000", or "[::1]:9000" for IPv6.
  std::string endpoint() const;
  // url: "http://" + endpoint + "/".
  std::string url() const;
};

using net::is_loopback_ip;
using net::parse_ip_literal;
// parse_port_text: decimal up to 65535 with at most a leading "+".
std::optional<std::uint16_t> parse_port_text(std::string_view text);
// parse_timeout_secs: whole seconds from 1 to 3600, decimal digits only.
std::optional<std::chrono::milliseconds> parse_timeout_secs(std::string_view text);

}  // namespace qx::adapters::tally
