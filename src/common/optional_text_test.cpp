#include "common/optional_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace qx {
namespace {

static_assert(sizeof(OptionalText) == sizeof(void*));

TEST(OptionalText, ValueSemantics) {
  OptionalText absent;
  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(absent);
  EXPECT_THROW((void)absent.value(), std::bad_optional_access);
  EXPECT_EQ(absent.value_or("none"), "none");

  // Present but empty is not absent.
  OptionalText empty = std::string_view();
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  EXPECT_NE(empty, absent);

  OptionalText a = "Acme & Sons";
  OptionalText copy = a;
  EXPECT_EQ(copy, a);
  copy = "Other";  // the copy owns its own text
  EXPECT_EQ(a, "Acme & Sons");
  EXPECT_EQ(a->size(), 11u);

  OptionalText moved = std::move(a);
  EXPECT_EQ(moved, "Acme & Sons");
  EXPECT_FALSE(a.has_value());  // NOLINT(bugprone-use-after-move): moved-from is absent

  moved = *moved;  // assigning its own text
  EXPECT_EQ(moved.value(), "Acme & Sons");
  moved = moved;  // NOLINT: self-assignment keeps the text
  EXPECT_EQ(moved, "Acme & Sons");

  std::string long_text(300, 'x');
  moved = long_text;
  EXPECT_EQ(*moved, long_text);
  EXPECT_EQ(moved.emplace("\x04 Any"), "\x04 Any");
  moved = std::nullopt;
  EXPECT_EQ(moved, std::nullopt);
  moved = "back";
  moved.reset();
  EXPECT_FALSE(moved);

  OptionalText from_opt = std::optional<std::string>("text");
  EXPECT_EQ(from_opt.to_optional(), std::optional<std::string>("text"));
  EXPECT_EQ(OptionalText(std::optional<std::string>()).to_optional(), std::nullopt);

  // Vectors of them copy and grow without sharing.
  std::vector<OptionalText> many(3, OptionalText("same"));
  many.resize(100, "more");
  many[0] = "first";
  EXPECT_EQ(many[1], "same");
  EXPECT_EQ(many[99], "more");
}

TEST(OptionalText, Comparisons) {
  const OptionalText some = "Sales";
  const OptionalText none;
  struct Case {
    bool got;
    bool want;
  };
  const Case cases[] = {
      {some == "Sales", true},
      {some == std::string("Sales"), true},
      {some == std::string_view("Sales"), true},
      {some == std::optional<std::string>("Sales"), true},
      {"Sales" == some, true},
      {some == "Sale", false},
      {some == "", false},
      {some == std::nullopt, false},
      {some == std::optional<std::string>(), false},
      {none == std::nullopt, true},
      {none == std::optional<std::string>(), true},
      {none == "", false},
      {none == OptionalText(), true},
      {some == OptionalText("Sales"), true},
      {some != none, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;

  std::ostringstream os;
  os << some << ' ' << none;
  EXPECT_EQ(os.str(), "\"Sales\" nullopt");
}

}  // namespace
}  // namespace qx
