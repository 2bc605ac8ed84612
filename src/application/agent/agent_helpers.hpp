// Small helpers the agent commands share: the clean id list of a bulk command, whether the
// company has TDS on, and the lenient reading of the cloud's agent records (parties, names,
// numbers) with the matching of names against Tally's.
//
//   auto ids = distinct_positive_ids({5, 0, -3, 5, 9});   // {5, 9}
//   if (names_match(" ACME Traders", tally_name)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_error.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace qx::app::agent {

enum class PartyKind { Vendor, Client };

// party_kind_text: "vendor" or "client".
std::string_view party_kind_text(PartyKind kind);
// party_group: the Tally group of a party's ledger: "Sundry Creditors" for a vendor,
// "Sundry Debtors" for a client.
std::string_view party_group(PartyKind kind);

// PartyRef: the party an agent record names.
struct PartyRef {
  PartyKind kind = PartyKind::Vendor;
  std::int64_t id = 0;
  std::string name;  // trimmed, never empty
};

// distinct_positive_ids: the ids above zero, each once, in the order of first occurrence.
std::vector<std::int64_t> distinct_positive_ids(const std::vector<std::int64_t>& ids);

// tds_enabled_from_profile: the first JSON boolean "tds_enabled" of the profile answer (in its
// "data", then its "company_tds_profile"); false when there is none.
bool tds_enabled_from_profile(const Json& answer);

// field_text: a string member trimmed (none when blank), a number member as its JSON text.
std::optional<std::string> field_text(const Json& value, std::string_view key);

// party_kind_from_text: exactly "vendor" or "client"; else "QX-AGENT-KIND".
Result<PartyKind, AppError> party_kind_from_text(std::string_view text);

// party_ref_from_json: the vendor pair ("vendor_id" a JSON integer, "vendor_name"), else the
// client pair; none when neither is whole.
std::optional<PartyRef> party_ref_from_json(const Json& value);

// names_match: equal once trimmed and lower-cased (full Unicode).
bool names_match(std::string_view a, std::string_view b);

}  // namespace qx::app::agent
