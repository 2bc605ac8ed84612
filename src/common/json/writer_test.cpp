#include "common/json/writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qx::json {
namespace {

using namespace std::string_literals;

// Texts that need escaping are found eight bytes at a time: each case puts the byte that
// stops the plain run at a place of its own in or around those eight-byte steps.
TEST(WriterEscaping, StringsAsTheirJsonText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Sales 000898", R"("Sales 000898")"},
      {"00000001-l000-4000-a000-0000000001fe", R"("00000001-l000-4000-a000-0000000001fe")"},
      {"a/b ~\x7f", "\"a/b ~\x7f\""},  // "/" and DEL go as they are
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f"s, R"("\u0001\u001f")"},
      {"a\0b"s, R"("a\u0000b")"},
      // The stopping byte last of the first step, first of the second, last of the second.
      {"1234567\"", R"("1234567\"")"},
      {"12345678\"", R"("12345678\"")"},
      {"123456789012345\n", R"("123456789012345\n")"},
      {"1234567812345678\\", R"("1234567812345678\\")"},
      // A step whose later bytes look like hits once an earlier byte borrows.
      {"\x1f!!!!!!!", R"("\u001f!!!!!!!")"},
      {"!\"#\"!\"#\"!", R"("!\"#\"!\"#\"!")"},
      {" \x20\x21\x22\x5b\x5c\x5d", R"("  !\"[\\]")"},
      // UTF-8 is kept; ill-formed bytes become U+FFFD, at any place in a step.
      {"Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0", "\"Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0\""},
      {"1234567\xc3\xa9", "\"1234567\xc3\xa9\""},
      {"12345678\xff", "\"12345678\xef\xbf\xbd\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\""},
      {"ab\xc3\xa9\"\n\xff"
       "tail of more than eight",
       "\"ab\xc3\xa9\\\"\\n\xef\xbf\xbdtail of more than eight\""},
  };
  for (const auto& c : cases) {
    std::string out = "prefix ";
    append_string(out, c.in);
    EXPECT_EQ(out, "prefix " + c.out) << testing::PrintToString(c.in);
    Writer w;
    w.string(c.in);
    EXPECT_EQ(w.text(), c.out) << testing::PrintToString(c.in);
  }
}

TEST(WriterEscaping, PlainPrefixStopsAtTheFirstByteToEscape) {
  const std::string base(24, 'x');
  for (char stop : {'"', '\\', '\n', '\0', '\x80', '\xff'})
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string s = base;
      s[at] = stop;
      EXPECT_EQ(plain_prefix(s), at)
          << "byte " << int(static_cast<unsigned char>(stop)) << " at " << at;
    }
  EXPECT_EQ(plain_prefix(base), base.size());
  EXPECT_EQ(plain_prefix(""), 0u);
}

// copy_plain takes texts under four, under eight and of eight or more bytes (with an
// overlapping last step) apart: every length up to three steps, each stopping byte at each place.
TEST(WriterEscaping, CopyPlainCopiesExactlyThePlainTexts) {
  for (std::size_t n = 0; n <= 24; ++n) {
    std::string plain(n, 'x');
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<char>('a' + i);
    std::string to(n + 8, '#');
    EXPECT_TRUE(copy_plain(to.data(), plain)) << n;
    EXPECT_EQ(to, plain + "########") << n;
    for (char stop : {'"', '\\', '\n', '\0', '\x80', '\xff'})
      for (std::size_t at = 0; at < n; ++at) {
        std::string s = plain;
        s[at] = stop;
        EXPECT_FALSE(copy_plain(to.data(), s))
            << "length " << n << " byte " << int(static_cast<unsigned char>(stop)) << " at " << at;
      }
  }
}

TEST(WriterEscaping, ValuesAfterTextAlreadyInTheBuffer) {
  Writer w(std::string("[1,"));
  w.begin_object();
  w.key("a\"b");
  w.string("x");
  w.key("n");
  w.i64(-9223372036854775807 - 1);
  w.end_object();
  EXPECT_EQ(w.take(), R"([1,{"a\"b":"x","n":-9223372036854775808})");
}

}  // namespace
}  // namespace qx::json
