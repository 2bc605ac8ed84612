/*
 * Checks the JSON helpers together with the record kit, the shared field readers and text::trim.
 * Sample structs are tied to JSON keys by their json_record overloads, which read_text and write
 * look up by type. The record tests compare whole error messages, so wording, line and column are
 * part of what they fix. The helper tests work on Json values and plain texts, and use
 * write_compact where member order has to be predictable.
 */
#include "common/json/helpers.hpp"

#include <gtest/gtest.h>

#include "common/json/readers.hpp"
#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/white_space.hpp"

namespace qx::json {
namespace {

// Records from the cloud catalog, declared as the cloud clients declare them.
struct ActivityLogPagination {
  std::uint32_t current_page = 0;
  std::uint32_t per_page = 0;
  std::uint64_t total_count = 0;
};
// The pointer only selects this overload: describe passes null, so the body must not read through
// it.
inline auto json_record(const ActivityLogPagination*) {
  return record<ActivityLogPagination>(
      "ActivityLogPagination",
      field("current_page", &ActivityLogPagination::current_page).defaulted(),
      field("per_page", &ActivityLogPagination::per_page).defaulted(),
      field("total_count", &ActivityLogPagination::total_count).defaulted());
}

struct ActivityLogPage {
  std::vector<Json> activity_logs;
  ActivityLogPagination pagination;
};
// Neither field has a default, so both keys must be present; pagination may still be an empty
// object, as its own fields are defaulted.
inline auto json_record(const ActivityLogPage*) {
  return record<ActivityLogPage>("ActivityLogPage",
                                 field("activity_logs", &ActivityLogPage::activity_logs)
                                     .read_with(deserialize_json_value_list),
                                 field("pagination", &ActivityLogPage::pagination));
}

struct PhoneVerification {
  std::optional<std::string> phone_number;
  bool verified = false;
};
// phone_number is a std::optional, which makes it optional by itself; verified has to be defaulted
// before it can be left out.
inline auto json_record(const PhoneVerification*) {
  return record<PhoneVerification>(
      "PhoneVerification", field("phone_number", &PhoneVerification::phone_number),
      field("verified", &PhoneVerification::verified).defaulted(false));
}

TEST(CatalogRecords, ReadAsDeclared) {
  // The pagination comes in array form, matched by position: current_page 2, per_page 25,
  // total_count 301.
  auto page = read_text<ActivityLogPage>(
      R"({"activity_logs":[{"id":1,"b":2,"a":1}],"pagination":[2,25,301]})");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->pagination.per_page, 25u);
  EXPECT_EQ(page->pagination.total_count, 301u);
  // The element is kept whole as Json, and write_compact turns the order id, b, a into a, b, id.
  EXPECT_EQ(write_compact(page->activity_logs[0]), R"({"a":1,"b":2,"id":1})");

