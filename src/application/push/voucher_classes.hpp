// Voucher-type classification: which cloud record a Tally voucher becomes, or why it stays on
// the desktop (held: sent once something changes; skipped: never sent), and the small pure
// helpers the push and the link code share around Tally's names and dates.
//
//   auto index = push::index_voucher_types(types);      // once per run
//   push::attach_voucher_type(index, voucher);          // per voucher row
//   push::VoucherClass c = push::classify_voucher(voucher, index);
//   if (auto* r = c.record()) { auto [rt, kind] = push::refine_payment_kind(voucher, cash, *r); }
//
// Nothing here does I/O, reads the clock or fails: the index belongs to one run and is
// read-only once built. Chain walks stop after 16 names and group depths after 64 links, so a
// loop or a deep tree in Tally's data cannot stall a run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ports/tally_records.hpp"

namespace qx::app::push {

// TextHash / TextMap / TextSet: hash containers keyed by text that look up by string_view
// without making a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// RecordKind: one (resource type, kind) pair of the cloud's record kinds.
struct RecordKind {
  std::string_view resource_type;
  std::string_view kind;
  bool operator==(const RecordKind&) const = default;
};

// kRecordKinds: the fixed record-kind table; a run keeps one bucket per row, in this order,
// and its batches follow that order.
inline constexpr std::array<RecordKind, 22> kRecordKinds{{
    {"account", "account"},
    {"client", "client"},
    {"vendor", "vendor"},
    {"inventory", "inventory"},
    {"number_series", "number_series"},
    {"sales_order", "sales_order"},
    {"purchase_order", "purchase_order"},
    {"stock_voucher", "receipt_note"},
    {"stock_voucher", "delivery_note"},
    {"stock_voucher", "rejection_in"},
    {"stock_voucher", "rejection_out"},
    {"stock_voucher", "stock_journal"},
    {"stock_voucher", "manufacturing"},
    {"stock_voucher", "physical_stock"},
    {"sales_invoice", "sales"},
    {"purchase_invoice", "purchase"},
    {"journal_entry", "contra"},
    {"journal_entry", "journal"},
    {"credit_note", "credit_note"},
    {"debit_note", "debit_note"},
    {"invoice_payment", "receipt"},
    {"invoice_payment", "payment"},
}};

// record_kind_index: the row of the pair in kRecordKinds, or none.
std::optional<std::size_t> record_kind_index(RecordKind kind);

// is_master_resource_type: "account", "client", "vendor", "inventory" or "number_series".
bool is_master_resource_type(std::string_view resource_type);

// HoldReason: why a voucher stays on the desktop for now; the wire words index the held
// counts and the held-voucher list. Classification never yields Order.
enum class HoldReason : std::uint8_t { Order, Stock, UnknownType, AwaitingNumber };
std::string_view to_text(HoldReason r);  // "order", "stock", "unknown_type", "awaiting_number"

// SkipReason: why a voucher is never sent; only counted.
enum class SkipReason : std::uint8_t { NonPosting, Optional, NoLedgerLines };
std::string_view to_text(SkipReason r);  // "non_posting", "optional", "no_ledger_lines"

// VoucherClass: Record(kind), Held(reason) or Skipped(reason).
class VoucherClass {
 public:
  enum class Outcome : std::uint8_t { Record, Held, Skipped };

  static VoucherClass record(RecordKind k) { return VoucherClass(Outcome::Record, k, 0); }
  static VoucherClass held(HoldReason r) {
    return VoucherClass(Outcome::Held, {}, static_cast<std::uint8_t>(r));
  }
  static VoucherClass skipped(SkipReason r) {
    return VoucherClass(Outcome::Skipped, {}, static_cast<std::uint8_t>(r));
  }

  Outcome outcome() const { return outcome_; }
  // The kind of a Record outcome; nullptr otherwise.
  const RecordKind* record() const { return outcome_ == Outcome::Record ? &kind_ : nullptr; }
  std::optional<HoldReason> hold_reason() const {
    if (outcome_ != Outcome::Held) return std::nullopt;
    return static_cast<HoldReason>(reason_);
  }
  std::optional<SkipReason> skip_reason() const {
    if (outcome_ != Outcome::Skipped) return std::nullopt;
    return static_cast<SkipReason>(reason_);
  }
  bool operator==(const VoucherClass&) const = default;

