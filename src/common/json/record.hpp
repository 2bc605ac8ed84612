// The JSON record kit: every serialised record is a declarative table of fields, read and
// written by one set of rules.
//
//   struct ManifestPin { std::int64_t master = 0; std::int64_t voucher = 0; };
//   struct Seat {
//     std::int64_t id = 0;
//     std::string email;
//     std::optional<std::string> name;      // optional: absent or null gives none
//     bool active = true;
//     std::vector<ManifestPin> pins;
//   };
//
//   // Found by argument-dependent lookup: declare it beside the struct, in its namespace.
//   inline auto json_record(const Seat*) {
//     using namespace qx::json;
//     return record<Seat>("Seat",
//         field("id", &Seat::id),                              // required
//         field("email", &Seat::email).alias("mail"),
//         field("name", &Seat::name),                          // std::optional => optional
//         field("active", &Seat::active).defaulted(true),      // absent gives true; null fails
//         field("pins", &Seat::pins).null_tolerant());         // absent or null gives {}
//   }
//
//   qx::Result<Seat, qx::json::ReadError> s = qx::json::read_text<Seat>(body);
//   qx::Result<Seat, qx::json::ReadError> v = qx::json::read_value<Seat>(envelope["data"]);
//   std::string out = qx::json::write(seat);   // {"id":1,"email":"a@b","name":null,...}
//
// Reading rules (both paths):
// - keys are matched byte for byte with the declared keys and aliases; unknown keys are read
//   over (they must be well-formed) and dropped, any number of times;
// - a known key seen twice fails with "duplicate field `<key>`" (text path only: a parsed
//   value cannot repeat a key);
// - at the end of the object, fields not seen are settled in declaration order: optional gives
//   none, defaulted and null-tolerant give their value, the first required one fails with
//   "missing field `<key>`";
// - a record also reads from an array of its fields in declared order; a short array fails with
//   "invalid length <n>, expected struct <Name> with <N> elements" unless the missing trailing
//   fields have defaults (or are marked omittable);
// - type failures read "invalid type: <found>, expected <wanted>", range failures
//   "invalid value: <found>, expected <wanted>";
// - the text path appends " at line L column C"; the value path (members visited in ascending
//   byte order of their keys) appends nothing.
// Writing: compact, keys in declared order (or byte order, `.keys_in_byte_order()`), a none
// optional written as null unless the field says `.skip_none()`; a field that says
// `.skip_default()` is left out while it holds its default (a flag sent only when set).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json/cursor.hpp"
#include "common/json/raw_json.hpp"
#include "common/json/writer.hpp"
#include "common/result.hpp"
#include "common/text/same_bytes.hpp"

namespace qx::json {

// ReadError: why a read failed, as the exact failure text.
struct ReadError {
  std::string message;
  const std::string& display() const { return message; }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = Result<T, ReadError>;

// Codec<T>: how one type is read and written. Specialised below for the built-in types; records
// (json_record) and enumerations (json_enum) are picked up automatically.
template <class T, class = void>
struct Codec;

// ---------------------------------------------------------------------------------------------
// Fields and records

enum class Presence : std::uint8_t {
  Required,      // absence fails with the missing-field text
  Optional,      // absence gives none (null is read by the type, so std::optional gives none)
  Defaulted,     // absence gives the default; null is read by the type
  NullTolerant,  // absence and null both give the default
};

template <class M>
using FieldReader = bool (*)(Cursor&, M&);
template <class M>
using FieldWriter = void (*)(Writer&, const M&);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence = IsOptional<M>::value ? Presence::Optional : Presence::Required;
  std::array<std::string_view, 4> aliases{};
  std::uint8_t alias_count = 0;
  bool omittable_in_array = false;
  bool skip_if_none = false;
  bool skip_if_default = false;
  M default_value{};
  FieldReader<M> reader = nullptr;
  FieldWriter<M> writer = nullptr;

