// The shared text rules, one table per rule; the ill-formed rows are the classes a decoder
// gets wrong (overlong, surrogate, cut-off, bytes that never start UTF-8).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/text/ascii.hpp"
#include "common/text/base64.hpp"
#include "common/text/debug_quote.hpp"
#include "common/text/percent.hpp"
#include "common/text/same_bytes.hpp"
#include "common/text/time_text.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::text {
namespace {

using namespace std::string_literals;
// A std::string, so that rows can join it to plain literals with +.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// One input with the answers of three functions: is_valid_utf8, utf8_lossy and valid_utf8_prefix.
// In a valid row, lossy equals bytes and prefix is the full byte count.
struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
  std::string lossy;
  std::size_t prefix;  // well-formed leading bytes
};

// One U+FFFD stands for each maximal ill-formed subpart. E2 82 before "b" is a good start cut
// short and gives one mark; E0 80 AF gives three, since 80 may not follow E0 and neither 80 nor AF
// can start a sequence.
TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  // The s suffix keeps what follows an embedded NUL. Literals are split where the next letter
  // would otherwise be read as part of the hex escape, as with 82 before "b".
  const Utf8Case cases[] = {
      {"empty", "", true, "", 0},
      {"ascii with NUL", "a\0b"s, true, "a\0b"s, 3},
      {"BOM is a character", "\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx", 4},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 4},
      {"overlong NUL", "s3\xC0\x80", false, "s3" + R + R, 2},
      {"overlong three bytes", "\xE0\x80\xAF", false, R + R + R, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, R + R + R + R, 0},
      {"lone lead C1", "\xC1\xBF", false, R + R, 0},
      {"surrogate", "a\xED\xA0\x80z", false, "a" + R + R + R + "z", 1},
      {"last surrogate", "\xED\xBF\xBF", false, R + R + R, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R, 0},
      {"cut-off three bytes before ASCII",
       "a\xE2\x82"
       "b",
       false, "a" + R + "b", 1},
      {"cut-off four bytes at the end", "\xF0\x9F\x98", false, R, 0},
      {"stray continuation", "\x80\xBF", false, R + R, 0},
      {"F5 to FF never start a sequence", "\xF5\xF8\xFC\xFE\xFF", false, R + R + R + R + R, 0},
      {"F5 with continuations", "\xF5\x80\x80\x80", false, R + R + R + R, 0},
      {"broken then good", "\xE2\x28\xA1\xC3\xA9", false, R + "(" + R + "\xC3\xA9", 0},
      {"long ascii run then bad", "abcdefghijklmnop\xFF", false, "abcdefghijklmnop" + R, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.what;
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix) << c.what;
    // Whatever the row, the repaired text must itself pass the validator.
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes))) << c.what;
  }
  // Long ASCII runs are passed in steps of several bytes: a bad byte, or a good sequence, at
  // every place of one reads as it does alone.
  for (std::size_t at = 0; at < 70; ++at) {
    // Seventy bytes make two blocks of 32 and a tail of six, so the odd byte falls inside blocks,
    // at their edges and in the part read byte by byte.
    std::string bad(70, 'a'), good(70, 'a');
    bad[at] = '\xFF';
    // Inserted, not overwritten: the text grows to 73 bytes, and for at = 30 or 31 the sequence
    // straddles the end of the first 32 bytes.
    good.insert(at, "\xE2\x82\xAC");
    EXPECT_EQ(valid_utf8_prefix(bad), at);
    EXPECT_EQ(valid_utf8_prefix(good), good.size()) << at;
  }
}

