// Writer: compact JSON text (no white space), UTF-8 written as is, "/" not escaped; quotes,
// backslashes and control characters escaped. Floating-point numbers are written as
// number_as_text gives them; NaN and the infinities as null.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::json {

// plain_word: the high bit of each byte of the eight in `x` (little-endian) that is below
// 0x20, a quote, a backslash or not ASCII; flags above the lowest may be spurious (borrows),
// the lowest is exact, so the word is plain exactly when none is set.
inline std::uint64_t plain_word_hits(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t b = x ^ (kOnes * '\\');
  return (((x - kOnes * 0x20) & ~x) | ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | x) & kHigh;
}

inline bool is_plain_byte(unsigned char c) {
  return c >= 0x20 && c != '"' && c != '\\' && c < 0x80;
}

// plain_prefix: how many leading bytes of `s` a JSON string takes as they are (printable
// ASCII other than the quote and the backslash), eight at a time.
inline std::size_t plain_prefix(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (const std::uint64_t hit = plain_word_hits(x))
        return i + static_cast<std::size_t>(std::countr_zero(hit) >> 3);
    }
  }
  for (; i < n; ++i)
    if (!is_plain_byte(static_cast<unsigned char>(p[i]))) break;
  return i;
}

// copy_plain: copies `s` to `to` (room for s.size() bytes) when the whole text is plain, in
// one pass; false, with `to` partly written, when some byte must be escaped.
[[gnu::always_inline]] inline bool copy_plain(char* to, std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      std::uint64_t x;
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        std::memcpy(&x, p + i, 8);
        if (plain_word_hits(x)) return false;
        std::memcpy(to + i, &x, 8);
      }
      if (i < n) {  // the last eight bytes again, overlapping those done
        std::memcpy(&x, p + n - 8, 8);
        if (plain_word_hits(x)) return false;
        std::memcpy(to + n - 8, &x, 8);
      }
      return true;
    }
    if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      if (plain_word_hits(a | (std::uint64_t{b} << 32))) return false;
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
      return true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_plain_byte(static_cast<unsigned char>(p[i]))) return false;
    to[i] = p[i];
  }
  return true;
}

// append_string: `s` as a quoted JSON string at the end of `out` (the Writer's escaping).
void append_string(std::string& out, std::string_view s);

// KeyOrder: how the members of an object are ordered when written.
enum class KeyOrder : std::uint8_t {
  Declared,  // the order the record declares them (or a qx::Json holds them)
  Byte,      // ascending byte order of the keys
};

// number_as_text: an integer as its decimal digits; a double as the shortest digits that read
// back the same, in full with a decimal point from 1e-5 up to below 1e16 (3.0, 2.5, 0.0),
// otherwise with an exponent (1e16, 1.5e-7).
std::string number_as_text(double value);
std::string number_as_text(std::int64_t value);
std::string number_as_text(std::uint64_t value);

class Writer {
 public:
  Writer() = default;
  // Writes on after the text already in `out` (which the caller takes back with take()), so
  // many values can share one buffer; the first value gets no comma.
  explicit Writer(std::string out) : out_(std::move(out)) {}

  void null() {
    comma();
    out_ += "null";
  }
  void boolean(bool v) {
    comma();
    out_ += v ? "true" : "false";
  }
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  void string(std::string_view v) {
    comma();
    escape(v);
  }
  void key(std::string_view k) {
    comma();
    escape(k);
    out_ += ':';
    after_key_ = true;
  }
  void begin_object() {
    comma();
    out_ += '{';
    first_ = true;
  }
  void end_object() {
    out_ += '}';
    first_ = false;
  }
  void begin_array() {
    comma();
    out_ += '[';
    first_ = true;
  }
  void end_array() {
    out_ += ']';
    first_ = false;
  }
  // A JSON text already written elsewhere, inserted as one value.
  void raw(std::string_view json_text) {
    comma();
    out_ += json_text;
  }
  void json(const Json& value, KeyOrder order = KeyOrder::Byte);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void comma() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_ += ',';
    }
    first_ = false;
  }
  void escape(std::string_view s);

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

// write_compact: a JSON value as compact text.
std::string write_compact(const Json& value, KeyOrder order = KeyOrder::Byte);

}  // namespace qx::json
