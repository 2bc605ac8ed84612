// Fuzz target of the store's page reader (the bytes of the encrypted file, read without SQLite):
// any bytes must never crash it; the pages it finds failing are pages of the file, in order,
// within the count it was given, the same on one reader as on several, and the same as what it
// finds of the whole file cut to that count; a reader that fails before the last page it needs
// gives no answer, never a shorter one; a first page whose header gives a count verifies, and the
// key then opens what any cut of it inside the page holds.
//
//   build-fuzz/fuzz/page_bytes_fuzz -max_total_time=60 fuzz/corpus/page_bytes_fuzz
//
// The seeds are stores SQLCipher wrote with the key below (4096-byte pages), whole, cut and
// grown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "adapters/sqlite/page_bytes.hpp"

namespace {

using namespace qx::adapters::sqlite;

constexpr std::string_view kKey =
    "8f1c2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr long long kPage = 4096;

// in_memory: the bytes as a file; a read at or past `fail_from` fails.
PageFile in_memory(std::string_view bytes, long long fail_from, bool shareable) {
  return PageFile{
      static_cast<long long>(bytes.size()),
      [bytes, fail_from](unsigned char* out, long long n, long long at) {
        if (at < 0 || n < 0 || at + n > static_cast<long long>(bytes.size()) || at + n > fail_from)
          return false;
        std::memcpy(out, bytes.data() + at, static_cast<std::size_t>(n));
        return true;
      },
      shareable};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PageLayout layout{.page_size = static_cast<int>(kPage), .reserve = 80, .iv_size = 16};
  if (size >= static_cast<std::size_t>(kSaltSize)) {
    const auto key = hmac_key_of(kKey, bytes.substr(0, kSaltSize));
    if (!key) std::abort();
    layout.hmac_key = *key;
  }
  const long long held = static_cast<long long>(size) / kPage;
  const bool partial = static_cast<long long>(size) % kPage != 0;
  const long long all = held + (partial ? 1 : 0);
  const auto whole = failing_pages(in_memory(bytes, kEveryPage, false), layout, 1);
  if (!whole) std::abort();
  for (std::size_t i = 0; i < whole->size(); ++i)
    if ((*whole)[i] < 1 || (*whole)[i] > all || (i > 0 && (*whole)[i] <= (*whole)[i - 1]))
      std::abort();
  if (partial && (whole->empty() || whole->back() != all)) std::abort();

  // Counts below, at and past the file's pages: the pages up to the count, read alone.
  for (const long long count : {0LL, held / 2, held, held + 1, held + 7}) {
    auto within = *whole;
    std::erase_if(within, [&](long long p) { return p > count; });
    for (const unsigned readers : {1u, 4u})
      if (failing_pages(in_memory(bytes, kEveryPage, true), layout, readers, count) != within)
        std::abort();
    // The file cut to the count's pages finds the same of them.
    if (count < held) {
      const auto cut = failing_pages(
          in_memory(bytes.substr(0, static_cast<std::size_t>(count * kPage)), kEveryPage, false),
          layout, 1);
      if (cut != within) std::abort();
    }
    // A read that fails before the last page the count takes: no answer.
    const long long needed = std::min(held, count) * kPage;
    if (needed > 0) {
      const long long fail_from = needed - 1 - static_cast<long long>(size > 0 ? data[0] : 0);
      if (fail_from >= 0 &&
          failing_pages(in_memory(bytes, fail_from, false), layout, 1, count).has_value())
        std::abort();
    }
  }

  // The first page's header and a cut inside the first page.
  const std::string_view first = bytes.substr(0, std::min<std::size_t>(size, kPage));
  const auto pages = header_page_count(first, layout, kKey);
  if (pages && (*pages <= 0 || (!whole->empty() && whole->front() == 1))) std::abort();
  const std::size_t cut_at = size > 1 ? 96 + data[1] % 200 : 0;
  const bool opens =
      key_opens_cut_first_page(first.substr(0, std::min(cut_at, first.size())), kKey);
  if (pages && cut_at <= first.size() && !opens) std::abort();
  if (first.size() < 96 && key_opens_cut_first_page(first, kKey)) std::abort();
  return 0;
}
