// AssetTable: the static table of the embedded web assets, written by the build's asset
// generator (src/desktop/assetgen) from the web build's output folder.
//
// Lookup is open addressing with linear probing over `slots` (a power of two, at most half
// full), laid out at build time: no start-up work, no allocation, no probing past an empty slot.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qx::desktop::host {

struct AssetRecord {
  std::string_view path;                // "/index.html", "/assets/app-1a2b3c4d.js"
  std::span<const unsigned char> data;  // one complete Brotli stream
};

struct PageHashes {
  std::string_view page;                     // "/index.html"
  std::span<const std::string_view> hashes;  // the page's inline-script hashes
};

struct AssetTable {
  std::span<const std::int32_t> slots;  // record index, or -1 for an empty slot
  std::span<const AssetRecord> records;
  std::span<const std::string_view> script_hashes;  // "'sha256-...'", ascending
  std::span<const PageHashes> pages;
};

// asset_path_hash: the slot hash both the generator and the lookup use (64-bit FNV-1a).
constexpr std::uint64_t asset_path_hash(std::string_view path) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace qx::desktop::host
