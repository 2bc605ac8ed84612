/*
 * Reads texts out of parsed JSON, tests and filters plain text, and sets members on request
 * bodies. The field reader and the list reader both send non-string values through number_text, so
 * a number comes out alike in either. Unusable input shows in the result, as none, false or a
 * shorter text or list.
 */
#include "common/json/helpers.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/white_space.hpp"

namespace qx::json {

std::optional<std::string> number_text(const Json& value) {
  switch (value.type()) {
    // Unsigned is a kind of its own because values above 9223372036854775807 do not fit the
    // int64_t of the next case.
    case Json::value_t::number_unsigned:
      return number_as_text(value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return number_as_text(value.get<std::int64_t>());
    case Json::value_t::number_float:
      return number_as_text(value.get<double>());
    default:
      return std::nullopt;
  }
}

std::optional<std::string> json_field_trimmed_text(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  if (it->is_string()) {
    // t is a view into the member's string, so the return copies it; blank text gives none rather
    // than an empty string.
    std::string_view t = text::trim(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return number_text(*it);
}

std::vector<std::string> json_texts(const std::vector<Json>& values) {
  std::vector<std::string> out;
  for (const Json& v : values) {
    if (v.is_string()) {
      // Tested untrimmed, unlike the field reader, so a string of two spaces stays in.
      if (!v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
    } else if (auto n = number_text(v)) {
      out.push_back(std::move(*n));
    }
  }
  return out;
}

bool array_text_has_items(std::string_view text) {
  // JSON's white space: space, tab, line feed and carriage return.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t from = 0, to = text.size();
  while (from < to && space(text[from])) ++from;
  while (to > from && space(text[to - 1])) --to;
  // The length test must come first: blank text leaves from equal to to, and indexing would then
  // leave the trimmed range.
  if (to - from < 2 || text[from] != '[' || text[to - 1] != ']') return false;
  for (std::size_t i = from + 1; i + 1 < to; ++i)
    if (!space(text[i])) return true;
  return false;
}

std::string sanitize_path_segment(std::string_view text) {
  std::string out;
  // Unwanted bytes are dropped, not replaced, so the result may be empty and different texts may
  // give the same segment.
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_')
      out += c;
  }
  return out;
}

Json reserialize_json_value(const Json& value) {
  auto r = parse(write_compact(value));
  return r ? std::move(*r) : value;
}

void json_map_put_str(Json& object, std::string_view key, std::string_view text) {
  object[std::string(key)] = std::string(text);
}

void json_map_put_opt_string(Json& object, std::string_view key,
                             const std::optional<std::string>& text) {
  // None stores an explicit null, so the key is still written.
  object[std::string(key)] = text ? Json(*text) : Json(nullptr);
}

void json_map_put_i64(Json& object, std::string_view key, std::int64_t value) {
  object[std::string(key)] = value;
}

void json_map_put_opt_string_list(Json& object, std::string_view key,
                                  const std::optional<std::vector<std::string>>& texts) {
  object[std::string(key)] = texts ? Json(*texts) : Json(nullptr);
}

void json_map_put_opt_value_list(Json& object, std::string_view key,
                                 const std::optional<std::vector<Json>>& values) {
  object[std::string(key)] = values ? Json(*values) : Json(nullptr);
}

}  // namespace qx::json