  // Another key that reads this field (never written).
  Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases[f.alias_count++] = other;
    return f;
  }
  Field required() const { return with_presence(Presence::Required); }
  Field optional() const { return with_presence(Presence::Optional); }
  Field defaulted(M value = M{}) const {
    Field f = with_presence(Presence::Defaulted);
    f.default_value = std::move(value);
    return f;
  }
  Field null_tolerant(M value = M{}) const {
    Field f = with_presence(Presence::NullTolerant);
    f.default_value = std::move(value);
    return f;
  }
  // May be left off the end of the array form (defaulted and null-tolerant fields always may).
  Field omittable() const {
    Field f = *this;
    f.omittable_in_array = true;
    return f;
  }
  // Writers leave the key out when the optional holds none.
  Field skip_none() const {
    Field f = *this;
    f.skip_if_none = true;
    return f;
  }
  // Writers leave the key out while the member (a scalar or a string) equals the field's default.
  Field skip_default() const {
    Field f = *this;
    f.skip_if_default = true;
    return f;
  }
  // A shared reader instead of the type's own; it is handed null too.
  Field read_with(FieldReader<M> fn) const {
    Field f = *this;
    f.reader = fn;
    return f;
  }
  Field write_with(FieldWriter<M> fn) const {
    Field f = *this;
    f.writer = fn;
    return f;
  }

  bool matches(std::string_view k) const {
    if (text::same_bytes(k, key)) return true;
    for (std::uint8_t i = 0; i < alias_count; ++i)
      if (text::same_bytes(k, aliases[i])) return true;
    return false;
  }
  bool may_end_array() const {
    return omittable_in_array || presence == Presence::Defaulted ||
           presence == Presence::NullTolerant;
  }

 private:
  Field with_presence(Presence p) const {
    Field f = *this;
    f.presence = p;
    return f;
  }
};

template <class R, class M>
Field<R, M> field(std::string_view key, M R::*member) {
  Field<R, M> f;
  f.key = key;
  f.member = member;
  return f;
}

template <class R, class... M>
struct RecordDesc {
  static constexpr std::size_t kSize = sizeof...(M);

  std::string_view name;
  std::string expecting;       // "struct Name"
  std::string expecting_size;  // "struct Name with N elements"
  std::tuple<Field<R, M>...> fields;
  KeyOrder order = KeyOrder::Declared;

  RecordDesc keys_in_byte_order() && {
    order = KeyOrder::Byte;
    return std::move(*this);
  }
  // Every optional field may be left off the end of the array form too.
  RecordDesc optionals_may_end_array() && {
    std::apply(
        [](auto&... f) {
          ((f.omittable_in_array = f.omittable_in_array || f.presence == Presence::Optional), ...);
        },
        fields);
    return std::move(*this);
  }

  // The declared keys in order, and whether one key or alias names two fields.
  std::array<std::string_view, kSize> keys{};
  bool names_shared = false;
  // The lengths of the keys and aliases, one bit each (63 for any longer): a key of another
  // length names no field.
  std::uint64_t name_lengths = 0;
  static constexpr std::uint64_t length_bit(std::size_t length) {
    return std::uint64_t{1} << std::min<std::size_t>(length, 63);
  }

  // find_from: as `find`, trying field `hint` first (objects mostly hold the fields in their
  // declared order, so the one after the last found is the likely one).
  std::size_t find_from(std::size_t hint, std::string_view key) const {
    if (!names_shared && hint < kSize && text::same_bytes(keys[hint], key)) return hint;
    return find(key);
  }
  std::size_t find(std::string_view key) const {
    if ((name_lengths & length_bit(key.size())) == 0) return kSize;
    std::size_t found = kSize;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(fields).matches(key) ? (found = I, true) : false) || ...);
    }
    (std::index_sequence_for<M...>{});
    return found;
  }
  std::string_view key_at(std::size_t index) const {
    std::string_view k;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (k = std::get<I>(fields).key, true) : false) || ...);
    }
    (std::index_sequence_for<M...>{});
    return k;
  }
};

// record<R>(name, fields...): the table of a record; its expecting text is "struct <name>".
template <class R, class... M>
RecordDesc<R, M...> record(std::string_view name, Field<R, M>... fields) {
  RecordDesc<R, M...> d{name, "struct " + std::string(name),
                        "struct " + std::string(name) + " with " + std::to_string(sizeof...(M)) +
                            (sizeof...(M) == 1 ? " element" : " elements"),
                        std::tuple<Field<R, M>...>(std::move(fields)...)};
  std::vector<std::string_view> names;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((d.keys[i++] = f.key, names.push_back(f.key),
          names.insert(names.end(), f.aliases.begin(), f.aliases.begin() + f.alias_count)),
         ...);
      },
      d.fields);
  for (std::string_view n : names) d.name_lengths |= d.length_bit(n.size());
  std::sort(names.begin(), names.end());
  d.names_shared = std::adjacent_find(names.begin(), names.end()) != names.end();
  return d;
}

template <class T>
concept DescribedRecord = requires {
  json_record(static_cast<const T*>(nullptr));
};

