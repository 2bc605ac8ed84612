// Cursor: walks a Tape one token at a time for the readers, and words their failures.
//
// Readers have the shape `bool read(Cursor&, T& out)`: on success they consume exactly one
// value and return true; on failure they record the failure text through one of the fail
// functions (which return false) and the whole read stops. On the text path every failure text
// ends with " at line L column C"; on the value path no position is added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/tape.hpp"

namespace qx::json {

class RawJson;

class Cursor {
 public:
  explicit Cursor(const Tape& tape) : tape_(&tape) {}

  const Token& peek() const { return tape_->tokens[pos_]; }
  const Token& token(std::size_t index) const { return tape_->tokens[index]; }
  std::size_t index() const { return pos_; }
  void next() { ++pos_; }
  bool text_path() const { return tape_->text_path; }
  const Tape& tape() const { return *tape_; }
  // The decoded text of a String or Key token.
  std::string_view text(const Token& t) const { return tape_->text(t); }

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
  const Tape* tape_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace qx::json
