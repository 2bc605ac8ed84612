/*
 * Reads a BankingCall from JSON by first buffering the whole value, then taking the operation from
 * its tag and letting the operation's route decide which fields follow. The object form looks the
 * fields up by name and the array form by position, but both go through the same tag and field
 * readers. Buffering is what lets "op" stand anywhere in an object. Each buffered piece is read
 * through a cursor of its own, and a failure there is moved to the caller's cursor.
 */
#include "ports/banking_call_json.hpp"

#include <vector>

#include "common/json/tape.hpp"

namespace qx::json {
namespace {

using ports::BankingFields;

// read_member: one parsed value read by a codec; its failure text moves to `c`.
template <class T>
bool read_member(Cursor& c, const Json& value, T& out) {
  // The cursor is built over the tape, so the tape must outlive it; the error text is taken out
  // before both go away.
  auto tape = Tape::from_value(value);
  Cursor sub(*tape);
  if (Codec<T>::read(sub, out)) return true;
  return c.fail(sub.take_error());
}

// read_tag: the operation a tag value names.
bool read_tag(Cursor& c, const Json& value, ports::BankingOp& op) {
  // A value that is not text gets a cursor only so that the message can describe what was found: 0
  // gives "invalid type: integer `0`, expected variant identifier".
  if (!value.is_string()) {
    auto tape = Tape::from_value(value);
    Cursor sub(*tape);
    sub.invalid_type("variant identifier");
    return c.fail(sub.take_error());
  }
  const auto& tag = value.get_ref<const std::string&>();
  if (auto found = ports::match_banking_tag(tag)) {
    op = *found;
    return true;
  }
  const auto tags = ports::banking_tags();
  return c.fail(unknown_variant(tag, std::vector<std::string_view>(tags.begin(), tags.end())));
}

bool read_kind(Cursor& c, const Json& value, ports::BankingRecordKind& kind) {
  if (!value.is_string()) {
    auto tape = Tape::from_value(value);
    Cursor sub(*tape);
    sub.invalid_type("variant identifier");
    return c.fail(sub.take_error());
  }
  const auto& tag = value.get_ref<const std::string&>();
  if (auto found = ports::match_banking_record_kind(tag)) {
    kind = *found;
    return true;
  }
  std::vector<std::string_view> names;
  // The bound is the number of record kinds and the cast relies on their values running from 0 to
  // 5. A kind added at 6 would be missing from the message until the bound grows.
  for (int k = 0; k < 6; ++k)
    names.push_back(ports::banking_record_kind_tag(static_cast<ports::BankingRecordKind>(k)));
  return c.fail(unknown_variant(tag, names));
}

// The field names of an operation, in the order the array form carries them.
std::vector<std::string_view> field_names(BankingFields fields) {
  switch (fields) {
    case BankingFields::None:
      return {};
    case BankingFields::Id:
      return {"id"};
    case BankingFields::Key:
      return {"key"};
    case BankingFields::KindKey:
      return {"kind", "key"};
  }
  return {};
}

// Whatever is neither "id" nor "key" is read as the record kind, so a new name in `field_names`
// needs its own branch here.
bool read_field(Cursor& c, std::string_view name, const Json& value, ports::BankingCall& out) {
  if (name == "id") return read_member(c, value, out.id);
  if (name == "key") return read_member(c, value, out.key);
  return read_kind(c, value, out.kind);
}

}  // namespace

bool Codec<ports::BankingCall>::read(Cursor& c, ports::BankingCall& out) {
  const TokenKind kind = c.peek().kind;
  // Peeking leaves the token in place, so `read_json` below still sees the value from its start.
  if (kind != TokenKind::BeginObject && kind != TokenKind::BeginArray)
    return c.invalid_type("internally tagged enum BankingCall");
  Json whole;
  if (!c.read_json(whole)) return false;

  if (whole.is_object()) {
    auto op = whole.find("op");
    if (op == whole.end()) return c.missing_field("op");
    if (!read_tag(c, *op, out.op)) return false;
    // The route's order also decides which absence is reported first: `record_show` without both
    // fields fails on "kind". By then `out.op` is already set, so a failed read can leave `out`
    // partly filled.
    for (std::string_view name : field_names(ports::banking_route(out.op).fields)) {
      auto member = whole.find(name);
      if (member == whole.end()) return c.missing_field(name);
      if (!read_field(c, name, *member, out)) return false;
    }
    return true;
  }

  if (whole.empty()) return c.missing_field("op");
  if (!read_tag(c, whole[0], out.op)) return false;
  const ports::BankingRoute& route = ports::banking_route(out.op);
  const auto names = field_names(route.fields);
  // The tag takes one element, so ["statement_show"] has 0 fields given against 1 wanted and fails
  // with "invalid length 0".
  const std::size_t given = whole.size() - 1;
  if (given < names.size()) {
    const std::string expected = "struct variant BankingCall::" + std::string(route.name) +
                                 " with " + std::to_string(names.size()) +
                                 (names.size() == 1 ? " element" : " elements");
    return c.invalid_length(given, expected);
  }
  // Extra elements are refused here, unlike extra object members. This length counts the tag too:
  // ["statement_show", 7, 8] reports 3.
  if (given > names.size()) return c.invalid_length(whole.size(), "fewer elements in array");
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!read_field(c, names[i], whole[i + 1], out)) return false;
  return true;
}

}  // namespace qx::json
