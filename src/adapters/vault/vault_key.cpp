/*
 * Finds or makes the key that protects one vault, and reports a reason whenever it has none.
 * obtain_vault_key asks the key file, then the Secret Service, and only then may generate a key.
 * Both places hold the key as hex text, written by to_hex and read by from_hex. A new key is
 * handed out only once one of them has stored it, so nothing is sealed under a key that was not
 * kept.
 */
#include "adapters/vault/vault_key.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/fs/durable_file.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::vault {
namespace {

constexpr std::string_view kTarget = "qx_adapter_vault";

// Lookup and store must share this schema and its "vault" attribute, or a stored key would not be
// found again.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quorvane.desktop.VaultKey",
      SECRET_SCHEMA_NONE,
      {{"vault", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The Secret Service call takes a null-terminated string, which raw key bytes could cut short at a
// zero. Byte 0xaf becomes "af": the high four bits first, then the low four.
std::string to_hex(const VaultKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : key) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<VaultKey> from_hex(std::string_view text) {
  // The key file ends in a newline, so trailing line ends and spaces are dropped before the strict
  // length check.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.size() != 64) return std::nullopt;
  VaultKey key{};
  for (std::size_t i = 0; i < 32; ++i) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nib(text[2 * i]), lo = nib(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "4f", hi is 4 and lo is 15, giving 4 * 16 + 15 = 79.
    key[i] = std::uint8_t(hi << 4 | lo);
  }
  return key;
}

// Read the fields together: answered with neither key nor problem means nothing is stored,
// answered with a problem means a damaged key, and not answered means the service failed and
// problem says how.
struct Lookup {
  std::optional<VaultKey> key;
  bool answered = false;  // the Secret Service replied (found or not)
  std::string problem;
};

Lookup secret_service_lookup(const std::string& vault) {
  Lookup out;
  GError* error = nullptr;
  gchar* text =
      secret_password_lookup_sync(key_schema(), nullptr, &error, "vault", vault.c_str(), nullptr);
  if (error) {
    out.problem = error->message;
    g_error_free(error);
    return out;
  }
  out.answered = true;
  if (text) {
    out.key = from_hex(text);
    if (!out.key) out.problem = "the Secret Service holds a damaged vault key";
    secret_password_free(text);
  }
  return out;
}

bool secret_service_store(const std::string& vault, const VaultKey& key, std::string& problem) {
  GError* error = nullptr;
  auto hex = to_hex(key);
  gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                           "Quorvane desktop vault key", hex.c_str(), nullptr,
                                           &error, "vault", vault.c_str(), nullptr);
  if (error) {
    problem = error->message;
    g_error_free(error);
    return false;
  }
  return ok;
}

}  // namespace

// replace_extension changes its object in place, so it works on a copy.
std::filesystem::path key_file_path(const std::filesystem::path& vault_path) {
  return std::filesystem::path(vault_path).replace_extension("key");
}

Result<void, std::string> write_private_file(const std::filesystem::path& path,
                                             const std::string& bytes) {
  if (path.has_parent_path()) QX_TRY(durable::create_folders(path.parent_path(), 0700));
  auto tmp = path;
  tmp += ".tmp";
  return durable::write_file(path, bytes, {.mode = 0600, .exact_mode = true, .temp = tmp});
}

KeyOutcome obtain_vault_key(const std::filesystem::path& vault_path, bool may_create,
                            const KeyOptions& options) {
  KeyOutcome out;
  auto file = key_file_path(vault_path);
  std::error_code ec;
  // An existing key file settles the matter even when damaged: the function returns without asking
  // the Secret Service or making a key.
  if (std::filesystem::exists(file, ec)) {
    // A key file that others may read (copied in, or made under a wide umask) is narrowed to
    // the user alone before it is used.
    struct stat st {};
    // 077 covers the group and other bits. A file of mode 0644 becomes 0600.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      ::chmod(file.c_str(), st.st_mode & 07700);
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that cannot be opened yields empty text, which from_hex refuses for its length.
    if (in.bad() || !(out.key = from_hex(ss.str())))
      out.problem = "the vault key file " + file.string() + " is unreadable or damaged";
    return out;
  }
  // The absolute path names the vault in the Secret Service, so a vault moved to another folder is
  // looked up under another name.
  std::string absolute = std::filesystem::absolute(vault_path, ec).string();
  Lookup found;
  if (options.use_secret_service) {
    found = secret_service_lookup(absolute);
    if (found.key) {
      out.key = found.key;
      return out;
    }
    // A damaged stored key ends the search here, before a new one could be stored under the same
    // name. A service that did not answer falls through instead.
    if (!found.problem.empty() && found.answered) {
      out.problem = found.problem;
      return out;
    }
  }
  if (!may_create) {
    out.problem = "the vault key is unavailable" +
                  (found.problem.empty() ? std::string() : " (" + found.problem + ")") +
                  " and the vault holds protected values; they stay as they are";
    return out;
  }
  auto bytes = random_bytes(32);
  if (!bytes) {
    out.problem = bytes.error();
    return out;
  }
  VaultKey key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  std::string stored_problem;
  // Storing is tried only if the lookup was answered. If the store fails, the same key goes to the
  // file and stored_problem becomes the logged reason.
  if (options.use_secret_service && found.answered &&
      secret_service_store(absolute, key, stored_problem)) {
    out.key = key;
    return out;
  }
  if (auto w = write_private_file(file, to_hex(key) + "\n"); !w) {
    out.problem = "could not store a new vault key: " + w.error();
    return out;
  }
  QX_WARN(kTarget,
          "no Secret Service answered; the vault key is kept in a file only this user can read",
          {"path", file.string()},
          {"reason", stored_problem.empty() ? found.problem : stored_problem});
  out.key = key;
  return out;
}

}  // namespace qx::adapters::vault
