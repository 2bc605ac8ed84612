/*
 * Decides what becomes of a voucher: a record of some kind, skipped, or held. index_voucher_types
 * follows each type's parent chain to a predefined type and stores the answers;
 * attach_voucher_type copies them onto a voucher; classify_voucher then reads them from there, so
 * attaching has to come first. Lookups of types go through index_key, the one spelling the index's
 * maps use. The rest works on ledger groups, payment kinds and date texts.
 */
#include "application/push/voucher_classes.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "application/push/flat_text_index.hpp"
#include "common/text/ascii.hpp"
#include "common/text/same_bytes.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "ports/naming_rules.hpp"

namespace qx::app::push {
namespace {

// Compared with index_key results, so a name added here must be trimmed and in lower case.
constexpr std::string_view kPredefined[] = {
    "sales",
    "contra",
    "journal",
    "payment",
    "payroll",
    "receipt",
    "purchase",
    "attendance",
    "debit note",
    "memorandum",
    "credit note",
    "material in",
    "sales order",
    "material out",
    "receipt note",
    "delivery note",
    "rejections in",
    "stock journal",
    "physical stock",
    "purchase order",
    "rejections out",
    "job work in order",
    "reversing journal",
    "job work out order",
};

bool is_predefined(std::string_view key) {
  return std::find(std::begin(kPredefined), std::end(kPredefined), key) != std::end(kPredefined);
}

// Bounds both chain walks: the starting name and at most 15 ancestors are looked at.
constexpr std::size_t kChainNames = 16;

std::optional<std::string> resolve_key(std::string key, const VoucherTypeIndex& index) {
  // With no parents known there is no chain to climb, so only a name that is itself predefined
  // resolves.
  if (index.parents.empty()) {
    if (is_predefined(key)) return key;
    return std::nullopt;
  }
  std::unordered_set<std::string> visited;
  for (std::size_t steps = 0;;) {
    // Tested before the loop check and the parent lookup, so a predefined type ends the walk
    // whatever parent its row names.
    if (is_predefined(key)) return key;
    if (!visited.insert(key).second) return std::nullopt;  // the chain loops
    auto it = index.parents.find(key);
    if (it == index.parents.end()) return std::nullopt;
    // Parents are stored as written in the rows and have to be folded before they can serve as a
    // key.
    key = index_key(it->second);
    if (++steps == kChainNames) return std::nullopt;
  }
}

// Walks the chain through the types map until `answer` gives a value for a row.
template <class T, class Answer>
std::optional<T> walk_types(const VoucherTypeIndex& index, std::string key, Answer answer) {
  // The cap also ends longer loops: with A under B and B under A, the walk goes round until 16
  // names are spent, then gives none.
  for (std::size_t i = 0; i < kChainNames; ++i) {
    auto row = index.types.find(key);
    if (row == index.types.end()) return std::nullopt;
    // The nearest row with an answer wins; an empty answer sends the walk on to the parent.
    if (auto a = answer(row->second)) return a;
    if (index.parents.empty()) return std::nullopt;
    auto parent = index.parents.find(key);
    if (parent == index.parents.end()) return std::nullopt;
    std::string next = index_key(parent->second);
    // A type that is its own parent has nothing more to tell.
    if (next == key) return std::nullopt;
    key = std::move(next);
  }
  return std::nullopt;
}

// A type without a method of its own inherits one: "Retail" with none, under "Sales" with
// "Automatic", gives "Automatic".
std::optional<std::string> numbering_of_key(const VoucherTypeIndex& index, std::string key) {
  return walk_types<std::string>(index, std::move(key), [](const ports::TallyVoucherType& row) {
    return voucher_type_numbering_method(row);
  });
}

bool manufacturing_of_key(const VoucherTypeIndex& index, std::string key) {
  return walk_types<bool>(index, std::move(key),
                          [](const ports::TallyVoucherType& row) {
                            // False is turned into no answer, so the walk goes on and a flag on an
                            // ancestor within reach counts too.
                            return row.as_mfg ? std::optional<bool>(true) : std::nullopt;
                          })
      .value_or(false);
}

// Null when index_voucher_types settled no such key; callers then work the answer out themselves.
// The pointer is into the index and holds only while that is unchanged.
const VoucherTypeIndex::Resolved* resolved_of(const VoucherTypeIndex& index,
                                              const std::string& key) {
  auto it = index.resolved.find(key);
  return it == index.resolved.end() ? nullptr : &it->second;
}

bool is_word(std::string_view text, std::string_view word) {
  return text::equals_ignore_ascii_case(text::trim(text), word);
}

}  // namespace

std::optional<std::size_t> record_kind_index(RecordKind kind) {
  // The place in kRecordKinds where both the kind and the resource type match, or none.
  for (std::size_t i = 0; i < kRecordKinds.size(); ++i)
    // The kinds alone tell the rows apart, so most rows fail on the first test.
    if (text::same_bytes(kRecordKinds[i].kind, kind.kind) &&
        text::same_bytes(kRecordKinds[i].resource_type, kind.resource_type))
      return i;
  return std::nullopt;
}

bool is_master_resource_type(std::string_view rt) {
  return rt == "account" || rt == "client" || rt == "vendor" || rt == "inventory" ||
         rt == "number_series";
}

std::string_view to_text(HoldReason r) {
  switch (r) {
    case HoldReason::Order:
      return "order";
    case HoldReason::Stock:
      return "stock";
    case HoldReason::UnknownType:
      return "unknown_type";
    case HoldReason::AwaitingNumber:
      return "awaiting_number";
  }
  // Reached only by a value outside the enum; the compiler does not rule one out.
  return "unknown_type";
}

std::string_view to_text(SkipReason r) {
  switch (r) {
    case SkipReason::NonPosting:
      return "non_posting";
    case SkipReason::Optional:
      return "optional";
    case SkipReason::NoLedgerLines:
      return "no_ledger_lines";
  }
  return "non_posting";
}

// " Sales Order " and "SALES ORDER" both become "sales order". A map lookup that skips this
// folding misses.
std::string index_key(std::string_view name) { return text::unicode_lower(text::trim(name)); }

// Both maps are filled before a key is settled, because a child's row may come ahead of its
// parent's. Where two rows fold to the same key, the later one replaces the earlier in `types`.
VoucherTypeIndex index_voucher_types(const std::vector<ports::TallyVoucherType>& rows) {
  VoucherTypeIndex index;
  for (const auto& row : rows)
    if (row.parent) index.parents.insert_or_assign(index_key(row.name), *row.parent);
  for (const auto& row : rows) index.types.insert_or_assign(index_key(row.name), row);

  // Every key a chain can start from: each key's answers once, so vouchers only look them up.
  auto settle = [&](const std::string& key) {
    // Settling adds only to `resolved`, so the loops below can run over `types` and `parents`
    // meanwhile.
    if (index.resolved.contains(key)) return;
    VoucherTypeIndex::Resolved r;
    r.base_type = resolve_key(key, index);
    r.numbering_method = numbering_of_key(index, key);
    r.manufacturing = manufacturing_of_key(index, key);
    index.resolved.emplace(key, std::move(r));
  };
  for (const auto& [key, row] : index.types) settle(key);
  for (const auto& [key, parent] : index.parents) settle(key);
  return index;
}

// Null for an unknown name; otherwise a pointer into the index, not a copy.
const ports::TallyVoucherType* find_voucher_type(const VoucherTypeIndex& index,
                                                 std::string_view name) {
  auto it = index.types.find(index_key(name));
  return it == index.types.end() ? nullptr : &it->second;
}

std::optional<std::string> resolve_base_voucher_type(std::string_view name,
                                                     const VoucherTypeIndex& index) {
  std::string key = index_key(name);
  // A settled answer may itself be "none", and is returned without walking again. A name with no
  // row can still resolve: "Sales" is predefined even when the rows lack it.
  if (const auto* r = resolved_of(index, key)) return r->base_type;
  return resolve_key(std::move(key), index);
}

std::optional<std::string> effective_numbering_method(const VoucherTypeIndex& index,
                                                      std::string_view name) {
  std::string key = index_key(name);
  if (const auto* r = resolved_of(index, key)) return r->numbering_method;
  // A name with no row gives none here, predefined or not, because the walk starts from a row.
  return numbering_of_key(index, std::move(key));
}

bool is_manufacturing_journal(const VoucherTypeIndex& index, std::string_view name) {
  std::string key = index_key(name);
  if (const auto* r = resolved_of(index, key)) return r->manufacturing;
  return manufacturing_of_key(index, std::move(key));
}

const ports::VoucherNumberSeries* default_number_series(const ports::TallyVoucherType& row) {
  return ports::default_entry(
      row.series, [](const ports::VoucherNumberSeries& s) { return std::string_view(s.name); });
}

// The row's own method comes first unless it is blank or "Default" in any letter case; then the
// default series' method is tried. None lets the walk above go on to the parent type.
std::optional<std::string> voucher_type_numbering_method(const ports::TallyVoucherType& row) {
  if (row.numbering_method && !text::is_blank(*row.numbering_method) &&
      !is_word(*row.numbering_method, "Default"))
    return std::string(text::trim(*row.numbering_method));
  const auto* series = default_number_series(row);
  if (series && series->method && !text::is_blank(*series->method))
    return std::string(text::trim(*series->method));
  return std::nullopt;
}

bool renumbers_on_delete(const ports::TallyVoucherType& row) {
  return ports::mentions_renumber(row.series,
                                  [](const ports::VoucherNumberSeries& s) { return s.style; });
}

VoucherTypeAnswers voucher_type_answers(const VoucherTypeIndex& index, std::string_view name) {
  VoucherTypeAnswers a;
  std::string key = index_key(name);
  const auto* r = resolved_of(index, key);
  // Passes a copy of the key, which the row lookup below still needs.
  a.base_type = r ? r->base_type : resolve_key(key, index);
  auto row = index.types.find(key);
  // A name can have a base type but no row; then `row` stays null and there is no numbering
  // method.
  if (row == index.types.end()) return a;
  a.row = &row->second;
  // The row stands under this key, so its name's answers are this key's.
  a.numbering_method = r ? r->numbering_method : numbering_of_key(index, std::move(key));
  return a;
}

void attach_voucher_type(const VoucherTypeIndex& index, ports::TallyVoucher& voucher) {
  const VoucherTypeAnswers a = voucher_type_answers(index, voucher.voucher_type);
  voucher.reserved_type = a.base_type;
  // Without a row the voucher's guid and numbering method keep what they held, while reserved_type
  // has already been overwritten, perhaps with none.
  if (!a.row) return;
  voucher.voucher_type_guid = a.row->guid;
  voucher.numbering_method = a.numbering_method;
}

// Takes answers already looked up, so vouchers of one type can share a single lookup, and puts the
// texts in the arena. A missing base type clears the slot rather than leaving an old value.
void attach_voucher_type(const VoucherTypeAnswers& a, ports::TallyVoucher& voucher,
                         TextArena& arena) {
  auto set = [&](OptionalText& slot, const std::optional<std::string>& text) {
    if (text)
      slot.emplace(arena, *text);
    else
      slot.reset();
  };
  set(voucher.reserved_type, a.base_type);
  if (!a.row) return;
  voucher.voucher_type_guid.emplace(arena, a.row->guid);
  set(voucher.numbering_method, a.numbering_method);
}

VoucherClass classify_voucher_type(std::string_view base_type) {
  // The longest name the table knows is 18 bytes: a longer one is no kind, and a shorter one is
  // lower-cased on the stack (this runs once per voucher).
  const std::string_view trimmed = text::trim(base_type);
  char lowered[20];
  // This test also keeps the loop below inside the buffer.
  if (trimmed.size() > sizeof lowered) return VoucherClass::held(HoldReason::UnknownType);
  // ASCII lowering is enough, as the names it is compared with are plain ASCII.
  for (std::size_t i = 0; i < trimmed.size(); ++i) lowered[i] = text::ascii_lower(trimmed[i]);
  const std::string_view name(lowered, trimmed.size());
  using V = VoucherClass;
  if (name.empty()) return V::held(HoldReason::UnknownType);
  struct Row {
    std::string_view name;
    RecordKind kind;
  };
  // Several types share a resource type and differ by kind, but payroll becomes an ordinary
  // journal: its kind is "journal", so the record does not show it was payroll.
  static constexpr Row kRecords[] = {
      {"sales", {"sales_invoice", "sales"}},
      {"purchase", {"purchase_invoice", "purchase"}},
      {"contra", {"journal_entry", "contra"}},
      {"journal", {"journal_entry", "journal"}},
      {"payroll", {"journal_entry", "journal"}},
      {"receipt", {"invoice_payment", "receipt"}},
      {"payment", {"invoice_payment", "payment"}},
      {"credit note", {"credit_note", "credit_note"}},
      {"debit note", {"debit_note", "debit_note"}},
      {"sales order", {"sales_order", "sales_order"}},
      {"purchase order", {"purchase_order", "purchase_order"}},
      {"receipt note", {"stock_voucher", "receipt_note"}},
      {"delivery note", {"stock_voucher", "delivery_note"}},
      {"rejections in", {"stock_voucher", "rejection_in"}},
      {"rejections out", {"stock_voucher", "rejection_out"}},
      {"stock journal", {"stock_voucher", "stock_journal"}},
      {"physical stock", {"stock_voucher", "physical_stock"}},
  };
  for (const auto& row : kRecords)
    if (text::same_bytes(row.name, name)) return V::record(row.kind);
  if (name == "memorandum" || name == "attendance" || name == "reversing journal")
    return V::skipped(SkipReason::NonPosting);
  // Both job work orders are held as stock, unlike sales and purchase orders, which are records.
  if (name == "material in" || name == "material out" || name == "job work in order" ||
      name == "job work out order")
    return V::held(HoldReason::Stock);
  return V::held(HoldReason::UnknownType);
}

// The first rule that applies decides: optional, then the type, then missing ledger lines, then a
// missing number. An optional voucher is therefore skipped even if its type is unknown.
VoucherClass classify_voucher(const ports::TallyVoucher& voucher, const VoucherTypeIndex& index) {
  if (voucher.is_optional) return VoucherClass::skipped(SkipReason::Optional);
  // With no reserved_type attached, the voucher's own type name is tried, and a custom name ends
  // up held as an unknown type.
  VoucherClass c = voucher.reserved_type ? classify_voucher_type(*voucher.reserved_type)
                                         : classify_voucher_type(text::trim(voucher.voucher_type));
  const RecordKind* kind = c.record();
  if (!kind) return c;
  // The voucher's own type name is asked, not the base type, since the manufacturing flag sits on
  // the custom type or an ancestor.
  if (kind->resource_type == "stock_voucher" && kind->kind == "stock_journal" &&
      is_manufacturing_journal(index, voucher.voucher_type))
    c = VoucherClass::record({"stock_voucher", "manufacturing"});
  // Fetched again because the line above may have replaced `c`.
  kind = c.record();
  // Tally empties a cancelled voucher's entries; it is still the record the cloud must learn
  // was cancelled, not a voucher that never posted.
  if (voucher.entries.empty() && !voucher.is_cancelled && kind->resource_type != "stock_voucher" &&
      kind->resource_type != "purchase_order" && kind->resource_type != "sales_order")
    return VoucherClass::skipped(SkipReason::NoLedgerLines);
  // Only a type with a numbering method other than "None" is expected to have a number. With
  // "Automatic", a number that is absent, blank or "<auto>" holds the voucher, cancelled ones
  // included.
  const auto& method = voucher.numbering_method;
  if (method && !text::is_blank(*method) && !is_word(*method, "None")) {
    const auto& number = voucher.voucher_number;
    if (!number || text::is_blank(*number) || is_word(*number, "<auto>"))
      return VoucherClass::held(HoldReason::AwaitingNumber);
  }
  return c;
}

bool is_cash_or_bank_group(std::string_view group) {
  return is_word(group, "Cash-in-Hand") || is_word(group, "Bank Accounts");
}

// Of the bill types only "New Ref" and "Agst Ref" count, in any letter case; an absent one does
// not.
bool is_bill_reference(const OptionalText& bill_type) {
  return bill_type && (is_word(*bill_type, "New Ref") || is_word(*bill_type, "Agst Ref"));
}

// A group without a parent gets no entry, which is how a walk up the groups knows it has reached
// the top.
GroupParents group_parents(const std::vector<ports::TallyGroup>& groups) {
  GroupParents parents;
  parents.reserve(groups.size());
  for (const auto& g : groups)
    if (g.parent) parents.insert_or_assign(g.name, *g.parent);
  return parents;
}

CashOrBankLedgers cash_or_bank_ledgers(const std::vector<ports::TallyLedger>& ledgers,
                                       const GroupParents& parents) {
  CashOrBankLedgers out;
  // Judges a ledger by the groups above it as well as its own, so one in a custom group below
  // "Bank Accounts" can be found.
  for (const auto& l : ledgers)
    if (under_group(l, parents, is_cash_or_bank_group)) out.insert(l.name);
  return out;
}

RecordKind refine_payment_kind(const ports::TallyVoucher& voucher,
                               const CashOrBankLedgers& cash_or_bank, RecordKind kind) {
  // The rule lives in refine_payment_kind_by; this overload only answers, for the entry at place
  // i, whether its ledger is in the set.
  return refine_payment_kind_by(voucher, kind, [&](std::size_t i) {
    return cash_or_bank.contains(std::string_view(voucher.entries[i].ledger));
  });
}

namespace {

// False for an empty text, so a missing day or year fails in read_dmy.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, and few of them: read_dmy passes at most four, so the int cannot overflow.
int read_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// day-Mon-year with an English month abbreviation (any letter case) and a year of the given
// digit counts; none unless the whole text reads as a real date.
std::optional<std::string> read_dmy(std::string_view t, std::size_t min_year, std::size_t max_year,
                                    bool two_digit) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const auto a = t.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  // A third dash would fall into the year part and fail its digit test.
  const auto b = t.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const auto d = t.substr(0, a), m = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
  if (d.size() > 2 || !all_digits(d) || y.size() < min_year || y.size() > max_year ||
      !all_digits(y) || m.size() != 3)
    return std::nullopt;
  const std::string mon = text::ascii_lower(m);
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == mon) month = i + 1;
  if (month == 0) return std::nullopt;
  int year = read_int(y);
  // The pivot is 70: "69" becomes 2069, "70" becomes 1970 and "5" becomes 2005.
  if (two_digit) year += year < 70 ? 2000 : 1900;
  const int day = read_int(d);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February's table entry is 29, so common years need the extra test: 29-Feb-24 passes, 29-Feb-23
  // does not.
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  char buf[32];
  // Pads to a fixed width: 1-Apr-25 gives "2025-04-01".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return std::string(buf);
}

}  // namespace

