#include "application/push/flat_text_index.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qx::app::push {
namespace {

// same_text reads each side as two overlapping words: every length around the word sizes,
// with the texts differing at each place (the first and last bytes of each word included).
TEST(FlatTextIndex, SameTextAgreesWithEqualityAtEveryLengthAndPlace) {
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string a(n, 'a');
    EXPECT_TRUE(same_text(a, std::string(n, 'a'))) << n;
    EXPECT_FALSE(same_text(a, std::string(n + 1, 'a'))) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string b = a;
      b[at] = 'b';
      EXPECT_FALSE(same_text(a, b)) << n << " at " << at;
      EXPECT_FALSE(same_text(b, a)) << n << " at " << at;
    }
  }
  // Views into a longer text compare only their own bytes.
  const std::string text = "Customer 000005|Customer 000005X";
  EXPECT_TRUE(
      same_text(std::string_view(text).substr(0, 15), std::string_view(text).substr(16, 15)));
}

}  // namespace
}  // namespace qx::app::push
