/*
 * Maps a ledger and a bill to a GUID, with the texts packed into shared blocks and found through
 * two hash indexes. A ledger text first becomes a small id, and that id with the bill then finds
 * the pair. Index ids double as positions in ledgers_ and pairs_, so every new id must be followed
 * at once by one push to its vector. Filler takes the same route but delays the pair step, so that
 * several lookups can load their slots ahead of time.
 */
#include "application/push/invoice_guids.hpp"

#include <algorithm>

#include "common/text/same_bytes.hpp"

namespace qx::app::push {

InvoiceGuids::Span InvoiceGuids::keep(std::string& block, std::string_view s) {
  // Offsets are kept rather than pointers because the append may move the block.
  const Span span{block.size(), s.size()};
  block.append(s);
  return span;
}

InvoiceGuids::LedgerId InvoiceGuids::ledger_of(std::string_view ledger) {
  const auto [lid, added] = ledger_index_.insert(text_hash(ledger), [&](std::uint32_t id) {
    return text::same_bytes(ledger_text(ledgers_[id]), ledger);
  });
  if (added) ledgers_.push_back(keep(ledger_texts_, ledger));
  return lid;
}

// The hash must be pair_hash of this same ledger id and bill, or later lookups miss the pair.
void InvoiceGuids::assign(LedgerId lid, std::uint64_t hash, std::string_view bill,
                          std::string_view guid) {
  const auto [pid, new_pair] = pair_index_.insert(hash, [&](std::uint32_t id) {
    // The ledger is compared too, since one bill text may occur under several ledgers.
    return pairs_[id].ledger == lid && text::same_bytes(text(pairs_[id].bill), bill);
  });
  if (new_pair) {
    Pair p;
    p.ledger = lid;
    p.bill = keep(texts_, bill);
    p.guid = keep(texts_, guid);
    pairs_.push_back(p);
  } else if (text(pairs_[pid].guid) != guid) {
    pairs_[pid].guid = keep(texts_, guid);  // the old bytes stay unused in the block
  }
}

void InvoiceGuids::insert_or_assign(std::string_view ledger, std::string_view bill,
                                    std::string_view guid) {
  const LedgerId lid = ledger_of(ledger);
  assign(lid, pair_hash(lid, bill), bill, guid);
}

void InvoiceGuids::Filler::insert_or_assign(std::string_view ledger, std::string_view bill,
                                            std::string_view guid) {
  // A full queue first stores its oldest entry, and the new one takes the slot just freed. Working
  // first in, first out lets the later GUID win when a pair comes twice.
  if (count_ == kAhead) {
    const Waiting& w = waiting_[head_];
    map_.assign(w.ledger, w.hash, w.bill, w.guid);
    head_ = (head_ + 1) % kAhead;
    --count_;
  }
  const LedgerId lid = map_.ledger_of(ledger);
  const std::uint64_t hash = pair_hash(lid, bill);
  map_.pair_index_.prefetch(hash);
  waiting_[(head_ + count_) % kAhead] = {lid, hash, bill, guid};
  ++count_;
}

// Until this runs, up to kAhead of the newest pairs sit in the queue and cannot be found in the
// map.
void InvoiceGuids::Filler::finish() {
  for (; count_ > 0; --count_, head_ = (head_ + 1) % kAhead) {
    const Waiting& w = waiting_[head_];
    map_.assign(w.ledger, w.hash, w.bill, w.guid);
  }
}

void InvoiceGuids::insert_all(const InvoiceGuids& other) {
  if (&other == this) return;  // its views would move under the inserts
  // The sum is an upper bound: pairs present in both maps are counted twice, and replaced GUID
  // bytes are included.
  reserve(size() + other.size(), texts_.size() + other.texts_.size());
  other.for_each([&](std::string_view ledger, std::string_view bill, std::string_view guid) {
    // Goes by text, not by id, because the two maps number their ledgers independently; on a
    // shared pair the other map's GUID wins.
    insert_or_assign(ledger, bill, guid);
  });
}

std::optional<InvoiceGuids::LedgerId> InvoiceGuids::ledger_id(std::string_view ledger) const {
  return ledger_index_.find(text_hash(ledger), [&](std::uint32_t id) {
    return text::same_bytes(ledger_text(ledgers_[id]), ledger);
  });
}

std::optional<std::uint32_t> InvoiceGuids::find_pair(LedgerId ledger, std::string_view bill) const {
  return pair_index_.find(pair_hash(ledger, bill), [&](std::uint32_t id) {
    return pairs_[id].ledger == ledger && text::same_bytes(text(pairs_[id].bill), bill);
  });
}

std::optional<std::string_view> InvoiceGuids::find(LedgerId ledger, std::string_view bill) const {
  const auto p = find_pair(ledger, bill);
  if (!p) return std::nullopt;
  // The view points into the text block, so it must be used before the next insert, which may move
  // the block.
  return text(pairs_[*p].guid);
}

std::optional<std::string_view> InvoiceGuids::find(std::string_view ledger,
                                                   std::string_view bill) const {
  const auto id = ledger_id(ledger);
  // An unknown ledger can have no pairs, so the second lookup is skipped.
  if (!id) return std::nullopt;
  return find(*id, bill);
}

void InvoiceGuids::reserve(std::size_t pairs, std::size_t text_bytes) {
  pairs_.reserve(pairs);
  pair_index_.reserve(pairs);
  texts_.reserve(text_bytes);
}

}  // namespace qx::app::push
