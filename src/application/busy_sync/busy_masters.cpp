/*
 * Turns rows already read from Busy into cloud records. The index of all masters has to be filled
 * first, because kinds, parents, primary groups and references are looked up in it while a page of
 * masters is converted. Every walk up the group tree goes through one function that also detects
 * broken or circular groups. The payload text is built in a fixed member order, so that equal rows
 * give equal fingerprints.
 */
#include "application/busy_sync/busy_masters.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "application/busy_sync/busy_text.hpp"
#include "common/text/ascii.hpp"

namespace qx::app {
namespace {

// Payloads are written with nlohmann::json (not the ordered alias): its objects keep their
// members in byte order of the names, which is the order the payload needs.
using SortedJson = nlohmann::json;

// Both bounds are excluded, so the codes 101 to 129 count.
bool is_primary_code(std::int64_t c) { return c > 100 && c < 130; }

SortedJson row_object(const ports::BusyRow& row) {
  SortedJson o = SortedJson::object();
  for (const auto& [k, v] : row) o[k] = v;
  return o;
}

// Tries in turn the group itself, the nearest ancestor with a primary code, the topmost ancestor
// that could be read, and a group without ancestors as its own primary. A chain of 200, 116 gives
// 116, and a chain of 200, 300 gives 300. A master that is no group and has no ancestors gets
// nothing.
std::optional<std::int64_t> primary_group(const BusyMasterIndex& index, std::int64_t c,
                                          const std::vector<std::int64_t>& chain) {
  auto it = index.find(c);
  const bool is_group = it != index.end() && it->second.master_type == 1;
  if (is_group && is_primary_code(c)) return c;
  for (auto a : chain)
    if (is_primary_code(a)) return a;
  if (!chain.empty()) return chain.back();
  if (is_group) return c;
  return std::nullopt;
}

// The whole text must be a number, so "0.00" counts as zero but "0 Dr" does not. The parser throws
// on text without a number or out of range, and both count as not zero.
bool zero_number(std::string_view t) {
  try {
    std::size_t used = 0;
    const double v = std::stod(std::string(t), &used);
    return used == t.size() && v == 0.0;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<std::int64_t> index_busy_master_row(BusyMasterIndex& index,
                                                  const ports::BusyRow& row) {
  auto code = busy_column_int(row, "Code");
  if (!code) return std::nullopt;
  BusyMasterEntry e;
  // A missing name or parent is tolerated here, since only the code is needed to find the entry. A
  // later row with the same code replaces the earlier one.
  e.name = busy_column(row, "Name").value_or("");
  e.master_type = busy_column_int(row, "MasterType");
  e.parent_group = busy_column_int(row, "ParentGrp").value_or(0);
  index[*code] = std::move(e);
  return code;
}

std::pair<std::vector<std::int64_t>, bool> group_ancestry(const BusyMasterIndex& index,
                                                          std::int64_t code) {
  std::vector<std::int64_t> chain;
  // The starting code is in the set from the outset, so a group that names itself or a descendant
  // as parent ends the walk at once instead of looping.
  std::unordered_set<std::int64_t> seen{code};
  std::int64_t at = code;
  for (;;) {
    auto it = index.find(at);
    // Only the starting code can be absent here, because each parent is looked up before the walk
    // steps to it.
    if (it == index.end()) return {chain, true};
    const auto parent = it->second.parent_group;
    if (parent == 0) return {chain, true};
    // The ancestors found so far are still returned, so the caller can send the master with a
    // partial chain. Every code in the chain is therefore known to be in the index.
    if (!index.contains(parent) || !seen.insert(parent).second) return {chain, false};
    chain.push_back(parent);
    at = parent;
  }
}

BusyMastersConverted busy_masters_to_records(const BusyMasterIndex& index,
                                             const std::vector<ports::BusyRow>& masters,
                                             const std::vector<ports::BusyRow>& addresses,
                                             const std::vector<ports::BusyRow>& openings) {
  BusyMastersConverted out;
  std::unordered_map<std::int64_t, const ports::BusyRow*> address_of;
  // The first address row of a master wins, and later ones are ignored.
  for (const auto& r : addresses)
    if (auto c = busy_column_int(r, "MasterCode")) address_of.try_emplace(*c, &r);
  std::unordered_map<std::int64_t, std::vector<const ports::BusyRow*>> openings_of;
  for (const auto& r : openings)
    if (auto c = busy_column_int(r, "MasterCode")) openings_of[*c].push_back(&r);

  for (const auto& row : masters) {
    auto code = busy_column_int(row, "Code");
    if (!code || index.empty() || !index.contains(*code)) continue;
    auto type = busy_column_int(row, "MasterType");
    if (!type) continue;
    auto [chain, reached_top] = group_ancestry(index, *code);
    BusyResourceType kind;
    if (*type == 1) {
      kind = BusyResourceType::Account;
    } else if (*type == 6) {
      kind = BusyResourceType::Inventory;
    } else if (*type == 2) {
      kind = BusyResourceType::Account;
      // The nearest matching ancestor decides between customer and supplier. An account under
      // neither group stays a plain account. The comparison ignores ASCII case.
      for (auto a : chain) {
        const std::string n = text::ascii_lower(index.at(a).name);
        if (n == "sundry debtors") {
          kind = BusyResourceType::Client;
          break;
        }
        if (n == "sundry creditors") {
          kind = BusyResourceType::Vendor;
          break;
        }
      }
    } else {
      continue;
    }
    const std::string name = busy_column(row, "Name").value_or("");
    if (!reached_top)
      out.warnings.push_back(
          {BusyIssueKind::Warning, std::string(busy_kind_name(kind)), name,
           "Its parent group could not be followed to the top in Busy (a missing group, or "
           "groups that contain each other). It was sent with the groups that could be read. "
           "Check its group in Busy."});
    SortedJson p = SortedJson::object();
    p["master"] = row_object(row);
    if (auto a = address_of.find(*code); a != address_of.end())
      p["address"] = row_object(*a->second);
    // Opening balance.
    bool opening_decided = false;
    if (auto o = openings_of.find(*code); o != openings_of.end()) {
      const ports::BusyRow* chosen = nullptr;
      // A row of the same master type is preferred. A single row is accepted whatever its type,
      // but several rows without a match leave the balance undecided and out of the payload.
      for (auto* r : o->second)
        if (busy_column_int(*r, "MasterType") == *type) {
          chosen = r;
          break;
        }
      if (!chosen && o->second.size() == 1) chosen = o->second.front();
      if (!chosen) {
        opening_decided = true;  // no "opening" member at all
      } else if (auto d1 = busy_column(*chosen, "D1"); d1 && !d1->empty() && !zero_number(*d1)) {
        p["opening"] = *d1;
        opening_decided = true;
      }
    }
    // An empty or zero balance, or none at all, becomes "0" for plain accounts only. Other kinds
    // go without the member.
    if (!opening_decided && *type == 2 && kind == BusyResourceType::Account) p["opening"] = "0";
    if (!chain.empty())
      p["parent"] = SortedJson{{"code", chain[0]}, {"name", index.at(chain[0]).name}};
    if (auto pg = primary_group(index, *code, chain)) {
      auto it = index.find(*pg);
      p["primary_group"] =
          SortedJson{{"code", *pg}, {"name", it == index.end() ? std::string() : it->second.name}};
    }
    // References: ParentGrp and CM<digits> columns of the row, *codelong columns of the address.
    SortedJson refs = SortedJson::object();
    // Zero means no reference, and codes outside the index are dropped. Repeated references to one
    // code collapse, as the code is the key.
    auto add_ref = [&](const std::string& value) {
      auto c = parse_busy_int(value);
      if (!c || *c == 0) return;
      auto it = index.find(*c);
      if (it == index.end()) return;
      refs[std::to_string(*c)] =
          SortedJson{{"master_type", it->second.master_type ? SortedJson(*it->second.master_type)
                                                            : SortedJson(nullptr)},
                     {"name", it->second.name}};
    };
    for (const auto& [col, value] : row) {
      const std::string lower = text::ascii_lower(col);
      bool cm = lower.size() >= 3 && lower.starts_with("cm");
      // At least one digit must follow "cm" and nothing else may, so "CM12" is a reference column
      // and "CMName" is not.
      for (std::size_t i = 2; cm && i < lower.size(); ++i) cm = lower[i] >= '0' && lower[i] <= '9';
      if (lower == "parentgrp" || cm) add_ref(value);
    }
    if (auto a = address_of.find(*code); a != address_of.end())
      for (const auto& [col, value] : *a->second)
        if (text::ascii_lower(col).ends_with("codelong")) add_ref(value);
    p["refs"] = refs;
    // Invalid UTF-8 is replaced, because the default handler would throw and end the conversion
    // over one bad name.
    std::string text = p.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
    BusyMasterRecord rec;
    rec.name = name;
    // The outer braces are cut off before the fingerprint is taken, so it covers exactly the text
    // that is kept.
    rec.payload = text.substr(1, text.size() - 2);
    rec.fingerprint = fnv_hex(rec.payload);
    rec.code = *code;
    // The count of ancestors lets groups be sent with parents before children.
    rec.depth = *type == 1 ? static_cast<std::int64_t>(chain.size()) : -1;
    rec.resource_type = kind;
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Accounts without a primary group are left out of the map, so a lookup has to allow for a missing
// code.
BusyAccountGroups busy_account_groups(const BusyMasterIndex& index) {
  BusyAccountGroups out;
  for (const auto& [code, e] : index) {
    if (e.master_type != 2) continue;
    auto [chain, _] = group_ancestry(index, code);
    auto pg = primary_group(index, code, chain);
    if (!pg) continue;
    if (auto it = index.find(*pg); it != index.end()) out[code] = it->second.name;
  }
  return out;
}

BusySyncIssue unreadable_master_codes_issue(std::uint64_t count) {
  return {BusyIssueKind::Warning, std::nullopt, std::nullopt,
          std::to_string(count) +
              " master(s) in Busy have no code Quorvane can read, so they were not sent."};
}

}  // namespace qx::app
