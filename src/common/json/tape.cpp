#include "common/json/tape.hpp"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace qx::json {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The in-situ reader's UTF-8 check takes every byte a lead byte announces before it looks at
// them, so a sequence cut off by the end of the text reads up to three bytes past it. NULs
// after the text keep those reads inside the buffer, and no NUL continues a sequence.
constexpr std::size_t kTailPadding = 4;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// lone_trailing_surrogate: the offset of the first "\uDC00".."\uDFFF" escape in the string
// whose opening quote is at `quote` that no leading surrogate escape comes before.
std::optional<std::size_t> lone_trailing_surrogate(std::string_view source, std::size_t quote) {
  bool after_leading = false;
  for (std::size_t i = quote + 1; i < source.size() && source[i] != '"'; ++i) {
    if (source[i] != '\\') {
      after_leading = false;
      continue;
    }
    const std::size_t escape = i++;
    if (i >= source.size() || source[i] != 'u' || i + 4 >= source.size()) {
      after_leading = false;
      continue;
    }
    unsigned code = 0;
    for (std::size_t k = 1; k <= 4; ++k)
      code = code * 16 + static_cast<unsigned>(hex_value(source[i + k]));
    i += 4;
    if (code >= 0xDC00 && code <= 0xDFFF && !after_leading) return escape;
    after_leading = code >= 0xD800 && code <= 0xDBFF;
  }
  return std::nullopt;
}

// holds_surrogate: decoded bytes hold a surrogate code point (ED A0..BF), which only a
// "\uDC00".."\uDFFF" escape can put there: the reader checks raw bytes and escape pairs.
bool holds_surrogate(const char* s, std::size_t len) {
  for (std::size_t i = 0; i + 1 < len; ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)
      return true;
  }
  return false;
}

// Classifies a number's source text (already checked by the reader) into a token. Returns false
// when a floating-point number is too large for a double.
bool classify_number(const char* s, std::size_t len, Token& t) {
  const char* end = s + len;
  const bool is_float =
      std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) != end;
  if (!is_float) {
    const bool neg = s[0] == '-';
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s + (neg ? 1 : 0), end, v);
    if (ec == std::errc() && p == end) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (!neg || v == 0) {
        t.kind = TokenKind::UInt;
        t.u = v;
        return true;
      }
      if (v <= kMinMagnitude) {
        t.kind = TokenKind::NegInt;
        t.i = v == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(v);
        return true;
      }
    }
    // Beyond the 64-bit ranges: read as a floating-point number.
  }
  t.kind = TokenKind::Float;
  double d = 0;
  auto [p, ec] = std::from_chars(s, end, d);
  if (ec == std::errc()) {
    t.d = d;
    return true;
  }
  // Out of range: an underflow reads as zero, an overflow fails. The decimal magnitude is the
  // number of integer digits (after leading zeros) plus the exponent.
  const char* digits = s + (s[0] == '-' ? 1 : 0);
  long long magnitude = 0;
  bool nonzero_seen = false;
  const char* q = digits;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    if (*q != '0') nonzero_seen = true;
    if (nonzero_seen) ++magnitude;
  }
  if (q < end && *q == '.') {
    for (++q; q < end && *q >= '0' && *q <= '9'; ++q) {
      if (nonzero_seen) break;
      if (*q != '0') {
        nonzero_seen = true;
        break;
      }
      --magnitude;
    }
    while (q < end && *q >= '0' && *q <= '9') ++q;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    bool eneg = false;
    if (q < end && (*q == '+' || *q == '-')) eneg = *q++ == '-';
    long long e = 0;
    for (; q < end; ++q) e = std::min<long long>(e * 10 + (*q - '0'), 1LL << 40);
    magnitude += eneg ? -e : e;
  }
  if (magnitude > 0) return false;
  t.d = s[0] == '-' ? -0.0 : 0.0;
  return true;
}

struct TapeHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TapeHandler> {
  Tape& tape;
  rapidjson::InsituStringStream& is;
  std::vector<std::uint32_t> open;
  std::string stop_message;  // set when the handler stops the reader
  std::uint32_t stop_offset = 0;

