#include "adapters/tally/xml_text.hpp"

#include <gtest/gtest.h>

#include "adapters/tally/xml_reader.hpp"

namespace qx::adapters::tally {
namespace {

TEST(XmlEscape, EscapesAllFiveCharactersOnceEach) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {R"(A&B<C>D"E'F)", "A&amp;B&lt;C&gt;D&quot;E&apos;F"},
      {"already &amp; escaped", "already &amp;amp; escaped"},
      {"plain", "plain"},
      {"", ""},
      {"\"/><X a='1'>", "&quot;/&gt;&lt;X a=&apos;1&apos;&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(XmlText, FlattensBreaksDropsControlsAndEscapesWithoutTrimming) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"line one\r\nline two", "line one  line two"},
      {"tab\there", "tab here"},
      {std::string_view("a\x01\x1F\x7F"
                        "b",
                        5),
       "ab"},
      {"\xC2\x85x\xC2\x9F", "x"},  // U+0085 and U+009F are controls too
      {"  Rent & Co  ", "  Rent &amp; Co  "},
      {"</NARRATION><X>", "&lt;/NARRATION&gt;&lt;X&gt;"},
      {"a\xC0\x80"
       "b\xF0\x9F\x98",
       "a\uFFFD\uFFFD"
       "b\uFFFD"},  // never ill-formed toward Tally
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

TEST(CleanText, RemovesControlsThenTrimsUnicodeSpace) {
  EXPECT_EQ(clean_text("two\r\nwords"), "twowords");
  EXPECT_EQ(clean_text("\x04 Applicable"), "Applicable");
  EXPECT_EQ(clean_text("\xE3\x80\x80 x \xC2\xA0"), "x");  // ideographic and no-break spaces
  EXPECT_EQ(clean_text("\t\n"), "");
}

TEST(TrimWs, TrimsUnicodeWhiteSpaceAtEitherEnd) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {"Acme", "Acme"},
      {"A", "A"},
      {"", ""},
      {" \t\r\n", ""},
      {" Acme\n", "Acme"},
      {"\xC2\xA0"
       "Acme"
       "\xE3\x80\x80",
       "Acme"},                                    // no-break and ideographic spaces
      {"Acme\xE2\x80\xA8", "Acme"},                // line separator
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // letters outside ASCII at both ends
      {"a\x7F", "a\x7F"},                          // DEL is no white space
      {"\x1F"
       "a",
       "\x1F"
       "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ws(c.text), c.trimmed) << c.text;
}

TEST(PushEntityRef, ResolvesNamedAndNumericReferences) {
  struct Case {
    std::string_view ref, out;
  } cases[] = {
      {"amp", "&"},
      {"lt", "<"},
      {"gt", ">"},
      {"quot", "\""},
      {"apos", "'"},
      {"#65", "A"},
      {"#x20AC", "\xE2\x82\xAC"},
      {"#4", "\x04"},
      {"nbsp", ""},
      {"#xD800", ""},
      {"#x110000", ""},
      {"#", ""},
      {"#12a", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    push_entity_ref(c.ref, out);
    EXPECT_EQ(out, c.out) << c.ref;
  }
}

TEST(StoreCleanText, LastNonEmptyOccurrenceWins) {
  std::optional<std::string> field;
  store_clean_text(field, " first ");
  store_clean_text(field, "  \x04 ");
  EXPECT_EQ(field, "first");
  store_clean_text(field, "second");
  EXPECT_EQ(field, "second");
}

TEST(ParseTallyInt, AcceptsOnlySignAndDigitsWithinRange) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1,000", std::nullopt},
      {"3.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tally_int(c.in), c.out) << c.in;
}

TEST(TagScanners, CountIntAndText) {
  struct Case {
    std::string_view reply;
    std::int64_t count;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"<CREATED> 3 </CREATED>", 3, 3},          {"<CREATED>3.0</CREATED>", 0, std::nullopt},
      {"<CREATED></CREATED>", 0, std::nullopt},  {"<CREATED>three</CREATED>", 0, std::nullopt},
      {"<ALTERED>1</ALTERED>", 0, std::nullopt}, {"<CREATED>2", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tag_count(c.reply, "CREATED"), c.count) << c.reply;
    EXPECT_EQ(read_count(c.reply, "CREATED"), c.value) << c.reply;
  }
  EXPECT_EQ(first_tag_text(R"(<LASTVCHID TYPE="Number"> 57 </LASTVCHID>)", "LASTVCHID"), "57");
  EXPECT_EQ(first_tag_text("<LASTVCHID/>", "LASTVCHID"), std::nullopt);
  EXPECT_EQ(first_tag_text("<LASTVCHID\tTYPE=\"Number\">57</LASTVCHID>", "LASTVCHID"), "57");
  EXPECT_EQ(
      first_tag_text("<LASTVCHIDX>1</LASTVCHIDX><LASTVCHID\nA=\"b\">2</LASTVCHID>", "LASTVCHID"),
      "2");
  EXPECT_EQ(first_tag_text("<GUID>a&amp;b</GUID>", "GUID"), "a&amp;b");
  EXPECT_EQ(read_last_voucher_id(R"(<LASTVCHID TYPE="Number">57</LASTVCHID>)"), 57);
  EXPECT_EQ(read_last_voucher_id("<LASTVCHID>x</LASTVCHID>"), std::nullopt);
  EXPECT_EQ(read_last_voucher_id("<RESPONSE/>"), std::nullopt);
}

TEST(LineErrors, FilterDecodeAndKeepOrder) {
  std::string_view reply =
      "<LINEERROR>Ledger 'Rent' Already Exists</LINEERROR>"
      "<LINEERROR> Voucher type &apos;Jrnl&apos; does not exist </LINEERROR>"
      "<LINEERROR>&amp;lt; &#65;</LINEERROR>"
      "<LINEERROR>no close <LINEERROR>second</LINEERROR>";
  EXPECT_EQ(line_errors(reply), (std::vector<std::string>{"Voucher type 'Jrnl' does not exist",
                                                          "&lt; &#65;", "second"}));
  EXPECT_EQ(plain_line_errors(reply),
            (std::vector<std::string>{"Ledger 'Rent' Already Exists",
                                      "Voucher type &apos;Jrnl&apos; does not exist",
                                      "&amp;lt; &#65;", "second"}));
  EXPECT_TRUE(line_errors("<LINEERROR>It ALREADY EXISTS</LINEERROR>").empty());
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string_view in, out;
    std::size_t valid_prefix;
  } cases[] = {
      {"ok", "ok", 2},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       1},
      {"\xE2\x82", "\xEF\xBF\xBD", 0},  // cut-off sequence is one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0},  // surrogate bytes
      {"\xE2\x82\xAC", "\xE2\x82\xAC", 3},
      // Past the eight-byte ASCII steps: the fault is found where it is, not at a step.
      {"0123456789abcdef\xC3\xA9"
       "0123456789\xC3(",
       "0123456789abcdef\xC3\xA9"
       "0123456789\xEF\xBF\xBD(",
       28},
      {"0123456789abcdef\xF0\x9F\x98\x80", "0123456789abcdef\xF0\x9F\x98\x80", 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(valid_utf8_prefix(c.in), c.valid_prefix) << c.in;
  }
  EXPECT_EQ(truncate_chars("\xE2\x82\xAC"
                           "ab",
                           2),
            "\xE2\x82\xAC"
            "a");
}

// Collects the event kinds and names of a whole document.
std::string events_of(std::string_view doc) {
  XmlReader r(doc);
  std::string out;
  for (XmlEvent e = r.next();; e = r.next()) {
    static const char* kinds[] = {"S", "E", "M", "T", "R", "C", "#", "D", "!", "P", "EOF", "ERR"};
    out += kinds[e.kind];
    if (e.kind != XmlEvent::Eof && e.kind != XmlEvent::Error) out += ":" + std::string(e.name);
    out += " ";
    if (e.is_last()) break;
  }
  return out;
}

TEST(XmlReader, YieldsEventsWithReferencesApart) {
  EXPECT_EQ(events_of("<?xml version=\"1.0\"?><A x=\"1\">a&amp;b&#4;<B/><!--c--></A>"),
            "D:xml version=\"1.0\" S:A T:a R:amp T:b R:#4 M:B #:c E:A EOF ");
  EXPECT_EQ(events_of("<A><![CDATA[<x>]]></A>"), "S:A C:<x> E:A EOF ");
}

// A text run ends at its first '<' or '&' wherever that falls in an eight-byte step, also
// after bytes one above either ('=' and '\'') and at the very end of the input.
TEST(XmlReader, TextRunsEndAtTheFirstMarkupByteAtEveryOffset) {
  const std::string pattern = "=a'%;=b'c=;%'d=e'f%;=g";
  for (std::size_t n = 0; n <= 19; ++n) {
    const std::string text = pattern.substr(0, n);
    const std::string t = text.empty() ? "" : "T:" + text + " ";
    EXPECT_EQ(events_of("<A>" + text + "&amp;" + text + "</A>"),
              "S:A " + t + "R:amp " + t + "E:A EOF ")
        << n;
    EXPECT_EQ(events_of(text), text.empty() ? "EOF " : "T:" + text + " EOF ") << n;
  }
}

// Tag names of every length up to a few eight-byte steps, with the bytes that end a run of
// capitals (digits, '.', lower case) anywhere in them; an end tag that differs from its start
// in one byte, in length or by white space before '>' is matched as the rules say.
TEST(XmlReader, TagNamesOfEveryLengthAndShape) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t n = 1; n <= 24; ++n) {
    for (const char odd : {'\0', '7', '.', 'q', '_'}) {
      std::string name = letters.substr(0, n);
      if (odd) name[n / 2] = odd;
      SCOPED_TRACE(name);
      EXPECT_EQ(events_of("<" + name + ">x</" + name + ">"),
                "S:" + name + " T:x E:" + name + " EOF ");
      EXPECT_EQ(events_of("<" + name + "/><" + name + " />"), "M:" + name + " M:" + name + " EOF ");
      EXPECT_EQ(events_of("<" + name + "></" + name + " \t>"),
                "S:" + name + " E:" + name + " EOF ");
      std::string other = name;
      other.back() = other.back() == 'Z' ? 'Y' : 'Z';
      for (const std::string& end : {other, name + "A", name.substr(0, n - 1)}) {
        const std::string doc = "<" + name + "></" + end + ">";
        XmlReader r(doc);
        while (!r.next().is_last()) {
        }
        EXPECT_TRUE(r.failed()) << end;
      }
    }
  }
}

// leaf_text after every start tag: a leaf it reads whole yields the events the reader would
// have given (its text, its end), and anything else is left to the reader untouched.
TEST(XmlReader, LeafTextReadsOnlyWholePlainLeaves) {
  struct Case {
    std::string_view doc;
    int leaves;  // how many elements leaf_text read whole
  } cases[] = {
      {"<A>x</A>", 1},
      {"<A></A><B>yz</B>", 2},
      {"<R><A>0123456789abcdef</A><B/></R>", 1},
      {"<A>a&amp;b</A>", 0},    // a reference
      {"<A><B>x</B></A>", 1},   // B only
      {"<A>x<!--c--></A>", 0},  // markup inside
      {"<A><![CDATA[x]]></A>", 0},
      {"<A>x</A >", 0},  // white space in the end tag
      {"<A>x</B>", 0},   // mismatched: the reader reports it
      {"<AB>x</A>", 0},
      {"<A>x</AB>", 0},
      {"<A>x", 0},  // cut off: the reader reports it
      {"<A>x</", 0},
      {"<A>x</A", 0},
  };
  for (const auto& c : cases) {
    XmlReader r(c.doc);
    std::string out;
    int leaves = 0;
    static const char* kinds[] = {"S", "E", "M", "T", "R", "C", "#", "D", "!", "P", "EOF", "ERR"};
    for (XmlEvent e = r.next();; e = r.next()) {
      out += kinds[e.kind];
      if (e.kind != XmlEvent::Eof && e.kind != XmlEvent::Error) out += ":" + std::string(e.name);
      out += " ";
      if (e.is_last()) break;
      if (e.kind != XmlEvent::Start) continue;
      const std::size_t depth = r.depth();
      if (const auto text = r.leaf_text()) {
        ++leaves;
        EXPECT_EQ(r.depth(), depth - 1) << c.doc;
        if (!text->empty()) out += "T:" + std::string(*text) + " ";
        out += "E:" + std::string(e.name) + " ";
      }
    }
    EXPECT_EQ(out, events_of(c.doc)) << c.doc;
    EXPECT_EQ(leaves, c.leaves) << c.doc;
  }
}

TEST(XmlReader, ReportsMalformedAndCutOffReplies) {
  struct Case {
    std::string_view doc;
    bool fails;
  } cases[] = {
      {"<A><B></A>", true},   // mismatched end tag
      {"<A><B>text", true},   // cut off inside elements
      {"<A><B x=\"1", true},  // cut off inside a tag
      {"<A><B", true},       {"<A></", true},
      {"<A></A", true},  // cut off in a tag name
      {"<A><B/", true},      {"<>", true},
      {"<A&B>", true},       {"<A=1/>", true},
      {"<A>x &amp", true},                               // cut off in a reference
      {"</A>", true},        {"<A>1 & 2</A>", true},     // stray ampersand
      {"<A></A>", false},    {"not xml at all", false},  // plain text, no markup: nothing to read
      {"", false},
  };
  for (const auto& c : cases) {
    XmlReader r(c.doc);
    while (!r.next().is_last()) {
    }
    EXPECT_EQ(r.failed(), c.fails) << c.doc << " " << r.error();
  }
}

TEST(XmlReader, AttributesAreDecoded) {
  XmlReader r(R"(<L NAME = 'A &amp; B &#x20AC;' Q="&quot;x&quot;" BAD="&bogus;" G="a>b">)");
  XmlEvent e = r.next();
  ASSERT_EQ(e.kind, XmlEvent::Start);
  EXPECT_EQ(XmlReader::attribute(e, "NAME"), "A & B \xE2\x82\xAC");
  EXPECT_EQ(XmlReader::attribute(e, "Q"), "\"x\"");
  EXPECT_EQ(XmlReader::attribute(e, "BAD"), std::nullopt);
  EXPECT_EQ(XmlReader::attribute(e, "G"), "a>b");
  EXPECT_EQ(XmlReader::attribute(e, "MISSING"), std::nullopt);
}

}  // namespace
}  // namespace qx::adapters::tally
