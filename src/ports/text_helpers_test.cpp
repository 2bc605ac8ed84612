/*
 * Checks the text helpers mostly through tables of inputs and expected outputs, which print the
 * failing input. Trimming, lower-casing, digit runs, truncation and percent decoding are tested
 * alone. File names are tested first as plain text and then percent-encoded, where decoding and
 * cleaning act together.
 */
#include "ports/text_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::ports {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(TextHelpers, TrimUsesUnicodeWhiteSpace) {
  const std::vector<Case> cases = {
      {"  Acme  ", "Acme"},
      {"\u3000\u00a0Acme\u2003\n", "Acme"},
      {"\u200bAcme", "\u200bAcme"},  // zero-width space is not White_Space
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(TextHelpers, UnicodeLowerCasesBeyondAscii) {
  EXPECT_EQ(unicode_lower("ALREADY EXISTS"), "already exists");
  EXPECT_EQ(unicode_lower("\u00C9T\u00C9 \u0394"), "\u00E9t\u00E9 \u03B4");
  EXPECT_EQ(unicode_lower("\u212A"), "k");  // KELVIN SIGN lower-cases to an ASCII letter
}

TEST(TextHelpers, LeadingDigitsAndCharacterTruncation) {
  EXPECT_EQ(leading_digits("12ab3"), "12");
  EXPECT_EQ(leading_digits("x12"), "");
  EXPECT_EQ(leading_digits("7\u0661"), "7");  // Arabic-Indic digit ends the run
  EXPECT_EQ(truncate_chars("Müller", 3), "Mül");
  // "ü" takes two bytes, so three characters are four bytes.
  EXPECT_EQ(truncate_chars("Müller", 3).size(), 4u);
  EXPECT_EQ(truncate_chars("ab", 10), "ab");
}

TEST(TextHelpers, PercentDecode) {
  // Escapes that are cut short or hold no number stay as written, while decoded bytes that are not
  // valid UTF-8 become U+FFFD. In "%%41" the first sign stays and "%41" becomes "A".
  const std::vector<Case> cases = {
      {"a%20b", "a b"},
      {"100%", "100%"},
      {"100%4", "100%4"},
      {"%zz1", "%zz1"},
      {"%C3%A9", "é"},
      {"%c3%a9", "é"},
      {"%FF", "\uFFFD"},
      {"%C3", "\uFFFD"},
      {"%%41", "%A"},
      {"%+41x",
       "\x04"
       "1x"},  // a leading "+" is part of the number: "+4" reads as 4
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(TextHelpers, SanitizeFileName) {
  const std::string long_stem(200, 'a');
  // The literals with control characters are split because a hex escape would take the following
  // "b" or "c" as another digit. ".verylongext" has 11 letters, over the limit of 8, and ".x-y"
  // holds a hyphen, so both get the plain cut to 120.
  const std::vector<Case> cases = {
      {"C:\\docs/in:voice?.pdf", "in_voice_.pdf"},
      {"  ..hidden.. ", "hidden"},
      {"...", "fallback"},
      {"reports/", "fallback"},
      {"a\x01"
       "b\x7f"
       "c\u0085d.pdf",
       "abcd.pdf"},
      {"x<y>z|w*\"q\".txt", "x_y_z_w__q_.txt"},
      {long_stem + ".xlsx", std::string(115, 'a') + ".xlsx"},
      {long_stem + ".verylongext", std::string(120, 'a')},
      {long_stem + ".x-y", std::string(120, 'a')},
      {long_stem + ".файл", std::string(115, 'a') + ".файл"},  // Unicode letters count
      {"ok.pdf", "ok.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in, "fallback"), c.out) << c.in;
  // The cap counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "é";
  // The 150 characters are cut to 120, at two bytes each.
  const std::string wide = sanitize_file_name(accents, "f");
  EXPECT_EQ(wide.size(), 240u);
}

TEST(TextHelpers, DecodedFileNameNeverHoldsControlCharacters) {
  const std::vector<Case> cases = {
      {"a%00b%0A%1Fc%7F%C2%85.pdf", "abc.pdf"},
      {"..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"%5C%5Cserver%5Cshare%5Cx.txt", "x.txt"},
      {"%0D%0A", ""},
      {"Bank%20statement%20(March).pdf", "Bank statement (March).pdf"},
  };
  for (const auto& c : cases) {
    const auto name = decoded_file_name(c.in, "");
    EXPECT_EQ(name, c.out) << c.in;
    // Reading through unsigned char keeps UTF-8 bytes above 0x7F from comparing as negative where
    // char is signed.
    for (unsigned char ch : name) EXPECT_GE(ch, 0x20) << c.in;
  }
}

}  // namespace
}  // namespace qx::ports