  TapeHandler(Tape& t, rapidjson::InsituStringStream& s) : tape(t), is(s) {}

  Token& push(TokenKind k) {
    Token& tok = tape.tokens.emplace_back();
    tok.kind = k;
    tok.u = 0;
    tok.end = static_cast<std::uint32_t>(is.Tell());
    return tok;
  }
  bool Null() {
    push(TokenKind::Null);
    return true;
  }
  bool Bool(bool b) {
    push(TokenKind::Bool).boolean = b;
    return true;
  }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    // The reader works on a local copy of the stream, so Tell() is still at the number's start.
    Token& tok = push(TokenKind::Float);
    tok.end += len;
    if (!classify_number(s, len, tok)) {
      stop_message = "number out of range";
      stop_offset = tok.end - len;
      tape.tokens.pop_back();
      return false;
    }
    return true;
  }
  // A lone trailing surrogate escape is refused like a lone leading one: decoded to bytes that
  // are not UTF-8, it would be written out as U+FFFD and two distinct keys would become one.
  bool refuse_lone_surrogate(const char* s, rapidjson::SizeType len) {
    if (!holds_surrogate(s, len)) return false;
    stop_message = "lone leading surrogate in hex escape";
    stop_offset = static_cast<std::uint32_t>(
        lone_trailing_surrogate(tape.source, is.Tell()).value_or(is.Tell()));
    return true;
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    if (refuse_lone_surrogate(s, len)) return false;
    Token& tok = push(TokenKind::String);
    tok.str.offset = static_cast<std::uint32_t>(s - tape.buffer.data());
    tok.str.size = len;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    if (refuse_lone_surrogate(s, len)) return false;
    Token& tok = push(TokenKind::Key);
    tok.str.offset = static_cast<std::uint32_t>(s - tape.buffer.data());
    tok.str.size = len;
    return true;
  }
  bool begin(TokenKind k) {
    if (open.size() >= static_cast<std::size_t>(kMaxDepth)) {
      stop_message = "recursion limit exceeded";
      stop_offset = static_cast<std::uint32_t>(is.Tell()) - 1;
      return false;
    }
    open.push_back(static_cast<std::uint32_t>(tape.tokens.size()));
    push(k);
    return true;
  }
  bool finish(TokenKind k) {
    tape.tokens[open.back()].match = tape.tokens.size();
    open.pop_back();
    push(k);
    return true;
  }
  bool StartObject() { return begin(TokenKind::BeginObject); }
  bool EndObject(rapidjson::SizeType) { return finish(TokenKind::EndObject); }
  bool StartArray() { return begin(TokenKind::BeginArray); }
  bool EndArray(rapidjson::SizeType) { return finish(TokenKind::EndArray); }
};

// The wording of a syntax error, as a streaming JSON reader words it.
std::string syntax_message(rapidjson::ParseErrorCode code, bool at_eof, char at,
                           const std::vector<std::uint32_t>& open, const Tape& tape) {
  using namespace rapidjson;
  const char* eof_container = "EOF while parsing a value";
  if (!open.empty())
    eof_container = tape.tokens[open.back()].kind == TokenKind::BeginObject
                        ? "EOF while parsing an object"
                        : "EOF while parsing a list";
  switch (code) {
    case kParseErrorDocumentEmpty:
      return "EOF while parsing a value";
    case kParseErrorValueInvalid:
      return at_eof ? "EOF while parsing a value" : "expected value";
    case kParseErrorObjectMissName:
      return at_eof ? eof_container : "key must be a string";
    case kParseErrorObjectMissColon:
      return at_eof ? eof_container : "expected `:`";
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return at_eof ? eof_container : "expected `,` or `}`";
    case kParseErrorArrayMissCommaOrSquareBracket:
      return at_eof ? eof_container : "expected `,` or `]`";
    case kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid escape";
    case kParseErrorStringUnicodeSurrogateInvalid:
      return "lone leading surrogate in hex escape";
    case kParseErrorStringEscapeInvalid:
      return static_cast<unsigned char>(at) < 0x20
                 ? "control character (\\u0000-\\u001F) found while parsing a string"
                 : "invalid escape";
    case kParseErrorStringMissQuotationMark:
      return at_eof ? "EOF while parsing a string"
                    : "control character (\\u0000-\\u001F) found while parsing a string";
    case kParseErrorStringInvalidEncoding:
      return "invalid unicode code point";
    case kParseErrorNumberTooBig:
      return "number out of range";
    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent:
      return "invalid number";
    case kParseErrorDocumentRootNotSingular:
      return "trailing characters";
    default:
      return "syntax error";
  }
}

