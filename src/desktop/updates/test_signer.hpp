// TestSigner: makes minisign key pairs and signatures in tests (the release side of updates).
#pragma once

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

namespace qx::desktop::updates {

// Each object draws its own random key pair and key id, so a signature from one object does not
// verify under another's public key. Tests use this to play the expected signer, a stranger and a
// forger side by side.
class TestSigner {
 public:
  TestSigner() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and several signers can live in one process.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(id_.data(), id_.size());
  }

  std::string public_key_file() const {
    // The blob is 2 tag bytes, 8 id bytes and 32 key bytes: 42 bytes, which become 56 base64
    // characters without padding.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id_.data()), 8);
    raw.append(reinterpret_cast<const char*>(pk_.data()), 32);
    return "untrusted comment: minisign public key\n" + b64(raw) + "\n";
  }

  // sign: a .minisig file; prehashed is the "ED" form, else the legacy "Ed" form.
  std::string sign(const std::string& data, const std::string& trusted,
                   bool prehashed = true) const {
    unsigned char sig[64];
    if (prehashed) {
      unsigned char digest[64];
      // In the prehashed form the signature covers this unkeyed 64-byte BLAKE2b digest, not the
      // data itself.
      crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, 64, sk_.data());
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), sk_.data());
    }
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(id_.data()), 8);
    raw.append(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the 64 raw signature bytes followed by the trusted comment, so
    // neither can be swapped without breaking it. The tag and the key id are not covered.
    std::string global_input(reinterpret_cast<const char*>(sig), 64);
    global_input += trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk_.data());
    return "untrusted comment: signature from a test key\n" + b64(raw) +
           "\ntrusted comment: " + trusted + "\n" +
           b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  }

  // claim_key_id_of: signs under another signer's key id (a forger's trick).
  void claim_key_id_of(const TestSigner& other) { id_ = other.id_; }

  static std::string b64(const std::string& raw) {
    // The length from libsodium counts the terminating NUL: 42 raw bytes give 57 here, and the
    // resize below cuts the string to 56.
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
  }

 private:
  std::array<unsigned char, 32> pk_{};
  std::array<unsigned char, 64> sk_{};
  std::array<unsigned char, 8> id_{};
};

}  // namespace qx::desktop::updates
