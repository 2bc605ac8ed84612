#include "common/json/repeated_keys.hpp"

#include <gtest/gtest.h>

namespace qx::json {
namespace {

// Only a key given twice in one object counts: the same key in sibling objects, in an object
// and its parent, or among the payload's own keys does not.
TEST(ParseArguments, NotesAKeyGivenTwiceInOneObjectOfAnArgument) {
  struct Case {
    const char* text;
    RepeatedKeys repeated;
  } cases[] = {
      {R"({"q": {"a": 1, "a": 2}})", {{"q", "a"}}},
      {R"({"q": {"lines": [{"a": 1}, {"a": 2}], "a": {"a": 3}}})", {}},
      {R"({"q": 1, "q": {"b": 2}})", {}},
      {R"({"q": [[{"x": 1, "y": 2, "x": 3}]], "r": {"k": {"m": 1, "m": 1}}})",
       {{"q", "x"}, {"r", "m"}}},
      {R"({"q": {"a": 1, "a": 2, "b": 1, "b": 2}})", {{"q", "a"}}},
      {R"([{"a": 1, "a": 2}])", {}},
  };
  for (const auto& c : cases) {
    auto got = parse_arguments(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->repeated, c.repeated) << c.text;
  }
  auto kept = parse_arguments(R"({"q": 1, "q": {"b": 2}})");
  EXPECT_EQ(kept->value["q"], Json({{"b", 2}}));
  EXPECT_FALSE(parse_arguments(R"({"q": )"));
}

}  // namespace
}  // namespace qx::json