void push_error(Tape& tape, std::string message, std::size_t offset,
                const std::vector<std::uint32_t>& open) {
  tape.error = std::move(message);
  Token& tok = tape.tokens.emplace_back();
  tok.kind = TokenKind::Error;
  tok.u = 0;
  tok.end = static_cast<std::uint32_t>(std::min(offset + 1, tape.source.size()));
  // Unclosed containers end at the error, so that skipping them stops there.
  for (std::uint32_t i : open) tape.tokens[i].match = tape.tokens.size() - 1;
}

void push_end(Tape& tape) {
  Token& tok = tape.tokens.emplace_back();
  tok.kind = TokenKind::End;
  tok.u = 0;
  tok.end = static_cast<std::uint32_t>(tape.source.size());
}

// Value path ---------------------------------------------------------------------------------

void flatten(Tape& tape, const Json& v, int depth) {
  auto add = [&](TokenKind k) -> Token& {
    Token& tok = tape.tokens.emplace_back();
    tok.kind = k;
    tok.u = 0;
    return tok;
  };
  if (depth > 4 * kMaxDepth) {
    add(TokenKind::Error);
    tape.error = "recursion limit exceeded";
    return;
  }
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      add(TokenKind::Null);
      break;
    case Json::value_t::boolean:
      add(TokenKind::Bool).boolean = v.get<bool>();
      break;
    case Json::value_t::number_unsigned:
      add(TokenKind::UInt).u = v.get<std::uint64_t>();
      break;
    case Json::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      if (i < 0)
        add(TokenKind::NegInt).i = i;
      else
        add(TokenKind::UInt).u = static_cast<std::uint64_t>(i);
      break;
    }
    case Json::value_t::number_float:
      add(TokenKind::Float).d = v.get<double>();
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      Token& tok = add(TokenKind::String);
      tok.str.offset = static_cast<std::uint32_t>(tape.buffer.size());
      tok.str.size = static_cast<std::uint32_t>(s.size());
      tape.buffer += s;
      break;
    }
    case Json::value_t::binary:
      add(TokenKind::Null);
      break;
    case Json::value_t::array: {
      const std::size_t begin = tape.tokens.size();
      add(TokenKind::BeginArray);
      for (const auto& e : v) {
        flatten(tape, e, depth + 1);
        if (tape.tokens.back().kind == TokenKind::Error) break;
      }
      if (tape.tokens.back().kind == TokenKind::Error) {
        tape.tokens[begin].match = tape.tokens.size() - 1;
        return;
      }
      tape.tokens[begin].match = tape.tokens.size();
      add(TokenKind::EndArray);
      break;
    }
    case Json::value_t::object: {
      const std::size_t begin = tape.tokens.size();
      add(TokenKind::BeginObject);
      std::vector<std::pair<std::string_view, const Json*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [k, value] : members) {
        Token& key = add(TokenKind::Key);
        key.str.offset = static_cast<std::uint32_t>(tape.buffer.size());
        key.str.size = static_cast<std::uint32_t>(k.size());
        tape.buffer += k;
        flatten(tape, *value, depth + 1);
        if (tape.tokens.back().kind == TokenKind::Error) break;
      }
      if (tape.tokens.back().kind == TokenKind::Error) {
        tape.tokens[begin].match = tape.tokens.size() - 1;
        return;
      }
      tape.tokens[begin].match = tape.tokens.size();
      add(TokenKind::EndObject);
      break;
    }
  }
}

