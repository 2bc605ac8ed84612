// The strict reading rules of the records the posting code keeps in the vault (the registration
// outbox, the pending links, the push snapshot inside an outbox entry): a text member takes a
// JSON string only, a flag true or false only, an integer a JSON integer within its range only
// (no fraction, exponent or quoted number); a member named twice in one object, or anything
// but white space after the value, makes the whole text unreadable.
//
//   auto top = stored::parse_strict(text);        // none when unreadable
//   e.id = stored::text_of(stored::required(o, "id"));   // throws stored::Unreadable
//
// A value of the wrong JSON type where a record belongs fails with the words that name the
// record: "invalid type: integer `3`, expected struct PendingLink".
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.hpp"
#include "common/result.hpp"
#include "common/text/debug_quote.hpp"

namespace qx::app::uploads::stored {

// A plain (unordered) nlohmann value is enough to read: members are looked up by name.
using Value = nlohmann::json;

// Unreadable: why a stored text does not read; `why` is empty where only the fact is known.
struct Unreadable {
  std::string why;
};

// found_text: a value as the found part of a failure text.
inline std::string found_text(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + json::number_as_text(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + json::number_as_text(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + json::number_as_text(v.get<double>()) + "`";
    case Value::value_t::string:
      return "string " + text::debug_quoted(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// wrong_type: the failure of a value of the wrong JSON type where `expected` belongs.
inline Unreadable wrong_type(const Value& v, std::string_view expected) {
  return Unreadable{"invalid type: " + found_text(v) + ", expected " + std::string(expected)};
}

inline const std::string& text_of(const Value& v) {
  if (!v.is_string()) throw Unreadable{};
  return v.get_ref<const std::string&>();
}

inline std::int64_t int64_of(const Value& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw Unreadable{};
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) throw Unreadable{};
  return v.get<std::int64_t>();
}

inline std::uint32_t uint32_of(const Value& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    throw Unreadable{};
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

inline bool flag_of(const Value& v) {
  if (!v.is_boolean()) throw Unreadable{};
  return v.get<bool>();
}

template <class T, class Read>
std::optional<T> optional_of(const Value* v, Read read) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return read(*v);
}

inline const Value* member(const Value& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

inline const Value& required(const Value& object, const char* name) {
  const Value* v = member(object, name);
  if (v == nullptr) throw Unreadable{};
  return *v;
}

inline std::optional<std::string> optional_text(const Value* v) {
  return optional_of<std::string>(v, [](const Value& x) { return text_of(x); });
}

inline std::optional<std::int64_t> optional_int64(const Value* v) {
  return optional_of<std::int64_t>(v, int64_of);
}

// parse_strict: the whole text as one JSON value; none for a syntax error, bytes that are not
// UTF-8, trailing text or a member named twice in one object.
inline std::optional<Value> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  auto watch = [&](int, Value::parse_event_t event, Value& parsed) {
    if (event == Value::parse_event_t::object_start)
      keys.emplace_back();
    else if (event == Value::parse_event_t::object_end && !keys.empty())
      keys.pop_back();
    else if (event == Value::parse_event_t::key && !keys.empty() &&
             !keys.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  Value all = Value::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (repeated || all.is_discarded()) return std::nullopt;
  return all;
}

// read_array: each element of a top-level array through `read`, or why the text is not such an
// array or an element does not read.
template <class T, class Read>
Result<std::vector<T>, std::string> read_array(std::string_view text, Read read) {
  auto all = parse_strict(text);
  if (!all) return fail(std::string("not well-formed JSON, or a key named twice"));
  if (!all->is_array()) return fail(wrong_type(*all, "a sequence").why);
  std::vector<T> out;
  try {
    for (const Value& element : *all) out.push_back(read(element));
  } catch (const Unreadable& e) {
    return fail(e.why.empty() ? std::string("a member is missing or of the wrong type") : e.why);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string(e.what()));
  }
  return out;
}

}  // namespace qx::app::uploads::stored
