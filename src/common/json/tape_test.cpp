#include "common/json/tape.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json/cursor.hpp"
#include "common/json/record.hpp"

namespace qx::json {
namespace {

// expect_same_tokens: a walk of the quick tape meets the exact tape's tokens (kinds, values,
// strings), each container's match names the place of its closing token, and skipping from
// any token lands where skipping on the exact tape does.
void expect_same_tokens(const Tape& quick, const Tape& exact, const std::string& text) {
  ASSERT_EQ(exact.tokens.back().kind, TokenKind::End) << text;
  std::vector<std::size_t> places;   // of each token on the quick tape
  std::vector<Cursor> at, exact_at;  // a cursor on each token of each tape
  Cursor c(quick);
  Cursor x(exact);
  for (std::size_t i = 0; i < exact.tokens.size(); ++i) {
    const Token q = c.peek();
    const Token& e = exact.tokens[i];
    ASSERT_EQ(q.kind, e.kind) << text << " token " << i;
    places.push_back(c.index());
    at.push_back(c);
    exact_at.push_back(x);
    switch (e.kind) {
      case TokenKind::Bool:
        EXPECT_EQ(q.boolean, e.boolean) << text;
        break;
      case TokenKind::UInt:
      case TokenKind::NegInt:
      case TokenKind::Float:
        // the same bits: -0.0 stays apart from 0.0
        EXPECT_EQ(std::memcmp(&q.u, &e.u, sizeof q.u), 0) << text << " token " << i;
        break;
      case TokenKind::String:
      case TokenKind::Key:
        EXPECT_EQ(quick.text(q), exact.text(e)) << text << " token " << i;
        break;
      default:
        break;
    }
    c.next();
    // The exact tape ends at its End token: its cursor is not stepped past it.
    if (i + 1 < exact.tokens.size()) x.next();
  }
  EXPECT_EQ(c.peek().kind, TokenKind::End) << text << ": the walk stays at the end";
  for (std::size_t i = 0; i + 1 < exact.tokens.size(); ++i) {
    const Token& e = exact.tokens[i];
    if (e.kind == TokenKind::BeginArray || e.kind == TokenKind::BeginObject)
      EXPECT_EQ(at[i].peek().match, places[e.match]) << text << " token " << i;
    if (e.kind == TokenKind::Key || e.kind == TokenKind::EndArray || e.kind == TokenKind::EndObject)
      continue;
    Cursor exact_skip = exact_at[i];
    exact_skip.skip();
    Cursor quick_skip = at[i];
    quick_skip.skip();
    EXPECT_EQ(quick_skip.index(), places[exact_skip.index()]) << text << " skip at token " << i;
    EXPECT_EQ(quick_skip.peek().kind, exact.tokens[exact_skip.index()].kind) << text;
  }
}

// quick_takes: a quick tape is built and its walk ends well (not on an Error token).
bool quick_takes(const std::string& text) {
  auto quick = Tape::from_text_quick(text);
  if (!quick) return false;
  Cursor c(*quick);
  while (c.peek().kind != TokenKind::End && c.peek().kind != TokenKind::Error) c.next();
  return c.peek().kind == TokenKind::End;
}

TEST(QuickTape, ReadsAsTheExactTapeOrLeavesTheText) {
  // Texts the quick tape must take, each read as the exact tape reads it.
  const std::string taken[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"([0,-0,-0.0,1.5,-2,1e2,1E-2,1e-400,-1e-400,0.1,123456789012345678])",
      R"([18446744073709551615,9223372036854775807,-9223372036854775808])",
      R"([0e308,-0.000e-5000,4.9e-324,-1e-310,1.7976931348623157e308])",
      R"(["e999",1.5])",
      "[1" + std::string(280, '0') + "e-280]",
      R"(["esc \" \\ \/ \b \f \n \r \t \u00e9 \u2014 \ud83d\ude00","ü€😀",""])",
      R"({"k":1,"k":2,"":{"":[]}})",  // repeated and empty keys stay as written
      // a string after a closed container is a key in an object, a value in an array
      R"({"a":[{"b":[]},"s"],"c":{"d":[1,{"e":"f"}]},"g":"h","i":[[],{}],"j":"k"})",
      R"([{"a":"b"},"c",["d",{}],{"e":{"f":"g"}},"h"])",
      "  [ 1 , 2 ]\n\t",
      "[0.0,\"e+0309\",\"x e999\"]",  // an exponent follows a digit
      R"("just a string")",
      "42",
  };
  for (const std::string& text : taken) {
    auto quick = Tape::from_text_quick(text);
    auto exact = Tape::from_text(text);
    ASSERT_NE(quick, nullptr) << text;
    EXPECT_FALSE(quick->exact);
    ASSERT_EQ(exact->tokens.back().kind, TokenKind::End) << text;
    expect_same_tokens(*quick, *exact, text);
  }
  // A run of digits short of 300 is taken wherever it stands in the text.
  for (std::size_t pad = 0; pad < 64; ++pad) {
    const std::string text = std::string(pad, ' ') + "[1" + std::string(298, '0') + "e-298,0.0]";
    EXPECT_TRUE(quick_takes(text)) << "after " << pad << " spaces";
  }
  // Texts it leaves to the exact tape: malformed, or read otherwise by the two readers.
  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  const std::string left[] = {
      "",
      "[1,2] x",
      "[1,2",
      R"({"a":})",
      "18446744073709551616",  // beyond 64 bits: a float on the exact tape
      "-9223372036854775809",
      "1e400",
      "[0e400]",  // a zero, which the exact reader refuses for its exponent
      "[1" + std::string(400, '0') + "e-400]",  // 1.0, with an integer part it refuses
      "[0.0,\"1e+0309\"]",                      // looked for in strings too
      R"(["\udc00"])",
      R"(["\ud800"])",
      "[\"\xff\"]",
      "[01]",
      "[NaN]",
      deep,
  };
  for (const auto& text : left) EXPECT_FALSE(quick_takes(text)) << text;
  EXPECT_TRUE(quick_takes(deepest));
}

