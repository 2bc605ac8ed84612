/*
 * Settles roles, entry names, ledger names and voucher types from text that is trimmed before it
 * is compared; the role check alone minds letter case. other_entry_names builds on
 * entry_with_voucher_code, so a code held by two entries is settled by list order.
 */
#include "ports/naming_rules.hpp"

#include <algorithm>

namespace qx::ports {

bool is_owner_or_admin_role(std::optional<std::string_view> role) {
  if (!role) return false;
  const auto r = trim(*role);
  return r == "company_owner" || r == "company_admin";
}

bool is_default_name(std::string_view name) {
  return equals_ignore_ascii_case(trim(name), "default");
}

const VoucherCodeEntry* entry_with_voucher_code(const std::vector<VoucherCodeEntry>& entries,
                                                std::uint16_t code) {
  for (const auto& e : entries)
    if (std::find(e.codes.begin(), e.codes.end(), code) != e.codes.end()) return &e;
  return nullptr;
}

std::vector<std::string> other_entry_names(const std::vector<VoucherCodeEntry>& entries,
                                           std::uint16_t code) {
  std::vector<std::string> out;
  const auto* found = entry_with_voucher_code(entries, code);
  if (!found) return out;
  // Ids are compared, not positions, so a second entry sharing the found id is left out too.
  for (const auto& e : entries)
    if (e.id != found->id && e.first_name && e.second_name) out.push_back(*e.second_name);
  return out;
}

std::string tax_ledger_name_from(std::optional<std::string_view> configured,
                                 std::string_view prefix, std::string_view kind) {
  if (configured && !is_blank(*configured)) return std::string(trim(*configured));
  std::string out(prefix);
  out += ' ';
  out += kind;
  return out;
}

bool numbering_is_manual(std::optional<std::string_view> method) {
  if (!method || is_blank(*method)) return true;
  const auto m = ascii_lower(trim(*method));
  // The search matters for text that begins otherwise, such as "Automatic (Manual Override)".
  return m.starts_with("manual") || m.find("manual override") != std::string::npos;
}

std::string_view tally_voucher_type_for_kind(std::string_view kind) {
  const auto k = ascii_lower(trim(kind));
  if (k == "contra") return "Contra";
  if (k == "payment") return "Payment";
  if (k == "receipt") return "Receipt";
  // Unknown and empty kinds end here. The views returned point at literals, so they outlive the
  // argument.
  return "Journal";
}

}  // namespace qx::ports
