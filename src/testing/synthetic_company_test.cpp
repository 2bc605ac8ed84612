#include "testing/synthetic_company.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_tally.hpp"

namespace qx::testing {
namespace {

// fnv1a: the 64-bit FNV-1a hash of the text, moved on from `h`.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// book_hash: every reply the book gives (the vouchers of all its years), the records a push of
// it sends and their kinds, and the facts of each voucher, hashed in one.
std::uint64_t book_hash(const SyntheticCompany& books) {
  std::uint64_t h = fnv1a("");
  for (const std::string& reply :
       {books.current_company_reply(), books.companies_reply(), books.groups_reply(),
        books.ledgers_reply(), books.ledger_names_reply(), books.units_reply(),
        books.stock_groups_reply(), books.stock_items_reply(), books.stock_report_reply(),
        books.godowns_reply(), books.cost_centres_reply(), books.company_profile_reply(),
        books.ledger_balances_reply(), books.vouchers_reply("19000101", "29991231")})
    h = fnv1a(reply, fnv1a("|", h));
  for (const auto& guid : books.record_guids()) h = fnv1a(guid, h);
  for (const auto& [kind, n] : books.record_kinds()) h = fnv1a(kind + std::to_string(n), h);
  for (std::size_t i = 0; i < books.voucher_total(); ++i) {
    const SyntheticVoucher v = books.voucher(i);
    h = fnv1a(v.type + v.number + v.date + v.party + v.counter + std::to_string(v.paise), h);
    for (const auto& [ledger, debit] : v.entries()) h = fnv1a(ledger + std::to_string(debit), h);
  }
  for (std::size_t i = 0; i < books.options().ledgers; ++i)
    h = fnv1a(books.ledger_group(i) + std::to_string(books.opening_paise(i)), h);
  return h;
}

// The books the tests and the benchmarks read are what they were: a change made for one kind of
// book (the demo's, say) leaves every other kind byte for byte as it was, edits included. The
// hashes were taken of the books as they stood; a hash that moves is a change to a book other
// tests count on.
TEST(SyntheticCompany, OtherBooksStayByteForByte) {
  struct Case {
    const char* name;
    SyntheticCompanyOptions options;
    std::uint64_t hash, edited;
  };
  const std::vector<Case> cases = {
      {"plain",
       {.ledgers = 50, .vouchers = 400, .years = 2, .first_year = 2024},
       0x590d9f9010524d22ull,
       0x2e7f755b26431285ull},
      {"a benchmark's",
       {.ledgers = 2000, .vouchers = 20000, .years = 3, .first_year = 2023},
       0xd9cfd957fbd20919ull,
       0xa49f6220b8b29a68ull},
      {"inventory, cost centres and registrations",
       {.ledgers = 40,
        .vouchers = 60,
        .first_year = 2025,
        .stock_items = 5,
        .cost_centres = 3,
        .gst_registrations = 2},
       0x10108eeb727abe16ull,
       0x412548a4fd7500b7ull},
      {"real books, cancelled, optional and settled ahead",
       {.ledgers = 60,
        .vouchers = 900,
        .years = 2,
        .first_year = 2023,
        .settled_ahead = 7,
        .real_books = true,
        .cancelled_every = 11,
        .optional_every = 13},
       0xc47717437ab90f39ull,
       0xeac3d6b4731075fcull},
      {"kept books",
       {.ledgers = 45, .vouchers = 500, .first_year = 2025, .cost_centres = 2, .kept_books = true},
       0xf89301e8694ee90cull,
       0x05d5ef2c008b83c6ull},
      {"kept books with GST, kept up to a day",
       {.ledgers = 300,
        .vouchers = 2400,
        .years = 1,
        .first_year = 2026,
        .until = "20261230",
        .seed = 7,
        .name = "Demo Traders FY27",
        .stock_items = 60,
        .cost_centres = 8,
        .gst_registrations = 2,
        .kept_books = true,
        .gst_vouchers = true},
       0x9c139b1ed2a09776ull,
       0x468588e78b62a377ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticCompany books(c.options);
    const std::uint64_t before = book_hash(books);
    books.rename_ledger(3, "Renamed & Co");
    books.move_ledger(7, "Sundry Creditors");
    books.add_ledger("Added Ledger", "Indirect Expenses");
    books.alter_voucher(1);
    books.delete_voucher(2);
    books.make_optional(5);
    books.cancel_voucher(6);
    books.drop_bills(9);
    books.add_vouchers(3);
    const std::uint64_t after = book_hash(books);
    EXPECT_EQ(before, c.hash) << std::hex << before;
    EXPECT_EQ(after, c.edited) << std::hex << after;
  }
}

// A ledger created in the fake Tally by an import is in its ledger list from then on, under the
// group the import names, as Tally keeps it; a Create of one it already has (in any letter case)
// makes nothing and is answered with Tally's "already exists" line error, never listed twice.
TEST(SyntheticCompany, ALedgerImportedIntoTallyIsListedFromThenOn) {
  SyntheticCompany books({.ledgers = 20, .vouchers = 10});
  FakeTally tally;
  books.install(tally);
  books.install_masters_import(tally);
  tally.start();
  const auto message = [](const std::string& name, const std::string& parent) {
    return "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"" + name +
           "\" ACTION=\"Create\"><NAME.LIST><NAME>" + name + "</NAME></NAME.LIST><PARENT>" +
           parent + "</PARENT><ISBILLWISEON>No</ISBILLWISEON></LEDGER></TALLYMESSAGE>";
  };
  const auto import = [&](const std::string& messages) {
    httplib::Client http("127.0.0.1", tally.port());
    const auto r = http.Post(
        "/",
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA>" +
            messages + "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>",
        "text/xml");
    EXPECT_TRUE(r);
    return r ? r->body : std::string();
  };
  const auto listed = [&](const std::string& escaped) {
    httplib::Client http("127.0.0.1", tally.port());
    const auto r =
        http.Post("/", "<ENVELOPE><HEADER><ID>QXLedgerNames</ID></HEADER></ENVELOPE>", "text/xml");
    std::size_t n = 0;
    for (auto at = r->body.find("NAME=\"" + escaped + "\""); at != std::string::npos;
         at = r->body.find("NAME=\"" + escaped + "\"", at + 1))
      ++n;
    return n;
  };
  ASSERT_FALSE(books.has_ledger("Courier & Post"));
  // A new ledger, and one of the book's own written in other letters.
  std::string own = books.ledger_name(0);
  for (char& ch : own) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string reply =
      import(message("Courier &amp; Post", "Indirect Expenses") + message(own, "Sundry Debtors"));
  EXPECT_NE(reply.find("<CREATED>1</CREATED>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<ALTERED>0</ALTERED>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<LINEERROR>Ledger &apos;" + own + "&apos; already exists</LINEERROR>"),
            std::string::npos)
      << reply;
  EXPECT_TRUE(books.has_ledger(" courier & post "));
  EXPECT_EQ(listed("Courier &amp; Post"), 1u);
  const std::string ledgers = books.ledgers_reply();
  const auto added = ledgers.find("NAME=\"Courier &amp; Post\"");
  ASSERT_NE(added, std::string::npos);
  EXPECT_LT(ledgers.find("Indirect Expenses</PARENT>", added), ledgers.find("</LEDGER>", added));
  // Imported again: altered, still listed once.
  const std::string again = import(message("Courier &amp; Post", "Indirect Expenses"));
  EXPECT_NE(again.find("<CREATED>0</CREATED><ALTERED>0</ALTERED>"), std::string::npos) << again;
  EXPECT_NE(again.find("already exists</LINEERROR>"), std::string::npos) << again;
  EXPECT_EQ(listed("Courier &amp; Post"), 1u);
  tally.stop();
}

}  // namespace
}  // namespace qx::testing
