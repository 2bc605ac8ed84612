// The check of every page of the encrypted store before anything writes to it. SQLCipher keeps
// an HMAC at the end of each page (SHA-512 over the page's ciphertext, its IV and its number,
// under a key derived from the store's key and salt); a page whose HMAC verifies reads with the
// key, one whose HMAC does not is damage.
//
// SQLCipher's own check (`PRAGMA cipher_integrity_check`) reads the file a page at a time on one
// core, sets up a new HMAC for every page and wipes its page buffer byte by byte: some 5 ms a
// megabyte. `unreadable_pages` verifies the same HMACs from the same file (SQLite's own file
// handle, no decryption) across cores, with reads of many pages at once and one keyed HMAC per
// reader. When every page verifies, that is the answer; when any does not, or the file could not
// be read, or the connection's cipher settings are not SQLCipher 4's defaults (the only ones the
// verifier knows), SQLCipher's own check gives the answer.
//
//   auto pages = unreadable_pages(db, key);   // none: the check could not run
//   if (pages && !pages->empty()) ...         // damaged: the pages, in file order
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace qx::adapters::sqlite {

// PageLayout: what verifying a page's HMAC takes, as SQLCipher wrote the file.
struct PageLayout {
  int page_size = 0;  // bytes a page
  int reserve = 0;    // bytes at the end of each page: the IV, the HMAC, padding
  int iv_size = 0;    // bytes of the IV, first in the reserve; the HMAC follows it
  std::array<unsigned char, 32> hmac_key{};
};

// page_layout: the page layout of the keyed connection `db`'s main file, `key` being its raw
// key (64 hexadecimal characters); none when the connection's cipher settings are not
// SQLCipher 4's defaults (any page size is understood, but no other algorithm, header or
// page-number form) or could not be read.
std::optional<PageLayout> page_layout(sqlite3* db, std::string_view key);

// pages_failing_hmac: the pages of `db`'s main file whose HMAC does not verify under `layout`,
// then a last page cut short, in file order, as SQLCipher's own check reports them; `readers`
// threads at most (fewer on a small file). None when the file could not be read.
std::optional<std::vector<long long>> pages_failing_hmac(sqlite3* db, const PageLayout& layout,
                                                         unsigned readers);

// sqlcipher_unreadable_pages: the pages SQLCipher's own check finds that do not read with the
// key (their HMAC fails or their size is wrong), in file order; none when it could not run.
std::optional<std::vector<long long>> sqlcipher_unreadable_pages(sqlite3* db);

// unreadable_pages: the pages of the keyed connection `db`'s main file that do not read with
// the raw key `key`, in file order: `pages_failing_hmac` on the cores this process may use
// when it finds every page whole, SQLCipher's own check otherwise; none when the check could not
// run. `db` is not used by anything else meanwhile.
std::optional<std::vector<long long>> unreadable_pages(sqlite3* db, std::string_view key);

// skip_page_check_for_measurement: for the benchmarks alone, which time a start beside the same
// start without the check: while set, `unreadable_pages` reads nothing and finds every page
// whole. The program never sets it.
void skip_page_check_for_measurement(bool skip);

}  // namespace qx::adapters::sqlite
