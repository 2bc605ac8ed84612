// Cursor: walks a Tape one token at a time for the readers, and words their failures.
//
// Readers have the shape `bool read(Cursor&, T& out)`: on success they consume exactly one
// value and return true; on failure they record the failure text through one of the fail
// functions (which return false) and the whole read stops. On the text path every failure text
// ends with " at line L column C"; on the value path no position is added.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/json/tape.hpp"

namespace qx::json {

class RawJson;

class Cursor {
 public:
  explicit Cursor(const Tape& tape);

  // The current token: a copy, which stays as it was when the cursor moves on.
  Token peek() const { return cur_; }
  void next() {
    if (words_ != nullptr)
      next_word();
    else
      cur_ = tape_->tokens[++pos_];
  }
  // The current token's place: its index among the tokens, or among a quick tape's words.
  std::size_t index() const { return pos_; }
  bool text_path() const { return tape_->text_path; }
  const Tape& tape() const { return *tape_; }
  // The decoded text of a String or Key token.
  std::string_view text(const Token& t) const { return tape_->text(t); }
  // The current token opens an array or object that the text's syntax error cuts off.
  bool unclosed() const;
  // How many elements the array the current token opens holds, where the tape says (a quick
  // tape does, up to 2^24 - 1); 0 where it does not.
  std::size_t elements() const {
    return words_ != nullptr && cur_.kind == TokenKind::BeginArray ? cur_.end : 0;
  }

  // Skips one whole value (of any kind); stays on an Error token.
  void skip();
  // The next value as a JSON value (objects with members in byte order, the later of a
  // repeated key winning). Fails only on a syntax error.
  bool read_json(Json& out);
  // The next value as its source text (text path) or its compact writing (value path).
  bool read_raw(RawJson& out);

  // "invalid type: <unexpected>, expected <expected>" for the current token; reports the syntax
  // error instead when the current token is one.
  bool invalid_type(std::string_view expected);
  // "invalid value: <unexpected>, expected <expected>" for the current token.
  bool invalid_value(std::string_view expected);
  bool missing_field(std::string_view key);
  bool duplicate_field(std::string_view key);
  bool invalid_length(std::size_t length, std::string_view expected);
  // Any other failure text, at the current token.
  bool fail(std::string message);
  // Reports the current Error token's syntax error.
  bool syntax_error();

  bool failed() const { return !error_.empty(); }
  std::string take_error() { return std::move(error_); }

  // Words the current token as the unexpected part of a failure text.
  std::string unexpected() const;

 private:
  // A quick tape is walked on simdjson's words: pos_ is the current word's index, and the
  // cursor keeps what those words do not say: which open containers are objects (a string
  // after an object's opening brace or after one of its values is a key), and whether a
  // floating-point number, and a zero one, was read (see Tape::quick_refused).
  //
  // The kind of token left decides the step (a guessed branch lets the processor fetch the
  // next word before it has decoded this one: a step with no branch at all waits on each word
  // in turn, and measured slower); the word reached is decoded through a table by its type
  // byte, with no branch on its kind.
  void next_word() {
    switch (cur_.kind) {
      case TokenKind::BeginObject:
        open_ = (open_ << 1) | 1;
        break;
      case TokenKind::BeginArray:
        open_ <<= 1;
        break;
      case TokenKind::EndObject:
      case TokenKind::EndArray:
        open_ >>= 1;
        break;
      case TokenKind::Key:
        ++pos_;
        key_next_ = false;
        decode_word();
        return;
      case TokenKind::UInt:
      case TokenKind::NegInt:
      case TokenKind::Float:
        ++pos_;  // the value's own word
        break;
      case TokenKind::End:
      case TokenKind::Error:
        return;
      default:
        break;
    }
    ++pos_;
    key_next_ = (open_ & 1) != 0;
    decode_word();
  }
  [[gnu::always_inline]] void decode_word();
  // The floating-point numbers among words [from, to), which a skip steps over unread.
  void note_floats(std::size_t from, std::size_t to);
  // Reached the closing root word: the text may still be one the exact reader refuses.
  void reached_end();
  // The exact tape: token `index` becomes the current one.
  void seek(std::size_t index) {
    pos_ = index;
    cur_ = tape_->tokens[index];
  }

