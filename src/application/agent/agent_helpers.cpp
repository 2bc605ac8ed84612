/*
 * Reads loosely shaped JSON records and cleans up ids and names for the agent commands. The
 * readers go through member, which turns a non-object or an absent key into a null pointer, so a
 * malformed record ends as "no value" and not as an exception.
 */
#include "application/agent/agent_helpers.hpp"

#include <set>

#include "common/json/helpers.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::agent {

std::string_view party_kind_text(PartyKind kind) {
  return kind == PartyKind::Vendor ? "vendor" : "client";
}

std::string_view party_group(PartyKind kind) {
  return kind == PartyKind::Vendor ? "Sundry Creditors" : "Sundry Debtors";
}

std::vector<std::int64_t> distinct_positive_ids(const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> out;
  std::set<std::int64_t> seen;
  for (auto id : ids)
    if (id > 0 && seen.insert(id).second) out.push_back(id);
  return out;
}

namespace {

// The pointer refers into v and must not outlive it.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// None differs from false: none lets the caller look elsewhere, while an explicit false is an
// answer.
std::optional<bool> enabled_in(const Json& profile) {
  const Json* flag = member(profile, "tds_enabled");
  if (flag && flag->is_boolean()) return flag->get<bool>();
  return std::nullopt;
}

std::optional<std::int64_t> json_i64(const Json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // Without this check, an id above INT64_MAX would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return v->get<std::int64_t>();
}

}  // namespace

// Two places are tried, under "data" and then at the top level. In each, a "company_tds_profile"
// member hides a flag lying beside it, even if it holds none itself. Without "data", both passes
// read the same place.
bool tds_enabled_from_profile(const Json& answer) {
  const Json* data = member(answer, "data");
  const Json& base = data ? *data : answer;
  const Json* inner = member(base, "company_tds_profile");
  if (auto v = enabled_in(inner ? *inner : base)) return *v;
  const Json* top = member(answer, "company_tds_profile");
  if (auto v = enabled_in(top ? *top : answer)) return *v;
  return false;
}

std::optional<std::string> field_text(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (!m) return std::nullopt;
  if (m->is_string()) {
    std::string t(text::trim(m->get_ref<const std::string&>()));
    if (t.empty()) return std::nullopt;
    return t;
  }
  return json::number_text(*m);
}

Result<PartyKind, AppError> party_kind_from_text(std::string_view t) {
  if (t == "vendor") return PartyKind::Vendor;
  if (t == "client") return PartyKind::Client;
  return fail(AppError::invalid_input("QX-AGENT-KIND",
                                      "'" + std::string(t) + "' is not a vendor or a client."));
}

// A pair counts only with both id and name, so a record with a vendor id but a blank vendor name
// is still read as a client.
std::optional<PartyRef> party_ref_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto pair = [&](const char* id_key, const char* name_key,
                  PartyKind kind) -> std::optional<PartyRef> {
    auto id = json_i64(member(value, id_key));
    auto name = field_text(value, name_key);
    if (!id || !name) return std::nullopt;
    return PartyRef{kind, *id, std::move(*name)};
  };
  if (auto v = pair("vendor_id", "vendor_name", PartyKind::Vendor)) return v;
  return pair("client_id", "client_name", PartyKind::Client);
}

// Only the ends are trimmed; spacing inside a name still counts.
bool names_match(std::string_view a, std::string_view b) {
  return text::unicode_lower(text::trim(a)) == text::unicode_lower(text::trim(b));
}

}  // namespace qx::app::agent
