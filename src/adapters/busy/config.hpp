// BusyClientConfig: where Busy's own web server is reached (always this computer) and the
// fixed time limits of every exchange with it.
//
//   auto config = qx::adapters::busy::load_busy_config();   // BUSY_HOST, else 127.0.0.1
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qx::adapters::busy {

inline constexpr std::string_view kConfigTarget = "qx_adapter_busy::config";

struct BusyClientConfig {
  // request_timeout: the HTTP client's limit for a whole exchange, and that of a query.
  std::chrono::milliseconds request_timeout{60000};
  std::chrono::milliseconds connect_timeout{2000};
  // check_timeout: the identity request and the check; also the probe's time limit.
  std::chrono::milliseconds check_timeout{4000};
  std::chrono::milliseconds voucher_timeout{15000};
  // trusted_for: how long a port that answered like Busy is used without a new check.
  std::chrono::milliseconds trusted_for{30000};
  std::string host = "127.0.0.1";  // canonical text of an IPv4 or IPv6 loopback address
  bool ipv6 = false;
};

// load_busy_config: the defaults, with BUSY_HOST when it is a bare IP literal. A value that is
// no IP literal is ignored quietly; a non-loopback address is refused with an error record.
// Never fails.
BusyClientConfig load_busy_config();

// is_loopback_host: the configured host is 127.0.0.0/8 or exactly ::1.
bool is_loopback_host(const BusyClientConfig& config);

}  // namespace qx::adapters::busy