  const Tape* tape_;
  std::size_t pos_ = 0;
  Token cur_{};
  const std::uint64_t* words_ = nullptr;  // a quick tape's words
  // The open containers, innermost in the lowest bit: 1 for an object. The quick tape nests
  // no deeper than kMaxDepth.
  using Nesting = unsigned __int128;
  static_assert(sizeof(Nesting) * 8 >= kMaxDepth);
  Nesting open_ = 0;
  bool key_next_ = false;
  bool floating_ = false;
  bool zero_ = false;
  std::string error_;
};

namespace detail {

// What a word of simdjson's tape is, by its type byte.
struct WordType {
  TokenKind kind = TokenKind::Error;
  std::uint8_t width = 0;  // the words it takes; 0 for the closing root word and unknown ones
  bool number = false;     // its value is the next word
  std::int32_t add = 0;    // added to the payload's low 32 bits
};

consteval std::array<WordType, 256> word_types() {
  std::array<WordType, 256> t{};
  // A string's payload is the place of its 32-bit length in the string buffer; an opening
  // word's, the index just past its closing word (and a count above 32 bits).
  t['"'] = {TokenKind::String, 1, false, 4};
  t['{'] = {TokenKind::BeginObject, 1, false, -1};
  t['['] = {TokenKind::BeginArray, 1, false, -1};
  t['}'] = {TokenKind::EndObject, 1, false, 0};
  t[']'] = {TokenKind::EndArray, 1, false, 0};
  t['l'] = {TokenKind::UInt, 2, true, 0};  // NegInt when below zero
  t['u'] = {TokenKind::UInt, 2, true, 0};
  t['d'] = {TokenKind::Float, 2, true, 0};
  t['t'] = {TokenKind::Bool, 1, false, 0};
  t['f'] = {TokenKind::Bool, 1, false, 0};
  t['n'] = {TokenKind::Null, 1, false, 0};
  t['r'] = {TokenKind::End, 0, false, 0};
  return t;
}

inline constexpr std::array<WordType, 256> kWordTypes = word_types();

}  // namespace detail

[[gnu::always_inline]] inline void Cursor::decode_word() {
  const std::uint64_t w = words_[pos_];
  const auto type = static_cast<unsigned char>(w >> 56);
  const detail::WordType& t = detail::kWordTypes[type];
  const std::uint64_t next = words_[pos_ + t.number];  // the word itself, when not a number
  const std::uint64_t low = (w & 0xFFFFFFFFu) + static_cast<std::uint64_t>(std::int64_t{t.add});
  // A string's place and an opening word's match are the union's low 32 bits.
  static_assert(std::endian::native == std::endian::little);
  cur_.u = __builtin_unpredictable(t.number) ? next : low;
  cur_.boolean = type == 't';
  cur_.end = static_cast<std::uint32_t>(w >> 32) & 0xFFFFFF;  // an opening word's count
  auto kind = static_cast<unsigned>(t.kind);
  static_assert(
      static_cast<unsigned>(TokenKind::Key) == static_cast<unsigned>(TokenKind::String) + 1 &&
      static_cast<unsigned>(TokenKind::NegInt) == static_cast<unsigned>(TokenKind::UInt) + 1);
  kind += static_cast<unsigned>(type == '"' && key_next_);
  // As the exact tape classifies the number's text: "-0" is the integer 0.
  kind += static_cast<unsigned>(type == 'l' && (next >> 63) != 0);
  cur_.kind = static_cast<TokenKind>(kind);
  const bool floating = type == 'd';
  floating_ |= floating;
  zero_ |= floating && (next << 1) == 0;  // 0.0 or -0.0
  if (t.width == 0) [[unlikely]]
    reached_end();
}

}  // namespace qx::json
