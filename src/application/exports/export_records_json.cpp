/*
 * Reads and writes a summary block, a variant told apart by its "kind" value. Reading takes the
 * whole value in first, splits off the tag, then reads the remainder as the chosen record through
 * a second cursor. Errors from that cursor are passed back to the caller's.
 */
#include "application/exports/export_records_json.hpp"

#include "common/json/tape.hpp"

namespace qx::json {
namespace {

using app::exports::SummaryRows;
using app::exports::SummaryTable;

// read_variant: the variant's own record read from the parsed value; its failure moves to `c`.
template <class T>
bool read_variant(Cursor& c, const Json& value, app::exports::SummaryBlock& out) {
  auto tape = Tape::from_value(value);
  Cursor sub(*tape);
  T v{};
  // `out` is assigned after a complete read, so a failed one leaves it untouched.
  if (!Codec<T>::read(sub, v)) return c.fail(sub.take_error());
  out = std::move(v);
  return true;
}

}  // namespace

bool Codec<app::exports::SummaryBlock>::read(Cursor& c, app::exports::SummaryBlock& out) {
  const TokenKind kind = c.peek().kind;
  if (kind != TokenKind::BeginObject && kind != TokenKind::BeginArray)
    return c.invalid_type("internally tagged enum SummaryBlock");
  Json whole;
  if (!c.read_json(whole)) return false;
  Json tag;
  Json rest;
  // The tag is copied out before the erase, which invalidates `it`.
  if (whole.is_object()) {
    auto it = whole.find("kind");
    if (it == whole.end()) return c.missing_field("kind");
    tag = *it;
    whole.erase(it);
    rest = std::move(whole);
  } else {
    // In array form the tag comes first: ["rows", "Totals", []] gives the tag "rows" and the rest
    // ["Totals", []].
    if (whole.empty()) return c.missing_field("kind");
    tag = whole[0];
    rest = Json::array();
    for (std::size_t i = 1; i < whole.size(); ++i) rest.push_back(std::move(whole[i]));
  }
  if (!tag.is_string()) {
    auto tape = Tape::from_value(tag);
    Cursor sub(*tape);
    sub.invalid_type("variant identifier");
    return c.fail(sub.take_error());
  }
  const auto& name = tag.get_ref<const std::string&>();
  if (name == "rows") return read_variant<SummaryRows>(c, rest, out);
  if (name == "table") return read_variant<SummaryTable>(c, rest, out);
  // Names match exactly, so "Rows" is refused as an unknown variant.
  return c.fail(unknown_variant(name, {"rows", "table"}));
}

// Writes the object form with "kind" first, whichever form was read.
void Codec<app::exports::SummaryBlock>::write(Writer& w, const app::exports::SummaryBlock& v) {
  w.begin_object();
  w.key("kind");
  if (const auto* rows = std::get_if<SummaryRows>(&v)) {
    w.string("rows");
    w.key("heading");
    w.string(rows->heading);
    w.key("rows");
    Codec<std::vector<app::exports::SummaryRow>>::write(w, rows->rows);
  } else {
    const auto& table = std::get<SummaryTable>(v);
    w.string("table");
    w.key("heading");
    w.string(table.heading);
    w.key("headers");
    Codec<std::vector<std::string>>::write(w, table.headers);
    w.key("rows");
    Codec<std::vector<std::vector<Json>>>::write(w, table.rows);
  }
  w.end_object();
}

}  // namespace qx::json
