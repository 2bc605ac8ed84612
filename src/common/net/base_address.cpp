#include "common/net/base_address.hpp"

#include <string_view>

#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::net {

std::optional<std::string> base_address(const char* raw) {
  if (raw == nullptr || !text::is_valid_utf8(raw)) return std::nullopt;
  std::string_view v = text::trim(raw);
  while (v.ends_with('/')) v.remove_suffix(1);
  if (v.starts_with("http://") || v.starts_with("https://")) return std::string(v);
  return std::nullopt;
}

}  // namespace qx::net
