// Fuzz target of the minisign readers: any key or signature file must never crash them, and
// the two ways of reading a trusted comment agree (a signature that verifies has the same
// trusted comment without the package).
//
//   build-fuzz/fuzz/minisign_fuzz -max_total_time=60 fuzz/corpus/minisign_fuzz
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/updates/minisign.hpp"

namespace {

// A fixed key, so that inputs grown from a signature of it reach the checks past the key id.
qx::desktop::updates::PublicKey fixed_key() {
  if (sodium_init() < 0) std::abort();
  unsigned char seed[crypto_sign_SEEDBYTES] = {7};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  qx::desktop::updates::PublicKey key;
  crypto_sign_seed_keypair(key.key.data(), sk, seed);
  key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::desktop::updates;
  static const PublicKey key = fixed_key();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_public_key(text);
  (void)base64_decode(text);
  const auto verified = verify(key, "package", text);
  const auto comment = trusted_comment(key, text);
  if (verified && (!comment || *comment != *verified)) std::abort();
  if (comment) (void)signed_file_name(*comment);
  return 0;
}
