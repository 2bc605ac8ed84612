// Shared field readers: the rules that several records use for one field, where they differ
// from the type's own. Use them with `field(...).read_with(...)`; each is handed null too.
//
//   field("access", &FirmAccess::level).read_with(deserialize_lenient_string)
//
// Each works on both reading paths; the *_from_value names are the same rules under the names
// the value-path records use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json/cursor.hpp"

namespace qx::json {

// null gives none; a string its text; anything else fails ("a string").
bool deserialize_opt_string(Cursor& c, std::optional<std::string>& out);
// null gives none; otherwise the u64 rule.
bool deserialize_opt_u64(Cursor& c, std::optional<std::uint64_t>& out);
// The u32 rule; null fails.
bool deserialize_u32(Cursor& c, std::uint32_t& out);
// Any value: a string gives its text, true gives "full", false gives "none", anything else none.
// Only malformed JSON fails.
bool deserialize_lenient_string(Cursor& c, std::optional<std::string>& out);
// null gives none; any other value is kept whole.
bool deserialize_opt_json_value(Cursor& c, std::optional<Json>& out);
// An array gives its elements kept whole; null and every other kind fail ("a sequence").
bool deserialize_json_value_list(Cursor& c, std::vector<Json>& out);
// null gives the empty list; an array its elements by the i64 rule; else fails ("a sequence").
bool deserialize_i64_list(Cursor& c, std::vector<std::int64_t>& out);
// null gives the empty list; an array its elements by the text rule; else fails ("a sequence").
bool deserialize_opt_string_list(Cursor& c, std::vector<std::string>& out);

// null gives none; any other value is kept whole.
inline bool opt_json_value_from_value(Cursor& c, std::optional<Json>& out) {
  return deserialize_opt_json_value(c, out);
}
// null gives none; an array its elements kept whole; anything else fails ("a sequence").
bool opt_json_value_list_from_value(Cursor& c, std::optional<std::vector<Json>>& out);
// An array of strings; null and every other kind fail ("a sequence").
bool string_list_from_value(Cursor& c, std::vector<std::string>& out);

}  // namespace qx::json
