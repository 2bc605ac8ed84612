/*
 * Turns the masters read from Tally into JSON records for the push, and matches the errors that
 * come back to the records they concern. collect_master_records is the way in for sending: it
 * builds the group lookups once, then adds groups, ledgers, stock items and voucher types to the
 * record set, leaving out rows at or below the watermark. The record builders write their keys in
 * byte order, and a new key should keep to that. On the way back, enrich_record_errors reads the
 * sent payload again to give each error its name and other references.
 */
#include "application/push/master_records.hpp"

#include <algorithm>
#include <set>

#include "application/push/record_writer.hpp"
#include "common/json/record.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

// decimal_is_zero: for ASCII digits with at most one ".", whether every digit is 0; none for
// any other text (also for no digit at all).
std::optional<bool> decimal_is_zero(std::string_view s) {
  // "0.00" gives true and "12.50" false. "1.2.3" gives none at its second point, and "." gives
  // none because it has no digit.
  bool digit = false, point = false, zero = true;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
      zero = zero && c == '0';
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return zero;
}

bool is_pan(std::string_view p) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (p.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    // Five letters, four digits and a last letter, in either case. The length test above keeps
    // these indexes in range.
    const bool ok = (i < 5 || i == 9) ? letter(p[i]) : digit(p[i]);
    if (!ok) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  // Bytes outside a to z stay as they are, so the length never changes.
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Adds the array to the object the caller has open, so it must be called between that object's
// begin and end. Both callers skip an empty list, which leaves the "restart" key out.
void write_restarts(RecordWriter& w, const std::vector<ports::NumberingRestart>& restarts) {
  w.begin_array("restart");
  for (const auto& r : restarts) {
    w.begin();
    w.integer("begins_at", r.begin);
    w.text("from", r.date);
    w.text("period", r.period);
    w.end();
  }
  w.end_array();
}

std::optional<std::string> opt_text(const TextMap<std::string>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// A missing key, a value that is not a string and a blank string all give none, so a number is not
// turned into text here.
std::optional<std::string> ref_text(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const std::string_view t = text::trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

GroupGuids group_guid_map(const std::vector<ports::TallyGroup>& groups) {
  // Groups are keyed by name exactly as read. When two share a name, the later one's GUID stands.
  GroupGuids out;
  for (const auto& g : groups) out.insert_or_assign(g.name, g.guid);
  return out;
}

std::string group_record(const ports::TallyGroup& g, const GroupGuids& guids) {
  RecordWriter w;
  w.begin();
  w.integer("alterid", g.alterid);
  w.text("guid", g.guid);
  w.boolean("is_deleted", g.is_deleted);
  w.text("name", g.name);
  w.text("parent", g.parent);
  if (g.parent) {
    // A parent that is not among the groups read still has its name written, but no parent_guid.
    if (auto guid = opt_text(guids, *g.parent)) w.text("parent_guid", *guid);
  }
  w.text("primary_group", g.primary_group);
  w.end();
  return w.take();
}

void sort_by_group_depth(std::vector<ports::TallyGroup>& groups) {
  const GroupParents parents = group_parents(groups);
  std::vector<std::pair<std::size_t, ports::TallyGroup>> keyed;
  keyed.reserve(groups.size());
  // The depth is worked out before the group is moved from, since std::move(g) is only a cast
  // until the pair is built. Sorting on these saved depths puts parents ahead of their children,
  // and the stable sort keeps the read order within a depth.
  for (auto& g : groups) keyed.emplace_back(group_depth(g.name, parents, 64), std::move(g));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = std::move(keyed[i].second);
}

MasterCounts collect_master_records(RecordSet& set, const MasterRows& rows,
                                    std::int64_t master_watermark, bool all_number_series) {
  MasterCounts counts;
  const GroupGuids guids = group_guid_map(rows.groups);
  const GroupParents parents = group_parents(rows.groups);
  // Depths count parent links through every group read, sent or not.
  std::vector<ports::TallyGroup> groups = rows.groups;
  sort_by_group_depth(groups);
  // The comparison is strict: with a watermark of 100, a group at 100 stays out and one at 101
  // goes in. A count rises only when add_record returns true, here and in the loops below.
  for (const auto& g : groups)
    if (g.alterid > master_watermark &&
        add_record(set, {"account", "account"}, {g.alterid, group_record(g, guids)}))
      ++counts.groups;
  for (const auto& l : rows.ledgers)
    if (l.alter_id > master_watermark &&
        add_record(set, ledger_bucket(l, parents), {l.alter_id, ledger_to_record(l, guids)}))
      ++counts.ledgers;
  // Inventory rows of another kind are passed over without being counted.
  for (const auto& item : rows.inventory)
    if (item.kind == "stock_item" && item.alter_id > master_watermark &&
        add_record(set, {"inventory", "inventory"}, {item.alter_id, stock_item_to_record(item)}))
      ++counts.stock_items;
  // voucher_type_records applies the watermark itself, since all_number_series can lift it.
  for (const auto& r :
       voucher_type_records(rows.voucher_types, master_watermark, all_number_series))
    if (add_record(set, {"number_series", "number_series"}, r)) ++counts.number_series;
  return counts;
}

RecordKind ledger_bucket(const ports::TallyLedger& ledger, const GroupParents& parents) {
  // Group names are trimmed but compared with their case, so "sundry debtors" does not match. The
  // debtors test comes first and wins if a ledger should pass both. A ledger that passes neither
  // goes to the bucket the groups use.
  auto named = [](std::string_view word) {
    return [word](std::string_view group) { return text::trim(group) == word; };
  };
  if (under_group(ledger, parents, named("Sundry Debtors"))) return {"client", "client"};
  if (under_group(ledger, parents, named("Sundry Creditors"))) return {"vendor", "vendor"};
  return {"account", "account"};
}

std::string ledger_to_record(const ports::TallyLedger& l, const GroupGuids& groups) {
  std::optional<std::string> opening, side;
  // The blank test makes t.front() valid. "-1,200.50" is a debit: the sign is cut off, the commas
  // are dropped only for the zero test, and the opening stays "1,200.50". A zero becomes "0.00"
  // with no side. Text that is not a plain decimal, such as "12 Cr" or a lone "-", leaves both
  // opening and side none.
  if (l.opening_balance && !text::is_blank(*l.opening_balance)) {
    const std::string_view t = text::trim(*l.opening_balance);
    const bool debit = t.front() == '-';
    std::string_view m = t.substr(std::min(t.find_first_not_of("-+"), t.size()));
    m = text::trim(m);
    std::string digits(m);
    std::erase(digits, ',');
    if (auto zero = decimal_is_zero(digits)) {
      if (*zero) {
        opening = "0.00";
      } else {
        opening = std::string(m);
        side = debit ? "debit" : "credit";
      }
    }
  }
  RecordWriter w;
  w.begin();
  w.text("address", l.address);
  w.integer("alterid", l.alter_id);
  w.text("country", l.country);
  w.text("email", l.email);
  w.text("gst_registration_type", l.gst_registration_type);
  w.text("gstin", l.gstin);
  w.text("guid", l.guid);
  w.boolean("is_deleted", l.is_deleted);
  w.text("name", l.name);
  w.text("opening_balance", opening);
  w.text("opening_balance_side", side);
  if (l.pan) {
    const std::string_view pan = text::trim(*l.pan);
    // A value that does not have the PAN form is left out of the record rather than sent as it was
    // read.
    if (is_pan(pan)) w.text("pan", ascii_upper(pan));
  }
  w.text("parent", l.parent);
  if (auto guid = opt_text(groups, l.parent)) w.text("parent_guid", *guid);
  w.text("phone", l.phone);
  w.text("pincode", l.pincode);
  w.text("primary_group", l.primary_group);
  w.text("state", l.state);
  w.end();
  return w.take();
}

std::string voucher_type_to_record(const ports::TallyVoucherType& t,
                                   const std::optional<std::string>& base_type) {
  // This can be null. The type's own numbering_style, prefill_zero, restart and width are then not
  // written, while the series array below still depends only on t.series.
  const ports::VoucherNumberSeries* def = default_number_series(t);
  RecordWriter w;
  w.begin();
  // The same number goes out under both keys.
  w.integer("alter_id", t.alterid);
  w.integer("alterid", t.alterid);
  w.text("guid", t.guid);
  w.boolean("is_active", t.is_active);
  w.text("name", t.name);
  w.text("numbering_method", voucher_type_numbering_method(t));
  if (def) w.text("numbering_style", def->style);
  w.text("parent", t.parent);
  if (def) w.boolean("prefill_zero", def->prefill);
  // True when either the type or its default series prevents duplicates.
  w.boolean("prevent_duplicates", t.prevent_duplicates || (def && def->prevent));
  w.text("reserved_name", t.reserved_name);
  w.text("reserved_type", base_type);
  if (def && !def->restarts.empty()) write_restarts(w, def->restarts);
  if (!t.series.empty()) {
    w.begin_array("series");
    for (const auto& s : t.series) {
      w.begin();
      w.integer("beginning_number", s.begin);
      w.text("name", s.name);
      w.text("numbering_method", s.method);
      w.text("numbering_style", s.style);
      w.boolean("prefill_zero", s.prefill);
      w.boolean("prevent_duplicates", s.prevent);
      if (!s.restarts.empty()) write_restarts(w, s.restarts);
      w.integer("width", s.width);
      w.end();
    }
    w.end_array();
  }
  w.boolean("use_as_manufacturing_journal", t.as_mfg);
  if (def) w.integer("width", def->width);
  w.end();
  return w.take();
}

std::vector<PushRecord> voucher_type_records(const VoucherTypeIndex& index,
                                             std::int64_t master_watermark, bool all) {
  struct Keyed {
    std::string guid_json;
    PushRecord record;
  };
  std::vector<Keyed> keyed;
  for (const auto& [key, row] : index.types) {
    if (!all && row.alterid <= master_watermark) continue;
    // The base type is looked up in the whole index, so it can come from a type the watermark
    // keeps out of this result.
    auto base = resolve_base_voucher_type(row.name, index);
    keyed.push_back({qx::json::write(row.guid), {row.alterid, voucher_type_to_record(row, base)}});
  }
  // Equal alter ids are ordered by the GUID's JSON text, so the result does not hang on the order
  // in which the index is walked.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.record.alterid != b.record.alterid) return a.record.alterid < b.record.alterid;
    return a.guid_json < b.guid_json;
  });
  std::vector<PushRecord> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.record));
  return out;
}

