// IP literals: the address texts the program accepts for services on this computer.
//
//   auto ip = qx::net::parse_ip_literal("::1");   // {"::1", true}
//   qx::net::is_loopback_ip(ip->first, ip->second) == true
//
// Only a bare address parses: no host names, no port, no brackets, no surrounding spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qx::net {

// parse_ip_literal: the canonical text of an IPv4 or IPv6 literal, and whether it is IPv6.
std::optional<std::pair<std::string, bool>> parse_ip_literal(std::string_view text);
// is_loopback_ip: 127.0.0.0/8, or exactly ::1 (an IPv4-mapped loopback address is not).
bool is_loopback_ip(std::string_view canonical, bool ipv6);

}  // namespace qx::net
