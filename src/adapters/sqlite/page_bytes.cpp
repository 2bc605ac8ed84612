#include "adapters/sqlite/page_bytes.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace qx::adapters::sqlite {
namespace {

constexpr int kPageHmacSize = 64;
constexpr int kAesBlock = 16;  // AES's block

// RawKey: the 32 bytes a key's 64 hexadecimal characters give, wiped when it goes.
struct RawKey {
  unsigned char bytes[32]{};
  bool ok = false;
  explicit RawKey(std::string_view hex) {
    if (hex.size() != 64) return;
    const std::string text(hex);
    std::size_t n = 0;
    ok = OPENSSL_hexstr2buf_ex(bytes, sizeof bytes, &n, text.c_str(), '\0') == 1 &&
         n == sizeof bytes;
  }
  ~RawKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
  RawKey(const RawKey&) = delete;
  RawKey& operator=(const RawKey&) = delete;
};

std::uint32_t be32(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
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
    unsigned char out[kPageHmacSize];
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

// usable: whether `layout` describes pages the verifier can read: a page size SQLite allows, and
// a reserve that holds the IV and the HMAC.
bool usable(const PageLayout& layout) {
  return layout.page_size >= 512 && layout.page_size <= 65536 &&
         (layout.page_size & (layout.page_size - 1)) == 0 && layout.iv_size >= 0 &&
         layout.reserve >= layout.iv_size + kPageHmacSize && layout.reserve < layout.page_size / 2;
}

// verifies_page: whether the page `page` of `bytes` (one whole page) verifies; none when the HMAC
// could not be computed.
std::optional<bool> verifies_page(PageHmac& hmac, const PageLayout& layout,
                                  const unsigned char* bytes, long long page) {
  const auto data_end =
      static_cast<std::size_t>(layout.page_size - layout.reserve + layout.iv_size);
  // The first page's first bytes are the salt, outside its HMAC.
  const std::size_t from = page == 1 ? kSaltSize : 0;
  return hmac.verifies(bytes + from, data_end - from, static_cast<unsigned>(page),
                       bytes + data_end);
}

// decrypt: `n` bytes (whole blocks) of AES-256-CBC under `key` and `iv` into `out`.
bool decrypt(const RawKey& key, const unsigned char* iv, const unsigned char* in, int n,
             unsigned char* out) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int got = 0, tail = 0;
  return ctx && n % kAesBlock == 0 &&
         EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes, iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_DecryptUpdate(ctx.get(), out, &got, in, n) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + got, &tail) == 1 && got + tail == n;
}

}  // namespace

std::optional<std::array<unsigned char, 32>> hmac_key_of(std::string_view key,
                                                         std::string_view salt) {
  const RawKey raw(key);
  if (!raw.ok || salt.size() != kSaltSize) return std::nullopt;
  unsigned char mask[kSaltSize];
  for (int i = 0; i < kSaltSize; ++i) mask[i] = static_cast<unsigned char>(salt[i]) ^ 0x3a;
  std::array<unsigned char, 32> out{};
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(raw.bytes), sizeof raw.bytes, mask,
                        sizeof mask, 2, EVP_sha512(), static_cast<int>(out.size()),
                        out.data()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::vector<long long>> failing_pages(const PageFile& file, const PageLayout& layout,
                                                    unsigned readers, long long count) {
  if (!usable(layout) || !file.read || file.size < 0) return std::nullopt;
  const long long page_size = layout.page_size;
  const long long held = file.size / page_size;
  const long long whole = std::min(held, std::max(0LL, count));
  // SQLite never writes the page holding the lock bytes (the gigabyte's first byte), nor does
  // SQLCipher check it.
  const long long lock_page = 0x40000000LL / page_size + 1;
  // Each reader takes a run of pages at a time, read in pieces SQLite's file layer takes whole.
  const long long per_read = std::max(1LL, 65536 / page_size);
  const long long per_run = per_read * 16;
  const long long runs = (whole + per_run - 1) / per_run;
  readers = std::clamp<unsigned>(readers, 1, static_cast<unsigned>(std::clamp(runs, 1LL, 64LL)));
  if (!file.shareable) readers = 1;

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
        if (!file.read(buffer.data(), n * page_size, (at - 1) * page_size)) {
          failed = true;
          return;
        }
        for (long long i = 0; i < n; ++i) {
          const long long page = at + i;
          if (page == lock_page) continue;
          const auto good = verifies_page(hmac, layout, buffer.data() + i * page_size, page);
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
  if (file.size % page_size != 0 && held + 1 <= count) pages.push_back(held + 1);
  return pages;
}

std::optional<long long> header_page_count(std::string_view page, const PageLayout& layout,
                                           std::string_view key) {
  if (!usable(layout) || page.size() != static_cast<std::size_t>(layout.page_size) ||
      layout.iv_size != kAesBlock)
    return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
  PageHmac hmac(layout);
  if (!hmac.ok() || verifies_page(hmac, layout, bytes, 1) != true) return std::nullopt;
  const RawKey raw(key);
  if (!raw.ok) return std::nullopt;
  // The page's bytes after the salt up to its reserve, decrypted with the IV the reserve begins
  // with; the header's fields are then at their offsets less the salt's.
  const int n = layout.page_size - layout.reserve - kSaltSize;
  if (n < 96 || n % kAesBlock != 0) return std::nullopt;
  std::vector<unsigned char> plain(static_cast<std::size_t>(n));
  if (!decrypt(raw, bytes + layout.page_size - layout.reserve, bytes + kSaltSize, n, plain.data()))
    return std::nullopt;
  auto field = [&](int offset) { return be32(plain.data() + (offset - kSaltSize)); };
  const std::uint32_t pages = field(28), changed = field(24), valid_for = field(92);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (pages == 0 || changed != valid_for) return std::nullopt;
  return static_cast<long long>(pages);
}

bool key_opens_cut_first_page(std::string_view start, std::string_view key) {
  constexpr int kFrom = 32, kTo = 96;  // the header's blocks after its first encrypted one
  if (start.size() < static_cast<std::size_t>(kTo)) return false;
  const RawKey raw(key);
  if (!raw.ok) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(start.data());
  unsigned char plain[kTo - kFrom];
  // In CBC each block decrypts with the ciphertext of the block before it as its IV.
  if (!decrypt(raw, bytes + kFrom - kAesBlock, bytes + kFrom, kTo - kFrom, plain)) return false;
  auto at = [&](int offset) { return plain + (offset - kFrom); };
  const std::uint32_t encoding = be32(at(56));
  const bool reserved_zero = std::all_of(at(72), at(92), [](unsigned char b) { return b == 0; });
  OPENSSL_cleanse(plain, sizeof plain);
  return reserved_zero && encoding >= 1 && encoding <= 3;
}

}  // namespace qx::adapters::sqlite