std::string stock_item_to_record(const ports::TallyInventoryMaster& item) {
  // Only "services", in any ASCII case, makes a service. An item with no type of supply, or with
  // the text "service", is sent as a product.
  const bool service = item.gst_type_of_supply &&
                       text::equals_ignore_ascii_case(*item.gst_type_of_supply, "services");
  RecordWriter w;
  w.begin();
  w.integer("alterid", item.alter_id);
  w.text("guid", item.guid);
  w.text("hsn", item.hsn_code);
  w.boolean("is_deleted", item.is_deleted);
  w.text("name", item.name);
  w.text("type", service ? "service" : "product");
  w.text("unit", item.base_units);
  w.end();
  return w.take();
}

std::vector<std::string> renumbering_types(const VoucherTypeIndex& index,
                                           const std::vector<ports::TallyVoucher>& vouchers) {
  // The set drops repeats and gives the names back sorted. Names are trimmed on the way in, so two
  // spellings that differ only in outer spaces count as one.
  std::set<std::string> names;
  for (const auto& [key, row] : index.types)
    if (renumbers_on_delete(row)) names.emplace(text::trim(row.name));
  for (const auto& v : vouchers) {
    // A voucher's own style can add a type that the index does not mark: "Auto Renumber" is
    // lower-cased and contains "renumber".
    if (!v.numbering_style ||
        text::ascii_lower(*v.numbering_style).find("renumber") == std::string::npos)
      continue;
    // The index's spelling of the name is preferred, and the voucher's own text is used when the
    // type is not found.
    const auto* row = find_voucher_type(index, v.voucher_type);
    names.emplace(text::trim(row ? std::string_view(row->name) : std::string_view(v.voucher_type)));
  }
  return {names.begin(), names.end()};
}