  // The column is that of the value's last character: null fills columns 18 to 21.
  EXPECT_EQ(read_text<ActivityLogPage>(R"({"activity_logs":null,"pagination":{}})").error().message,
            "invalid type: null, expected a sequence at line 1 column 21");
  EXPECT_EQ(read_text<ActivityLogPage>(R"({"activity_logs":[],"pagination":null})").error().message,
            "invalid type: null, expected struct ActivityLogPagination at line 1 column 37");
  auto empty = read_text<ActivityLogPage>(R"({"activity_logs":[],"pagination":{}})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pagination.current_page, 0u);

  // An empty object succeeds since no field is required; the optional settles to none and the flag
  // to false.
  auto phone = read_text<PhoneVerification>("{}");
  ASSERT_TRUE(phone);
  EXPECT_FALSE(phone->phone_number);
  EXPECT_FALSE(phone->verified);
  EXPECT_EQ(read_text<PhoneVerification>(R"({"verified":"yes"})").error().message,
            "invalid type: string \"yes\", expected a boolean at line 1 column 17");
  EXPECT_EQ(write(PhoneVerification{"+91", true}), R"({"phone_number":"+91","verified":true})");
}

struct Lenient {
  std::optional<std::string> access;
};
inline auto json_record(const Lenient*) {
  return record<Lenient>("Lenient",
                         field("access", &Lenient::access).read_with(deserialize_lenient_string));
}
struct Lists {
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  std::vector<Json> values;
};
// names and ids accept null through their readers, while values fails on it; defaulted covers just
// an absent key.
inline auto json_record(const Lists*) {
  return record<Lists>(
      "Lists", field("names", &Lists::names).read_with(deserialize_opt_string_list).defaulted(),
      field("ids", &Lists::ids).read_with(deserialize_i64_list).defaulted(),
      field("values", &Lists::values).read_with(deserialize_json_value_list).defaulted());
}

TEST(SharedReaders, NullAndKindRules) {
  const std::pair<const char*, std::optional<std::string>> lenient[] = {
      {"true", "full"},
      {"false", "none"},
      {R"("view_only")", "view_only"},
      {"5", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
      {R"({"a":[1]})", std::nullopt},
  };
  for (const auto& [v, want] : lenient) {
    auto r = read_text<Lenient>(std::string(R"({"access":)") + v + "}");
    ASSERT_TRUE(r) << v;
    EXPECT_EQ(r->access, want) << v;
  }
  // The reader takes any well-formed kind, but a broken array is still an error: the brace at
  // column 14 stands where a value is due.
  EXPECT_EQ(read_text<Lenient>(R"({"access":[1,}})").error().message,
            "expected value at line 1 column 14");

  struct Case {
    const char* json;
    const char* error;
  };
  // A null error marks input that must read; the first case also leaves out values, which
  // defaulted allows.
  const Case lists[] = {
      {R"({"names":null,"ids":null})", nullptr},
      {R"({"names":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"ids":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 10"},
      {R"({"ids":[1,2.5]})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 13"},
      {R"({"values":null})", "invalid type: null, expected a sequence at line 1 column 14"},
  };
  for (const auto& c : lists) {
    auto r = read_text<Lists>(c.json);
    if (!c.error) {
      ASSERT_TRUE(r) << c.json;
      EXPECT_TRUE(r->names.empty() && r->ids.empty());
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(Helpers, TrimmedTextsAndPathSegments) {
  // Member a ends in a no-break space, s is blank, and z is wrapped in an ideographic space and a
  // paragraph separator, so trimming has to go beyond ASCII.
  const Json obj = Json::parse(
      "{\"a\":\" A-1\xC2\xA0\",\"s\":\"   "
      "\",\"i\":12,\"f\":12.0,\"b\":true,\"z\":\"\\u3000x\\u2029\"}");
  EXPECT_EQ(json_field_trimmed_text(obj, "a"), "A-1");
  EXPECT_EQ(json_field_trimmed_text(obj, "s"), std::nullopt);
  EXPECT_EQ(json_field_trimmed_text(obj, "i"), "12");
  EXPECT_EQ(json_field_trimmed_text(obj, "f"), "12.0");
  EXPECT_EQ(json_field_trimmed_text(obj, "b"), std::nullopt);
  EXPECT_EQ(json_field_trimmed_text(obj, "z"), "x");
  EXPECT_EQ(json_field_trimmed_text(obj, "missing"), std::nullopt);
  EXPECT_EQ(json_field_trimmed_text(Json::parse("[1]"), "a"), std::nullopt);
  // Vertical tab, form feed and the three-byte hair space are trimmed too, though JSON does not
  // count them as white space.
  EXPECT_EQ(text::trim("\x0B\x0C x \xE2\x80\x8A"), "x");
  EXPECT_EQ(text::trim("\xE2\x80\x8B"
                       "x"),
            "\xE2\x80\x8B"
            "x");  // zero width space is not

  // The empty string, null and the object drop out; the blank string stays.
  const std::vector<Json> values = Json::parse(R"(["","  ","x",3,null,{},2.5])");
  EXPECT_EQ(json_texts(values), (std::vector<std::string>{"  ", "x", "3", "2.5"}));

  // Slashes, dots and the space vanish, which joins x, y and z.
  EXPECT_EQ(sanitize_path_segment("AB-12_x/../y z"), "AB-12_xyz");
  // Two accented letters are four bytes outside ASCII, so nothing remains.
  EXPECT_EQ(sanitize_path_segment("\xC3\xA9\xC3\xA8"), "");
}

TEST(Helpers, ArrayTextHasItems) {
  // An empty array or an empty string inside the brackets still counts as an item.
  for (const char* yes : {"[1]", " [ {\"a\":1} ]\n", "[[]]", "[\"\"]"})
    EXPECT_TRUE(array_text_has_items(yes)) << yes;
  // The quoted [1] starts with a quote, and a lone bracket is shorter than the two bytes needed.
  for (const char* no : {"", "[]", " [ \t\r\n] ", "{}", "\"[1]\"", "[", "]", "null", "x[1]"})
    EXPECT_FALSE(array_text_has_items(no)) << no;
}

TEST(Helpers, MemberSettersWriteInByteOrder) {
  Json body = Json::object();
  json_map_put_opt_string(body, "b", std::nullopt);
  json_map_put_str(body, "a", "x");
  json_map_put_i64(body, "c", -4);
  json_map_put_opt_string_list(body, "d", std::vector<std::string>{"p"});
  json_map_put_opt_value_list(body, "e", std::nullopt);
  // Setting c again replaces -4, and the member changes from number to string.
  json_map_put_str(body, "c", "again");
  EXPECT_EQ(write_compact(body), R"({"a":"x","b":null,"c":"again","d":["p"],"e":null})");
  EXPECT_EQ(write_compact(reserialize_json_value(body)), write_compact(body));
}

}  // namespace
}  // namespace qx::json
