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
  Token peek() const {
    if (!decoded_) decode_word();
    return cur_;
  }
  // Moves to the next token; at the End or Error token that ends the tape it stays there.
  void next() {
    if (words_ != nullptr)
      step();
    else if (pos_ + 1 < tape_->tokens.size())
      cur_ = tape_->tokens[++pos_];
  }

  // Typed looks at the current token, for the readers that know the kind they want: each is
  // as peek().kind == <kind>, but on a quick tape it reads the word's type byte and decodes
  // nothing.
  bool at_null() const { return words_ != nullptr ? type() == 'n' : cur_.kind == TokenKind::Null; }
  bool at_begin_object() const {
    return words_ != nullptr ? type() == '{' : cur_.kind == TokenKind::BeginObject;
  }
  bool at_begin_array() const {
    return words_ != nullptr ? type() == '[' : cur_.kind == TokenKind::BeginArray;
  }
  bool at_end_object() const {
    return words_ != nullptr ? type() == '}' : cur_.kind == TokenKind::EndObject;
  }
  bool at_end_array() const {
    return words_ != nullptr ? type() == ']' : cur_.kind == TokenKind::EndArray;
  }
  // The current token is a Key: its text (the cursor stays on it).
  bool at_key(std::string_view& key) const {
    if (words_ != nullptr) {
      if (type() != '"' || !key_next_) return false;
      key = quick_text(words_[pos_]);
      // The strings are read in the order they stand in the buffer: fetch those ahead early.
      __builtin_prefetch(key.data() + 512);
      return true;
    }
    if (cur_.kind != TokenKind::Key) return false;
    key = text(cur_);
    return true;
  }

  // As next(), where the looks above have just told the current token's kind: past an opening
  // brace or bracket, a closing one, a Key, or a null.
  void enter_object() {
    if (words_ == nullptr) return next();
    open_ = (open_ << 1) | 1;
    ++pos_;
    key_next_ = true;
    decoded_ = false;
  }
  void enter_array() {
    if (words_ == nullptr) return next();
    open_ <<= 1;
    ++pos_;
    key_next_ = false;
    decoded_ = false;
  }
  void leave() {
    if (words_ == nullptr) return next();
    open_ >>= 1;
    passed(1);
  }
  void pass_key() {
    if (words_ == nullptr) return next();
    ++pos_;
    key_next_ = false;
    decoded_ = false;
  }
  void pass_null() {
    if (words_ == nullptr) return next();
    passed(1);
  }

  // Typed reads of a quick tape: each takes the current value and moves past it when it is of
  // the kind named, and otherwise returns false with the cursor left as it was (always on the
  // exact tape), so that the caller's general path reads it, or words its failure.
  bool take_string(std::string_view& out) {
    if (words_ == nullptr || type() != '"' || key_next_) return false;
    out = quick_text(words_[pos_]);
    passed(1);
    return true;
  }
  bool take_bool(bool& out) {
    if (words_ == nullptr) return false;
    const unsigned char t = type();
    if (t != 't' && t != 'f') return false;
    out = t == 't';
    passed(1);
    return true;
  }
  // An integer's value as UInt or NegInt tokens hold it (`negative`: a NegInt); moves on only
  // through pass_integer, so that a value out of the caller's range is left for its general
  // path.
  bool quick_integer(std::uint64_t& bits, bool& negative) const {
    if (words_ == nullptr) return false;
    const unsigned char t = type();
    if (t != 'u' && t != 'l') return false;
    bits = words_[pos_ + 1];
    negative = t == 'l' && (bits >> 63) != 0;
    return true;
  }
  void pass_integer() { passed(2); }
  // A number of any kind as a double, as from UInt, NegInt and Float tokens.
  bool take_double(double& out) {
    if (words_ == nullptr) return false;
    const unsigned char t = type();
    if (t != 'd' && t != 'u' && t != 'l') return false;
    const std::uint64_t bits = words_[pos_ + 1];  // a number's value is the next word
    if (t == 'd') {
      note_float(bits);
      out = std::bit_cast<double>(bits);
    } else if (t == 'u') {
      out = static_cast<double>(bits);
    } else {
      out = static_cast<double>(static_cast<std::int64_t>(bits));
    }
    passed(2);
    return true;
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
    return words_ != nullptr && type() == '[' ? (words_[pos_] >> 32) & 0xFFFFFF : 0;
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
  // floating-point number, and a zero one, was passed (see Tape::quick_refused). The current
  // word is decoded into a token only when a reader peeks at it: the typed looks and reads
  // above step from word to word on the type byte alone.
  unsigned char type() const { return static_cast<unsigned char>(words_[pos_] >> 56); }
  std::string_view quick_text(std::uint64_t word) const {
    // The payload is the place of the string's 32-bit length in the string buffer.
    const char* at = tape_->strings + (word & 0xFFFFFFFFu);
    std::uint32_t size = 0;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(at + sizeof size, size);
  }
  // Moves past a value of `width` words (not a container's opening word).
  void passed(std::size_t width) {
    pos_ += width;
    key_next_ = (open_ & 1) != 0;
    decoded_ = false;
  }
  void note_float(std::uint64_t bits) {
    floating_ = true;
    zero_ |= (bits << 1) == 0;  // 0.0 or -0.0
  }
  // One step on a quick tape, by the type byte of the word left.
  void step() {
    const std::uint64_t w = words_[pos_];
    switch (static_cast<unsigned char>(w >> 56)) {
      case '{':
        open_ = (open_ << 1) | 1;
        ++pos_;
        key_next_ = true;
        break;
      case '[':
        open_ <<= 1;
        ++pos_;
        key_next_ = false;
        break;
      case '}':
      case ']':
        open_ >>= 1;
        passed(1);
        return;
      case '"':
        if (key_next_) {
          ++pos_;
          key_next_ = false;
          break;
        }
        passed(1);
        return;
      case 'd':
        note_float(words_[pos_ + 1]);
        passed(2);
        return;
      case 'u':
      case 'l':
        passed(2);
        return;
      case 't':
      case 'f':
      case 'n':
        passed(1);
        return;
      default:
        return;  // the closing root word (End or Error), or a word no text gives
    }
    decoded_ = false;
  }
  [[gnu::always_inline]] void decode_word() const;
  // The floating-point numbers among words [from, to), which a skip steps over unread.
  void note_floats(std::size_t from, std::size_t to);
  // Reached the closing root word: the text may still be one the exact reader refuses.
  void reached_end() const;
  // The exact tape: token `index` becomes the current one.
  void seek(std::size_t index) {
    pos_ = index;
    cur_ = tape_->tokens[index];
  }

  const Tape* tape_;
  std::size_t pos_ = 0;
  mutable Token cur_{};
  mutable bool decoded_ = true;  // cur_ is the current word's token (always on the exact tape)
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

[[gnu::always_inline]] inline void Cursor::decode_word() const {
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
  decoded_ = true;
  if (t.width == 0) [[unlikely]]
    reached_end();
}

}  // namespace qx::json