// describe<R>(): the record's table, built once.
template <DescribedRecord R>
const auto& describe() {
  static const auto desc = json_record(static_cast<const R*>(nullptr));
  return desc;
}

// ---------------------------------------------------------------------------------------------
// Enumerations of unit variants: read from the variant's name, or a one-key object whose key is
// the name and whose value is null; written as the name.
//
//   enum class UnlinkScope { Company, All };
//   inline auto json_enum(const UnlinkScope*) {
//     return qx::json::enumeration<UnlinkScope>({{"company", UnlinkScope::Company},
//                                                {"all", UnlinkScope::All}});
//   }

template <class E>
struct EnumDesc {
  std::vector<std::pair<std::string_view, E>> variants;
};

template <class E>
EnumDesc<E> enumeration(std::vector<std::pair<std::string_view, E>> variants) {
  return EnumDesc<E>{std::move(variants)};
}

template <class T>
concept DescribedEnum = requires {
  json_enum(static_cast<const T*>(nullptr));
};

template <DescribedEnum E>
const EnumDesc<E>& describe_enum() {
  static const EnumDesc<E> desc = json_enum(static_cast<const E*>(nullptr));
  return desc;
}

// "unknown variant `x`, expected `a` or `b`" (one of ..., for three or more).
std::string unknown_variant(std::string_view given, const std::vector<std::string_view>& names);
bool read_variant_name(Cursor& c, std::string_view& name);

// ---------------------------------------------------------------------------------------------
// Reading and writing entry points

// read_text<T>: reads one whole JSON text (one value, JSON white space around it).
template <class T>
ReadResult<T> read_text(std::string_view text);
// read_value<T>: reads from an already parsed value (no duplicate keys, no positions).
template <class T>
ReadResult<T> read_value(const Json& value);
// parse: JSON text into a value by the same syntax rules (objects in byte order of their keys,
// the later of a repeated key winning).
ReadResult<Json> parse(std::string_view text);
// write<T>: the compact JSON text of a value.
template <class T>
std::string write(const T& value);

// ---------------------------------------------------------------------------------------------
// Codecs of the built-in types

