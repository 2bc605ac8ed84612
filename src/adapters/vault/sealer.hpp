// Sealer: the per-user protection of vault values on Linux. Values are sealed with
// AES-256-GCM under a 256-bit vault key; each sealed value is a random 96-bit nonce, the
// ciphertext and the 128-bit tag. The entry name is authenticated with the value, so a sealed
// value copied under another name does not open.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qx::adapters::vault {

using VaultKey = std::array<std::uint8_t, 32>;

class Sealer {
 public:
  explicit Sealer(const VaultKey& key) : key_(key) {}

  Result<std::string, std::string> seal(std::string_view name, std::string_view plain) const;
  Result<std::string, std::string> open(std::string_view name, std::string_view sealed) const;

 private:
  VaultKey key_;
};

// random_bytes: from the operating system's random source through OpenSSL.
Result<std::string, std::string> random_bytes(std::size_t n);

}  // namespace qx::adapters::vault
