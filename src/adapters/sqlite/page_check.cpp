#include "adapters/sqlite/page_check.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <thread>

#include "adapters/sqlite/statement.hpp"

namespace qx::adapters::sqlite {
namespace {

std::atomic<bool> skip_for_measurement{false};

// SQLCipher 4's defaults, the only settings the verifier knows: AES-256 in CBC mode (a 16-byte
// IV), HMAC-SHA512 over each page, its key derived with two rounds of PBKDF2-HMAC-SHA512 from
// the raw key and the file's salt XOR 0x3a, the page number little-endian, no plain header.
constexpr int kIvSize = 16;
constexpr int kHmacSize = 64;
constexpr int kSaltSize = 16;  // the first bytes of the file, never encrypted

// pragma_text: the one value a cipher pragma answers; none when it answers none.
std::optional<std::string> pragma_text(sqlite3* db, const char* sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto text = st->text(0);
  if (!text) return std::nullopt;
  return *text;
}

// ReadFile: SQLite's own handle on the main file, read as SQLCipher's check reads it (the raw
// bytes, no decryption). A second descriptor of our own would be unsafe: closing it would drop
// the locks SQLite holds on the file. The unix file layer reads with pread, so readers on
// several threads may share it while the connection's owner waits for them; another layer is
// read from one thread.
struct ReadFile {
  sqlite3_file* file = nullptr;
  long long size = 0;
  bool shareable = false;
};

std::optional<ReadFile> main_file(sqlite3* db) {
  ReadFile f;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f.file) != SQLITE_OK ||
      f.file == nullptr || f.file->pMethods == nullptr)
    return std::nullopt;
  sqlite3_int64 size = 0;
  if (f.file->pMethods->xFileSize(f.file, &size) != SQLITE_OK) return std::nullopt;
  f.size = size;
  sqlite3_vfs* vfs = nullptr;
  f.shareable = sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) == SQLITE_OK &&
                vfs != nullptr && vfs->zName != nullptr && std::strcmp(vfs->zName, "unix") == 0;
  return f;
}

// PageHmac: one reader's HMAC, keyed once and set up again for each page.
class PageHmac {
 public:
  explicit PageHmac(const PageLayout& layout) {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                          &EVP_MAC_free);
    if (!mac) return;
    ctx_ = EVP_MAC_CTX_new(mac.get());
    if (ctx_ == nullptr) return;
    char digest[] = "SHA512";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    ok_ = EVP_MAC_init(ctx_, layout.hmac_key.data(), layout.hmac_key.size(), params) == 1;
  }
  ~PageHmac() { EVP_MAC_CTX_free(ctx_); }
  PageHmac(const PageHmac&) = delete;
  PageHmac& operator=(const PageHmac&) = delete;

  bool ok() const { return ok_; }

  // verifies: whether `data` and the page number `page` give `expected`; none when the HMAC
  // could not be computed.
  std::optional<bool> verifies(const unsigned char* data, std::size_t n, unsigned page,
                               const unsigned char* expected) {
    const unsigned char number[4] = {
        static_cast<unsigned char>(page), static_cast<unsigned char>(page >> 8),
        static_cast<unsigned char>(page >> 16), static_cast<unsigned char>(page >> 24)};
    unsigned char out[kHmacSize];
    std::size_t got = 0;
    // Set up again with the key it holds: only the page's own bytes are hashed anew.
    if (EVP_MAC_init(ctx_, nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx_, data, n) != 1 ||
        EVP_MAC_update(ctx_, number, sizeof number) != 1 ||
        EVP_MAC_final(ctx_, out, &got, sizeof out) != 1 || got != sizeof out)
      return std::nullopt;
    return CRYPTO_memcmp(out, expected, sizeof out) == 0;
  }

 private:
  EVP_MAC_CTX* ctx_ = nullptr;
  bool ok_ = false;
};

// usable_cores: the cores this process may run on.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<PageLayout> page_layout(sqlite3* db, std::string_view key) {
  if (key.size() != 64) return std::nullopt;
  // A connection without a key answers none of these.
  const std::pair<const char*, const char*> defaults[] = {
      {"PRAGMA cipher", "AES-256-CBC"},
      {"PRAGMA cipher_use_hmac", "1"},
      {"PRAGMA cipher_hmac_algorithm", "HMAC_SHA512"},
      {"PRAGMA cipher_kdf_algorithm", "PBKDF2_HMAC_SHA512"},
      {"PRAGMA cipher_plaintext_header_size", "0"},
      {"PRAGMA cipher_hmac_pgno", "le"},
      {"PRAGMA cipher_hmac_salt_mask", "3a"},
      {"PRAGMA fast_kdf_iter", "2"},
  };
  for (const auto& [sql, want] : defaults)
    if (pragma_text(db, sql) != want) return std::nullopt;
  PageLayout layout;
  const auto page_size = pragma_text(db, "PRAGMA cipher_page_size");
  if (!page_size) return std::nullopt;
  layout.page_size = std::atoi(page_size->c_str());
  if (layout.page_size < 512 || layout.page_size > 65536 ||
      (layout.page_size & (layout.page_size - 1)) != 0)
    return std::nullopt;
  // The reserve SQLCipher asked of SQLite for every page: the IV and the HMAC, rounded up to
  // whole cipher blocks.
  int reserve = -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK ||
      reserve != kIvSize + kHmacSize)
    return std::nullopt;
  layout.reserve = reserve;
  layout.iv_size = kIvSize;

  const auto salt_hex = pragma_text(db, "PRAGMA cipher_salt");
  if (!salt_hex || salt_hex->size() != 2 * kSaltSize) return std::nullopt;
  unsigned char raw_key[32], salt[kSaltSize];
  std::size_t n = 0;
  const std::string key_text(key), salt_text(*salt_hex);
  if (OPENSSL_hexstr2buf_ex(raw_key, sizeof raw_key, &n, key_text.c_str(), '\0') != 1 ||
      n != sizeof raw_key)
    return std::nullopt;
  if (OPENSSL_hexstr2buf_ex(salt, sizeof salt, &n, salt_text.c_str(), '\0') != 1 ||
      n != sizeof salt)
    return std::nullopt;
  for (unsigned char& b : salt) b ^= 0x3a;
  const int derived = PKCS5_PBKDF2_HMAC(
      reinterpret_cast<const char*>(raw_key), sizeof raw_key, salt, sizeof salt, 2, EVP_sha512(),
      static_cast<int>(layout.hmac_key.size()), layout.hmac_key.data());
  OPENSSL_cleanse(raw_key, sizeof raw_key);
  if (derived != 1) return std::nullopt;
  return layout;
}

