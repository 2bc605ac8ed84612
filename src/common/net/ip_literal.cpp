/*
 * Parses an address and prints it back from its binary form, so different spellings of one address
 * give one text for is_loopback_ip to compare.
 */
#include "common/net/ip_literal.hpp"

#include <arpa/inet.h>

namespace qx::net {

std::optional<std::pair<std::string, bool>> parse_ip_literal(std::string_view text) {
  std::string s(text);
  // c_str() is read only up to the first NUL, so text after one would otherwise be ignored.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  unsigned char buf[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
    inet_ntop(AF_INET, buf, out, sizeof out);
    return std::pair{std::string(out), false};
  }
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    inet_ntop(AF_INET6, buf, out, sizeof out);
    return std::pair{std::string(out), true};
  }
  return std::nullopt;
}

bool is_loopback_ip(std::string_view canonical, bool ipv6) {
  if (ipv6) return canonical == "::1";
  return canonical.starts_with("127.");
}

}  // namespace qx::net
