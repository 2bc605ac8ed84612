/*
 * Pins down how command arguments are read from a JSON payload, down to the exact failure text.
 * Each test builds a CommandArgs from a command name and a parsed body, or from the bytes-payload
 * factory, then asks for arguments by key. The result either dereferences to the value or carries
 * an error string. Most expected errors are put together by prefix() from the shared command name,
 * so only the differing tail is spelled out in a check.
 */
#include "common/json/command_args.hpp"

#include <gtest/gtest.h>

namespace qx::json {
namespace {

struct Query {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> term;
};
// The order of the fields matters: the array form is matched by position, so [1,2,null] gives page
// 1, per_page 2 and no term.
inline auto json_record(const Query*) {
  return record<Query>("Query", field("page", &Query::page), field("per_page", &Query::per_page),
                       field("term", &Query::term));
}

constexpr const char* kCmd = "tally_set_active_company";

std::string prefix(const char* key) {
  return std::string("invalid args `") + key + "` for command `" + kCmd + "`: ";
}

TEST(CommandArgs, RequiredArgumentsByTypeWithExactFailureTexts) {
  struct Case {
    const char* payload;
    const char* error;  // after the invalid-args prefix; nullptr: reads
  };
  // 9223372036854775808 is 2^63, one above the largest i64, so it is refused for its value, while
  // 5.0 is refused for its type although it is whole.
  const Case cases[] = {
      {R"({"companyId":5})", nullptr},
      {R"({"companyId":1,"companyId":2})", nullptr},  // the later value is read (2)
      {"{}", "command tally_set_active_company missing required key companyId"},
      {"[]", "command tally_set_active_company missing required key companyId"},
      {R"({"companyid":5})", "command tally_set_active_company missing required key companyId"},
      {R"({"companyId":null})", "invalid type: null, expected i64"},
      {R"({"companyId":5.0})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"companyId":3.5})", "invalid type: floating point `3.5`, expected i64"},
      {R"({"companyId":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"companyId":"5"})", "invalid type: string \"5\", expected i64"},
  };
  for (const auto& c : cases) {
    const Json payload = Json::parse(c.payload);
    auto r = CommandArgs(kCmd, payload).required<std::int64_t>("companyId");
    if (!c.error) {
      ASSERT_TRUE(r) << c.payload << " " << r.error();
    } else {
      ASSERT_FALSE(r) << c.payload;
      EXPECT_EQ(r.error(), prefix("companyId") + c.error) << c.payload;
    }
  }
  // The table only checks that the repeated key reads, so the value chosen is checked here.
  const Json dup = Json::parse(R"({"companyId":1,"companyId":2})");
  EXPECT_EQ(*CommandArgs(kCmd, dup).required<std::int64_t>("companyId"), 2);

  const Json body = Json::parse(R"({"n":-1,"b":1,"j":null,"l":[1,"x"]})");
  CommandArgs args(kCmd, body);
  // -1 is an integer outside the u32 range, hence "invalid value"; a number given for a boolean is
  // "invalid type".
  EXPECT_EQ(args.required<std::uint32_t>("n").error(),
            prefix("n") + "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(args.required<bool>("b").error(),
            prefix("b") + "invalid type: integer `1`, expected a boolean");
  // A Json argument can hold null itself, so null satisfies it, unlike the i64 case in the table.
  EXPECT_TRUE(args.required<Json>("j")->is_null());
  // A bad element is reported under the argument's key, with no index.
  EXPECT_EQ(args.required<std::vector<std::int64_t>>("l").error(),
            prefix("l") + "invalid type: string \"x\", expected i64");
}

TEST(CommandArgs, OptionalArgumentsAbsentNullOrNotAnObject) {
  const Json body = Json::parse(R"({"guid":null,"name":"x","bad":5})");
  CommandArgs args(kCmd, body);
  EXPECT_EQ(*args.optional<std::string>("guid"), std::nullopt);
  EXPECT_EQ(*args.optional<std::string>("missing"), std::nullopt);
  // The first dereference opens the result, the second the optional inside it.
  EXPECT_EQ(**args.optional<std::string>("name"), "x");
  EXPECT_EQ(args.optional<std::string>("bad").error(),
            prefix("bad") + "invalid type: integer `5`, expected a string");
  // Null counts as absent even for Json, where required() returns a null value.
  EXPECT_EQ(*args.optional<Json>("guid"), std::nullopt);
  const Json not_object = Json::parse("[1]");
  EXPECT_EQ(*CommandArgs(kCmd, not_object).optional<std::int64_t>("guid"), std::nullopt);
}

TEST(CommandArgs, RecordArgumentsAsObjectOrArray) {
  const Json body = Json::parse(
      R"({"a":{"page":2,"term":"t","x":1},"b":[1,2,null],"c":[],"d":[1,2,"t",4],"e":{"page":1.5}})");
  CommandArgs args(kCmd, body);
  auto a = args.required<Query>("a");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->page, 2u);
  EXPECT_EQ(a->term, "t");
  auto b = args.required<Query>("b");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->per_page, 2u);
  // In object form members may be left out, as "a" does with per_page, but the array form checks
  // its length.
  EXPECT_EQ(args.required<Query>("c").error(),
            prefix("c") + "invalid length 0, expected struct Query with 3 elements");
  EXPECT_EQ(args.required<Query>("d").error(),
            prefix("d") + "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(args.required<Query>("e").error(),
            prefix("e") + "invalid type: floating point `1.5`, expected u32");
}

TEST(CommandArgs, BytesPayloadFailsEveryArgument) {
  auto args = CommandArgs::bytes_payload("vouchers_books");
  const std::string text =
      "invalid args `companyId` for command `vouchers_books`: command vouchers_books expected a "
      "value for key companyId but the IPC call used a bytes payload";
  // optional() fails here too, instead of reporting an absent key as nullopt.
  EXPECT_EQ(args.required<std::int64_t>("companyId").error(), text);
  EXPECT_EQ(args.optional<std::int64_t>("companyId").error(), text);
}

TEST(CommandArgs, ChannelReferences) {
  const Json body = Json::parse(
      R"({"a":"__CHANNEL__:12","b":"__CHANNEL__:+7","c":"__CHANNEL__:x","d":"12","e":12,)"
      R"("f":"__CHANNEL__:4294967296"})");
  CommandArgs args(kCmd, body);
  EXPECT_EQ(*args.channel("a"), 12u);
  EXPECT_EQ(*args.channel("b"), 7u);
  // These are strings of the wrong form: no digits, no marker, and 2^32, one past the largest
  // 32-bit id. Their error has its own wording without the usual prefix.
  for (const char* key : {"c", "d", "f"}) {
    EXPECT_EQ(args.channel(key).error(), "invalid channel value `" + body[key].get<std::string>() +
                                             "`, expected a string in the `__CHANNEL__:ID` format");
  }
  EXPECT_EQ(args.channel("e").error(),
            prefix("e") + "invalid type: integer `12`, expected a string");
}

}  // namespace
}  // namespace qx::json