// A thread's quick tapes reuse one parser and token buffer: tapes alive together keep their own
// tokens and strings, and a tape built after a larger one, or after a refused text, reads as
// its exact tape.
TEST(QuickTape, TapesAliveTogetherAndInTurnKeepTheirOwnTokens) {
  std::string large = "[";
  for (int i = 0; i < 5000; ++i)
    large += (i ? "," : "") + std::string(R"({"k":"v)") + std::to_string(i) + R"(","n":)" +
             std::to_string(i) + "}";
  large += "]";
  const std::string small = R"({"a":"first","b":[1,2.5,null]})";
  const std::string other = R"(["second",{"c":true}])";
  auto exact_large = Tape::from_text(large);
  auto exact_small = Tape::from_text(small);
  auto exact_other = Tape::from_text(other);
  {
    auto a = Tape::from_text_quick(large);
    auto b = Tape::from_text_quick(small);  // while `a` holds the thread's spare
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    expect_same_tokens(*a, *exact_large, large);
    expect_same_tokens(*b, *exact_small, small);
    a.reset();
    auto c = Tape::from_text_quick(other);  // reuses what `a` gave back
    ASSERT_NE(c, nullptr);
    expect_same_tokens(*b, *exact_small, small);
    expect_same_tokens(*c, *exact_other, other);
  }
  EXPECT_EQ(Tape::from_text_quick("[1,2"), nullptr);
  auto d = Tape::from_text_quick(small);
  ASSERT_NE(d, nullptr);
  expect_same_tokens(*d, *exact_small, small);
}

// A cursor steps no further than the token that ends its tape: End, or the Error token of a
// syntax error, on the exact tape (text and value paths) as on the quick one.
TEST(Cursor, StaysOnTheTokenThatEndsItsTape) {
  struct Case {
    const char* text;
    TokenKind last;
  };
  for (const Case& k : {Case{R"({"a":[1,2.5],"b":"c"})", TokenKind::End},
                        Case{"[1,[true", TokenKind::Error}, Case{"7", TokenKind::End}}) {
    std::vector<std::unique_ptr<Tape>> tapes;
    tapes.push_back(Tape::from_text(k.text));
    if (auto quick = Tape::from_text_quick(k.text)) tapes.push_back(std::move(quick));
    if (auto value = parse(k.text)) tapes.push_back(Tape::from_value(*value));
    for (const auto& tape : tapes) {
      Cursor c(*tape);
      while (c.peek().kind != TokenKind::End && c.peek().kind != TokenKind::Error) c.next();
      ASSERT_EQ(c.peek().kind, k.last) << k.text;
      const std::size_t at = c.index();
      for (int i = 0; i < 3; ++i) {
        c.next();
        c.skip();
        EXPECT_EQ(c.peek().kind, k.last) << k.text;
        EXPECT_EQ(c.index(), at) << k.text;
      }
    }
  }
}

// expect_read_as_exact: reading `text` as a T on the quick tape (the readers' typed reads)
// gives what it gives on the exact tape: the same value, or the same failure text less the
// exact tape's position, and the cursor left on the same kind of token.
template <class T>
void expect_read_as_exact(const std::string& text) {
  auto quick = Tape::from_text_quick(text);
  ASSERT_NE(quick, nullptr) << text;
  auto exact = Tape::from_text(text);
  Cursor q(*quick);
  Cursor x(*exact);
  T from_quick{};
  T from_exact{};
  const bool quick_read = Codec<T>::read(q, from_quick);
  ASSERT_EQ(quick_read, Codec<T>::read(x, from_exact)) << text;
  if (quick_read) {
    EXPECT_EQ(write(from_quick), write(from_exact)) << text;
    EXPECT_EQ(q.peek().kind, x.peek().kind) << text;
  } else {
    const std::string failure = q.take_error();
    EXPECT_FALSE(failure.empty()) << text;
    EXPECT_TRUE(x.take_error().starts_with(failure + " at line 1 column ")) << text;
  }
}

struct QuickPair {
  std::int64_t a = 0;
  std::optional<std::string> b;
};
inline auto json_record(const QuickPair*) {
  return record<QuickPair>("QuickPair", field("a", &QuickPair::a), field("b", &QuickPair::b));
}

TEST(QuickTape, TypedReadsTakeWhatTheExactTapeReads) {
  const std::string values[] = {
      "0",
      "-0",
      "7",
      "-7",
      "127",
      "128",
      "-128",
      "-129",
      "255",
      "256",
      "4294967295",
      "4294967296",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "18446744073709551615",
      "1.5",
      "-2.25",
      "0.0",
      "-0.0",
      "1e2",
      "5e-324",
      "true",
      "false",
      "null",
      R"("")",
      R"("text")",
      R"("caf\u00e9 \"q\"")",
      "[]",
      "[1,-2]",
      R"(["a",null])",
      "{}",
      R"({"a":1})",
      R"({"a":-3,"b":"x"})",
      R"({"b":null,"zz":[1.5,{"q":0}],"a":2})",
      R"([4,"y"])",
      R"({"a":1,"a":2})",
      R"({"b":"x"})",
  };
  for (const std::string& v : values) {
    // alone, and as an array's element, an object's value and a record's field after a key
    for (const std::string& text : {v, "[" + v + "]", "[" + v + ",0]", R"({"k":)" + v + "}"}) {
      if (text.starts_with("[") || text.starts_with("{\"k\"")) {
        expect_read_as_exact<std::vector<std::int64_t>>(text);
        expect_read_as_exact<std::vector<double>>(text);
        expect_read_as_exact<std::vector<std::optional<std::string>>>(text);
        expect_read_as_exact<std::map<std::string, std::uint8_t>>(text);
        expect_read_as_exact<std::map<std::string, QuickPair>>(text);
        expect_read_as_exact<std::vector<QuickPair>>(text);
        continue;
      }
      expect_read_as_exact<std::int64_t>(text);
      expect_read_as_exact<std::int8_t>(text);
      expect_read_as_exact<std::uint8_t>(text);
      expect_read_as_exact<std::uint32_t>(text);
      expect_read_as_exact<std::uint64_t>(text);
      expect_read_as_exact<double>(text);
      expect_read_as_exact<bool>(text);
      expect_read_as_exact<std::string>(text);
      expect_read_as_exact<std::optional<std::string>>(text);
      expect_read_as_exact<std::optional<std::int64_t>>(text);
      expect_read_as_exact<QuickPair>(text);
    }
  }
}

}  // namespace
}  // namespace qx::json