TEST(Utf8, DecodesCodePointsAndEncodesThemBack) {
  std::u32string seen;
  // The last byte, FF, must reach the callback as U+FFFD instead of ending the walk.
  for_each_code_point("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF", [&](char32_t c) { seen += c; });
  EXPECT_EQ(seen, U"A\u00E9\u20AC\U0001F600\uFFFD");

  // Values at the edges of the encoded lengths: 7FF is the last that fits two bytes, 800 the first
  // that needs three, FFFF the last that fits three. 110000 is one past the highest code point.
  const std::pair<char32_t, std::string> encodings[] = {
      {0x24, "$"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, R},  // a surrogate has no UTF-8 form
      {0x110000, R},
  };
  for (const auto& [cp, bytes] : encodings) {
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(out, bytes) << std::hex << unsigned(cp);
  }
  // The limit counts code points, not bytes: the three kept here take four bytes.
  EXPECT_EQ(truncate_chars("M\xC3\xBCller", 3), "M\xC3\xBCl");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
  // The cut-off F0 9F 98 counts as one character, so a limit of 2 covers four bytes and the broken
  // part comes out as a single mark.
  EXPECT_EQ(truncate_chars("a\xF0\x9F\x98"
                           "bc",
                           2),
            "a" + R);
}

// Lengths one to four cover each padding: one left-over byte takes "==", two take "=", and a full
// group of three takes none.
TEST(Base64, PadsToFourAndKeepsEveryByte) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("abcd"), "YWJjZA==");
  // The explicit length keeps the NUL in the middle. FF 00 FE splits into the six-bit values 63,
  // 48, 3 and 62, so the two non-alphanumeric symbols of the alphabet both appear.
  EXPECT_EQ(base64_encode(std::string("\xff\x00\xfe", 3)), "/wD+");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  // Every White_Space character, and neighbours that are not (ZWSP, BOM, NEL's lookalikes).
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t not_white[] = {0x00, 0x08, 0x0E, 0x1F, 0x84, 0x180E, 0x200B, 0xFEFF, 0x2060, 'x'};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << unsigned(c);
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << unsigned(c);

  // The cut-off E3 80 is the start of U+3000 (E3 80 80), so a trimmer that matched only the first
  // bytes would eat it.
  const std::pair<std::string, std::string> trims[] = {
      {"  Acme \xE3\x80\x80", "Acme"},
      {"\xC2\xA0"
       "A-1\xC2\x85",
       "A-1"},
      {"\t a b \r\n", "a b"},
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // ZWSP is not white space
      {"   ", ""},
      {"", ""},
      {" \xE3\x80", "\xE3\x80"},  // a cut-off sequence is kept, not eaten
      {"\xFF \xFF", "\xFF \xFF"},
      {" \x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
      // Visible ASCII at both ends is kept whole; white space at either end alone is not.
      {"Acme Ltd", "Acme Ltd"},
      {"\x7F", "\x7F"},
      {"a\t", "a"},
      {"\ta", "a"},
      {"x\xE3\x80\x80", "x"},
      {"\xE3\x80\x80"
       "x",
       "x"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim(in), out) << in;
  EXPECT_EQ(trim_start(" a "), "a ");
  // E2 80 A9 is U+2029, which has to be removed from the end as one three-byte character.
  EXPECT_EQ(trim_end(" a\xE2\x80\xA9"), " a");
  EXPECT_TRUE(is_blank(" \xE2\x80\x80\t"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_EQ(trim_ascii(" \tk = v\r\n"), "k = v");
  // C2 A0 is the no-break space: trim removes it, trim_ascii must not.
  EXPECT_EQ(trim_ascii("\xC2\xA0v"), "\xC2\xA0v");
}

TEST(LetterCase, AsciiFoldsOnlyAsciiLettersUnicodeFoldsAll) {
  // C3 89 is É, whose bytes must pass through unchanged.
  EXPECT_EQ(ascii_lower("HeLLo \xC3\x89Z"), "hello \xC3\x89z");
  EXPECT_TRUE(equals_ignore_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ here
  EXPECT_FALSE(equals_ignore_ascii_case("ab", "abc"));
  // The two differ only in bit 0x20, just as "A" and "a" do, so a compare that merely masked that
  // bit would match them.
  EXPECT_FALSE(equals_ignore_ascii_case("[", "{"));  // 0x5B and 0x7B are not a case pair
  EXPECT_TRUE(starts_with_ignore_ascii_case("Manual Override", "manual"));
  EXPECT_FALSE(starts_with_ignore_ascii_case("man", "manual"));
  EXPECT_TRUE(contains_ignore_ascii_case("Please RENUMBER them", "renumber"));
  EXPECT_FALSE(contains_ignore_ascii_case("renum", "renumber"));

  EXPECT_EQ(unicode_lower("ALREADY Exists"), "already exists");
  EXPECT_EQ(unicode_lower("\u00C9T\u00C9 \u0394"), "\u00E9t\u00E9 \u03B4");
  EXPECT_EQ(unicode_lower("\u212A"), "k");  // KELVIN SIGN
  // C0 is not ASCII, so the text takes the ICU path, where each of the two broken bytes becomes
  // its own mark.
  EXPECT_EQ(unicode_lower("A\xC0\x80"), "a" + R + R);
}

TEST(Percent, DecodesEscapesAndKeepsTheRest) {
  // In "%%41" the first percent is followed by "%4", which is no number, so it stays and the
  // second one starts the escape. In "%E2%82b" the decoded E2 82 is cut off by "b" and gives one
  // mark.
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"},     {"%C3%A9", "\xC3\xA9"}, {"%FF", R},      {"100%", "100%"},
      {"%4", "%4"},         {"%zz1", "%zz1"},       {"%+F", "\x0F"}, {"%2f%2F", "//"},
      {"%E2%82b", R + "b"}, {"%00", "\0"s},         {"%%41", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(DebugQuote, EscapesControlsOneWay) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\0"s, R"("\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      {"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"x\xC0\x80", "\"x" + R + R + "\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quoted(in), out);
}

TEST(TimeText, WritesEachFractionRule) {
  using namespace std::chrono;
  const auto base = sys_days{year{2026} / 3 / 1} + 10h + 15min + 30s;
  struct Case {
    nanoseconds sub;
    const char* shortest_numeric;
    const char* millis_z;
    const char* micros_z;
    const char* trimmed_z;
  };
  // 123456700ns tells the rules apart: Shortest needs nine digits, Trimmed drops the two final
  // zeros, and Millis and Micros cut. With 999999999ns, a writer that rounded would carry into
  // second 31.
  const Case cases[] = {
      {0ns, "2026-03-01T10:15:30+00:00", "2026-03-01T10:15:30.000Z", "2026-03-01T10:15:30.000000Z",
       "2026-03-01T10:15:30Z"},
      {500ms, "2026-03-01T10:15:30.500+00:00", "2026-03-01T10:15:30.500Z",
       "2026-03-01T10:15:30.500000Z", "2026-03-01T10:15:30.5Z"},
      {123456us, "2026-03-01T10:15:30.123456+00:00", "2026-03-01T10:15:30.123Z",
       "2026-03-01T10:15:30.123456Z", "2026-03-01T10:15:30.123456Z"},
      {123456700ns, "2026-03-01T10:15:30.123456700+00:00", "2026-03-01T10:15:30.123Z",
       "2026-03-01T10:15:30.123456Z", "2026-03-01T10:15:30.1234567Z"},
      {999999999ns, "2026-03-01T10:15:30.999999999+00:00", "2026-03-01T10:15:30.999Z",
       "2026-03-01T10:15:30.999999Z", "2026-03-01T10:15:30.999999999Z"},
  };
  for (const auto& c : cases) {
    // The cast must be explicit where the clock is coarser than nanoseconds. Rows with digits
    // below a microsecond expect a clock that counts nanoseconds.
    const TimePoint t = time_point_cast<system_clock::duration>(base + c.sub);
    EXPECT_EQ(rfc3339_utc(t), c.shortest_numeric);
    EXPECT_EQ(busy_time_text(t), c.millis_z);
    EXPECT_EQ(log_time_text(t), c.micros_z);
    EXPECT_EQ(rfc3339(t, Fraction::Trimmed, Offset::Z), c.trimmed_z);
    // The shortest form drops nothing, so reading it back must give the same instant.
    EXPECT_EQ(parse_rfc3339(c.shortest_numeric), t);
  }
  const TimePoint before_epoch = TimePoint{} - 1500ms;  // rounds toward the past
  // 1.5 s before the epoch is second 58 plus .500; cutting toward zero would land on second 59
  // with a negative rest.
  EXPECT_EQ(rfc3339_utc(before_epoch), "1969-12-31T23:59:58.500+00:00");
  EXPECT_EQ(rfc3339(before_epoch, Fraction::None, Offset::Z), "1969-12-31T23:59:58Z");
  EXPECT_EQ(utc_date_text(TimePoint{base}), "2026-03-01");
  EXPECT_EQ(basic_utc_stamp(TimePoint{base}), "20260301T101530Z");
}

TEST(TimeText, ReadsRfc3339AndRefusesTheRest) {
  using namespace std::chrono;
  const TimePoint t = sys_days{year{2026} / 3 / 1} + 10h + 15min + 30s;
  // The offset is subtracted: 15:45:30 less 5 h 30 min is 10:15:30 UTC.
  EXPECT_EQ(parse_rfc3339("2026-03-01T15:45:30+05:30"), t);
  EXPECT_EQ(parse_rfc3339("2026-03-01t10:15:30z"), t);
  // Digits past the ninth are dropped, not rounded up, so the result stays one nanosecond short of
  // t.
  EXPECT_EQ(parse_rfc3339("2026-03-01 10:15:29.9999999999-00:00"), t - 1ns);
  EXPECT_EQ(parse_rfc3339("2026-03-01T10:15:29Z").value() + 1s, t);
  EXPECT_EQ(parse_rfc3339("2026-03-01T10:15:60Z"), t + 30s);  // leap second folds forward
  // The refused texts lack a time or an offset, name a day or hour that does not exist, have a
  // point without digits, an offset without its colon, a trailing blank or a letter in the year.
  for (const char* bad :
       {"", "2026-03-01", "2026-03-01T10:15:30", "2026-02-30T10:15:30Z", "2026-03-01T24:00:00Z",
        "2026-03-01T10:15:30.Z", "2026-03-01T10:15:30+0530", "2026-03-01T10:15:30Z ",
        "x026-03-01T10:15:30Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

// same_bytes reads each side as two overlapping words: every length around the word sizes,
// with the texts differing at each place (the first and last bytes of each word included).
TEST(SameBytes, AgreesWithEqualityAtEveryLengthAndPlace) {
  // Lengths 0 to 24 pass through each branch: single bytes below 4, two 4-byte loads up to 7,
  // 8-byte loads from there. At 9 the two words start at 0 and 1 and overlap by seven bytes; at 16
  // they only touch.
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string a(n, 'a');
    EXPECT_TRUE(same_bytes(a, std::string(n, 'a'))) << n;
    // The leading bytes agree, so only the length can tell these two apart.
    EXPECT_FALSE(same_bytes(a, std::string(n + 1, 'a'))) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string b = a;
      // One changed byte at each index would expose a gap between two loads.
      b[at] = 'b';
      EXPECT_FALSE(same_bytes(a, b)) << n << " at " << at;
      EXPECT_FALSE(same_bytes(b, a)) << n << " at " << at;
    }
  }
  // Views into a longer text compare only their own bytes.
  const std::string text = "Customer 000005|Customer 000005X";
  // The bar is at index 15, so the second name starts at 16. The bytes just after the views, "|"
  // and "X", differ and must not count.
  EXPECT_TRUE(
      same_bytes(std::string_view(text).substr(0, 15), std::string_view(text).substr(16, 15)));
}

}  // namespace
}  // namespace qx::text
