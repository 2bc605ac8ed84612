// Uuid: a 128-bit identifier, written as lower-case hyphenated text (8-4-4-4-12).
//
//   qx::Uuid id = qx::Uuid::new_v7();
//   std::string text = id.to_string();         // "0193c1a2-7b3e-7f01-8a2c-5d9e0f112233"
//   std::optional<qx::Uuid> back = qx::Uuid::parse(text);
//
// new_v7 ids carry the Unix time in milliseconds, then a 42-bit counter shared by the whole
// process (seeded at random at each new millisecond), then random bits, so ids made one after
// another sort in the order they were made, also within one millisecond and across threads.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid new_v7();
  // new_v4: 122 random bits, for ids that must not reveal when they were made.
  static Uuid new_v4();
  // parse: accepts the hyphenated form in either case; nothing else.
  static std::optional<Uuid> parse(std::string_view text);
  // parse_any_form: the hyphenated form, the simple one (32 hex digits), either in braces, or
  // "urn:uuid:" and the hyphenated form; hex digits in either case; nothing around them.
  static std::optional<Uuid> parse_any_form(std::string_view text);

  std::string to_string() const;
  // write_text: the same 36 characters into `out`, for a caller that only compares or binds them.
  void write_text(char (&out)[36]) const;
  int version() const { return bytes[6] >> 4; }
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace qx
