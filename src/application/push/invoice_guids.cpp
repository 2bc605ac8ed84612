#include "application/push/invoice_guids.hpp"

#include <algorithm>

namespace qx::app::push {

InvoiceGuids::Span InvoiceGuids::keep(std::string& block, std::string_view s) {
  const Span span{block.size(), s.size()};
  block.append(s);
  return span;
}

void InvoiceGuids::insert_or_assign(std::string_view ledger, std::string_view bill,
                                    std::string_view guid) {
  const auto [lid, new_ledger] = ledger_index_.insert(
      text_hash(ledger), [&](std::uint32_t id) { return ledger_text(ledgers_[id]) == ledger; });
  if (new_ledger) ledgers_.push_back(keep(ledger_texts_, ledger));
  const auto [pid, new_pair] = pair_index_.insert(pair_hash(lid, bill), [&](std::uint32_t id) {
    return pairs_[id].ledger == lid && text(pairs_[id].bill) == bill;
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

void InvoiceGuids::insert_all(const InvoiceGuids& other) {
  if (&other == this) return;  // its views would move under the inserts
  reserve(size() + other.size(), texts_.size() + other.texts_.size());
  other.for_each([&](std::string_view ledger, std::string_view bill, std::string_view guid) {
    insert_or_assign(ledger, bill, guid);
  });
}

std::optional<InvoiceGuids::LedgerId> InvoiceGuids::ledger_id(std::string_view ledger) const {
  return ledger_index_.find(text_hash(ledger),
                            [&](std::uint32_t id) { return ledger_text(ledgers_[id]) == ledger; });
}

std::optional<std::uint32_t> InvoiceGuids::find_pair(LedgerId ledger, std::string_view bill) const {
  return pair_index_.find(pair_hash(ledger, bill), [&](std::uint32_t id) {
    return pairs_[id].ledger == ledger && text(pairs_[id].bill) == bill;
  });
}

std::optional<std::string_view> InvoiceGuids::find(LedgerId ledger, std::string_view bill) const {
  const auto p = find_pair(ledger, bill);
  if (!p) return std::nullopt;
  return text(pairs_[*p].guid);
}

std::optional<std::string_view> InvoiceGuids::find(std::string_view ledger,
                                                   std::string_view bill) const {
  const auto id = ledger_id(ledger);
  if (!id) return std::nullopt;
  return find(*id, bill);
}

void InvoiceGuids::reserve(std::size_t pairs, std::size_t text_bytes) {
  pairs_.reserve(pairs);
  pair_index_.reserve(pairs);
  texts_.reserve(text_bytes);
}

}  // namespace qx::app::push