std::string parse_tally_date(std::string_view text) {
  const std::string_view t = text::trim(text);
  // Eight digits are split by position, "20250401" to "2025-04-01"; the calendar check belongs to
  // read_dmy alone.
  if (t.size() == 8 && all_digits(t)) {
    std::string out;
    out.reserve(10);
    out.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-").append(t.substr(6));
    return out;
  }
  // The two calls cover separate year lengths, so at most one can match; only the short form has a
  // century added.
  if (auto d = read_dmy(t, 1, 2, true)) return *d;
  if (auto d = read_dmy(t, 3, 4, false)) return *d;
  // A text in neither form comes back trimmed but otherwise unchanged, so the result need not be a
  // date.
  return std::string(t);
}

// Counts the steps up to a group with no parent: with A under B and B under C, A gives 2 and C
// gives 0. The limit ends the walk if the groups form a loop.
std::size_t group_depth(std::string_view group, const TextMap<std::string>& parents,
                        std::size_t limit) {
  std::size_t count = 0;
  std::string_view current = group;  // then views into the map's values, which stay put
  for (;;) {
    auto it = parents.find(current);
    if (it == parents.end()) return count;
    current = it->second;
    if (++count >= limit) return limit;
  }
}

// Matches the group's own name only, ignoring case and outer spaces; a subgroup of a listed group
// does not count.
bool is_recommended_group(std::string_view group) {
  static constexpr std::string_view kGroups[] = {
      "investments",         "fixed assets",           "stock-in-hand",
      "current assets",      "direct expenses",        "deposits (asset)",
      "purchase accounts",   "expenses (direct)",      "indirect expenses",
      "expenses (indirect)", "misc. expenses (asset)", "loans & advances (asset)",
  };
  const std::string key = index_key(group);
  return std::find(std::begin(kGroups), std::end(kGroups), key) != std::end(kGroups);
}

}  // namespace qx::app::push
