#include "adapters/busy/row_reader.hpp"

#include <gtest/gtest.h>

#include "adapters/busy/reply_text.hpp"

namespace qx::adapters::busy {
namespace {

using E = BusyReplyError;

std::string doc(const std::string& data) {
  return "<?xml version='1.0'?><xml xmlns:rs='urn:schemas-microsoft-com:rowset' "
         "xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'><s:ElementType name='row'>"
         "<z:row ignored='schema'/></s:ElementType></s:Schema>" +
         data + "</xml>";
}

TEST(ReadBusyRows, ReadsTheRowsOfTheFirstContainer) {
  auto set = read_busy_rows(
      doc("<rs:data>\r\n<z:row Code='1' Name='A &amp; B' Empty=''/>\r\n"
          "<z:row Code=\"2\" Name=\"x&#x41;&#66;\"></z:row>"
          "<z:row Code='3'><z:row Code='nested'/></z:row>"
          "<other><z:row Code='deeper'/></other><!-- c --><![CDATA[<z:row Code='no'/>]]>"
          "</rs:data><rs:data><z:row Code='second'/></rs:data>"));
  ASSERT_TRUE(set) << set.error().display();
  ASSERT_EQ(set->rows.size(), 3u);
  EXPECT_EQ(set->rows[0], (BusyRow{{"Code", "1"}, {"Empty", ""}, {"Name", "A & B"}}));
  EXPECT_EQ(set->rows[1], (BusyRow{{"Code", "2"}, {"Name", "xAB"}}));
  EXPECT_EQ(set->rows[2], (BusyRow{{"Code", "3"}}));
  EXPECT_EQ(set->cleaned, 0u);
}

TEST(ReadBusyRows, EmptyContainersAndCleanedValues) {
  auto empty = read_busy_rows(doc("<rs:data/>"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  auto cleaned = read_busy_rows(doc("<rs:data><z:row A='&#1;' B='x&#x7;y&#9;'/></rs:data>"));
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->rows[0].at("A"), "");
  EXPECT_EQ(cleaned->rows[0].at("B"), "xy\t");
  EXPECT_EQ(cleaned->cleaned, 2u);
}

TEST(ReadBusyRows, FaultsAreNamed) {
  const std::string two = "<rs:data><z:row A='1'/><z:row A='2'/>";
  struct Case {
    std::string text;
    E error;
  } cases[] = {
      {"<xml><data><z:row A='1'/></data></xml>", E::not_rows()},
      {"<xml><RS:DATA><z:row A='1'/></RS:DATA></xml>", E::not_rows()},
      {"not xml at all", E::not_rows()},
      {"<xml>" + two, E::truncated(2)},
      {"<xml>" + two + "</rs:data>", E::truncated(2)},
      {"<xml>" + two + "<z:row A='3' B=4/></rs:data></xml>", E::bad_value(3, 2)},
      {"<xml>" + two + "<z:row A='3' B='4' A='5'/></rs:data></xml>", E::bad_value(3, 3)},
      {"<xml><rs:data><z:row A='&bogus;'/></rs:data></xml>", E::bad_value(1, 1)},
      {"<xml><rs:data><z:row A/></rs:data></xml>", E::bad_value(1, 1)},
      {"<xml><rs:data></xml>", E::not_xml(14)},
      {"<xml></rs:data>", E::not_xml(5)},
      {"<xml><rs:data/>a & b</xml>", E::not_xml(17)},
      {"<xml><rs:data/><!-- open", E::not_xml(15)},
      {"<xml><rs:data/><z:row A='1'", E::not_xml(15)},
  };
  for (const auto& c : cases) {
    auto r = read_busy_rows(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text << " -> " << r.error().display();
  }
  EXPECT_EQ(E::not_xml(14).display(), "the reply is not readable XML near character 14");
  EXPECT_EQ(E::not_rows().display(), "the reply is not a list of rows");
  EXPECT_EQ(E::truncated(2).display(), "the reply stops before the end of the rows (after row 2)");
  EXPECT_EQ(E::bad_value(3, 2).display(), "row 3, column 2 could not be read");
}

TEST(DecodeReplyText, TheDeclaredCharsetDecides) {
  const std::string e_acute_utf8 = "caf\xC3\xA9";
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    bool voucher;
    std::string text;
  } cases[] = {
      // windows-1252 named in the Content-Type wins over bytes that are valid UTF-8.
      {e_acute_utf8, "text/xml; charset=windows-1252", false, "caf\xC3\x83\xC2\xA9"},
      {e_acute_utf8, "text/xml; CHARSET = \"UTF8\"", false, e_acute_utf8},
      {e_acute_utf8, "text/xml; charset='utf-8'", true, e_acute_utf8},
      // Declared UTF-8 but not UTF-8: read as Windows-1252.
      {"caf\xE9", "text/xml; charset=utf-8", false, e_acute_utf8},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", std::nullopt, false,
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>"},
      {"<?xml version='1.0'?><a>" + e_acute_utf8 + "</a>", "text/xml", false,
       "<?xml version='1.0'?><a>" + e_acute_utf8 + "</a>"},
      // Nothing declared: a query reply tries UTF-8, a voucher is Windows-1252.
      {e_acute_utf8, std::nullopt, true, "caf\xC3\x83\xC2\xA9"},
      {"\xEF\xBB\xBF<a/>", std::nullopt, false, "<a/>"},
      {"a\x01"
       "b\x07\tc\r\n",
       std::nullopt, false, "ab\tc\r\n"},
      {"\x80\x81\x9F", std::nullopt, true, "\u20AC\u0081\u0178"},
  };
  for (const auto& c : cases) {
    auto d = decode_reply_text(c.body, c.content_type, c.voucher);
    EXPECT_EQ(d.text, c.text) << c.body;
  }
  EXPECT_EQ(decode_reply_text("a\x01"
                              "b\x07",
                              std::nullopt, false)
                .cleaned,
            2u);
  EXPECT_EQ(declared_charset("text/xml", "charset"), DeclaredCharset::Unstated);
  EXPECT_EQ(declared_charset("charset=", "charset"), DeclaredCharset::Unstated);
}

}  // namespace
}  // namespace qx::adapters::busy
