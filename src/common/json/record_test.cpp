/*
 * Checks how C++ types that describe themselves through a json_record or json_enum overload are
 * read from and written to JSON. Two read paths are exercised: read_text works on source text and
 * ends its errors with a line and column, while read_value walks an already parsed Json and
 * reports no position. Further tests pin the written form, number formatting, raw source kept by
 * RawJson, and the limits of parse. The fixtures are shared between tests, and the expected
 * messages spell out their names, field counts and columns, so changing a fixture means revisiting
 * those strings.
 */
#include "common/json/record.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qx::json {
namespace {

// Nested record used inside Probe. Neither field has a default in its description, so an object
// with just `master` fails with a missing `voucher`.
struct Pin {
  std::int64_t master = 0;
  std::int64_t voucher = 0;
};
// The pointer parameter is unnamed and never read; its type alone selects the description that
// belongs to Pin.
inline auto json_record(const Pin*) {
  return record<Pin>("Pin", field("master", &Pin::master), field("voucher", &Pin::voucher));
}

// The declared order matters, because a Probe can also be read from an array by position. The nine
// fields appear as "9 elements" in expected errors, so adding one breaks those texts.
struct Probe {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::string> name;
  bool active = true;
  std::uint32_t page = 0;
  std::uint64_t total = 0;
  double amount = 0;
  std::vector<Pin> pins;
  std::optional<Json> extra;
};
// Each presence rule is represented here. `id` and `email` must be present, optionals settle to
// empty when their key is absent, `defaulted` fields may be left out, and `pins` accepts both
// absence and null. Null is still refused for `active`, since a default covers a missing key and
// not a null one. An alias is reported under the declared name, so a repeated `mail` is called a
// duplicate `email`.
inline auto json_record(const Probe*) {
  return record<Probe>(
      "Probe", field("id", &Probe::id), field("email", &Probe::email).alias("mail"),
      field("name", &Probe::name), field("active", &Probe::active).defaulted(true),
      field("page", &Probe::page).defaulted(), field("total", &Probe::total).defaulted(),
      field("amount", &Probe::amount).defaulted(), field("pins", &Probe::pins).null_tolerant(),
      field("extra", &Probe::extra));
}

struct TextCase {
  const char* text;
  const char* error;  // nullptr: reads
};

TEST(RecordRead, TextPathRulesAndFailureTexts) {
  // Columns count from 1 and depend on the failure. A scalar of the wrong type is reported at its
  // last character: in `{"id":5.0` the number fills columns 7 to 9, giving 9. A wrong container is
  // reported at its opening bracket, a duplicate at the closing quote of the repeated key, a
  // missing field at the closing brace, and a number out of range at its first character. In array
  // form the length is the index of the first field that cannot be left out: `[1,"a",null]` gives
  // 8, as indexes 3 to 7 may be absent but `extra` may not.
  const TextCase cases[] = {
      {R"({"id":1,"email":"a"})", nullptr},
      {R"({"email":"a","id":1,"zz":{"deep":[1,{"x":[null]}]},"zz":3})", nullptr},  // unknown twice
      {R"({"id":1,"mail":"a"})", nullptr},                                         // alias
      {R"({"id":1,"email":"a","id":2})", "duplicate field `id` at line 1 column 24"},
      {R"({"id":1,"email":"a","mail":"b"})", "duplicate field `email` at line 1 column 26"},
      {R"({"name":"x"})", "missing field `id` at line 1 column 12"},
      {R"({"id":1,"name":5})", "invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"id":5.0,"email":""})",
       "invalid type: floating point `5.0`, expected i64 at line 1 column 9"},
      {R"({"id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
      {R"({"id":-9223372036854775808,"email":""})", nullptr},
      {R"({"id":"12"})", "invalid type: string \"12\", expected i64 at line 1 column 10"},
      {R"({"id":1,"email":"","page":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 28"},
      {R"({"id":1,"email":"","page":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 36"},
      {R"({"id":1,"email":"","total":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"id":1,"email":"","active":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 34"},
      {R"({"id":1,"email":"","active":null})",
       "invalid type: null, expected a boolean at line 1 column 32"},
      {R"({"id":1,"email":null})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"id":1,"email":"","amount":"1"})",
       "invalid type: string \"1\", expected f64 at line 1 column 31"},
      {R"({"id":1,"email":"","pins":{}})",
       "invalid type: map, expected a sequence at line 1 column 27"},
      {R"({"id":1,"email":"","pins":[3]})",
       "invalid type: integer `3`, expected struct Pin at line 1 column 28"},
      {R"({"id":1,"email":"","pins":[[]]})",
       "invalid length 0, expected struct Pin with 2 elements at line 1 column 29"},
      {R"({"id":1,"email":"","pins":[[1,2,3]]})", "trailing characters at line 1 column 33"},
      {R"({"id":1,"email":"","pins":[{"master":1}]})",
       "missing field `voucher` at line 1 column 39"},
      {"[1]", "invalid length 1, expected struct Probe with 9 elements at line 1 column 3"},
      {R"([1,"a",null])",
       "invalid length 8, expected struct Probe with 9 elements at line 1 column 12"},
      {R"("x")", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
      {"{\n  \"id\": true\n}", "invalid type: boolean `true`, expected i64 at line 2 column 12"},
      // Syntax errors carry the reader's words and the place it stopped.
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":1,"email":"a"} x)", "trailing characters at line 1 column 22"},
      {R"({"id":1,"email":"a")", "EOF while parsing an object at line 1 column 19"},
      {R"({"id" 1})", "expected `:` at line 1 column 7"},
      {R"({"zz":[1,}, "id":1})", "expected value at line 1 column 10"},
      {"{\"id\":1,\"email\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 19"},
      {R"({"id":1,"email":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 18"},
      // A lone trailing surrogate is refused the same way: kept, it would be written as U+FFFD.
      {R"({"id":1,"email":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 18"},
      {R"({"id":1,"email":"\ud83d\ude00\udfff"})",
       "lone leading surrogate in hex escape at line 1 column 30"},
      {R"({"id":1,"email":"\ud83d\ude00 \u00e9"})", nullptr},
      {R"({"id":1,"email":"","\udc00":1,"\udc01":2})",
       "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"id\":1,\"email\":\"\xff\"}", "invalid unicode code point at line 1 column 18"},
      {R"({"id":1e999})", "number out of range at line 1 column 7"},
      // A number the exact reader refuses, in a value passed over unread, fails the same way.
      {R"({"id":1,"email":"","zz":{"deep":[0e400]}})", "number out of range at line 1 column 34"},
      {R"({"id":1,"email":"","zz":[1,{"y":0e400}],"zy":2.5})",
       "number out of range at line 1 column 33"},
      // The first failure in the text wins over a later syntax error.
      {R"({"id":"x", )", "invalid type: string \"x\", expected i64 at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto r = read_text<Probe>(c.text);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // touched on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.text << " -> " << r.error().message;
    } else {
      // Must be an ASSERT, as the next line reads the error. It leaves the whole test, so later
      // cases do not run after such a failure.
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

// Text cut off inside a UTF-8 sequence: the reader stops inside its own buffer. A read past it
// shows under AddressSanitizer, as the 40-byte text ending in a three-byte lead did.
TEST(RecordRead, TextCutInsideAUtf8SequenceIsRefused) {
  // Sequences of two, three and four bytes that end early, some right after the lead byte and some
  // one continuation byte short.
  for (const char* tail : {"\xe5", "\xf0", "\xf0\x9f\x98", "\xc3", "\xe2\x82"}) {
    // The heads place the cut in a plain string, an object key and an array element. The first two
    // are 39 bytes long, so a one-byte tail makes a text of exactly 40 bytes.
    for (const std::string& head :
         {"\"" + std::string(38, 'a'), "{\"" + std::string(37, 'k'), std::string("[\"")}) {
      const std::string text = head + tail;
      auto v = parse(text);
      ASSERT_FALSE(v) << text;
      // Only the start of the message is compared, because the column changes with the head and
      // tail.
      EXPECT_TRUE(v.error().message.starts_with("invalid unicode code point at line 1 column "))
          << v.error().message;
    }
  }
}

TEST(RecordRead, SettlesAbsentAndNullByPresence) {
  auto r = read_text<Probe>(R"({"id":-3,"email":"e","name":null,"pins":null,"extra":null})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, -3);
  EXPECT_FALSE(r->name);
  EXPECT_TRUE(r->active);  // default
  EXPECT_TRUE(r->pins.empty());
  // A null leaves the optional empty instead of storing a Json null in it.
  EXPECT_FALSE(r->extra);

  // Uses the largest values `page` and `total` can hold, 2^32-1 and 2^64-1. The integer 2 is
  // accepted for the double `amount`, although the reverse, 5.0 for an integer field, is refused.
  auto full = read_text<Probe>(
      R"({"id":1,"email":"é/\u00e9","name":"n","active":false,"page":4294967295,)"
      R"("total":18446744073709551615,"amount":2,"pins":[{"master":1,"voucher":2},[3,4]],)"
      R"("extra":{"b":1,"a":[1.5]}})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->email, "é/é");
  EXPECT_EQ(full->name, "n");
  EXPECT_FALSE(full->active);
  EXPECT_EQ(full->page, 4294967295u);
  EXPECT_EQ(full->total, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(full->amount, 2.0);
  ASSERT_EQ(full->pins.size(), 2u);
  // The second pin came as the array `[3,4]`, filled by position: master 3, voucher 4.
  EXPECT_EQ(full->pins[1].voucher, 4);
  EXPECT_EQ(write_compact(*full->extra), R"({"a":[1.5],"b":1})");
}

// Fields are mostly found in their declared order, but a key another field also answers to
// (as an alias) still goes to the first field declared with it, in any order of the keys.
struct Renamed {
  std::int64_t old_id = 0;
  std::int64_t id = 0;
  std::int64_t next = 0;
};
inline auto json_record(const Renamed*) {
  return record<Renamed>("Renamed", field("old_id", &Renamed::old_id).alias("id").defaulted(),
                         field("id", &Renamed::id).defaulted(),
                         field("next", &Renamed::next).defaulted());
}

// In the last case `id` resolves to old_id, which is already set, so it is a duplicate even though
// the field named `id` is still empty.
TEST(RecordRead, KeyOfTwoFieldsGoesToTheFirstInAnyOrder) {
  const TextCase cases[] = {
      {R"({"old_id":1,"next":3})", nullptr},
      {R"({"next":3,"id":1})", nullptr},
      {R"({"old_id":1,"id":2})", "duplicate field `old_id` at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto r = read_text<Renamed>(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.text << " -> " << r.error().message;
      EXPECT_EQ(r->old_id, 1) << c.text;
      // Stays at its default even when the text has the key `id`, since that value went to old_id.
      EXPECT_EQ(r->id, 0) << c.text;
      EXPECT_EQ(r->next, 3) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(RecordRead, ValuePathVisitsKeysInByteOrderWithoutPositions) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Members are checked before missing fields: `{"page":-1}` reports the bad page and not the
  // absent `id`. With `name` and `email` both bad, `email` sorts first and is the one named.
  const Case cases[] = {
      {R"({"id":1,"email":"a"})", nullptr},
      // Two bad members: the first key in byte order is reported.
      {R"({"name":5,"email":7,"id":1})", "invalid type: integer `7`, expected a string"},
      {R"({"page":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":null})", "missing field `id`"},
      {"[1]", "invalid length 1, expected struct Probe with 9 elements"},
      {R"({"id":1,"email":"","pins":[[1,2,3]]})",
       "invalid length 3, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Probe"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Probe>(Json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.json << " -> " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message, c.error) << c.json;
    }
  }
  // A repeated key was already merged by the parse: the later value wins.
  auto merged = read_value<Probe>(Json::parse(R"({"id":1,"email":"a","id":2})"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->id, 2);
}

// The record's own keys keep their declared order, while those inside the Json member `extra` come
// out sorted.
TEST(RecordWrite, CompactInDeclaredOrByteOrder) {
  Probe p;
  p.id = 7;
  // Quote, newline and control character must be escaped on output; the slash and the non-ASCII
  // letter are written as they are.
  p.email = "a/é\"\n\x01";
  // A whole double is written as 3.0, so it still reads as a floating point number.
  p.amount = 3;
  p.pins = {{1, 2}};
  p.extra = Json::parse(R"({"z":1,"a":{"y":2.5,"b":null}})");
  EXPECT_EQ(
      write(p),
      R"({"id":7,"email":"a/é\"\n\u0001","name":null,"active":true,"page":0,"total":0,)"
      R"("amount":3.0,"pins":[{"master":1,"voucher":2}],"extra":{"a":{"b":null,"y":2.5},"z":1}})");
}

// Declared out of byte order on purpose of the test below: b, c, a, d must be written as a, b, c,
// d.
struct Ordered {
  std::int64_t b = 1;
  std::optional<std::string> c;
  std::optional<std::string> a;
  bool d = false;
};
// `c` is dropped when empty, whereas `a` has no such rule and is written as null. `d` is dropped
// while it equals its default, but `b` is written even at its initial value.
inline auto json_record(const Ordered*) {
  return record<Ordered>("Ordered", field("b", &Ordered::b), field("c", &Ordered::c).skip_none(),
                         field("a", &Ordered::a),
                         field("d", &Ordered::d).defaulted().skip_default())
      .keys_in_byte_order();
}

TEST(RecordWrite, ByteOrderRecordAndSkippedNoneOrDefault) {
  Ordered o;
  EXPECT_EQ(write(o), R"({"a":null,"b":1})");
  o.c = "x";
  o.d = true;
  EXPECT_EQ(write(o), R"({"a":null,"b":1,"c":"x","d":true})");
}

TEST(NumberAsText, ShortestDigitsAndExponentForm) {
  // The cases sit on both sides of the switch to exponent form: 9999999999999998.0 is plain and
  // 1e16 is not, 0.00001 is plain and 1.5e-7 is not. Negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},
      {2.5, "2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"},
      {9999999999999998.0, "9999999999999998.0"},
      {-12.25, "-12.25"},
      {123456789.125, "123456789.125"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.1, "0.1"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(number_as_text(v), text) << text;
}

TEST(RawJson, KeepsSourceTextOnTextPathAndWritesItBack) {
  // The spaces, repeated key, trailing zero and escaped slash would be lost by parsing and
  // rewriting, so they show that the source is kept. Space around an element is not part of its
  // text.
  auto r = read_text<std::vector<RawJson>>(R"([ {"b":1, "a":1.50, "b":2} , 1e3,"x\/y" ,null])");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].text(), R"({"b":1, "a":1.50, "b":2})");
  EXPECT_EQ((*r)[1].text(), "1e3");
  EXPECT_EQ((*r)[2].text(), R"("x\/y")");
  EXPECT_TRUE((*r)[3].is_null());
  EXPECT_EQ(write(*r), R"([{"b":1, "a":1.50, "b":2},1e3,"x\/y",null])");
  // The value path has no source: the value is written compact, keys in byte order.
  auto v = read_value<RawJson>(Json::parse(R"({"b":1,"a":1.5})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(), R"({"a":1.5,"b":1})");
}

TEST(Parse, ObjectsInByteOrderLaterDuplicateWinsDepthLimited) {
  // One number too large for a double fails the whole parse, rather than becoming infinity.
  auto v = parse(R"({"b":1,"a":2,"b":3,"n":18446744073709551615,"m":-1,"f":1.0,"big":1e400})");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "number out of range at line 1 column 66");
  v = parse(
      R"({"b":1,"a":2,"b":3,"n":18446744073709551615,"m":-1,"f":1.0,"g":100000000000000000000})");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(write_compact(*v), R"({"a":2,"b":3,"f":1.0,"g":1e20,"m":-1,"n":18446744073709551615})");
  EXPECT_TRUE((*v)["f"].is_number_float());
  // 100000000000000000000 exceeds 2^64-1, so it falls back to a double and is written as 1e20.
  EXPECT_TRUE((*v)["g"].is_number_float());

  // Exactly kMaxDepth nested arrays are accepted and one more is refused.
  std::string deep(kMaxDepth, '[');
  deep += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(deep));
  std::string too_deep(kMaxDepth + 1, '[');
  too_deep += std::string(kMaxDepth + 1, ']');
  auto e = parse(too_deep);
  ASSERT_FALSE(e);
  // The column is a literal and does not follow kMaxDepth, so a change to that limit needs a
  // change here.
  EXPECT_EQ(e.error().message, "recursion limit exceeded at line 1 column 129");
}

enum class Scope { Company, All };
// The order of the names is the order in which an unknown variant error lists them.
inline auto json_enum(const Scope*) {
  return enumeration<Scope>({{"company", Scope::Company}, {"all", Scope::All}});
}

TEST(EnumRead, NameOrSingleKeyObject) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A variant may be written as its name or as an object whose one key is the name and whose value
  // is null.
  const Case cases[] = {
      {R"("all")", nullptr},
      {R"({"all":null})", nullptr},
      {R"("none")", "unknown variant `none`, expected `company` or `all`"},
      {R"({"all":null,"company":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Scope>(Json::parse(c.json));
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.json << " " << r.error().message;
      EXPECT_EQ(*r, Scope::All);
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // The text path, with its positions; a variant's object is passed over by its members.
  const Case texts[] = {
      {R"({"all":null})", nullptr},
      {R"({"all":null},"all")", nullptr},
      {R"({"all":null,"company":null})",
       "invalid value: map, expected map with a single key at line 1 column 2"},
      {R"({"all":{"x":[1.5]}})", "invalid type: map, expected unit variant at line 1 column 9"},
      {R"({"all":[null]})", "invalid type: sequence, expected unit variant at line 1 column 9"},
      {R"({"all":null)", "expected `,` or `}` at line 1 column 13"},
  };
  for (const auto& c : texts) {
    // Wrapping the case in an array shifts its columns by one and shows where reading resumes: the
    // element after `{"all":null}` must still be found.
    auto r = read_text<std::vector<Scope>>(std::string("[") + c.json + "]");
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.json << " " << r.error().message;
      EXPECT_EQ(r->back(), Scope::All);
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error) << c.json;
    }
  }
  // Writing uses the plain name, not the object form that reading also accepts.
  EXPECT_EQ(write(Scope::Company), R"("company")");
  // Three names switch the wording to "expected one of"; two are joined with "or", as above.
  EXPECT_EQ(unknown_variant("x", {"a", "b", "c"}),
            "unknown variant `x`, expected one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace qx::json
