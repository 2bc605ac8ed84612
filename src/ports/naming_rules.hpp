// Naming rules shared by the Tally, Busy and firm code: role checks, "default" entries,
// voucher numbering and voucher type names, GST ledger names. Pure functions.
//
// The records these read belong to their ports, so the list helpers are templates that take
// the record's field through an accessor:
//
//   auto* series = ports::default_entry(type.series, [](auto& s) { return s.name; });
//   ports::tax_ledger_name(voucher.tax_ledgers, "Input", "CGST");   // "Input CGST" if unset
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ports/text_helpers.hpp"

namespace qx::ports {

namespace detail {

template <class T>
std::optional<std::string_view> opt_view(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(v);
  } else {
    if (!v) return std::nullopt;
    return std::string_view(*v);
  }
}

}  // namespace detail

// is_owner_or_admin_role: the role, trimmed, is exactly "company_owner" or "company_admin".
bool is_owner_or_admin_role(std::optional<std::string_view> role);

// is_company_owner_or_admin: for a user or company record with a `role` (text or optional).
template <class Record>
bool is_company_owner_or_admin(const Record& record) {
  return is_owner_or_admin_role(detail::opt_view(record.role));
}

// is_default_name: "default" once trimmed, in any ASCII case.
bool is_default_name(std::string_view name);

// default_entry: the entry named "default" (trimmed, any ASCII case), else the first entry;
// nullptr for an empty list. name_of(entry) gives a text or an optional text.
template <class Range, class NameOf>
auto default_entry(const Range& entries, NameOf name_of) -> decltype(&*std::begin(entries)) {
  for (const auto& e : entries) {
    const auto& raw = name_of(e);  // may be a temporary: keep it alive while viewed
    const auto name = detail::opt_view(raw);
    if (name && is_default_name(*name)) return &e;
  }
  return std::begin(entries) == std::end(entries) ? nullptr : &*std::begin(entries);
}

// resolve_default_name: the record's own name, trimmed, unless it is absent, blank or
// "default"; else the trimmed name of default_entry of the list; none when that is absent or
// blank.
template <class Range, class NameOf>
std::optional<std::string> resolve_default_name(std::optional<std::string_view> own,
                                                const Range& entries, NameOf name_of) {
  if (own && !is_blank(*own) && !is_default_name(*own)) return std::string(trim(*own));
  const auto* entry = default_entry(entries, name_of);
  if (!entry) return std::nullopt;
  const auto& raw = name_of(*entry);
  const auto name = detail::opt_view(raw);
  if (!name || is_blank(*name)) return std::nullopt;
  return std::string(trim(*name));
}

// VoucherCodeEntry: an entry listed with the Busy voucher-type codes it covers and two
// optional names.
struct VoucherCodeEntry {
  std::int64_t id = 0;
  std::vector<std::uint16_t> codes;
  std::optional<std::string> first_name;
  std::optional<std::string> second_name;
};

// entry_with_voucher_code: the first entry whose codes hold `code`; nullptr when none does.
const VoucherCodeEntry* entry_with_voucher_code(const std::vector<VoucherCodeEntry>& entries,
                                                std::uint16_t code);

// other_entry_names: with an entry found for `code`, the second names, in list order, of the
// entries with another id whose two names are both present; else empty.
std::vector<std::string> other_entry_names(const std::vector<VoucherCodeEntry>& entries,
                                           std::uint16_t code);

// mentions_renumber: whether any present message holds "renumber", ASCII case ignored.
template <class Range, class MessageOf>
bool mentions_renumber(const Range& entries, MessageOf message_of) {
  for (const auto& e : entries) {
    const auto& raw = message_of(e);
    const auto m = detail::opt_view(raw);
    if (m && ascii_lower(*m).find("renumber") != std::string::npos) return true;
  }
  return false;
}

// tax_ledger_name: the configured ledger of the tax head (a record with optional `cgst`,
// `sgst`, `igst`), trimmed, when set and not blank; otherwise prefix, a blank and the head.
std::string tax_ledger_name_from(std::optional<std::string_view> configured,
                                 std::string_view prefix, std::string_view kind);

template <class Choice>
std::string tax_ledger_name(const std::optional<Choice>& choice, std::string_view prefix,
                            std::string_view kind) {
  std::optional<std::string_view> configured;
  if (choice) {
    if (kind == "CGST")
      configured = detail::opt_view(choice->cgst);
    else if (kind == "SGST")
      configured = detail::opt_view(choice->sgst);
    else if (kind == "IGST")
      configured = detail::opt_view(choice->igst);
  }
  return tax_ledger_name_from(configured, prefix, kind);
}

// numbering_is_manual: an absent or blank method, or one that (trimmed, lower case) begins
// with "manual" or holds "manual override", lets the importer give the voucher number.
bool numbering_is_manual(std::optional<std::string_view> method);

// tally_voucher_type_for_kind: "contra", "payment", "receipt" (trimmed, any ASCII case) give
// "Contra", "Payment", "Receipt"; everything else "Journal".
std::string_view tally_voucher_type_for_kind(std::string_view kind);

}  // namespace qx::ports
