/*
 * Checks the request text and the two readers on literal strings, then runs read_books_from
 * against a fake Tally. The string tests need no server. The last two tests also count the request
 * bodies the fake received, which makes it visible how many idioms were tried and whether one was
 * remembered.
 */
#include "adapters/tally/company_requests.hpp"

#include <gtest/gtest.h>

#include "adapters/tally/test_support.hpp"

namespace qx::adapters::tally {
namespace {

using std::chrono::April;
using std::chrono::year;
using testing::FakeTally;

TEST(CurrentCompanyEnvelope, BytesForEachFetchList) {
  EXPECT_EQ(
      current_company_envelope(kFetchBooksFrom, "$$CurrentCompany"),
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
      "<TYPE>Collection</TYPE><ID>QXCurrentCompany</ID></HEADER><BODY><DESC>"
      "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES>"
      "<TDL><TDLMESSAGE><COLLECTION NAME=\"QXCurrentCompany\" ISMODIFY=\"No\">"
      "<TYPE>Company</TYPE><FETCH>Name, BooksFrom</FETCH><FILTER>QXIsCurrent</FILTER>"
      "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"QXIsCurrent\">"
      "$$IsEqual:$Name:$$CurrentCompany</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
  // The second request is checked only where it differs from the first: the fetch list and the
  // company expression.
  std::string erp = current_company_envelope(kFetchProfile, "##SVCurrentCompany");
  EXPECT_NE(erp.find("<FETCH>Name, GUID, BasicCompanyFormalName, Address, StateName, PinCode, "
                     "CountryName, Email, PhoneNumber, MobileNumbers, Website, IncomeTaxNumber, "
                     "CorporateIdentityNo, GSTRegistrationNumber, StartingFrom, BooksFrom</FETCH>"),
            std::string::npos);
  EXPECT_NE(erp.find(">$$IsEqual:$Name:##SVCurrentCompany</SYSTEM>"), std::string::npos);
}

TEST(BooksFromInReply, FirstElementOnly) {
  const Date apr1 = year{2024} / April / 1;
  // Among the rows without a date, a blank first element is not passed over for the filled second
  // one, an element that never closes is not read, and a mismatched end tag stops the reader
  // before it gets to BOOKSFROM.
  struct Case {
    std::string_view reply;
    std::optional<Date> date;
  } cases[] = {
      {"<E><BOOKSFROM TYPE=\"Date\">20240401</BOOKSFROM></E>", apr1},
      {"<E><BOOKSFROM> 1-Apr-2024 </BOOKSFROM></E>", apr1},
      {"<E><BOOKSFROM>1-Apr-24</BOOKSFROM></E>", apr1},
      {"<E><BOOKSFROM></BOOKSFROM></E>", std::nullopt},
      {"<E><BOOKSFROM>2024-04-01</BOOKSFROM></E>", std::nullopt},
      {"<E><BOOKSFROM></BOOKSFROM><BOOKSFROM>20240401</BOOKSFROM></E>", std::nullopt},
      {"<E><BOOKSFROM>20240401", std::nullopt},
      {"<E><X></Y><BOOKSFROM>20240401</BOOKSFROM></E>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(books_from_in_reply(c.reply), c.date) << c.reply;
}

TEST(ParseMaxAlterIds, MissingBadAndRepeatedValues) {
  // Pairs are (master, voucher). In the repeated row the second value, 2, stands. In the last row
  // the wrong end tag stops the reader before ALTVCHID closes, so 9 is dropped while the 7 already
  // read is kept.
  struct Case {
    std::string_view reply;
    std::pair<std::int64_t, std::int64_t> ids;
  } cases[] = {
      {"<E><ALTMSTID> 120 </ALTMSTID><ALTVCHID>abc</ALTVCHID></E>", {120, 0}},
      {"<E></E>", {0, 0}},
      {"<E><ALTVCHID>-5</ALTVCHID></E>", {0, -5}},
      {"<E><ALTMSTID>1</ALTMSTID><ALTMSTID>2</ALTMSTID></E>", {2, 0}},
      {"<E><ALTMSTID>7</ALTMSTID><ALTVCHID>9</X></E>", {7, 0}},  // stops at the fault
  };
  for (const auto& c : cases) EXPECT_EQ(read_alter_ids(c.reply), c.ids) << c.reply;
}

constexpr const char* kWithBooks =
    "<ENVELOPE><COMPANY NAME=\"A\"><BOOKSFROM>20240401</BOOKSFROM></COMPANY></ENVELOPE>";
constexpr const char* kNoCompany = "<ENVELOPE></ENVELOPE>";

// Answers like Tally.ERP 9: only the system-variable idiom finds the open company.
FakeTally::Handler erp9_only(std::string erp_reply) {
  // The reply is captured by copy because the handler runs after this function has returned.
  return [erp_reply](std::string_view body) {
    return FakeTally::reply(body.find("##SVCurrentCompany") != std::string_view::npos ? erp_reply
                                                                                      : kNoCompany);
  };
}

TEST(QueryBooksFrom, FallsBackToTheOtherIdiomAndRemembersIt) {
  FakeTally tally;
  tally.on("QXCurrentCompany", erp9_only(kWithBooks));
  tally.start();
  auto client = client_for(tally);
  auto first =
      run_task(read_books_from(*client, std::string(kFetchBooksFrom), std::chrono::seconds(2)));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, year{2024} / April / 1);
  EXPECT_EQ(client->cached_idiom(), CompanyIdiom::Erp9);
  // One call made two requests, and their order matters. The searches can't mix up the idioms,
  // since ##SVCurrentCompany does not contain $$CurrentCompany.
  auto bodies = tally.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("$$CurrentCompany"), std::string::npos);
  EXPECT_NE(bodies[1].find("##SVCurrentCompany"), std::string::npos);

  // The same client is used again, as it holds the remembered idiom; clearing the requests makes
  // the count cover this call alone.
  tally.clear_requests();
  ASSERT_TRUE(
      run_task(read_books_from(*client, std::string(kFetchBooksFrom), std::chrono::seconds(2))));
  ASSERT_EQ(tally.bodies().size(), 1u);
  EXPECT_NE(tally.bodies()[0].find("##SVCurrentCompany"), std::string::npos);
}

TEST(QueryBooksFrom, NoCompanyOpenAndNothingListening) {
  FakeTally tally;
  tally.on("QXCurrentCompany", FakeTally::reply(kNoCompany));
  tally.start();
  auto client = client_for(tally);
  auto none =
      run_task(read_books_from(*client, std::string(kFetchBooksFrom), std::chrono::seconds(2)));
  // The call succeeds and the date inside is empty: having no company open is not an error.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  // Both idioms were tried and neither is remembered, since neither found a company.
  EXPECT_EQ(tally.bodies().size(), 2u);
  EXPECT_EQ(client->cached_idiom(), std::nullopt);

  // A refused connection, by contrast, must come back as an error and not as an empty date.
  auto closed = *TallyClient::create(config_for_port(FakeTally::refusing_port()));
  auto err =
      run_task(read_books_from(*closed, std::string(kFetchBooksFrom), std::chrono::seconds(2)));
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind(), TallyError::Kind::NotReachable);
}

}  // namespace
}  // namespace qx::adapters::tally
