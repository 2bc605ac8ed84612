/*
 * Holds the parts of the cursor that work on whole values and word its failures; single steps are
 * inline in the header. A tape comes in two forms: packed words, decoded on demand, or a token
 * array, and skip() and the constructor branch on which is present. read_json() builds a value
 * recursively through peek() and next(), while read_raw() slices the source text or writes the
 * tokens out again. Readers stop at the first false, and the text stored in error_ by fail() or
 * syntax_error() is then the outcome.
 */
#include "common/json/cursor.hpp"

#include <algorithm>

#include "common/json/raw_json.hpp"
#include "common/json/writer.hpp"
#include "common/text/debug_quote.hpp"

namespace qx::json {
namespace {

bool is_gap(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == ',';
}

}  // namespace

Cursor::Cursor(const Tape& tape) : tape_(&tape), words_(tape.words) {
  if (words_ != nullptr) {
    // Decoding waits for the first peek(). With open_ at 0 and key_next_ false, a string at the
    // root is read as a value, not a key.
    pos_ = 1;  // past the opening root word
    decoded_ = false;
  } else {
    cur_ = tape.tokens[0];
  }
}

// An opening token's match normally leads to its closing token; when the text breaks off first it
// leads to the Error token. With packed words this is false.
bool Cursor::unclosed() const {
  return words_ == nullptr &&
         (cur_.kind == TokenKind::BeginObject || cur_.kind == TokenKind::BeginArray) &&
         tape_->tokens[cur_.match].kind == TokenKind::Error;
}

void Cursor::note_floats(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    const auto type = static_cast<unsigned char>(words_[i] >> 56);
    const bool floating = type == 'd';
    floating_ |= floating;
    zero_ |= floating && (words_[i + 1] << 1) == 0;  // 0.0 or -0.0
    // A number's second word is raw value bits whose top byte could look like any type, so it must
    // be stepped over and not examined.
    i += detail::kWordTypes[type].number ? 2 : 1;
  }
}

// Runs when peek() decodes the closing root word. Turning End into Error makes the readers'
// ordinary end check report the refusal.
void Cursor::reached_end() const {
  // The closing root word: every number of the text has been read or stepped over.
  if (cur_.kind == TokenKind::End && floating_ && tape_->quick_refused(zero_))
    cur_.kind = TokenKind::Error;
}

void Cursor::skip() {
  if (words_ != nullptr) {
    const std::uint64_t w = words_[pos_];
    const auto t = static_cast<unsigned char>(w >> 56);
    if (t == '{' || t == '[') {
      // The payload is the index just past the matching closing word.
      const std::size_t close = (w & 0xFFFFFFFFu) - 1;
      // For [1,2] opening at word 1, the numbers fill words 2 to 5 and the bracket closes at 6, so
      // the payload is 7 and close is 6. Words 2 to 5 are scanned and the cursor lands on 7. The
      // container was never pushed on open_, so nothing has to be popped.
      note_floats(pos_ + 1, close);
      passed(close + 1 - pos_);
    } else {
      step();
    }
    return;
  }
  switch (cur_.kind) {
    case TokenKind::BeginObject:
    case TokenKind::BeginArray:
      seek(cur_.match);
      // Staying on an Error token lets the caller's next look report the syntax error.
      if (cur_.kind != TokenKind::Error) next();
      break;
    case TokenKind::Error:
    case TokenKind::End:
      break;
    default:
      next();
  }
}

bool Cursor::read_json(Json& out) {
  const Token t = peek();
  switch (t.kind) {
    case TokenKind::Null:
      out = nullptr;
      break;
    case TokenKind::Bool:
      out = t.boolean;
      break;
    case TokenKind::UInt:
      out = t.u;
      break;
    case TokenKind::NegInt:
      out = t.i;
      break;
    case TokenKind::Float:
      out = t.d;
      break;
    case TokenKind::String:
      out = std::string(text(t));
      break;
    case TokenKind::BeginArray: {
      out = Json::array();
      next();
      // A cut-off array ends this loop too: the Error token reaches the default case of the nested
      // call, which returns false.
      while (peek().kind != TokenKind::EndArray) {
        Json e;
        if (!read_json(e)) return false;
        out.push_back(std::move(e));
      }
      break;
    }
    case TokenKind::BeginObject: {
      std::vector<std::pair<std::string_view, Json>> members;
      next();
      for (;;) {
        const Token k = peek();
        if (k.kind == TokenKind::EndObject) break;
        if (k.kind != TokenKind::Key) return syntax_error();
        // The key is a view into the tape's text, not the cursor's token, so it is still good
        // after the nested read moves the cursor.
        std::string_view key = text(k);
        next();
        Json v;
        if (!read_json(v)) return false;
        members.emplace_back(key, std::move(v));
      }
      // Byte order of the keys; of a repeated key the later member stays.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out = Json::object();
      auto& obj = out.get_ref<Json::object_t&>();
      using Base = Json::object_t::Container;
      obj.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        static_cast<Base&>(obj).emplace_back(std::string(members[i].first),
                                             std::move(members[i].second));
      }
      break;
    }
    default:
      return syntax_error();
  }
  // Passes the scalar or the closing token; the container cases stop on their closing token for
  // this.
  next();
  return true;
}

