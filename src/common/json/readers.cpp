/*
 * Field readers of one shape, for use with read_with. Most hand straight over to the Codec of the
 * output type; the i64 and string list readers whose null means an empty list test for it first,
 * since the vector codec rejects null. The lenient reader works on tokens itself, as it accepts
 * every well-formed kind.
 */
#include "common/json/readers.hpp"

#include "common/json/record.hpp"

namespace qx::json {
namespace {

// Moves the cursor only on a match, so after false the codec reads the same token.
bool take_null(Cursor& c) {
  if (c.peek().kind != TokenKind::Null) return false;
  c.next();
  return true;
}

}  // namespace

bool deserialize_opt_string(Cursor& c, std::optional<std::string>& out) {
  return Codec<std::optional<std::string>>::read(c, out);
}

bool deserialize_opt_u64(Cursor& c, std::optional<std::uint64_t>& out) {
  return Codec<std::optional<std::uint64_t>>::read(c, out);
}

bool deserialize_u32(Cursor& c, std::uint32_t& out) { return Codec<std::uint32_t>::read(c, out); }

bool deserialize_lenient_string(Cursor& c, std::optional<std::string>& out) {
  const Token t = c.peek();
  switch (t.kind) {
    case TokenKind::String:
      out.emplace(c.text(t));
      c.next();
      return true;
    case TokenKind::Bool:
      out.emplace(t.boolean ? "full" : "none");
      c.next();
      return true;
    case TokenKind::Error:
    case TokenKind::End:
      return c.syntax_error();
    case TokenKind::BeginArray:
    case TokenKind::BeginObject:
      // Skipping an unclosed array or object leads to its syntax error, so a broken value fails
      // instead of counting as none.
      if (c.unclosed()) {
        c.skip();
        return c.syntax_error();
      }
      [[fallthrough]];
    // Null, numbers and closed arrays or objects land here: 5 gives none, clearing any text
    // already in out.
    default:
      out.reset();
      c.skip();
      return true;
  }
}

bool deserialize_opt_json_value(Cursor& c, std::optional<Json>& out) {
  return Codec<std::optional<Json>>::read(c, out);
}

bool deserialize_json_value_list(Cursor& c, std::vector<Json>& out) {
  return Codec<std::vector<Json>>::read(c, out);
}

bool deserialize_i64_list(Cursor& c, std::vector<std::int64_t>& out) {
  if (take_null(c)) {
    out.clear();
    return true;
  }
  return Codec<std::vector<std::int64_t>>::read(c, out);
}

bool deserialize_opt_string_list(Cursor& c, std::vector<std::string>& out) {
  if (take_null(c)) {
    out.clear();
    return true;
  }
  return Codec<std::vector<std::string>>::read(c, out);
}

bool opt_json_value_list_from_value(Cursor& c, std::optional<std::vector<Json>>& out) {
  return Codec<std::optional<std::vector<Json>>>::read(c, out);
}

bool string_list_from_value(Cursor& c, std::vector<std::string>& out) {
  return Codec<std::vector<std::string>>::read(c, out);
}

}  // namespace qx::json
