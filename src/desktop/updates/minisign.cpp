/*
 * Reads minisign key and signature files and checks their Ed25519 signatures with libsodium. Text
 * is split into lines, decoded from base64 and checked for exact sizes before fixed offsets are
 * read from it. verify and trusted_comment share one reader and one check of the global signature;
 * verify checks the package bytes between the two. A trusted comment is returned only after its
 * global signature holds, and failures come back as a reason in the result.
 */
#include "desktop/updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace qx::desktop::updates {
namespace {

// The static runs sodium_init once, on the first call. It returns 1 when the library was already
// initialized, so success is any value from 0 up.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    // The last line may lack a newline. Without this break npos + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    clean += c;
  }
  if (!sodium_ready()) return std::nullopt;
  // Base64 turns 4 characters into 3 bytes, so the text's own length is room enough; len cuts off
  // the rest.
  std::string out(clean.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(),
                        clean.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

Result<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto ls = lines(text);
  if (!ls.empty() && ls.front().starts_with("untrusted comment:")) ls.erase(ls.begin());
  if (ls.size() != 1) return fail(std::string("the public key is not a minisign public key"));
  auto raw = base64_decode(ls.front());
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, so the copies below start at 2 and
  // 10.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return fail(std::string("the public key is not a minisign Ed25519 key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

namespace {

// SignatureFile: the parts of a .minisig file, decoded and checked for shape and key id.
struct SignatureFile {
  std::string sig;     // algorithm (2), key id (8), signature (64)
  std::string global;  // signature of the signature and the trusted comment (64)
  // A view into the caller's signature text, so that text must outlive this object; verify and
  // trusted_comment copy it into a new string before they return.
  std::string_view comment;
  bool prehashed() const { return sig.starts_with("ED"); }
  const unsigned char* signature() const {
    return reinterpret_cast<const unsigned char*>(sig.data() + 10);
  }
};

Result<SignatureFile, std::string> read_signature_file(const PublicKey& key,
                                                       std::string_view signature_file) {
  const auto ls = lines(signature_file);
  if (ls.size() != 4 || !ls[0].starts_with("untrusted comment:") ||
      !ls[2].starts_with("trusted comment: ")) {
    return fail(std::string("the signature is not a minisign signature"));
  }
  auto sig = base64_decode(ls[1]);
  auto global = base64_decode(ls[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) {
    return fail(std::string("the signature is not a minisign signature"));
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return fail(std::string("unsupported signature algorithm"));
  // The key id is a label that tells keys apart; a match proves nothing until the signatures are
  // checked.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return fail(std::string("the signature was made with another key"));
  }
  // 17 is the length of "trusted comment: " with its closing blank.
  return SignatureFile{std::move(*sig), std::move(*global), ls[2].substr(17)};
}

// The signed message is the 64 signature bytes followed directly by the comment, which ties the
// comment to this one signature.
bool global_signature_holds(const PublicKey& key, const SignatureFile& file) {
  std::string signed_comment(reinterpret_cast<const char*>(file.signature()), 64);
  signed_comment.append(file.comment);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(file.global.data()),
                                     reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                     signed_comment.size(), key.key.data()) == 0;
}

}  // namespace

Result<std::string, std::string> verify(const PublicKey& key, std::string_view data,
                                        std::string_view signature_file) {
  if (!sodium_ready()) return fail(std::string("the crypto library could not start"));
  auto file = QX_TRY(read_signature_file(key, signature_file));
  int bad;
  if (file.prehashed()) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The digest is 64 bytes long; another length would give a different BLAKE2b hash, and the
    // signature would not match.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(file.signature(), digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(file.signature(),
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size(), key.key.data());
  }
  if (bad != 0) return fail(std::string("signature verification failed"));
  if (!global_signature_holds(key, file))
    return fail(std::string("the trusted comment's signature is not valid"));
  return std::string(file.comment);
}

Result<std::string, std::string> trusted_comment(const PublicKey& key,
                                                 std::string_view signature_file) {
  if (!sodium_ready()) return fail(std::string("the crypto library could not start"));
  auto file = QX_TRY(read_signature_file(key, signature_file));
  if (!global_signature_holds(key, file))
    return fail(std::string("the trusted comment's signature is not valid"));
  return std::string(file.comment);
}

std::optional<std::string> signed_file_name(std::string_view comment) {
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("file:")) return std::string(field.substr(5));
    if (tab == std::string_view::npos) return std::nullopt;
    // In "timestamp:1\tfile:pkg" the tab is at 11, so 12 characters go and the next field is
    // "file:pkg".
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace qx::desktop::updates
