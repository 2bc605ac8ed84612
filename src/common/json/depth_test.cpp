#include "common/json/depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qx::json {
namespace {

TEST(NestingExceeds, CountsContainersOutsideStrings) {
  struct Case {
    std::string text;
    int limit;
    bool exceeds;
  };
  const std::string deep = std::string(55000, '[') + std::string(55000, ']');
  const Case cases[] = {
      {"[[{}]]", 3, false},
      {"[[{}]]", 2, true},
      {"[1,[2],{\"a\":[3]}]", 3, false},
      {"[1,[2],{\"a\":[3]}]", 2, true},
      {R"(["[[[[", "{{{{"])", 1, false},  // brackets inside strings
      {R"(["\"[[[[\\", {}])", 2, false},  // escaped quote and backslash inside a string
      {R"(["\"", [[]]])", 2, true},
      {"]]]][[", 2, false},  // stray closers never go below zero
      {"[[[", 2, true},      // malformed text is scanned as far as it goes
      {"", 0, false},
      {"1", 0, false},
      {deep, 128, true},
      {deep, 55000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nesting_exceeds(c.text, c.limit), c.exceeds)
        << c.text.substr(0, 40) << " / " << c.limit;
  }
}

}  // namespace
}  // namespace qx::json