// Quick path ---------------------------------------------------------------------------------

// refused_by_exact: the text may hold a number that RapidJSON's reader refuses although it is
// in range, and simdjson reads: one written with an exponent above 308 (RapidJSON refuses
// "0e400", a zero), or with some 300 digits in a row (it refuses an integer part of 309 digits
// or more, whatever the exponent). Looked for anywhere, strings too, 64 bytes a step as bit
// masks; only a text that read a floating-point number (and, for the exponent, a zero)
// needs the look. A text it names is read on the exact tape, so naming one too many costs
// time only; a run of fewer than 300 digits is not named.
bool refused_by_exact(std::string_view text, bool zero) {
  auto exponent_above_308 = [&](std::size_t at) {
    std::size_t j = at + 1;
    if (j < text.size() && text[j] == '+') ++j;
    long long e = 0;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
      e = std::min<long long>(e * 10 + (text[j] - '0'), 1000);
    return e > 308;
  };
  constexpr std::size_t kDigitRun = 300;
  std::size_t run = 0;  // the digits in a row that end where the block starts
  // A block of 64 bytes as one bit a byte: its digits, and its 'e' and 'E' letters.
  auto look = [&](const char* block, std::size_t at) {
    std::uint64_t digits = 0;
    std::uint64_t letters = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      const __m128i x = _mm_sub_epi8(b, _mm_set1_epi8('0'));
      digits |= static_cast<std::uint64_t>(static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x))))
                << (16 * k);
      letters |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                     _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')))))
                 << (16 * k);
    }
#else
    for (unsigned k = 0; k < 64; ++k) {
      digits |= std::uint64_t{block[k] >= '0' && block[k] <= '9'} << k;
      letters |= std::uint64_t{(block[k] | 0x20) == 'e'} << k;
    }
#endif
    // A run within one block is shorter than 64: only a run from block to block is looked at.
    const std::uint64_t after_digit = run != 0 ? 1 : 0;
    if (digits == ~std::uint64_t{0}) {
      run += 64;
    } else {
      run += static_cast<std::size_t>(std::countr_one(digits));
      if (run >= kDigitRun) return true;
      run = static_cast<std::size_t>(std::countl_one(digits));
    }
    if (run >= kDigitRun) return true;
    // an exponent follows a digit
    if (zero)
      for (std::uint64_t exponent = letters & ((digits << 1) | after_digit); exponent != 0;
           exponent &= exponent - 1)
        if (exponent_above_308(at + static_cast<std::size_t>(std::countr_zero(exponent))))
          return true;
    return false;
  };
  std::size_t i = 0;
  for (; i + 64 <= text.size(); i += 64)
    if (look(text.data() + i, i)) return true;
  // The last bytes, with NULs after them.
  if (i == text.size()) return false;
  char last[64] = {};
  std::memcpy(last, text.data() + i, text.size() - i);
  return look(last, i);
}

// Each thread keeps the simdjson parser of its last quick tape for the next one: with the
// allocator's defaults a fresh parser maps its buffers afresh, and first touching them costs
// more than the read (a 1 MB text of small records reads in 3 ms with a kept one, 8 ms
// without). One spare a thread (a read nested in a read takes a fresh one); one sized for a
// text above kSpareLimit is freed instead, so a thread keeps some 8 MB at most.
struct QuickScratch {
  simdjson::dom::parser parser;
  bool depth_set = false;  // the parser refuses nesting deeper than kMaxDepth
};

constexpr std::size_t kSpareLimit = std::size_t{1} << 20;

thread_local bool spare_gone = false;  // the thread is ending: scratch given back is freed
struct SpareSlot {
  std::unique_ptr<QuickScratch> spare;
  ~SpareSlot() { spare_gone = true; }
};
thread_local SpareSlot spare_slot;

