/*
 * Checks the encoder and decoder against fixed pairs, round-trips all 256 byte values, and pins
 * how the decoder treats padding and bad input.
 */
#include "adapters/vault/base64.hpp"

#include <gtest/gtest.h>

namespace qx::adapters::vault {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""},
               {"A", "QQ=="},
               {"AB", "QUI="},
               {"ABC", "QUJD"},
               {std::string("\xff\x00\xfe", 3), "/wD+"},
               {"hello world", "aGVsbG8gd29ybGQ="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text).value(), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  EXPECT_EQ(base64_encode(all).size(), 4 * ((all.size() + 2) / 3));
  EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
}

TEST(Base64, DecoderCountsPaddingPerGroup) {
  EXPECT_EQ(base64_decode("====").value(), std::string(1, '\0'));
  // The sextets are 16, 0, 8 and 0, so v is 0x400200; one trailing "=" keeps the first two bytes,
  // 0x40 and 0x02.
  EXPECT_EQ(base64_decode("Q=I=").value(), std::string("@\x02", 2));  // "=" inside is zero bits
  // Padding in the first group does not end the text: one byte comes from it and three from the
  // next.
  EXPECT_EQ(base64_decode("QQ==QUJD").value(), "AABC");
  EXPECT_EQ(base64_decode("QUJ").error(), "decode error: invalid base64 length");
  EXPECT_EQ(base64_decode("QU*D").error(), "decode error: invalid base64 character");
  EXPECT_EQ(base64_decode("QUJD\n").error(), "decode error: invalid base64 length");
}

}  // namespace
}  // namespace qx::adapters::vault
