// same_bytes: whether two texts hold the same bytes, compared inline a word at a time (the
// last word overlapping the one before). For the short names a reader or a lookup compares
// many times over (tags, ledgers, bills), where a call to memcmp costs more than the compare.
//
//   text::same_bytes("Customer 000005", name)
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qx::text {

[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (b.size() != n) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto load8 = [](const char* x) {
    std::uint64_t w;
    std::memcpy(&w, x, 8);
    return w;
  };
  auto load4 = [](const char* x) {
    std::uint32_t w;
    std::memcpy(&w, x, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

}  // namespace qx::text