std::optional<std::vector<long long>> pages_failing_hmac(sqlite3* db, const PageLayout& layout,
                                                         unsigned readers) {
  const auto file = main_file(db);
  if (!file) return std::nullopt;
  const long long page_size = layout.page_size;
  const long long whole = file->size / page_size;
  // SQLite never writes the page holding the lock bytes (the gigabyte's first byte), nor does
  // SQLCipher check it.
  const long long lock_page = 0x40000000LL / page_size + 1;
  // Each reader takes a run of pages at a time, read in pieces SQLite's file layer takes whole.
  const long long per_read = std::max(1LL, 65536 / page_size);
  const long long per_run = per_read * 16;
  const long long runs = (whole + per_run - 1) / per_run;
  readers = std::clamp<unsigned>(readers, 1, static_cast<unsigned>(std::max(1LL, runs)));
  if (!file->shareable) readers = 1;
  const std::size_t data_end =
      static_cast<std::size_t>(page_size - layout.reserve + layout.iv_size);

  std::atomic<long long> next_run{0};
  std::atomic<bool> failed{false};
  std::vector<std::vector<long long>> found(readers);
  auto read_runs = [&](std::vector<long long>& bad) {
    PageHmac hmac(layout);
    if (!hmac.ok()) {
      failed = true;
      return;
    }
    std::vector<unsigned char> buffer(static_cast<std::size_t>(per_read * page_size));
    while (!failed) {
      const long long run = next_run.fetch_add(1);
      if (run >= runs) return;
      const long long first = run * per_run + 1, last = std::min(whole, first + per_run - 1);
      for (long long at = first; at <= last; at += per_read) {
        const long long n = std::min(per_read, last - at + 1);
        if (file->file->pMethods->xRead(file->file, buffer.data(), static_cast<int>(n * page_size),
                                        (at - 1) * page_size) != SQLITE_OK) {
          failed = true;
          return;
        }
        for (long long i = 0; i < n; ++i) {
          const long long page = at + i;
          if (page == lock_page) continue;
          const unsigned char* bytes = buffer.data() + i * page_size;
          // The first page's first bytes are the salt, outside its HMAC.
          const std::size_t from = page == 1 ? kSaltSize : 0;
          const auto good = hmac.verifies(bytes + from, data_end - from,
                                          static_cast<unsigned>(page), bytes + data_end);
          if (!good) {
            failed = true;
            return;
          }
          if (!*good) bad.push_back(page);
        }
      }
    }
  };
  {
    // The readers take the runs as they come, so however many threads could be started, the
    // ones there are read the whole file.
    std::vector<std::jthread> others;
    try {
      for (unsigned i = 1; i < readers; ++i) others.emplace_back(read_runs, std::ref(found[i]));
    } catch (const std::system_error&) {
    }
    read_runs(found[0]);
  }
  if (failed) return std::nullopt;
  std::vector<long long> pages;
  for (const auto& f : found) pages.insert(pages.end(), f.begin(), f.end());
  std::sort(pages.begin(), pages.end());
  if (file->size % page_size != 0) pages.push_back(whole + 1);
  return pages;
}

std::optional<std::vector<long long>> sqlcipher_unreadable_pages(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA cipher_integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::nullopt;
  }
  static const std::regex kPage("page ([0-9]+)");
  std::vector<long long> pages;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::cmatch m;
    if (text != nullptr && std::regex_search(text, m, kPage)) pages.push_back(std::stoll(m[1]));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return std::nullopt;
  return pages;
}

std::optional<std::vector<long long>> unreadable_pages(sqlite3* db, std::string_view key) {
  if (skip_for_measurement) return std::vector<long long>{};
  if (const auto layout = page_layout(db, key)) {
    // At most eight readers: a 200 MB store in well under a tenth of a second, and cores left
    // for the rest of the start.
    auto pages = pages_failing_hmac(db, *layout, std::min(usable_cores(), 8u));
    if (pages && pages->empty()) return pages;
  }
  // A page that does not verify, a file that could not be read, settings the verifier does not
  // know: SQLCipher's own check has the word.
  return sqlcipher_unreadable_pages(db);
}

void skip_page_check_for_measurement(bool skip) { skip_for_measurement = skip; }

}  // namespace qx::adapters::sqlite
