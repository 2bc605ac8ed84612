// The encrypted store's own bytes, read without SQLite: each page's HMAC, the database header its
// first page holds, and whether the key opens what a file cut inside its first page still holds.
// Every input here is bytes from the disk: anything may come.
//
//   PageFile file{size, read, shareable};
//   auto bad = failing_pages(file, layout, 8, count);   // pages 1..count whose HMAC fails
//   auto n = header_page_count(first_page, layout, key);
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace qx::adapters::sqlite {

// PageLayout: what verifying a page's HMAC takes, as SQLCipher wrote the file.
struct PageLayout {
  int page_size = 0;  // bytes a page
  int reserve = 0;    // bytes at the end of each page: the IV, the HMAC, padding
  int iv_size = 0;    // bytes of the IV, first in the reserve; the HMAC follows it
  std::array<unsigned char, 32> hmac_key{};
};

// The file's first bytes, never encrypted: the salt the keys are derived with.
inline constexpr int kSaltSize = 16;

// hmac_key_of: the HMAC key SQLCipher 4 derives from the raw key `key` (64 hexadecimal
// characters) and the file's salt; none when either does not read.
std::optional<std::array<unsigned char, 32>> hmac_key_of(std::string_view key,
                                                         std::string_view salt);

// PageFile: a file's bytes as a reader of it gives them: `read(out, n, at)` fills `out` with the
// `n` bytes at `at`, whole or not at all (false). Called from several threads at once only when
// `shareable`.
struct PageFile {
  long long size = 0;
  std::function<bool(unsigned char* out, long long n, long long at)> read;
  bool shareable = false;
};

inline constexpr long long kEveryPage = std::numeric_limits<long long>::max();

// failing_pages: the pages 1 to `count` of `file` whose HMAC does not verify under `layout`, then
// a last page cut short when it is one of them, in page order; `readers` threads at most. None
// when the file could not be read or the HMAC could not be computed.
std::optional<std::vector<long long>> failing_pages(const PageFile& file, const PageLayout& layout,
                                                    unsigned readers, long long count = kEveryPage);

// header_page_count: the database's size in pages as the header of `page` (the file's whole first
// page) gives it, decrypted with the raw key `key`, by SQLite's rule: only when the count is not
// zero and the header says it is current (its change counter matches the version it is valid
// for). None when the page is not whole, its HMAC does not verify, or the header gives no count.
std::optional<long long> header_page_count(std::string_view page, const PageLayout& layout,
                                           std::string_view key);

// key_opens_cut_first_page: whether `start`, the first bytes of a file that ends inside its first
// page, decrypt with the raw key `key` to a database header (its text encoding one SQLite knows,
// the twenty bytes it keeps for later all zero). The page's IV is at its end, so the first block
// never decrypts; the blocks after it do, each with the one before. False when `start` holds
// fewer than the 96 bytes that takes.
bool key_opens_cut_first_page(std::string_view start, std::string_view key);

}  // namespace qx::adapters::sqlite
