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

#include <optional>
#include <string_view>
#include <vector>

#include "adapters/sqlite/page_bytes.hpp"

struct sqlite3;

namespace qx::adapters::sqlite {

// page_layout: the page layout of the keyed connection `db`'s main file, `key` being its raw
// key (64 hexadecimal characters); none when the connection's cipher settings are not
// SQLCipher 4's defaults (any page size is understood, but no other algorithm, header or
// page-number form) or could not be read.
std::optional<PageLayout> page_layout(sqlite3* db, std::string_view key);

// pages_failing_hmac: the pages 1 to `count` of `db`'s main file whose HMAC does not verify under
// `layout`, then a last page cut short when it is one of them, in file order, as SQLCipher's own
// check reports them; `readers` threads at most (fewer on a small file). None when the file could
// not be read.
std::optional<std::vector<long long>> pages_failing_hmac(sqlite3* db, const PageLayout& layout,
                                                         unsigned readers,
                                                         long long count = kEveryPage);

// sqlcipher_unreadable_pages: the pages SQLCipher's own check finds that do not read with the
// key (their HMAC fails or their size is wrong), in file order; none when it could not run.
std::optional<std::vector<long long>> sqlcipher_unreadable_pages(sqlite3* db);

// unreadable_pages: the pages 1 to `count` (the database's own; SQLite never reads a page past
// them) of the keyed connection `db`'s main file that do not read with the raw key `key`, in file
// order: `pages_failing_hmac` on the cores this process may use when it finds every one of them
// whole, SQLCipher's own check otherwise; none when the check could not run. `db` is not used by
// anything else meanwhile.
std::optional<std::vector<long long>> unreadable_pages(sqlite3* db, std::string_view key,
                                                       long long count = kEveryPage);

// file_pages: the pages `db`'s main file holds, a last one cut short among them; none when its
// size cannot be told or its layout is not known.
std::optional<long long> file_pages(sqlite3* db, std::string_view key);

// header_pages: the database's size in pages as the header of `db`'s main file's first page
// gives it (decrypted with the raw key `key`, `header_page_count`); none when it gives none.
// For a file SQLite will not open, whose first page verifies but which ends before its last page.
std::optional<long long> header_pages(sqlite3* db, std::string_view key);

// key_opens_what_is_left: whether the key opens what `db`'s main file holds of its first page,
// when the file ends inside it (`key_opens_cut_first_page`); false for any other file.
bool key_opens_what_is_left(sqlite3* db, std::string_view key);

// skip_page_check_for_measurement: for the benchmarks alone, which time a start beside the same
// start without the check: while set, `unreadable_pages` reads nothing and finds every page
// whole. The program never sets it.
void skip_page_check_for_measurement(bool skip);

}  // namespace qx::adapters::sqlite
