// FlatTextIndex: an open-addressing index (linear probing, a power of two of slots, at most
// half full) from text keys to small integer ids, for lookups made once per ledger line of
// every voucher: one probe into a flat array, where a node-based map chases a node per key.
// The index keeps no keys: the caller keeps them by id and says whether an id's key is the one
// sought.
//
//   FlatTextIndex index;
//   auto is_name = [&](std::uint32_t id) { return names[id] == name; };
//   auto [id, added] = index.insert(text_hash(name), is_name);
//   if (added) names.push_back(name);
//   auto found = index.find(text_hash(name), is_name);  // std::optional<std::uint32_t>
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::app::push {

// text_hash: a fast 64-bit hash of a text, eight bytes at a time (not for storage or the
// wire: its values may change between versions).
inline std::uint64_t text_hash(std::string_view s, std::uint64_t seed = 0) {
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
  std::uint64_t h = seed ^ (s.size() * kMul);
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (std::rotl(h, 5) ^ w) * kMul;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (std::rotl(h, 5) ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 29;
  return h;
}

class FlatTextIndex {
 public:
  // Ids are 0, 1, 2, ... in the order their keys were first inserted.
  std::size_t size() const { return hashes_.size(); }

  // find: the id whose key `is_key(id)` accepts; `hash` is the key's hash (text_hash).
  template <class IsKey>
  std::optional<std::uint32_t> find(std::uint64_t hash, const IsKey& is_key) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return std::nullopt;
      if (static_cast<std::uint32_t>(s >> 32) == tag) {
        const auto id = static_cast<std::uint32_t>(s) - 1;
        if (is_key(id)) return id;
      }
    }
  }

  // prefetch: starts loading the slot where a lookup of `hash` begins, for a lookup soon after
  // (a large index's slots are mostly out of the cache).
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }

  // insert: the id standing for the key; a new key gets the next id (`second` true), and the
  // caller keeps the key where `is_key` finds it.
  template <class IsKey>
  std::pair<std::uint32_t, bool> insert(std::uint64_t hash, const IsKey& is_key) {
    if ((hashes_.size() + 1) * 2 > slots_.size())
      rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) {
        const auto id = static_cast<std::uint32_t>(hashes_.size());
        slots_[i] = (static_cast<std::uint64_t>(tag) << 32) | (static_cast<std::uint64_t>(id) + 1);
        hashes_.push_back(hash);
        return {id, true};
      }
      if (static_cast<std::uint32_t>(s >> 32) == tag) {
        const auto old = static_cast<std::uint32_t>(s) - 1;
        if (is_key(old)) return {old, false};
      }
    }
  }

  // reserve: room for `n` keys without growing.
  void reserve(std::size_t n) {
    hashes_.reserve(n);
    if (n * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(n * 2, 16)));
  }

 private:
  // A slot's upper half keeps the hash's upper bits, so that most mismatches are told apart
  // without reading the key; its lower half is id + 1 (0 marks an empty slot).
  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  void rehash(std::size_t n) {
    slots_.assign(n, 0);
    mask_ = n - 1;
    for (std::size_t id = 0; id < hashes_.size(); ++id) {
      const std::uint64_t hash = hashes_[id];
      std::size_t i = hash & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = (static_cast<std::uint64_t>(tag_of(hash)) << 32) | (id + 1);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<std::uint64_t> hashes_;  // by id
  std::size_t mask_ = 0;
};

}  // namespace qx::app::push