std::unique_ptr<QuickScratch> take_scratch() {
  if (!spare_gone && spare_slot.spare) return std::move(spare_slot.spare);
  return std::make_unique<QuickScratch>();
}

void give_back(std::unique_ptr<QuickScratch> s) {
  if (spare_gone || spare_slot.spare || s->parser.capacity() > kSpareLimit) return;
  spare_slot.spare = std::move(s);
}

}  // namespace

std::unique_ptr<Tape> Tape::from_text_quick(std::string_view text) {
  // The document's string buffer is addressed by 32-bit offsets, and may be larger than the
  // text: long texts take the exact tape.
  if (text.empty() || text.size() >= (std::size_t{1} << 30)) return nullptr;
  auto tape = std::make_unique<Tape>();
  tape->keep = std::shared_ptr<QuickScratch>(take_scratch().release(), [](QuickScratch* s) {
    give_back(std::unique_ptr<QuickScratch>(s));
  });
  auto& scratch = *static_cast<QuickScratch*>(tape->keep.get());
  simdjson::dom::parser& parser = scratch.parser;
  // A parser keeps its depth when it grows for a longer text.
  if (!scratch.depth_set) {
    if (parser.allocate(std::max<std::size_t>(text.size(), simdjson::SIMDJSON_PADDING),
                        static_cast<std::size_t>(kMaxDepth)) != simdjson::SUCCESS)
      return nullptr;
    scratch.depth_set = true;
  }
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return nullptr;
  tape->text_path = true;
  tape->exact = false;
  tape->source = text;
  tape->strings = reinterpret_cast<const char*>(parser.doc.string_buf.get());
  tape->words = parser.doc.tape.get();
  return tape;
}

std::unique_ptr<Tape> Tape::from_text(std::string_view text) {
  auto tape = std::make_unique<Tape>();
  tape->text_path = true;
  tape->source = text;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    tape->source = text.substr(0, 0);
    push_error(*tape, "input too large", 0, {});
    return tape;
  }
  tape->buffer.reserve(text.size() + kTailPadding);
  tape->buffer.assign(text.data(), text.size());
  tape->buffer.append(kTailPadding, '\0');
  tape->tokens.reserve(text.size() / 4 + 4);

  rapidjson::InsituStringStream is(tape->buffer.data());
  TapeHandler handler(*tape, is);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(is, handler);
  if (result.IsError()) {
    if (result.Code() == rapidjson::kParseErrorTermination && !handler.stop_message.empty()) {
      push_error(*tape, std::move(handler.stop_message), handler.stop_offset, handler.open);
    } else {
      const std::size_t offset = std::min(result.Offset(), text.size());
      const bool at_eof = offset >= text.size();
      push_error(
          *tape,
          syntax_message(result.Code(), at_eof, at_eof ? '\0' : text[offset], handler.open, *tape),
          offset, handler.open);
    }
    return tape;
  }
  // Only JSON white space may follow the value.
  for (std::size_t i = is.Tell(); i < text.size(); ++i) {
    if (!is_json_space(text[i])) {
      push_error(*tape, "trailing characters", i, {});
      return tape;
    }
  }
  push_end(*tape);
  return tape;
}

std::unique_ptr<Tape> Tape::from_value(const Json& value) {
  auto tape = std::make_unique<Tape>();
  flatten(*tape, value, 0);
  if (tape->tokens.back().kind != TokenKind::Error) push_end(*tape);
  return tape;
}

bool Tape::quick_refused(bool zero) const { return refused_by_exact(source, zero); }

std::uint32_t Tape::end_of(std::size_t index) const {
  const Token& t = tokens[index];
  if (!text_path || (t.kind != TokenKind::String && t.kind != TokenKind::Key)) return t.end;
  std::size_t i = t.end + 1;
  while (i < source.size() && source[i] != '"') i += source[i] == '\\' ? 2 : 1;
  return static_cast<std::uint32_t>(std::min(i + 1, source.size()));
}

std::string Tape::position(std::uint32_t offset) const {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(source.size()));
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

}  // namespace qx::json
