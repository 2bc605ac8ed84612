#include "adapters/sqlite/page_check.hpp"

#include <openssl/crypto.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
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

  PageFile pages() const {
    return PageFile{size,
                    [f = file](unsigned char* out, long long n, long long at) {
                      return f->pMethods->xRead(f, out, static_cast<int>(n), at) == SQLITE_OK;
                    },
                    shareable};
  }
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
  unsigned char salt[kSaltSize];
  std::size_t n = 0;
  if (OPENSSL_hexstr2buf_ex(salt, sizeof salt, &n, salt_hex->c_str(), '\0') != 1 ||
      n != sizeof salt)
    return std::nullopt;
  const auto hmac_key =
      hmac_key_of(key, std::string_view(reinterpret_cast<const char*>(salt), sizeof salt));
  if (!hmac_key) return std::nullopt;
  layout.hmac_key = *hmac_key;
  return layout;
}

std::optional<std::vector<long long>> pages_failing_hmac(sqlite3* db, const PageLayout& layout,
                                                         unsigned readers, long long count) {
  const auto file = main_file(db);
  if (!file) return std::nullopt;
  return failing_pages(file->pages(), layout, readers, count);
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

std::optional<std::vector<long long>> unreadable_pages(sqlite3* db, std::string_view key,
                                                       long long count) {
  if (skip_for_measurement) return std::vector<long long>{};
  if (const auto layout = page_layout(db, key)) {
    // At most eight readers: a 200 MB store in well under a tenth of a second, and cores left
    // for the rest of the start.
    auto pages = pages_failing_hmac(db, *layout, std::min(usable_cores(), 8u), count);
    if (pages && pages->empty()) return pages;
  }
  // A page that does not verify, a file that could not be read, settings the verifier does not
  // know: SQLCipher's own check has the word, of the pages it reads.
  auto pages = sqlcipher_unreadable_pages(db);
  if (pages) std::erase_if(*pages, [&](long long p) { return p > count; });
  return pages;
}

std::optional<long long> file_pages(sqlite3* db, std::string_view key) {
  const auto file = main_file(db);
  const auto layout = page_layout(db, key);
  if (!file || !layout) return std::nullopt;
  return (file->size + layout->page_size - 1) / layout->page_size;
}

std::optional<long long> header_pages(sqlite3* db, std::string_view key) {
  const auto file = main_file(db);
  const auto layout = page_layout(db, key);
  if (!file || !layout || file->size < layout->page_size) return std::nullopt;
  std::string page(static_cast<std::size_t>(layout->page_size), '\0');
  if (file->file->pMethods->xRead(file->file, page.data(), layout->page_size, 0) != SQLITE_OK)
    return std::nullopt;
  return header_page_count(page, *layout, key);
}

bool key_opens_what_is_left(sqlite3* db, std::string_view key) {
  const auto file = main_file(db);
  const auto page_size = pragma_text(db, "PRAGMA cipher_page_size");
  if (!file || !page_size || file->size <= 0 || file->size >= std::atoll(page_size->c_str()))
    return false;
  std::string start(static_cast<std::size_t>(file->size), '\0');
  if (file->file->pMethods->xRead(file->file, start.data(), static_cast<int>(file->size), 0) !=
      SQLITE_OK)
    return false;
  return key_opens_cut_first_page(start, key);
}

void skip_page_check_for_measurement(bool skip) { skip_for_measurement = skip; }

}  // namespace qx::adapters::sqlite
