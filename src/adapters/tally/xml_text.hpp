// Text functions shared by every Tally envelope builder and reply reader.
//
// Writing: `xml_escape` makes any value safe inside an element or a double-quoted attribute
// value; `xml_text` also flattens line breaks and drops control characters, for free texts
// that come from documents, the cloud or the AI agent.
// Reading: `clean_text`, `push_entity_ref`, `store_clean_text` and `parse_tally_int` serve
// the readers that walk a reply with XmlReader; `tag_count`, `read_count`, `first_tag_text` and
// `read_last_voucher_id` pick one value out of a reply by plain text search; `line_errors` and
// `plain_line_errors` collect Tally's LINEERROR texts.
//
// All functions are pure and never fail; a value that cannot be read is "no value".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::tally {

// xml_escape: "&" "<" ">" '"' "'" replaced by their five entities ("&" first).
std::string xml_escape(std::string_view text);

// xml_text: tab, line feed and carriage return become one space each, every other control
// character (U+0000-U+001F, U+007F-U+009F) is dropped, then the result is escaped.
// Nothing is trimmed.
std::string xml_text(std::string_view text);

// The general text rules are common/text's; the readers know them by these names.
// trim_ws: the text without Unicode White_Space at either end. A text that begins and ends
// with a printable ASCII byte (most values), or an empty one, has none to lose.
inline std::string_view trim_ws(std::string_view text) {
  auto solid = [](char c) { return c > ' ' && c < '\x7f'; };
  if (text.empty() || (solid(text.front()) && solid(text.back()))) return text;
  return text::trim(text);
}

// strip_controls: the text without U+0000-U+001F and U+007F-U+009F.
std::string strip_controls(std::string_view text);

// clean_text: control characters removed, then Unicode white space trimmed.
std::string clean_text(std::string_view text);

// lower_unicode: full Unicode lower-casing (locale-independent).
inline std::string lower_unicode(std::string_view text) { return text::unicode_lower(text); }
// lower_ascii: ASCII letters lower-cased, every other byte kept.
inline std::string lower_ascii(std::string_view text) { return text::ascii_lower(text); }
inline bool iequals_ascii(std::string_view a, std::string_view b) {
  return text::equals_ignore_ascii_case(a, b);
}

// lower_key: trimmed and lower-cased, the key under which master names are compared.
std::string lower_key(std::string_view text);

// push_entity_ref: appends the character a reference inside text stands for ("amp", "#65",
// "#x20AC"); any other name, or a number that is not a character, appends nothing.
void push_entity_ref(std::string_view ref, std::string& out);

// store_clean_text: the field becomes clean_text(text) when that is not empty; else it keeps
// its value.
void store_clean_text(std::optional<std::string>& field, std::string_view text);

// parse_tally_int: an optional single "+" or "-" then decimal digits, nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> parse_tally_int(std::string_view text);

// tag_count / read_count: the trimmed integer between the first "<NAME>" and the next
// "</NAME>"; 0 (tag_count) or no value (read_count) when missing or not an integer.
std::int64_t tag_count(std::string_view reply, std::string_view name);
std::optional<std::int64_t> read_count(std::string_view reply, std::string_view name);

// first_tag_text: clean_text of the value of the first NAME element (opening tag with or without
// attributes), entities not decoded; no value when missing or empty.
std::optional<std::string> first_tag_text(std::string_view reply, std::string_view name);

// read_last_voucher_id: the integer of the reply's LASTVCHID element.
std::optional<std::int64_t> read_last_voucher_id(std::string_view reply);

// line_errors: the LINEERROR texts in reply order, trimmed, the five entities decoded
// ("&amp;" last), leaving out every text that mentions "already exist" in any case.
std::vector<std::string> line_errors(std::string_view reply);
// decoded_line_errors: the same texts decoded the same way, nothing left out.
std::vector<std::string> decoded_line_errors(std::string_view reply);
// plain_line_errors: the same texts, trimmed only: not decoded, nothing left out.
std::vector<std::string> plain_line_errors(std::string_view reply);

// join: the texts with `sep` between them.
std::string join(const std::vector<std::string>& texts, std::string_view sep);

// truncate_chars: the first n characters (not bytes) of a UTF-8 text.
using text::truncate_chars;

// to_valid_utf8: the bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
inline std::string to_valid_utf8(std::string_view bytes) { return text::utf8_lossy(bytes); }

// valid_utf8_prefix: how many leading bytes form valid UTF-8 (the whole size when all do).
using text::valid_utf8_prefix;

}  // namespace qx::adapters::tally
