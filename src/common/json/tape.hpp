// Tape: a JSON text or value flattened into one array of tokens, which the record readers walk
// forwards (pull style). The text path fills it with RapidJSON's reader (in situ, numbers kept as
// their source text); the value path fills it from a qx::Json with object members in ascending
// byte order of their keys.
//
// A text is first read by simdjson (from_text_quick), which tokenizes a whole reply several
// times faster but keeps no place in the text for each token. Its own document tape (one word
// for each bracket, brace, string and literal, two for each number) is walked by the Cursor as
// it is, with no token array: that tape serves a read that succeeds and needs no source text
// (RawJson). A read that fails on it, or needs the source, is done again on the exact tape
// (from_text), so every failure text and every raw value is as the exact tape gives it.
// simdjson accepts no text that RapidJSON's reader refuses here, and refuses the texts whose
// tokens could differ (integers beyond 64 bits, numbers out of range, lone surrogate escapes);
// any text it refuses, and any nesting deeper than kMaxDepth, is left to the exact tape. A few
// numbers it reads are refused by the exact reader (see quick_refused): a walk of such a text
// ends on an Error token instead of End, so the read is done again on the exact tape too.
//
// A syntax error of the text stops the tape with an Error token at the place it was met, so a
// reader that gets that far reports it, and a reader that fails earlier reports its own failure:
// the failure nearest the start of the text wins, as with a streaming reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace qx::json {

enum class TokenKind : std::uint8_t {
  Null,
  Bool,
  UInt,    // a non-negative integer
  NegInt,  // a negative integer
  Float,   // written with a fraction or exponent, or an integer beyond the 64-bit ranges
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Error,  // a syntax error of the text (message in Tape::error); ends the tape
  End,    // the end of a well-formed tape
};

struct Token {
  TokenKind kind;
  bool boolean = false;
  // Text path: byte offset just after the token in the source text; for String and Key tokens
  // the offset of the opening quote (the end is found on demand, see Tape::end_of). A quick
  // tape has no places: there a BeginArray's `end` is its count of elements (Cursor::elements).
  std::uint32_t end = 0;
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
    // BeginObject/BeginArray: index of the matching End token (of its closing word, on a
    // quick tape)
    std::uint64_t match;
    struct {
      std::uint32_t offset;  // String, Key: decoded bytes in the tape's buffer (Tape::text)
      std::uint32_t size;    // (not set on a quick tape)
    } str;
  };
};

// Deepest nesting of arrays and objects a text may have.
inline constexpr int kMaxDepth = 128;

class Tape {
 public:
  // Builds from JSON text. Only one whole value followed by JSON white space is well formed.
  static std::unique_ptr<Tape> from_text(std::string_view text);
  // Builds from JSON text through simdjson, without source places and without tokens (see
  // above); nothing when simdjson refuses the text or it nests deeper than kMaxDepth.
  static std::unique_ptr<Tape> from_text_quick(std::string_view text);
  // Builds from a parsed value (its strings are copied into the tape).
  static std::unique_ptr<Tape> from_value(const Json& value);

  std::vector<Token> tokens;  // empty on a quick tape
  bool text_path = false;
  bool exact = true;        // false: a quick tape (no source places, no tokens)
  std::string_view source;  // the original text (text path)
  std::string error;        // the syntax error's message, without position

  // " at line L column C" for a byte offset of the source.
  std::string position(std::uint32_t offset) const;
  // The decoded bytes of a String or Key token. On a quick tape its length is read from the
  // string buffer, where it stands before the bytes.
  std::string_view text(const Token& t) const {
    if (strings == nullptr) return std::string_view(buffer.data() + t.str.offset, t.str.size);
    std::uint32_t size = 0;
    std::memcpy(&size, strings + t.str.offset - sizeof size, sizeof size);
    return std::string_view(strings + t.str.offset, size);
  }
  // Byte offset just after token `index` in the source (text path).
  std::uint32_t end_of(std::size_t index) const;
  // A quick tape's text holds a number simdjson read as a floating-point one that the exact
  // reader refuses (`zero`: one of those read was a zero). Asked once a walk has read every
  // number of the text, when one was a floating-point number.
  bool quick_refused(bool zero) const;

  // Text path: the in-situ copy the strings are decoded in; value path: the strings.
  std::string buffer;
  // A quick tape: the decoded strings and the document's tape of 64-bit words (a type byte
  // above 56 bits of payload), in the simdjson document kept by `keep`.
  const char* strings = nullptr;
  const std::uint64_t* words = nullptr;
  std::shared_ptr<void> keep;
};

}  // namespace qx::json
