// InvoiceGuids: (ledger name, bill name) to the GUID of the voucher whose "New Ref" bill
// allocation opened that bill; a later entry for the same pair replaces the earlier. Names are
// exact (no trimming, no case folding).
//
// A read brings a bill per invoice, so the table is flat: the texts in two blocks, the pairs in
// one array, two open-addressing indexes (ledgers, then pairs by ledger id and bill name).
//
//   InvoiceGuids invoices;
//   invoices.insert_or_assign("Customer 000005", "1", "v-1");
//   invoices.find("Customer 000005", "1");  // std::optional<std::string_view>, "v-1"
//   invoices.for_each([](std::string_view ledger, std::string_view bill, std::string_view guid)
//   {});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/flat_text_index.hpp"

namespace qx::app::push {

class InvoiceGuids {
 public:
  using LedgerId = std::uint32_t;

  void insert_or_assign(std::string_view ledger, std::string_view bill, std::string_view guid);

  // Filler: insert_or_assign for a long run of pairs, each written a few pairs after it is
  // given, so that its place in the pair index (far larger than the cache in a large read)
  // has been loaded meanwhile. The pairs go in in the order given; the texts must stay valid
  // until finish(), which writes the last ones.
  class Filler {
   public:
    explicit Filler(InvoiceGuids& map) : map_(map) {}
    void insert_or_assign(std::string_view ledger, std::string_view bill, std::string_view guid);
    void finish();

   private:
    struct Waiting {
      LedgerId ledger;
      std::uint64_t hash;
      std::string_view bill;
      std::string_view guid;
    };
    static constexpr std::size_t kAhead = 4;
    InvoiceGuids& map_;
    Waiting waiting_[kAhead];
    std::size_t head_ = 0;   // the oldest waiting pair
    std::size_t count_ = 0;  // how many wait
  };
  // insert_all: every pair of `other`, replacing this table's GUID for a pair both hold.
  void insert_all(const InvoiceGuids& other);

  // ledger_id: the id of a ledger with at least one bill, for find(LedgerId, bill).
  std::optional<LedgerId> ledger_id(std::string_view ledger) const;
  std::optional<std::string_view> find(LedgerId ledger, std::string_view bill) const;
  std::optional<std::string_view> find(std::string_view ledger, std::string_view bill) const;
  // prefetch: starts loading what find(ledger, bill) reads first, for a find soon after.
  void prefetch(LedgerId ledger, std::string_view bill) const {
    pair_index_.prefetch(pair_hash(ledger, bill));
  }

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  std::size_t ledger_count() const { return ledgers_.size(); }
  std::string_view ledger_name(LedgerId id) const { return ledger_text(ledgers_[id]); }

  // for_each: f(ledger, bill, guid) for every pair, in the order the pairs were first put.
  template <class F>
  void for_each(F&& f) const {
    for (const Pair& p : pairs_) f(ledger_text(ledgers_[p.ledger]), text(p.bill), text(p.guid));
  }

  void reserve(std::size_t pairs, std::size_t text_bytes);

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  struct Pair {
    LedgerId ledger = 0;
    Span bill;
    Span guid;
  };

  std::string_view text(Span s) const { return std::string_view(texts_).substr(s.offset, s.size); }
  std::string_view ledger_text(Span s) const {
    return std::string_view(ledger_texts_).substr(s.offset, s.size);
  }
  static Span keep(std::string& block, std::string_view s);
  static std::uint64_t pair_hash(LedgerId ledger, std::string_view bill) {
    return text_hash(bill, (static_cast<std::uint64_t>(ledger) + 1) * 0xff51afd7ed558ccdull);
  }
  std::optional<std::uint32_t> find_pair(LedgerId ledger, std::string_view bill) const;
  LedgerId ledger_of(std::string_view ledger);  // the ledger's id, a new one if need be
  void assign(LedgerId ledger, std::uint64_t hash, std::string_view bill, std::string_view guid);

  std::string texts_;          // every bill name and GUID kept, one after another
  std::string ledger_texts_;   // every ledger name, likewise
  std::vector<Span> ledgers_;  // by ledger id
  std::vector<Pair> pairs_;
  FlatTextIndex ledger_index_;
  FlatTextIndex pair_index_;  // keyed by bill name under the pair's ledger id
};

}  // namespace qx::app::push
