// The run manifest's vouchers across windows: one entry per GUID, the highest alter id (the
// first on a tie). A voucher read twice had its date moved while the run read Tally. The
// entries are their final JSON texts, each followed by a comma, and go to the store as the
// read goes on (`take`), in numbered pieces of the list's text, so the book's proof is never
// held whole. An entry a later read replaces is written over with spaces where it stands,
// its comma with it, which keeps the text the same JSON less that entry; the last entry is
// never replaced without another coming after it, so it is kept back until the end, when its
// comma goes.
//
//   ManifestVouchers list;
//   list.add(build_run_manifest(rows, masters, today));   // after each window
//   auto pieces = list.take(false);                       // what has come together, to the store
//   ...
//   auto rest = list.take(true);                          // the end of the list
//
// Text is taken once a quarter of a piece has come together, so a small book's proof goes to
// the store in a few writes rather than one a month.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/push/flat_text_index.hpp"
#include "application/push/run_manifest.hpp"

namespace qx::app::push {

struct ManifestVouchers {
  struct Entry {
    std::uint64_t at = 0;  // in the list's text
    std::uint64_t size = 0;
    std::int64_t alter_id = 0;
  };
  // A GUID is known by two independent 64-bit hashes of it, not held a second time.
  struct Key {
    std::uint64_t a = 0, b = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.a ^ (k.b * 0x9e3779b97f4a7c15ull); }
  };
  // Entries: the entries by key. The entries lie in blocks of a fixed size in the order first
  // added (so the list never holds two copies of itself while it grows), and a FlatTextIndex
  // over the key's hash gives each one's place. A node per voucher made each add an allocation
  // and a cache miss or two: on a large book the map's inserts were about half of what a
  // window's proof cost.
  class Entries {
   public:
    // find_or_add: the key's entry, and true when it was added (then it is all 0s).
    std::pair<Entry*, bool> find_or_add(const Key& k);
    std::size_t size() const { return index_.size(); }

   private:
    struct Keyed {
      Key key;
      Entry entry;
    };
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::vector<Keyed>> blocks_;
    FlatTextIndex index_;
    Keyed& keyed(std::size_t n) { return blocks_[n / kBlock][n % kBlock]; }
  };
  // Bytes of a stored piece to write over.
  struct Blank {
    std::uint32_t piece = 0;
    std::uint64_t offset = 0, length = 0;
  };
  struct Pieces {
    std::vector<std::pair<std::uint32_t, std::string>> texts;  // piece number, text
    std::vector<Blank> blanks;                                 // after the texts are stored
    bool empty() const { return texts.empty() && blanks.empty(); }
  };
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;

  std::string text;                         // the list's text from `written` on
  std::uint64_t written = 0;                // bytes taken for the store
  std::uint64_t last_at = 0;                // where the newest entry starts
  std::vector<std::uint64_t> piece_starts;  // where piece i + 1 starts
  Entries at;
  std::vector<Blank> blanks;
  std::size_t kept = 0;
  ManifestCounts counts;

  static Key key_of(std::string_view guid);

  void add(ManifestBuild&& built);
  // take: the text before the newest entry once it is at least a quarter of `piece_size` (all
  // of it with `all`, less its last comma), as pieces of at most `piece_size`; and the stored
  // bytes to write over.
  Pieces take(bool all, std::size_t piece_size = kPieceSize);
  std::uint32_t pieces() const { return static_cast<std::uint32_t>(piece_starts.size()); }
  std::size_t size() const { return kept; }

 private:
  // blank: `length` bytes of the list's text from `from` written over with spaces, here or,
  // once taken, in the pieces that hold them.
  void blank(std::uint64_t from, std::uint64_t length);
};

}  // namespace qx::app::push