template <>
struct Codec<std::string> {
  static bool read(Cursor& c, std::string& out) {
    if (std::string_view s; c.take_string(s)) {
      out.assign(s);
      return true;
    }
    const Token t = c.peek();
    if (t.kind != TokenKind::String) return c.invalid_type("a string");
    out.assign(c.text(t));
    c.next();
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read(Cursor& c, bool& out) {
    if (c.take_bool(out)) return true;
    const Token t = c.peek();
    if (t.kind != TokenKind::Bool) return c.invalid_type("a boolean");
    out = t.boolean;
    c.next();
    return true;
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                 !std::is_same_v<I, char>>> {
  static bool read(Cursor& c, I& out) {
    std::uint64_t bits = 0;
    bool negative = false;
    if (c.quick_integer(bits, negative)) {
      // In range: taken here; out of it, the general path below words the failure.
      if (!negative) {
        if (bits <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          out = static_cast<I>(bits);
          c.pass_integer();
          return true;
        }
      } else if constexpr (std::is_signed_v<I>) {
        const auto i = static_cast<std::int64_t>(bits);
        if (i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          out = static_cast<I>(i);
          c.pass_integer();
          return true;
        }
      }
    }
    const Token t = c.peek();
    if (t.kind == TokenKind::UInt) {
      if (t.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return c.invalid_value(integer_name<I>());
      out = static_cast<I>(t.u);
    } else if (t.kind == TokenKind::NegInt) {
      if constexpr (std::is_unsigned_v<I>) {
        return c.invalid_value(integer_name<I>());
      } else {
        if (t.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
          return c.invalid_value(integer_name<I>());
        out = static_cast<I>(t.i);
      }
    } else {
      return c.invalid_type(integer_name<I>());
    }
    c.next();
    return true;
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>)
      w.i64(v);
    else
      w.u64(v);
  }
};

template <>
struct Codec<double> {
  static bool read(Cursor& c, double& out) {
    if (c.take_double(out)) return true;
    const Token t = c.peek();
    switch (t.kind) {
      case TokenKind::UInt:
        out = static_cast<double>(t.u);
        break;
      case TokenKind::NegInt:
        out = static_cast<double>(t.i);
        break;
      case TokenKind::Float:
        out = t.d;
        break;
      default:
        return c.invalid_type("f64");
    }
    c.next();
    return true;
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<Json> {
  static bool read(Cursor& c, Json& out) { return c.read_json(out); }
  static void write(Writer& w, const Json& v) { w.json(v, KeyOrder::Byte); }
};

template <>
struct Codec<RawJson> {
  static bool read(Cursor& c, RawJson& out) { return c.read_raw(out); }
  static void write(Writer& w, const RawJson& v) { w.raw(v.text()); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Cursor& c, std::optional<T>& out) {
    if (c.at_null()) {
      out.reset();
      c.pass_null();
      return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      // made from its text in place, rather than an empty string assigned to
      if (std::string_view s; c.take_string(s)) {
        out.emplace(s);
        return true;
      }
    }
    out.emplace();
    return Codec<T>::read(c, *out);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Cursor& c, std::vector<T>& out) {
    if (!c.at_begin_array()) return c.invalid_type("a sequence");
    out.clear();
    out.reserve(c.elements());
    c.enter_array();
    while (!c.at_end_array()) {
      if constexpr (std::is_same_v<T, std::string>) {
        // made from its text in place, as an optional's string is
        if (std::string_view s; c.take_string(s)) {
          out.emplace_back(s);
          continue;
        }
      }
      if (!Codec<T>::read(c, out.emplace_back())) return false;
    }
    c.leave();
    return true;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Cursor& c, std::map<std::string, T>& out) {
    if (c.peek().kind != TokenKind::BeginObject) return c.invalid_type("a map");
    c.next();
    out.clear();
    for (;;) {
      const Token k = c.peek();
      if (k.kind == TokenKind::EndObject) break;
      if (k.kind != TokenKind::Key) return c.syntax_error();
      std::string key(c.text(k));
      c.next();
      T value{};
      if (!Codec<T>::read(c, value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    c.next();
    return true;
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
};

// Elements beyond a fixed-size array form: "trailing characters" on the text path, the array's
// length against "fewer elements in array" on the value path. `read` elements were consumed.
bool extra_elements(Cursor& c, std::size_t read);

// A pair reads from and writes as a two-element array.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(Cursor& c, std::pair<A, B>& out) {
    if (c.peek().kind != TokenKind::BeginArray) return c.invalid_type("a tuple of size 2");
    c.next();
    if (c.peek().kind == TokenKind::EndArray) return c.invalid_length(0, "a tuple of size 2");
    if (!Codec<A>::read(c, out.first)) return false;
    if (c.peek().kind == TokenKind::EndArray) return c.invalid_length(1, "a tuple of size 2");
    if (!Codec<B>::read(c, out.second)) return false;
    if (c.peek().kind != TokenKind::EndArray) return extra_elements(c, 2);
    c.next();
    return true;
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

template <DescribedEnum E>
struct Codec<E> {
  static bool read(Cursor& c, E& out) {
    std::string_view name;
    if (!read_variant_name(c, name)) return false;
    const auto& d = describe_enum<E>();
    for (const auto& [n, v] : d.variants) {
      if (n == name) {
        out = v;
        return true;
      }
    }
    std::vector<std::string_view> names;
    for (const auto& [n, v] : d.variants) names.push_back(n);
    return c.fail(unknown_variant(name, names));
  }
  static void write(Writer& w, E v) {
    for (const auto& [n, e] : describe_enum<E>().variants) {
      if (e == v) {
        w.string(n);
        return;
      }
    }
    w.null();
  }
};

// ---------------------------------------------------------------------------------------------
// Records

namespace detail {

template <class R, class M>
bool read_field(Cursor& c, const Field<R, M>& f, R& out) {
  M& m = out.*f.member;
  if (f.presence == Presence::NullTolerant && c.at_null()) {
    m = f.default_value;
    c.pass_null();
    return true;
  }
  return f.reader ? f.reader(c, m) : Codec<M>::read(c, m);
}

template <class R, class M>
void settle_absent(const Field<R, M>& f, R& out) {
  if (f.presence != Presence::Optional) {
    out.*f.member = f.default_value;
  } else if constexpr (IsOptional<M>::value) {
    (out.*f.member).reset();
  } else {
    out.*f.member = M{};
  }
}

template <class R, class M>
void write_field(Writer& w, const Field<R, M>& f, const R& in) {
  const M& m = in.*f.member;
  if constexpr (IsOptional<M>::value) {
    if (f.skip_if_none && !m) return;
  }
  if constexpr (std::is_scalar_v<M> || std::is_same_v<M, std::string>) {
    if (f.skip_if_default && m == f.default_value) return;
  }
  w.key(f.key);
  if (f.writer)
    f.writer(w, m);
  else
    Codec<M>::write(w, m);
}

template <class R, class... M>
bool read_object(Cursor& c, const RecordDesc<R, M...>& d, R& out) {
  constexpr std::size_t N = sizeof...(M);
  c.enter_object();
  std::array<bool, N> seen{};
  std::size_t hint = 0;
  for (;;) {
    std::string_view key;
    if (!c.at_key(key)) {
      if (c.at_end_object()) break;
      return c.syntax_error();
    }
    const std::size_t idx = d.find_from(hint, key);
    if (idx == N) {
      c.pass_key();
      c.skip();
      continue;
    }
    if (seen[idx]) return c.duplicate_field(d.key_at(idx));
    seen[idx] = true;
    hint = idx + 1;
    c.pass_key();
    bool ok = true;
    // The field's reader, chosen in place (a call to this choice for each key measured slower).
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
      (void)((idx == I ? (ok = read_field(c, std::get<I>(d.fields), out), true) : false) || ...);
    }
    (std::index_sequence_for<M...>{});
    if (!ok) return false;
  }
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       if (!ok || seen[I]) return;
       const auto& f = std::get<I>(d.fields);
       if (f.presence == Presence::Required)
         ok = c.missing_field(f.key);
       else
         settle_absent(f, out);
     }()),
     ...);
  }
  (std::index_sequence_for<M...>{});
  if (!ok) return false;
  c.leave();
  return true;
}

template <class R, class... M>
bool read_array(Cursor& c, const RecordDesc<R, M...>& d, R& out) {
  c.enter_array();
  bool ok = true;
  std::size_t read = 0;
  bool ended = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       if (!ok) return;
       const auto& f = std::get<I>(d.fields);
       if (!ended && c.peek().kind == TokenKind::EndArray) ended = true;
       if (ended) {
         if (f.may_end_array())
           settle_absent(f, out);
         else
           ok = c.invalid_length(I, d.expecting_size);
         return;
       }
       ok = read_field(c, f, out);
       ++read;
     }()),
     ...);
  }
  (std::index_sequence_for<M...>{});
  if (!ok) return false;
  if (c.peek().kind != TokenKind::EndArray) return extra_elements(c, read);
  c.next();
  return true;
}

}  // namespace detail

template <DescribedRecord R>
struct Codec<R> {
  static bool read(Cursor& c, R& out) {
    const auto& d = describe<R>();
    if (c.at_begin_object()) return detail::read_object(c, d, out);
    if (c.at_begin_array()) return detail::read_array(c, d, out);
    return c.invalid_type(d.expecting);
  }
  static void write(Writer& w, const R& v) {
    const auto& d = describe<R>();
    w.begin_object();
    if (d.order == KeyOrder::Declared) {
      std::apply([&](const auto&... f) { (detail::write_field(w, f, v), ...); }, d.fields);
    } else {
      static const auto order = byte_order(d);
      for (std::size_t idx : order) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          (void)((idx == I ? (detail::write_field(w, std::get<I>(d.fields), v), true) : false) ||
                 ...);
        }
        (std::make_index_sequence<std::tuple_size_v<decltype(d.fields)>>{});
      }
    }
    w.end_object();
  }

 private:
  template <class D>
  static std::vector<std::size_t> byte_order(const D& d) {
    std::vector<std::size_t> idx(D::kSize);
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(),
              [&](std::size_t a, std::size_t b) { return d.key_at(a) < d.key_at(b); });
    return idx;
  }
};

// ---------------------------------------------------------------------------------------------

template <class T>
ReadResult<T> read_text(std::string_view text) {
  // The quick tape first; a read that does not succeed on it is done again on the exact one.
  if (auto quick = Tape::from_text_quick(text)) {
    Cursor c(*quick);
    T out{};
    if (Codec<T>::read(c, out) && c.peek().kind == TokenKind::End) return out;
  }
  auto tape = Tape::from_text(text);
  Cursor c(*tape);
  T out{};
  if (!Codec<T>::read(c, out)) return fail(ReadError{c.take_error()});
  if (c.peek().kind != TokenKind::End) {
    c.syntax_error();
    return fail(ReadError{c.take_error()});
  }
  return out;
}

template <class T>
ReadResult<T> read_value(const Json& value) {
  auto tape = Tape::from_value(value);
  Cursor c(*tape);
  T out{};
  if (!Codec<T>::read(c, out)) return fail(ReadError{c.take_error()});
  return out;
}

template <class T>
std::string write(const T& value) {
  Writer w;
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace qx::json
