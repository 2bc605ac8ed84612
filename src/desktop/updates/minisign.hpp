// Minisign verification (libsodium): Ed25519 signatures over the raw bytes ("Ed") or over
// their BLAKE2b-512 digest ("ED"), each with the trusted comment's own global signature.
//
//   auto key = parse_public_key(pub_file_text);              // "untrusted comment: ...\nRW..."
//   auto ok = verify(*key, package_bytes, minisig_file_text);  // fails with a reason
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qx::desktop::updates {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// parse_public_key: a public-key file (comment line and key line) or the bare key line.
Result<PublicKey, std::string> parse_public_key(std::string_view text);

// verify: checks `data` against a signature file; the trusted comment on success.
Result<std::string, std::string> verify(const PublicKey& key, std::string_view data,
                                        std::string_view signature_file);

// trusted_comment: the trusted comment of a signature file, checked against its global
// signature. Needs no package bytes, so a release can be judged before it is downloaded.
Result<std::string, std::string> trusted_comment(const PublicKey& key,
                                                 std::string_view signature_file);

// signed_file_name: the "file:" field of a trusted comment (fields are separated by tabs, as
// minisign writes them: "timestamp:1700000000\tfile:pkg\thashed"), or none.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

// base64_decode: standard base64 (padding optional, line breaks and blanks ignored).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace qx::desktop::updates
