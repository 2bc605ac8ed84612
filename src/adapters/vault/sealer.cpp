/*
 * Encrypts and decrypts single values with OpenSSL's EVP interface. seal lays out nonce,
 * ciphertext and tag in one buffer, and open cuts the same layout apart by the sizes kNonce and
 * kTag. Both pass the entry name through aad_for, so its prefix and form must stay the same for
 * stored values to open.
 */
#include "adapters/vault/sealer.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qx::adapters::vault {
namespace {

constexpr std::size_t kNonce = 12, kTag = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string aad_for(std::string_view name) { return "qx-vault-v1:" + std::string(name); }

}  // namespace

Result<std::string, std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    return fail(std::string("random source unavailable"));
  return out;
}

Result<std::string, std::string> Sealer::seal(std::string_view name, std::string_view plain) const {
  auto nonce = QX_TRY(random_bytes(kNonce));
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The buffer begins as the nonce, and resize keeps those 12 bytes in front. Take the pointer o
  // only after the resize, which may move the storage. A 5-byte value gives 12 + 5 + 16 = 33
  // bytes.
  std::string out = nonce;
  out.resize(kNonce + plain.size() + kTag);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  auto aad = aad_for(name);
  int len = 0, fin = 0;
  // GCM fixes this order: the name goes in with a null output before any plaintext, and the tag
  // can be fetched only after the final call.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), o) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        int(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kNonce + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTag), o + kNonce + plain.size()) !=
          1)
    return fail(std::string("protect failed: cipher error"));
  return out;
}

Result<std::string, std::string> Sealer::open(std::string_view name,
                                              std::string_view sealed) const {
  // Exactly 28 bytes is valid: it is the sealed form of an empty value.
  if (sealed.size() < kNonce + kTag) return fail(std::string("unprotect failed: value too short"));
  auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
  std::size_t n = sealed.size() - kNonce - kTag;
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  auto aad = aad_for(name);
  std::string tag(sealed.substr(kNonce + n));
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), s) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, s + kNonce, int(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTag), tag.data()) != 1)
    return fail(std::string("unprotect failed: cipher error"));
  // The tag is compared here. Until this succeeds, out holds unverified plaintext, so it must not
  // be returned earlier.
  if (EVP_DecryptFinal_ex(ctx.get(), o + len, &fin) != 1)
    return fail(
        std::string("unprotect failed: the value does not open with this user's vault key"));
  return out;
}

}  // namespace qx::adapters::vault
