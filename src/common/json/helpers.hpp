// JSON helpers of the cloud clients: field texts, the path-segment filter, and the member
// setters of request bodies. None of them fails. Trimming is text::trim (common/text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace qx::json {

// number_text: a JSON number as text (see number_as_text); none for any other kind.
std::optional<std::string> number_text(const Json& value);

// json_field_trimmed_text: for an object holding `key`: a string member trimmed (none when
// nothing is left), a number member as text, any other member none. Otherwise none.
std::optional<std::string> json_field_trimmed_text(const Json& value, std::string_view key);

// json_texts: each non-empty string element unchanged and each number as text, in order; the
// other elements are left out.
std::vector<std::string> json_texts(const std::vector<Json>& values);

// array_text_has_items: whether `text`, a JSON array text the program wrote itself (such as a
// stored batch's records), holds at least one item: false for an empty text, one not delimited
// by [ and ] (JSON white space aside), and [ ] with only white space inside. The items are
// neither read nor checked, so a large array costs no parse.
bool array_text_has_items(std::string_view text);

// sanitize_path_segment: keeps only A-Z, a-z, 0-9, '-' and '_', in order.
std::string sanitize_path_segment(std::string_view text);

// clone_json_values: a deep copy.
inline std::vector<Json> clone_json_values(const std::vector<Json>& values) { return values; }
inline Json json_string_from_str(std::string_view text) { return Json(std::string(text)); }
inline Json json_string_from_string(const std::string& text) { return Json(text); }
// reserialize_json_value: the value written and read back; equal to the input.
Json reserialize_json_value(const Json& value);

// Member setters of request bodies: each adds the member or replaces an earlier one of the same
// key. Write the body with write_compact(body) to get its members in byte order of the keys.
void json_map_put_str(Json& object, std::string_view key, std::string_view text);
void json_map_put_opt_string(Json& object, std::string_view key,
                             const std::optional<std::string>& text);
void json_map_put_i64(Json& object, std::string_view key, std::int64_t value);
void json_map_put_opt_string_list(Json& object, std::string_view key,
                                  const std::optional<std::vector<std::string>>& texts);
void json_map_put_opt_value_list(Json& object, std::string_view key,
                                 const std::optional<std::vector<Json>>& values);

}  // namespace qx::json