TextMap<RecordRefs> read_record_refs(std::string_view payload) {
  TextMap<RecordRefs> out;
  // Payload text that does not parse, or is not an array, gives an empty map and no error. A
  // record without a string guid is skipped, and for a repeated guid the last record stands.
  auto parsed = qx::json::parse(payload);
  if (!parsed || !parsed->is_array()) return out;
  for (const Json& record : *parsed) {
    if (!record.is_object()) continue;
    auto guid = record.find("guid");
    if (guid == record.end() || !guid->is_string()) continue;
    RecordRefs refs{ref_text(record, "name"), ref_text(record, "gstin"),
                    ref_text(record, "voucher_number"), ref_text(record, "party"),
                    ref_text(record, "date")};
    out.insert_or_assign(guid->get<std::string>(), std::move(refs));
  }
  return out;
}

std::vector<RecordErr> enrich_record_errors(const std::vector<ports::RecordError>& errors,
                                            std::string_view payload) {
  if (errors.empty()) return {};  // the payload is read only to name failed records
  const auto refs = read_record_refs(payload);
  std::vector<RecordErr> out;
  out.reserve(errors.size());
  // One result comes out per error, in the same order. An error without an external id, or with
  // one not in the payload, keeps its message and kind but gets no name, gstin, voucher number,
  // party or date.
  for (const auto& e : errors) {
    RecordErr r;
    r.external_id = e.external_id;
    r.message = e.message;
    r.kind = e.kind ? *e.kind : std::string("failed");
    r.internal_record_type = e.internal_record_type;
    r.internal_record_id = e.internal_record_id;
    if (e.external_id) {
      if (auto it = refs.find(std::string_view(*e.external_id)); it != refs.end()) {
        r.name = it->second.name;
        r.gstin = it->second.gstin;
        r.voucher_number = it->second.voucher_number;
        r.party = it->second.party;
        r.date = it->second.date;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qx::app::push
