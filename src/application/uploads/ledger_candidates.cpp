/*
 * Builds the ordered list of ledger names to try for a document's income or expense side, and
 * reads a party's name and GST number out of a cloud lookup. The list goes from the caller's
 * choices to matching chart ledgers to a last resort, and its order is the order of preference.
 * Nothing is kept between calls.
 */
#include "application/uploads/ledger_candidates.hpp"

#include <array>
#include <string_view>

#include "common/json/helpers.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::uploads {

namespace {

// Written in lower case because the chart's group is lower-cased before the comparison; an entry
// with a capital would match nothing.
constexpr std::array<std::string_view, 6> kIncomeExpenseGroups = {
    "sales accounts",   "direct incomes",    "direct expenses",
    "indirect incomes", "purchase accounts", "indirect expenses"};

// text_or_empty: a string as it is, a number printed, else the empty text.
std::string text_or_empty(const Json& v, const char* key) {
  // The member is checked first because `[]` on a const object requires the key to exist.
  if (!v.is_object() || !v.contains(key)) return {};
  const Json& m = v[key];
  if (m.is_string()) return m.get<std::string>();
  return json::number_text(m).value_or("");
}

PartyNameGst name_and_gst(const Result<Json, ports::CloudError>& lookup, const char* name_key) {
  if (!lookup) return {};
  // A successful lookup without the number gives an empty text here, not an unset one.
  return {text_or_empty(*lookup, name_key), text_or_empty(*lookup, "gst_number")};
}

}  // namespace

// Names are not made unique, so one that is both chosen and in the chart appears twice.
std::vector<std::string> income_or_expense_ledgers(const std::vector<std::string>& first,
                                                   const std::vector<std::string>& second,
                                                   const std::vector<ChartLedger>& chart,
                                                   const std::optional<std::string>& last) {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    std::string t(text::trim(name));
    if (!t.empty()) out.push_back(std::move(t));
  };
  for (const auto& n : first) add(n);
  for (const auto& n : second) add(n);
  for (const auto& l : chart) {
    const std::string group = text::unicode_lower(text::trim(l.group));
    for (auto g : kIncomeExpenseGroups)
      if (group == g) add(l.name);
  }
  // Added as given, without the trimming and the empty check of `add`.
  if (last) out.push_back(*last);
  return out;
}

PartyNameGst party_name_and_gst(const Result<Json, ports::CloudError>& lookup) {
  return name_and_gst(lookup, "name");
}

PartyNameGst client_name_and_gst(const Result<Json, ports::CloudError>& lookup) {
  return name_and_gst(lookup, "client_name");
}

}  // namespace qx::app::uploads