 private:
  VoucherClass(Outcome o, RecordKind k, std::uint8_t r) : outcome_(o), kind_(k), reason_(r) {}
  Outcome outcome_;
  RecordKind kind_;
  std::uint8_t reason_;
};

// index_key: a Tally type name as the index keys it: trimmed, full Unicode lower case.
std::string index_key(std::string_view name);

// VoucherTypeIndex: the voucher types of one run. `types` and `parents` are keyed by
// index_key of the type's name (a later row replaces an earlier one); `parents` holds the
// parent text exactly as Tally gave it, only for rows that have one.
//
// Each key's chain answers (base type, numbering method, manufacturing flag) are worked out
// once when the index is built, so classifying a voucher costs one lower-casing and a few
// hash lookups.
struct VoucherTypeIndex {
  std::unordered_map<std::string, ports::TallyVoucherType> types;
  std::unordered_map<std::string, std::string> parents;

  struct Resolved {
    std::optional<std::string> base_type;
    std::optional<std::string> numbering_method;
    bool manufacturing = false;
  };
  std::unordered_map<std::string, Resolved> resolved;  // by index key
};

VoucherTypeIndex index_voucher_types(const std::vector<ports::TallyVoucherType>& rows);

// find_voucher_type: the row whose key equals index_key(name), or nullptr.
const ports::TallyVoucherType* find_voucher_type(const VoucherTypeIndex& index,
                                                 std::string_view name);

// resolve_base_voucher_type: the lower-case predefined type the named type derives from
// (the type itself and at most 15 ancestors are examined; a loop gives none).
std::optional<std::string> resolve_base_voucher_type(std::string_view name,
                                                     const VoucherTypeIndex& index);

// effective_numbering_method: the first method up the chain (through the types map) that
// voucher_type_numbering_method gives; none after 16 names or when the chain breaks.
std::optional<std::string> effective_numbering_method(const VoucherTypeIndex& index,
                                                      std::string_view name);

// is_manufacturing_journal: the type or an ancestor is used as a manufacturing journal.
bool is_manufacturing_journal(const VoucherTypeIndex& index, std::string_view name);

// voucher_type_numbering_method: the row's own method, trimmed, unless absent, blank or
// "Default"; else its default series' method, trimmed, unless absent or blank.
std::optional<std::string> voucher_type_numbering_method(const ports::TallyVoucherType& row);

// default_number_series: the series named "Default" (trimmed, ASCII case ignored), else the
// first; nullptr without series.
const ports::VoucherNumberSeries* default_number_series(const ports::TallyVoucherType& row);

// renumbers_on_delete: one of the row's series has a numbering style holding "renumber"
// (ASCII case ignored).
bool renumbers_on_delete(const ports::TallyVoucherType& row);

// attach_voucher_type: sets the voucher's base type (replacing any earlier value) and, when
// its type is in the index, its voucher type GUID and effective numbering method.
void attach_voucher_type(const VoucherTypeIndex& index, ports::TallyVoucher& voucher);

// VoucherTypeAnswers: what attach_voucher_type sets for one type name, so that a read's rows,
// which bring few names, work each name out once.
struct VoucherTypeAnswers {
  std::optional<std::string> base_type;
  const ports::TallyVoucherType* row = nullptr;  // the name's row in the index, if any
  std::optional<std::string> numbering_method;   // when `row` is set
};
VoucherTypeAnswers voucher_type_answers(const VoucherTypeIndex& index, std::string_view name);
// attach_voucher_type: the same from the answers for the voucher's type name, its texts taken
// from `arena`.
void attach_voucher_type(const VoucherTypeAnswers& answers, ports::TallyVoucher& voucher,
                         TextArena& arena);

// classify_voucher_type: the record-kind table lookup for a base type name (trimmed, ASCII
// letters lower-cased); an empty name is Held(unknown_type).
VoucherClass classify_voucher_type(std::string_view base_type);

// classify_voucher: the full decision for one voucher row, after attach_voucher_type. A
// cancelled voucher, which Tally keeps without entries, is a record (sent as cancelled), never
// skipped for having no ledger lines.
VoucherClass classify_voucher(const ports::TallyVoucher& voucher, const VoucherTypeIndex& index);

// LedgerGroups: ledger name (exact) to its primary group, else its parent.
using LedgerGroups = TextMap<std::string>;

// GroupParents: each group's exact name to its parent's, from the groups one run read; a
// later group replaces an earlier one, and a group without a parent has no entry.
using GroupParents = TextMap<std::string>;
GroupParents group_parents(const std::vector<ports::TallyGroup>& groups);

// under_group: whether `is_group` holds for the ledger's primary group, or for its parent or
// any group above that (through `parents`, at most 64 links). Tally may name the top-level
// group as the primary group ("Current Assets" for a party under Sundry Debtors), so a
// reserved group below the top is found only on the chain.
template <class IsGroup>
bool under_group(const ports::TallyLedger& ledger, const GroupParents& parents,
                 const IsGroup& is_group) {
  if (ledger.primary_group && is_group(std::string_view(*ledger.primary_group))) return true;
  std::string_view current = ledger.parent;  // then views into the map's values
  for (int links = 0; links <= 64; ++links) {
    if (is_group(current)) return true;
    auto it = parents.find(current);
    if (it == parents.end()) return false;
    current = it->second;
  }
  return false;
}

// CashOrBankLedgers: the names (exact) of the ledgers under "Cash-in-Hand" or "Bank Accounts"
// by under_group.
using CashOrBankLedgers = TextSet;
CashOrBankLedgers cash_or_bank_ledgers(const std::vector<ports::TallyLedger>& ledgers,
                                       const GroupParents& parents);

// refine_payment_kind: receipts and payments that move no cash or bank money, or settle no
// bill ("New Ref"/"Agst Ref"), go to the cloud as ("journal_entry", "journal"); every other
// kind is returned unchanged.
RecordKind refine_payment_kind(const ports::TallyVoucher& voucher,
                               const CashOrBankLedgers& cash_or_bank, RecordKind kind);

// is_cash_or_bank_group: "Cash-in-Hand" or "Bank Accounts" (trimmed, ASCII case ignored).
bool is_cash_or_bank_group(std::string_view group);
// is_bill_reference: a "New Ref" or "Agst Ref" bill type (trimmed, ASCII case ignored).
bool is_bill_reference(const OptionalText& bill_type);

// refine_payment_kind_by: refine_payment_kind with `cash_or_bank(i)` telling whether the
// ledger of entry i is under a cash or bank group.
template <class CashOrBank>
RecordKind refine_payment_kind_by(const ports::TallyVoucher& voucher, RecordKind kind,
                                  const CashOrBank& cash_or_bank_entry) {
  if (kind.resource_type != "invoice_payment") return kind;
  bool cash_or_bank = false;
  bool bill_reference = false;
  for (std::size_t i = 0; i < voucher.entries.size(); ++i) {
    if (!cash_or_bank) cash_or_bank = cash_or_bank_entry(i);
    for (const auto& bill : voucher.entries[i].bill_allocations) {
      if (bill_reference) break;
      bill_reference = is_bill_reference(bill.bill_type);
    }
    if (cash_or_bank && bill_reference) return kind;
  }
  return {"journal_entry", "journal"};
}

// parse_tally_date: "%Y-%m-%d" from Tally's "YYYYMMDD", "%d-%b-%y" (00-69 are 20xx) or
// "%d-%b-%Y" forms; any other text comes back trimmed.
std::string parse_tally_date(std::string_view text);

// group_depth: the parent links above a group through the map (name to parent, exact), up to
// `limit`; 0 for a group without a parent, 1 when the parent is missing from the map.
std::size_t group_depth(std::string_view group, const TextMap<std::string>& parents,
                        std::size_t limit);

// is_recommended_group: the ledger-picker test of a group name (trimmed, lower-cased).
bool is_recommended_group(std::string_view group);

}  // namespace qx::app::push
