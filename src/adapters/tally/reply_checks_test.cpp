// A Tally reply that fails is never a success: refusals of the company, replies cut off at
// any byte, and the transport's refused and timed-out requests, through the gateway against
// the fake Tally over HTTP.
#include "adapters/tally/reply_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>

#include "adapters/tally/test_support.hpp"

namespace qx::adapters::tally {
namespace {

using std::chrono::April;
using std::chrono::year;
using testing::FakeTally;
using Kind = TallyError::Kind;

constexpr const char* kOpen = "Acme & Co";

std::string wrap(std::string_view body) {
  return "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></"
         "HEADER><BODY><DATA><COLLECTION>" +
         std::string(body) + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Books: one reply per route, each with a few records, so that a cut can fall inside any of
// them. The current-company request is answered by its FETCH list.
struct Books {
  std::map<std::string, std::string> replies{
      {"List of Companies",
       wrap("<COMPANY NAME=\"Acme &amp; Co\"/><COMPANY><NAME>Beta</NAME></COMPANY>"
            "<COMPANY NAME=\"Gamma\"/>")},
      {"QXCompanyProfile",
       wrap("<COMPANY NAME=\"Acme &amp; Co\"><GUID>cg-1</GUID><STATENAME>Karnataka</STATENAME>"
            "<ADDRESS.LIST><ADDRESS>1 Main Road</ADDRESS><ADDRESS>Pune</ADDRESS></ADDRESS.LIST>"
            "<BOOKSFROM>20240401</BOOKSFROM></COMPANY>"
            "<TAXUNIT "
            "NAME=\"KA\"><GSTREGNUMBER>29AAACA1234F1Z5</GSTREGNUMBER><USEDFOR>GST</USEDFOR></"
            "TAXUNIT>"
            "<TAXUNIT "
            "NAME=\"MH\"><GSTREGNUMBER>27AAACA1234F1Z5</GSTREGNUMBER><USEDFOR>GST</USEDFOR></"
            "TAXUNIT>"
            "<TAXUNIT "
            "NAME=\"DL\"><GSTREGNUMBER>07AAACA1234F1Z5</GSTREGNUMBER><USEDFOR>GST</USEDFOR></"
            "TAXUNIT>")},
      {"QXGodownNames", wrap("<GODOWN NAME=\"Main Location\"/><GODOWN NAME=\"Store 2\"/>")},
      {"QXUnitNames", wrap("<UNIT NAME=\"Nos\"/><UNIT NAME=\"Kg\"/><UNIT NAME=\"Box\"/>")},
      {"QXVchDates",
       wrap(
           "<V><DATE>20260402</DATE></V><V><DATE>20260610</DATE></V><V><DATE>20270402</DATE></V>")},
      {"QXLedgerBalances", wrap("<LEDGER><NAME>Cash</NAME><GUID>l1</GUID><OPENING>10.00</"
                                "OPENING><OPENINGISDR>Yes</OPENINGISDR>"
                                "<CLOSING>12.50</CLOSING><CLOSINGISDR>Yes</CLOSINGISDR></LEDGER>"
                                "<LEDGER><NAME>Bank</NAME><GUID>l2</GUID><OPENING>1.00</"
                                "OPENING><OPENINGISDR>No</OPENINGISDR>"
                                "<CLOSING>2.00</CLOSING><CLOSINGISDR>No</CLOSINGISDR></LEDGER>")},
      {"QXCostCentres",
       wrap("<COSTCENTRE NAME=\"Pune\"><GUID>c1</GUID></COSTCENTRE>"
            "<COSTCENTRE NAME=\"Goa\"><GUID>c2</GUID><PARENT>Pune</PARENT></COSTCENTRE>")},
      {"QXVchTypes",
       wrap("<VOUCHERTYPE NAME=\"Sales\"><GUID>v1</GUID><VOUCHERNUMBERSERIES.LIST><NAME>Default"
            "</NAME></VOUCHERNUMBERSERIES.LIST></VOUCHERTYPE>"
            "<VOUCHERTYPE NAME=\"Receipt\"><GUID>v2</GUID></VOUCHERTYPE>")},
      {"QXLedgers",
       wrap("<LEDGER NAME=\"Cash\"><GUID>l1</GUID><ALTERID>3</ALTERID></LEDGER>"
            "<LEDGER NAME=\"Bank\"><GUID>l2</GUID><PARENT>Bank Accounts</PARENT></LEDGER>"
            "<LEDGER NAME=\"Sales\"><GUID>l3</GUID></LEDGER>")},
      {"QXLedgerNames",
       wrap("<LEDGER NAME=\"Cash\"/><LEDGER NAME=\"Bank\"/><LEDGER NAME=\"Sales\"/>")},
      {"QXUnits",
       wrap("<UNIT NAME=\"Nos\"><GUID>u1</GUID></UNIT><UNIT NAME=\"Kg\"><GUID>u2</GUID></UNIT>")},
      {"QXStockGroups", wrap("<STOCKGROUP NAME=\"G\"><GUID>sg</GUID></STOCKGROUP>")},
      {"QXStockItems",
       wrap("<STOCKITEM NAME=\"W\"><GUID>s1</GUID><BASEUNITS>Nos</BASEUNITS></STOCKITEM>"
            "<STOCKITEM NAME=\"V\"><GUID>s2</GUID></STOCKITEM>")},
      {"QXStockReport",
       wrap("<STOCKITEM><NAME>W</NAME><GUID>s1</GUID><CLOSINGQTY>2 Nos</CLOSINGQTY></STOCKITEM>"
            "<STOCKITEM><NAME>V</NAME><GUID>s2</GUID><CLOSINGVALUE>(-)1,500.25</CLOSINGVALUE></"
            "STOCKITEM>")},
      {"QXGroups",
       wrap("<GROUP NAME=\"Assets\"><GUID>g1</GUID></GROUP><GROUP NAME=\"Cash-in-Hand\">"
            "<GUID>g2</GUID><PARENT>Assets</PARENT></GROUP>")},
      {"QXVchReport",
       wrap("<VOUCHER><GUID>vg1</GUID><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><DATE>1-Apr-24</DATE>"
            "<ENTRY><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>-10</AMOUNT></ENTRY></VOUCHER>"
            "<VOUCHER><GUID>vg2</GUID><VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME></VOUCHER>")},
      {"QXVchByMid", wrap("<VOUCHER><GUID>vg-42</GUID></VOUCHER>")},
      {"QXCurrentCompany:ids",
       wrap("<COMPANY NAME=\"Acme &amp; "
            "Co\"><ALTMSTID>120</ALTMSTID><ALTVCHID>98</ALTVCHID></COMPANY>")},
      {"QXCurrentCompany:books",
       wrap("<COMPANY NAME=\"Acme &amp; Co\"><BOOKSFROM>20240401</BOOKSFROM></COMPANY>")},
      {"QXCurrentCompany:guid",
       wrap("<COMPANY NAME=\"Acme &amp; Co\"><GUID>cg-1</GUID></COMPANY>")},
  };

  // route_key: the key of the reply for a request (the stock report and the stock items
  // collection share one id; the current-company request is told apart by its FETCH list).
  static std::string route_key(std::string_view body) {
    std::string route = FakeTally::route_of(body);
    if (route == "QXStockItems" && body.find("<TYPE>Data</TYPE>") != std::string_view::npos) {
      return "QXStockReport";
    }
    if (route != "QXCurrentCompany") return route;
    if (body.find("AltMstId") != std::string_view::npos) return route + ":ids";
    if (body.find("<FETCH>Name, BooksFrom</FETCH>") != std::string_view::npos)
      return route + ":books";
    return route + ":guid";
  }

  // install: every route answers from `replies`, the route `cut` with only its first `keep`
  // bytes.
  void install(FakeTally& tally, const std::string& cut = {}, std::size_t keep = 0) const {
    for (const auto& [key, reply] : replies) {
      std::string route = key.substr(0, key.find(':'));
      if (route == "QXStockReport") route = "QXStockItems";
      tally.on(route, [this, cut, keep](std::string_view body) {
        std::string k = route_key(body);
        const std::string& full = replies.at(k);
        return FakeTally::reply(k == cut ? full.substr(0, keep) : full);
      });
    }
  }
};

// Outcome of one read: its error, or whether its value equals the first value it gave.
struct Outcome {
  std::optional<TallyError> error;
  bool same_as_first = false;
  bool none = false;  // an optional answer that came back empty
};

template <class T>
bool is_none(const T&) {
  return false;
}
template <class T>
bool is_none(const std::optional<T>& v) {
  return !v.has_value();
}
using Read = std::function<Outcome(TallyClient&)>;

template <class Op>
Read read(Op op) {
  using R = decltype(run_task(op(std::declval<TallyClient&>())));
  auto first = std::make_shared<std::optional<typename R::value_type>>();
  return [op, first](TallyClient& client) -> Outcome {
    auto got = run_task(op(client));
    if (!got) return {got.error(), false};
    if (!*first) *first = *got;
    return {std::nullopt, **first == *got, is_none(*got)};
  };
}

Task<Result<std::vector<std::string>, TallyError>> company_names(TallyClient& c) {
  auto listed = co_await c.list_companies();
  if (!listed) co_return fail(listed.error());
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  co_return names;
}

struct NamedRead {
  std::string name;
  std::vector<std::string> routes;  // the reply keys the read depends on
  bool per_company;                 // names a company in SVCURRENTCOMPANY
  Read run;
  // A reply to the current-company request that is not whole finds no company in it: the
  // other form is asked, and the read may end with none.
  bool none_when_cut = false;
};

// every_read: every read of the gateway, each with a company name to ask for.
std::vector<NamedRead> every_read(const std::string& company) {
  const auto d1 = year{2024} / April / 1, d2 = year{2025} / std::chrono::March / 31;
  return {
      {"list_companies", {"List of Companies"}, false, read([](TallyClient& c) {
         return company_names(c);
       })},
      {"current_company",
       {"QXCurrentCompany:guid"},
       false,
       read([](TallyClient& c) { return c.current_company(); }),
       true},
      {"company_profile", {"QXCompanyProfile"}, false, read([](TallyClient& c) {
         return c.company_profile();
       })},
      {"books_from",
       {"QXCurrentCompany:books"},
       false,
       read([](TallyClient& c) { return c.books_from(); }),
       true},
      {"max_alter_ids", {"QXCurrentCompany:ids"}, false, read([company](TallyClient& c) {
         return c.max_alter_ids(company);
       })},
      {"godown_and_unit_names",
       {"QXGodownNames", "QXUnitNames"},
       true,
       read([company](TallyClient& c) { return c.godown_and_unit_names(company); })},
      {"latest_voucher_date_after_today", {"QXVchDates"}, true, read([company](TallyClient& c) {
         return c.latest_voucher_date_after_today(company, year{2026} / std::chrono::March / 31);
       })},
      {"pull_ledger_balances", {"QXLedgerBalances"}, true, read([company, d1, d2](TallyClient& c) {
         return c.pull_ledger_balances(company, d1, d2);
       })},
      {"pull_stock_items", {"QXStockReport"}, true, read([company, d1, d2](TallyClient& c) {
         return c.pull_stock_items(company, d1, d2);
       })},
      {"pull_cost_centres", {"QXCostCentres"}, true, read([company](TallyClient& c) {
         return c.pull_cost_centres(company);
       })},
      {"pull_voucher_types", {"QXVchTypes"}, true, read([company](TallyClient& c) {
         return c.pull_voucher_types(company);
       })},
      {"pull_masters_since", {"QXLedgers"}, true, read([company](TallyClient& c) {
         return c.pull_masters_since(company, std::nullopt);
       })},
      {"pull_ledger_names", {"QXLedgerNames"}, true, read([company](TallyClient& c) {
         return c.pull_ledger_names(company);
       })},
      {"pull_inventory",
       {"QXUnits", "QXStockGroups", "QXStockItems"},
       true,
       read([company](TallyClient& c) { return c.pull_inventory(company); })},
      {"pull_groups", {"QXGroups"}, true, read([company](TallyClient& c) {
         return c.pull_groups(company);
       })},
      {"pull_vouchers_between", {"QXVchReport"}, true, read([company, d1, d2](TallyClient& c) {
         return c.pull_vouchers_between(company, d1, d2);
       })},
      {"voucher_guid_by_master_id", {"QXVchByMid"}, true, read([company](TallyClient& c) {
         return c.voucher_guid_by_master_id(company, 42);
       })},
  };
}

// The search for a tag in a reply finds it wherever it stands (the first place, the last, across
// every sixteen-byte step), not where only its opening bytes are, and nothing in a text shorter
// than it.
TEST(ContainsMarkup, FindsTheTagAtEveryPlaceAndOnlyTheWholeTag) {
  constexpr std::string_view kTag = "<LINEERROR>";
  for (std::size_t size = 0; size < 50; ++size) {
    const std::string filler(size, 'x');
    EXPECT_FALSE(contains_markup(filler, kTag)) << size;
    for (std::size_t at = 0; at <= size; ++at) {
      std::string text = filler;
      text.insert(at, kTag);
      EXPECT_TRUE(contains_markup(text, kTag)) << size << " at " << at;
      std::string near = filler;
      near.insert(at, "<LINEERRO");  // cut short, or followed by another byte
      EXPECT_FALSE(contains_markup(near, kTag)) << size << " at " << at;
      near.insert(at, "<L<LINEERROR");
      EXPECT_FALSE(contains_markup(near, kTag)) << size << " at " << at;
    }
  }
  EXPECT_TRUE(contains_markup("<L<LINEERROR>", kTag));
  EXPECT_FALSE(contains_markup("<LINEERROR", kTag));
  // Among tags that share its opening bytes, its last byte, or both (as a voucher report's
  // ledger tags do), at every place.
  std::string tags;
  for (int i = 0; i < 6; ++i)
    tags += "<LEDGERNAME>x</LEDGERNAME><LINEERRORS><LINE>y</LINE><LINEERRXR>";
  EXPECT_FALSE(contains_markup(tags, kTag));
  for (std::size_t at = 0; at <= tags.size(); ++at) {
    std::string text = tags;
    text.insert(at, kTag);
    EXPECT_TRUE(contains_markup(text, kTag)) << "at " << at;
  }
}

TEST(CompanyRefusal, TellsTallysRefusalFromData) {
  struct Case {
    std::string reply;
    std::optional<std::string> error;
  } cases[] = {
      {FakeTally::company_refusal("Old & Co").body,
       "Tally could not select the company \"Old & Co\" (is it open in Tally?): Could not set "
       "'SVCurrentCompany' to 'Old & Co'"},
      {"<RESPONSE><LINEERROR>No company loaded</LINEERROR><LINEERROR>second</LINEERROR></RESPONSE>",
       "Tally could not select the company \"Old & Co\" (is it open in Tally?): No company loaded; "
       "second"},
      {"<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY></BODY></ENVELOPE>",
       "Tally could not select the company \"Old & Co\" (is it open in Tally?): it answered with "
       "status 0 "
       "and no data"},
      // Any other line error is Tally's own words, not a company it could not select.
      {"<ENVELOPE><LINEERROR>Could not find Report &apos;QXLedgers&apos;</LINEERROR></ENVELOPE>",
       "Could not find Report 'QXLedgers'"},
      {"<RESPONSE><LINEERROR>TDL Error: unknown field</LINEERROR><LINEERROR>No Company "
       "loaded</LINEERROR></RESPONSE>",
       "Tally could not select the company \"Old & Co\" (is it open in Tally?): TDL Error: "
       "unknown field; No Company loaded"},
      {wrap("<LEDGER NAME=\"Cash\"><GUID>l1</GUID></LEDGER>"), std::nullopt},
      {"<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><X><STATUS>0</STATUS></X></DATA></"
       "BODY></ENVELOPE>",
       std::nullopt},
      {"<ENVELOPE><V><DATE>20260402</DATE></V></ENVELOPE>", std::nullopt},
      {"<ENVELOPE><LINEERROR></LINEERROR></ENVELOPE>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = company_refusal(c.reply, "Old & Co");
    if (c.error) {
      ASSERT_TRUE(got) << c.reply;
      EXPECT_EQ(*got, TallyError::responded(*c.error));
    } else {
      EXPECT_FALSE(got) << c.reply;
    }
  }
}

TEST(CompanyRefusal, EveryReadOfAnotherCompanyFailsWithTallysWords) {
  Books books;
  FakeTally tally;
  books.install(tally);
  tally.open_company(kOpen);
  tally.start();
  auto client = client_for(tally);
  // The open company's books read whole; any other company is Tally's refusal, never an
  // empty book.
  for (auto& r : every_read(kOpen)) {
    Outcome open = r.run(*client);
    EXPECT_FALSE(open.error) << r.name << ": " << open.error->debug();
  }
  for (auto& r : every_read("Old Name Traders")) {
    if (!r.per_company) continue;
    Outcome other = r.run(*client);
    ASSERT_TRUE(other.error) << r.name;
    EXPECT_EQ(other.error->kind(), Kind::Responded) << r.name;
    EXPECT_EQ(other.error->text(),
              "Tally could not select the company \"Old Name Traders\" (is it open in Tally?): "
              "Could not set "
              "'SVCurrentCompany' to 'Old Name Traders'")
        << r.name;
  }
}

TEST(CutOffReplies, SingleValueReadsFailWhereTheyUsedToAnswerLess) {
  // Each cut keeps the value the reader looks for, or part of it, and loses the end of the
  // envelope: a company without its GUID, 0/0 alter ids, one registration of three, an
  // earlier date, no GUID.
  struct Case {
    std::string read;
    std::string route;
    std::string keep_through;  // the reply is cut right after this text
  } cases[] = {
      {"max_alter_ids", "QXCurrentCompany:ids", "<COMPANY NAME=\"Acme &amp; Co\">"},
      {"company_profile", "QXCompanyProfile", "<USEDFOR>GST</USEDFOR></TAXUNIT>"},
      {"latest_voucher_date_after_today", "QXVchDates", "<DATE>20260610</DATE></V>"},
      {"voucher_guid_by_master_id", "QXVchByMid", "<VOUCHER>"},
  };
  Books books;
  for (const auto& c : cases) {
    FakeTally tally;
    const std::string& full = books.replies.at(c.route);
    books.install(tally, c.route, full.find(c.keep_through) + c.keep_through.size());
    tally.start();
    auto client = client_for(tally);
    for (auto& r : every_read(kOpen)) {
      if (r.name != c.read) continue;
      Outcome got = r.run(*client);
      ASSERT_TRUE(got.error) << c.read;
      EXPECT_EQ(got.error->kind(), Kind::XmlParse) << c.read << ": " << got.error->debug();
    }
  }
}

TEST(CutOffReplies, EveryReadGivesItsWholeResultOrAnError) {
  // Cuts at random bytes (a fixed seed, so a failure repeats) and at the last byte.
  Books books;
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  std::mt19937 rng(27);
  for (auto& r : every_read(kOpen)) {
    books.install(tally);
    Outcome whole = r.run(*client);  // also keeps the whole result to compare with
    ASSERT_FALSE(whole.error) << r.name << ": " << whole.error->debug();
    for (const std::string& route : r.routes) {
      const std::size_t size = books.replies.at(route).size();
      std::set<std::size_t> cuts{0, size - 1};
      while (cuts.size() < 40)
        cuts.insert(std::uniform_int_distribution<std::size_t>(0, size - 1)(rng));
      for (std::size_t keep : cuts) {
        books.install(tally, route, keep);
        Outcome got = r.run(*client);
        EXPECT_TRUE(got.error || got.same_as_first || (r.none_when_cut && got.none))
            << r.name << " cut at " << keep << " of " << route;
      }
    }
  }
}

// The current-company request: a reply cut off or malformed finds no company in it, so the other
// form is asked, and the read ends with none rather than with an error or a company without its
// GUID. The books-from reader takes the first BOOKSFROM whole before the cut.
TEST(CutOffReplies, ACurrentCompanyReplyNotWholeAsksTheOtherFormAndEndsWithNone) {
  const std::string whole = wrap("<COMPANY NAME=\"Acme &amp; Co\"><GUID>cg-1</GUID></COMPANY>");
  const std::string cut = whole.substr(0, whole.find("<GUID>"));
  const std::string malformed =
      "<ENVELOPE><BODY><DATA><COLLECTION><COMPANY NAME=\"Acme &amp; Co\"><GUID>cg-1</GUID>"
      "</COMPANY></DATA></COLLECTION></BODY></ENVELOPE>";
  struct Case {
    std::string first, second;
    std::optional<std::string> guid;  // of the company read; none: no company
  } cases[] = {
      {cut, cut, std::nullopt},
      {malformed, malformed, std::nullopt},
      {cut, whole, "cg-1"},
      {malformed, whole, "cg-1"},
  };
  for (const auto& c : cases) {
    FakeTally tally;
    tally.on_sequence("QXCurrentCompany", {FakeTally::reply(c.first), FakeTally::reply(c.second)});
    tally.start();
    auto client = client_for(tally);
    auto got = run_task(client->current_company());
    ASSERT_TRUE(got) << c.first << ": " << got.error().debug();
    EXPECT_EQ(tally.request_count(), 2u) << c.first;
    if (c.guid) {
      ASSERT_TRUE(*got) << c.second;
      EXPECT_EQ((*got)->guid, c.guid);
    } else {
      EXPECT_FALSE(*got) << c.first;
    }
  }

  const std::string books = wrap(
      "<COMPANY NAME=\"Acme &amp; Co\"><BOOKSFROM>20240401</BOOKSFROM>"
      "<BOOKSFROM>20250401</BOOKSFROM></COMPANY>");
  struct Books {
    std::string reply;
    std::optional<std::chrono::year_month_day> date;
    std::size_t requests;
  } dates[] = {
      {books.substr(0, books.find("<BOOKSFROM>2025")), year{2024} / April / 1, 1},
      {books.substr(0, books.find("0401</BOOKSFROM>")), std::nullopt, 2},
      {books, year{2024} / April / 1, 1},
  };
  for (const auto& d : dates) {
    FakeTally tally;
    tally.on("QXCurrentCompany", FakeTally::reply(d.reply));
    tally.start();
    auto client = client_for(tally);
    auto got = run_task(client->books_from());
    ASSERT_TRUE(got) << d.reply << ": " << got.error().debug();
    EXPECT_EQ(*got, d.date) << d.reply;
    EXPECT_EQ(tally.request_count(), d.requests) << d.reply;
  }
}

TEST(Transport, RefusedAndTimedOutNameTheConfiguredAddress) {
  FakeTally slow;
  slow.on("QXGroups", FakeTally::hang(FakeTally::reply(wrap("")), std::chrono::milliseconds(1200)));
  slow.start();
  const int closed = FakeTally::refusing_port();
  struct Case {
    std::string host;
    int port;
    std::chrono::milliseconds timeout;
    bool timed_out;
    std::string display;
  } cases[] = {
      {"127.0.0.1", closed, std::chrono::milliseconds(3000), false,
       "Tally not reachable on 127.0.0.1:" + std::to_string(closed)},
      {"127.0.0.2", closed, std::chrono::milliseconds(3000), false,
       "Tally not reachable on 127.0.0.2:" + std::to_string(closed)},
      {"127.0.0.1", slow.port(), std::chrono::milliseconds(200), true,
       "Tally did not answer within 200 ms on 127.0.0.1:" + std::to_string(slow.port())},
      {"127.0.0.1", slow.port(), std::chrono::milliseconds(1000), true,
       "Tally did not answer within 1 s on 127.0.0.1:" + std::to_string(slow.port())},
  };
  for (const auto& c : cases) {
    auto config = *TallyHostConfig::make(c.host, static_cast<std::uint16_t>(c.port));
    config.request_timeout = c.timeout;
    auto client = *TallyClient::create(config);
    auto got = run_task(client->pull_groups(kOpen));
    ASSERT_FALSE(got) << c.display;
    EXPECT_EQ(got.error().kind(), c.timed_out ? Kind::Slow : Kind::NotReachable) << c.display;
    EXPECT_EQ(got.error().is_time_out(), c.timed_out) << c.display;
    EXPECT_EQ(got.error().display(), c.display);
  }
}

}  // namespace
}  // namespace qx::adapters::tally