namespace {

// Writes the value at the cursor from its tokens (value path raw values).
void write_tokens(Writer& w, const Tape& tape, std::size_t& i) {
  const Token& t = tape.tokens[i];
  switch (t.kind) {
    case TokenKind::Null:
      w.null();
      break;
    case TokenKind::Bool:
      w.boolean(t.boolean);
      break;
    case TokenKind::UInt:
      w.u64(t.u);
      break;
    case TokenKind::NegInt:
      w.i64(t.i);
      break;
    case TokenKind::Float:
      w.f64(t.d);
      break;
    case TokenKind::String:
      w.string(tape.text(t));
      break;
    case TokenKind::BeginArray:
      w.begin_array();
      for (++i; tape.tokens[i].kind != TokenKind::EndArray;) write_tokens(w, tape, i);
      w.end_array();
      break;
    case TokenKind::BeginObject:
      w.begin_object();
      for (++i; tape.tokens[i].kind == TokenKind::Key;) {
        w.key(tape.text(tape.tokens[i]));
        ++i;
        write_tokens(w, tape, i);
      }
      w.end_object();
      break;
    default:
      break;
  }
  ++i;
}

}  // namespace

bool Cursor::read_raw(RawJson& out) {
  const Token t = peek();
  if (t.kind == TokenKind::Error || t.kind == TokenKind::End) return syntax_error();
  if (!text_path()) {
    Writer w;
    std::size_t i = pos_;
    write_tokens(w, *tape_, i);
    seek(i);
    out = RawJson::from_trusted_text(w.take());
    return true;
  }
  // A quick tape keeps no source places: the read is done again on the exact tape.
  if (!tape_->exact) return fail("raw value needs the exact tape");
  // For {"a": [1, 2]} at the array, the key ends at offset 4, the colon and space are gaps, and
  // start becomes 6. After skip() the last token passed ends at 12, giving "[1, 2]" with its inner
  // spacing kept.
  std::size_t start = pos_ == 0 ? 0 : tape_->end_of(pos_ - 1);
  while (start < tape_->source.size() && is_gap(tape_->source[start])) ++start;
  // Must come before skip(), which would stop on the Error token and let the cut-off text be
  // returned as a complete value.
  if (unclosed()) {
    seek(t.match);
    return syntax_error();
  }
  skip();
  const std::size_t end = tape_->end_of(pos_ - 1);
  out = RawJson::from_trusted_text(std::string(tape_->source.substr(start, end - start)));
  return true;
}

std::string Cursor::unexpected() const {
  const Token t = peek();
  switch (t.kind) {
    case TokenKind::Null:
      return "null";
    case TokenKind::Bool:
      return t.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::UInt:
      return "integer `" + number_as_text(t.u) + "`";
    case TokenKind::NegInt:
      return "integer `" + number_as_text(t.i) + "`";
    case TokenKind::Float:
      return "floating point `" + number_as_text(t.d) + "`";
    case TokenKind::String:
    case TokenKind::Key:
      return "string " + text::debug_quoted(text(t));
    case TokenKind::BeginArray:
      return "sequence";
    case TokenKind::BeginObject:
      return "map";
    default:
      return "end of input";
  }
}

// The position is taken from the current token, so a reader must call this before moving past the
// token it complains about.
bool Cursor::fail(std::string message) {
  error_ = std::move(message);
  if (text_path() && tape_->exact) error_ += tape_->position(tape_->end_of(pos_));
  return false;
}

bool Cursor::syntax_error() {
  const Token t = peek();
  if (t.kind != TokenKind::Error) return fail("syntax error");
  error_ = tape_->error;
  // Uses the Error token's own end, where the text broke.
  if (text_path() && tape_->exact) error_ += tape_->position(t.end);
  return false;
}

bool Cursor::invalid_type(std::string_view expected) {
  const TokenKind k = peek().kind;
  if (k == TokenKind::Error || k == TokenKind::End) return syntax_error();
  return fail("invalid type: " + unexpected() + ", expected " + std::string(expected));
}

// For a token of the right kind whose value does not fit, such as -1 for a u32.
bool Cursor::invalid_value(std::string_view expected) {
  return fail("invalid value: " + unexpected() + ", expected " + std::string(expected));
}

bool Cursor::missing_field(std::string_view key) {
  return fail("missing field `" + std::string(key) + "`");
}

bool Cursor::duplicate_field(std::string_view key) {
  return fail("duplicate field `" + std::string(key) + "`");
}

bool Cursor::invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

}  // namespace qx::json
