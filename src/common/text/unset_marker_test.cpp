#include "common/text/unset_marker.hpp"

#include <gtest/gtest.h>

namespace qx::text {
namespace {

TEST(UnsetMarker, MarkerAloneOrBeforeAPlaceholderIsNotSet) {
  struct Case {
    std::string_view text;
    bool unset;
  } cases[] = {
      {"\x04", true},
      {" \x04 \t", true},
      {"\x04 Not Applicable", true},
      {"\x04Not Applicable", true},
      {"\x04 NOT APPLICABLE ", true},
      {"\x04 Primary", true},
      {"\x04 Any", true},
      {"\x04 Applicable", true},
      {"\x04 End of List", true},
      // Real data after the marker is kept; so is a placeholder word without the marker.
      {"\x04 27AAACA1234F1Z5", false},
      {"\x04 Primary School Fees", false},
      {"\x04 Not", false},
      {"Not Applicable", false},
      {"Primary", false},
      {"Sundry Debtors", false},
      {"", false},
      {"Any \x04", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unset_marker(c.text), c.unset) << c.text;
}

}  // namespace
}  // namespace qx::text
