// The Tally master commands through the dispatcher, against the fake Tally's synthetic
// company: what each answers with the bound company open, and how each refuses (arguments,
// the company gate, a closed Tally, Tally's own refusal); the companies tally_connection lists;
// and every Tally command refused before the application state is registered.
#include <gtest/gtest.h>

#include <functional>

#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/silent_port.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop {
namespace {

using ipc::Reply;
using testing::FakeTally;

// Builds the list-of-companies answer, with each name both as an attribute and as an element. Of
// the characters XML reserves, only the ampersand is escaped, so "A & B" goes out as "A &amp; B";
// a name holding a quote or an angle bracket would need more escaping here first. An empty list
// gives an empty collection.
std::string companies_reply(const std::vector<std::string>& names) {
  std::string out = "<ENVELOPE><BODY><DATA><COLLECTION>";
  for (const auto& name : names) {
    std::string n;
    // Both arms are std::string so that the conditional has one type; a plain char would not match
    // the escaped text.
    for (char ch : name) n += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    out += "<COMPANY NAME=\"" + n + "\"><NAME>" + n + "</NAME></COMPANY>";
  }
  return out + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Counts the import requests the fake has recorded, not the masters made: an import that Tally
// refuses adds one too. Adding the comparison's bool raises n by 1 on a match and by 0 otherwise.
std::size_t imports(const FakeTally& tally) {
  std::size_t n = 0;
  for (const auto& r : tally.routes()) n += r == "All Masters";
  return n;
}

// One Tally with the synthetic company open and bound to the active company, and the program
// over it.
class TallyMasterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tally_ = std::make_unique<FakeTally>();
    books_.install(*tally_);
    // The default import answer counts one master made. Cases that need a refusal, a zero count or
    // a broken reply register another answer under the same route name after this.
    tally_->on("All Masters", FakeTally::import_reply(1, 0, 0));
    // The fake has to be started before its port is read for the client's host configuration
    // below.
    tally_->start();
    vault_ = std::make_shared<testing::MemoryVault>();
    // The active company id picks which binding keys are read: 7 here leads to the entries that
    // start with "tally.7.". Change one and the others must follow.
    vault_->put("app.active_company_id", "7");
    // The bound GUID is the one the synthetic books report, so the company gate passes by default.
    // The gate cases break this match by removing or replacing the entry.
    vault_->put("tally.7.company_guid", books_.guid());
    vault_->put("tally.7.company_name", books_.options().name);
    app::AppState::Adapters a;
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_->port())),
        http::HttpClient::create());
    // The vault is shared, not handed over: the fixture keeps its own pointer, so a case can
    // change an entry after the program has started and the next call sees it.
    a.vault = vault_;
    app_ = std::make_unique<ipc::DispatcherTestHost>();
    app_->start(app::AppState::create(std::move(a)));
  }
  // The program goes first because its client talks to the fake; the fake must outlive it. The
  // table test also calls this by hand, and a second reset of an empty pointer does nothing, so
  // running it again is harmless.
  void TearDown() override {
    app_.reset();
    tally_.reset();
  }

  Reply call(const std::string& command, const Json& args = Json::object()) {
    return app_->call(command, args);
  }

 public:  // the cases' arrangements reach these through the fixture
  // Built once with the fixture and left alone by SetUp and TearDown, so names and GUID stay the
  // same across the table's cases. These members are public because a test body is a class derived
  // from the fixture, and C++ does not let it reach protected members through a reference to the
  // base, which is what the arrangements receive.
  testing::SyntheticCompany books_{
      {.ledgers = 10, .years = 1, .first_year = 2025, .stock_items = 4, .cost_centres = 2}};
  std::unique_ptr<FakeTally> tally_;
  std::shared_ptr<testing::MemoryVault> vault_;
  std::unique_ptr<ipc::DispatcherTestHost> app_;
};

// What each master command answers, and each way it refuses.
TEST_F(TallyMasterCommands, EachCommandsAnswersAndRefusals) {
  using Check = std::function<void(const Json&)>;
  auto code = [](std::string want) {
    // The wanted code is captured by value because the check outlives this call: it is stored in
    // the table and run later.
    return [want](const Json& body) { EXPECT_EQ(body["code"], want) << body.dump(); };
  };
  // Compares the whole body, so array order counts as well as content.
  auto body_is = [](Json want) { return [want](const Json& body) { EXPECT_EQ(body, want); }; };
  struct Case {
    const char* name;
    std::string command;
    Json args;
    // Runs after the fresh set-up and before the call, so it changes a program that is already
    // running. Null means the default company and replies are used as they stand.
    std::function<void(TallyMasterCommands&)> arrange;
    int status;
    Check check;
  } cases[] = {
      {"ledgers: recommended first, by name, each with its group", "tally_ledgers", Json::object(),
       nullptr, 200,
       [&](const Json& body) {
         // Ten is the ledger count given to the synthetic company. A failed ASSERT leaves only
         // this lambda, not the test, so the remaining cases still run.
         ASSERT_EQ(body.size(), 10u) << body.dump();
         // Each ledger under the group Tally files it under (not that group's top-level
         // group): a customer under Sundry Debtors, a bank under Bank Accounts, neither where a
         // purchase goes; the expense ledgers under Indirect Expenses come first.
         auto option = [&](const std::string& name) {
           for (const auto& o : body)
             if (o["name"] == name) return o;
           return Json();
         };
         // The positions rest on the synthetic company's own order: ledger 0 has to be a customer
         // and ledger 4 a bank.
         const Json customer = option(books_.ledger_name(0));
         EXPECT_EQ(customer["group"], "Sundry Debtors") << customer.dump();
         EXPECT_EQ(customer["recommended"], false);
         EXPECT_EQ(customer["gstin"].get<std::string>().size(), 15u);
         const Json bank = option(books_.ledger_name(4));
         EXPECT_EQ(bank["group"], "Bank Accounts") << bank.dump();
         EXPECT_EQ(bank["recommended"], false);
         // A ledger without a GSTIN has no such key at all, rather than an empty or null one.
         EXPECT_FALSE(bank.contains("gstin"));
         // Stays true while the leading run of recommended ledgers lasts and never turns back.
         // With flags true, true, false, true it drops at the third row, and the fourth then fails
         // the check below.
         bool recommended_part = true;
         for (std::size_t i = 0; i < body.size(); ++i) {
           const std::string group = body[i]["group"];
           EXPECT_EQ(body[i]["recommended"], group == "Indirect Expenses") << body[i].dump();
           if (!body[i]["recommended"].get<bool>()) recommended_part = false;
           EXPECT_TRUE(recommended_part || !body[i]["recommended"].get<bool>()) << body.dump();
         }
       }},
      {"ledger groups: by name", "tally_ledger_groups", Json::object(), nullptr, 200,
       body_is({"Bank Accounts", "Current Assets", "Current Liabilities", "Duties & Taxes",
                "Indirect Expenses", "Purchase Accounts", "Sales Accounts", "Sundry Creditors",
                "Sundry Debtors"})},
      {"stock places: godowns and units in Tally's order", "tally_stock_places", Json::object(),
       nullptr, 200,
       body_is({{"godowns", {"Main Location", "Pune Warehouse", "Nashik Depot"}},
                {"units", {"Nos", "Kgs", "Mtr", "Box"}}})},
      {"books from", "tally_books_from", Json::object(), nullptr, 200, body_is("2025-04-01")},
      {"create ledger: trimmed, into the group",
       "tally_create_ledger",
       {{"name", "  Office Rent "}, {"group", "Indirect Expenses"}},
       nullptr,
       200,
       [&](const Json& body) {
         // A creation that succeeds answers with null; what was made can only be seen in the
         // request the fake received.
         EXPECT_EQ(body, nullptr);
         // An ASSERT, because back() on an empty list of bodies is undefined. Taking the last body
         // also relies on the import being the last request the command sends.
         ASSERT_EQ(imports(*tally_), 1u);
         const std::string sent = tally_->bodies().back();
         // The quotes sit tight around the name, so a space left over from "  Office Rent " would
         // make the search fail.
         EXPECT_NE(sent.find("<LEDGER NAME=\"Office Rent\" ACTION=\"Create\">"), std::string::npos)
             << sent;
         EXPECT_NE(sent.find("<PARENT>Indirect Expenses</PARENT>"), std::string::npos);
       }},
      {"create ledger: no name", "tally_create_ledger",
       Json{{"name", "  "}, {"group", "Indirect Expenses"}}, nullptr, 400,
       code("QX-TALLY-LEDGER-NAME")},
      {"create ledger: no group", "tally_create_ledger", Json{{"name", "Rent"}, {"group", ""}},
       nullptr, 400, code("QX-TALLY-LEDGER-GROUP")},
      {"create ledger: Tally refuses",
       "tally_create_ledger",
       {{"name", "Rent"}, {"group", "Nowhere"}},
       [](TallyMasterCommands& t) {
         // The error is written with XML entities here and expected below with plain apostrophes,
         // so the case also covers the decoding of Tally's words.
         t.tally_->on("All Masters", FakeTally::import_reply(
                                         0, 0, 0, {"Group &apos;Nowhere&apos; does not exist"}));
       },
       400,
       [](const Json& body) {
         EXPECT_EQ(body["code"], "QX-TALLY-LEDGER-CREATE");
         EXPECT_EQ(body["detail"],
                   "Tally rejected the ledger: Tally responded with an error: Group 'Nowhere' "
                   "does not exist");
       }},
      // Tally.ERP 9 answers an import with its counts and no EXCEPTIONS element at all.
      {"create ledger: Tally.ERP 9's reply, with no EXCEPTIONS, is the ledger made",
       "tally_create_ledger",
       {{"name", "Office Rent"}, {"group", "Indirect Expenses"}},
       [](TallyMasterCommands& t) {
         // The -1 makes the fake leave the EXCEPTIONS element out, where 0 would write it with a
         // zero count. The one master counted as made has to be enough for success.
         t.tally_->on("All Masters", FakeTally::import_reply(1, 0, -1));
       },
       200,
       [&](const Json& body) {
         EXPECT_EQ(body, nullptr);
         EXPECT_EQ(imports(*tally_), 1u);
         // Checks the arrangement itself: if the element were still written, this case would only
         // repeat the ordinary one.
         EXPECT_EQ(FakeTally::import_reply(1, 0, -1).body.find("EXCEPTIONS"), std::string::npos);
       }},
      {"create ledger: Tally.ERP 9's refusal keeps Tally's words",
       "tally_create_ledger",
       {{"name", "Rent"}, {"group", "Nowhere"}},
       [](TallyMasterCommands& t) {
         t.tally_->on("All Masters", FakeTally::import_reply(
                                         0, 0, -1, {"Group &apos;Nowhere&apos; does not exist"}));
       },
       400,
       [](const Json& body) {
         EXPECT_EQ(body["code"], "QX-TALLY-LEDGER-CREATE");
         EXPECT_EQ(body["detail"],
                   "Tally rejected the ledger: Tally responded with an error: Group 'Nowhere' "
                   "does not exist");
       }},
      {"create ledger: Tally.ERP 9's reply cut off before its counts is not a ledger made",
       "tally_create_ledger",
       {{"name", "Rent"}, {"group", "Indirect Expenses"}},
       [](TallyMasterCommands& t) {
         t.tally_->on("All Masters",
                      FakeTally::reply_cut_off(FakeTally::import_reply(1, 0, -1).body, 12));
       },
       400,
       code("QX-TALLY-LEDGER-CREATE")},
      {"create cost centre",
       "tally_create_cost_centre",
       {{"name", " Branch Pune "}},
       nullptr,
       200,
       [&](const Json& body) {
         EXPECT_EQ(body, nullptr);
         ASSERT_EQ(imports(*tally_), 1u);
         // The closing quote directly after the name proves that the spaces around " Branch Pune "
         // were trimmed.
         EXPECT_NE(tally_->bodies().back().find("<COSTCENTRE NAME=\"Branch Pune\""),
                   std::string::npos);
       }},
      {"create cost centre: a reply that counts nothing is not a cost centre made",
       "tally_create_cost_centre",
       {{"name", "Branch Pune"}},
       [](TallyMasterCommands& t) {
         // The reply is complete and carries no error, yet its counts are all zero. Success
         // therefore has to come from a count, not from the absence of an error.
         t.tally_->on("All Masters", FakeTally::import_reply(0, 0, 0));
       },
       400,
       code("QX-TALLY-COST-CENTRE-CREATE")},
      {"create cost centre: a reply cut off before its line error is not a cost centre made",
       "tally_create_cost_centre",
       {{"name", "Branch Pune"}},
       [](TallyMasterCommands& t) {
         // The whole reply both counts one master made and carries a line error. The cut is looked
         // up in the text so that it falls exactly where the error begins, leaving a reply that
         // shows no error but must still be refused.
         const std::string whole = FakeTally::import_reply(1, 0, 0, {"Cost centres are off"}).body;
         t.tally_->on("All Masters", FakeTally::reply_cut_off(whole, whole.find("<LINEERROR>")));
       },
       400,
       code("QX-TALLY-COST-CENTRE-CREATE")},
      {"create cost centre: one Tally has, in another case, is not made again",
       "tally_create_cost_centre",
       {{"name", "head office"}},
       nullptr,
       200,
       [&](const Json& body) {
         EXPECT_EQ(body, nullptr);
         // The caller gets the same null as for a new cost centre, so the absence of an import is
         // what shows that "head office" was matched to the existing one.
         EXPECT_EQ(imports(*tally_), 0u);
       }},
      {"create cost centre: no name", "tally_create_cost_centre", Json{{"name", ""}}, nullptr, 400,
       code("QX-TALLY-COST-CENTRE-NAME")},
      {"gate: no company bound", "tally_ledgers", Json::object(),
       [](TallyMasterCommands& t) {
         (void)testing::block_on(t.vault_->remove("tally.7.company_guid"));
       },
       400, code("QX-GATE-UNBOUND")},
      {"gate: another company open", "tally_ledger_groups", Json::object(),
       [](TallyMasterCommands& t) { t.vault_->put("tally.7.company_guid", "G-OTHER"); }, 400,
       code("QX-GATE-MISMATCH")},
      {"gate: no company open", "tally_stock_places", Json::object(),
       [](TallyMasterCommands& t) {
         // An envelope with nothing in it is how the fake says that no company is open; the gate
         // then has no GUID to compare.
         t.tally_->on("QXCurrentCompany", FakeTally::reply("<ENVELOPE></ENVELOPE>"));
       },
       400, code("QX-GATE-NO-COMPANY")},
      {"gate: before creating a ledger", "tally_create_ledger",
       Json{{"name", "Rent"}, {"group", "Indirect Expenses"}},
       [](TallyMasterCommands& t) { t.vault_->put("tally.7.company_guid", "G-OTHER"); }, 400,
       code("QX-GATE-MISMATCH")},
      {"Tally closed", "tally_books_from", Json::object(),
       [](TallyMasterCommands& t) { t.tally_->stop(); }, 400, code("QX-TALLY-NET-001")},
      {"bound GUID without a company name: not bound, after the gate", "tally_stock_places",
       Json::object(),
       [](TallyMasterCommands& t) {
         (void)testing::block_on(t.vault_->remove("tally.7.company_name"));
       },
       400,
       [](const Json& body) {
         // The GUID is still there and matches, so the gate lets the call through and the missing
         // name is caught afterwards. Removing the GUID instead gives QX-GATE-UNBOUND, as in the
         // case above.
         EXPECT_EQ(body["code"], "QX-NOT-BOUND");
         EXPECT_EQ(body["detail"], "No Tally company is connected.");
       }},
      {"create ledger: blank name and group, the name first", "tally_create_ledger",
       Json{{"name", " "}, {"group", " "}}, nullptr, 400, code("QX-TALLY-LEDGER-NAME")},
      {"create ledger: no company open, the gate's own code", "tally_create_ledger",
       Json{{"name", "Rent"}, {"group", "Indirect Expenses"}},
       [](TallyMasterCommands& t) {
         // The gate's code must reach the caller unchanged, not wrapped in the ledger creation
         // code that Tally's own refusals get.
         t.tally_->on("QXCurrentCompany", FakeTally::reply("<ENVELOPE></ENVELOPE>"));
       },
       400, code("QX-GATE-NO-COMPANY")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // a fresh Tally and program for each case
    SetUp();
    // Drops what was recorded during set-up, so the import count and the last body belong to this
    // case's call alone.
    tally_->clear_requests();
    if (c.arrange) c.arrange(*this);
    auto reply = call(c.command, c.args);
    // An EXPECT, so the body is still checked and printed when the status is wrong.
    EXPECT_EQ(reply.status, c.status) << reply.body.dump();
    c.check(reply.body);
  }
}

TEST_F(TallyMasterCommands, ConnectionListsTheCompaniesLoadedInTally) {
  // The open company sits between two others, so the answer cannot pass by listing just that one
  // or by putting it first.
  tally_->on("List of Companies",
             FakeTally::reply(companies_reply({"Alpha Exports", books_.options().name, "Zeta"})));
  auto c = call("tally_connection").body;
  EXPECT_EQ(c["connected"], true) << c.dump();
  EXPECT_EQ(c["company"], books_.options().name);
  EXPECT_EQ(c["companies"], Json({"Alpha Exports", books_.options().name, "Zeta"}));

  // A list that cannot be read still names the open company.
  tally_->on("List of Companies", FakeTally::reply_cut_off(companies_reply({"Alpha"}), 40));
  c = call("tally_connection").body;
  EXPECT_EQ(c["companies"], Json({books_.options().name}));

  // With Tally stopped the call still answers: not connected, and an empty array rather than null.
  tally_->stop();
  c = call("tally_connection").body;
  EXPECT_EQ(c["connected"], false);
  EXPECT_EQ(c["companies"], Json::array());
}

// A Tally whose port takes the connection and never answers, beside a closed one: the banner's
// question and the link status answer within the quick reads' time-out (the heavy reads' is an
// hour here, so an answer at all is the quick one's), saying the port was reached and Tally is
// not answering, not that its gateway is off. Reachable means Tally answered: the link status
// and the practice home's picture say a silent Tally is not reachable, flag and words alike,
// and that it runs.
TEST(TallyNotAnswering, IsSaidWithinTheQuickTimeOut) {
  // Declared outside the loop so that its port stays open while the silent case runs.
  testing::SilentPort silent;
  const struct {
    const char* name;
    int port;
    // Whether the port takes a connection. The same value is expected for port_reachable and
    // running, while tally_reachable must be false in both rows.
    bool reachable;
    // Looked for inside the connection message, whereas the link words below must equal the whole
    // message.
    const char* connection_words;
    const char* link_words;
  } cases[] = {
      {"silent", silent.port(), true, "but not answering",
       "Tally isn't reachable: it took the connection but has not answered, so it may be busy "
       "with a large company. Wait a moment; if this goes on, restart Tally."},
      {"closed", FakeTally::refusing_port(), false, "Tally is not reachable on",
       "Tally isn't reachable. Open Tally Prime with the connected company to sync."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config =
        *adapters::tally::TallyHostConfig::make("127.0.0.1", static_cast<std::uint16_t>(c.port));
    // The only short time-out of the three. If one of the calls below used either of the others,
    // the silent case would hang instead of failing an expectation.
    config.quick_timeout = std::chrono::milliseconds(400);
    config.request_timeout = std::chrono::hours(1);
    config.heavy_timeout = std::chrono::hours(1);
    auto vault = std::make_shared<testing::MemoryVault>();
    vault->put("app.active_company_id", "7");
    vault->put("tally.7.integration_id", "70");
    vault->put("tally.7.company_guid", "G-ACME");
    vault->put("tally.7.company_name", "Acme Traders");
    app::AppState::Adapters a;
    a.tally = *adapters::tally::TallyClient::create(config, http::HttpClient::create());
    a.vault = vault;
    ipc::DispatcherTestHost app;
    app.start(app::AppState::create(std::move(a)));

    auto connection = app.call("tally_connection");
    // A Tally that does not answer is a result here, hence 200. A command that needs data from the
    // books, such as tally_books_from, refuses with 400 when Tally is closed.
    ASSERT_EQ(connection.status, 200) << connection.body.dump();
    EXPECT_EQ(connection.body["connected"], false);
    EXPECT_EQ(connection.body["port_reachable"], c.reachable) << connection.body.dump();
    EXPECT_EQ(connection.body["running"], c.reachable);
    // A missing message reads as an empty string, so it shows up as a failed expectation with the
    // body printed, not as an exception.
    EXPECT_NE(connection.body.value("message", "").find(c.connection_words), std::string::npos)
        << connection.body.dump();

    auto link = app.call("tally_link_status");
    ASSERT_EQ(link.status, 200) << link.body.dump();
    EXPECT_EQ(link.body["tally_reachable"], false);
    // A company is bound in the vault, yet the gate reports none open in both rows, since no
    // answer came to compare with it.
    EXPECT_EQ(link.body["gate"], "no_company_open");
    EXPECT_EQ(link.body["message"], c.link_words) << link.body.dump();
    // Checked for the silent port only; the closed row makes no claim about this flag.
    if (c.reachable) EXPECT_EQ(link.body["tally_running"], true);

    // An empty client list is enough, because only the part of the picture about Tally itself is
    // looked at.
    auto picture = app.call("firm_open_tally", {{"clients", Json::array()}});
    ASSERT_EQ(picture.status, 200) << picture.body.dump();
    EXPECT_EQ(picture.body["tally_reachable"], false);
    if (c.reachable) EXPECT_EQ(picture.body["tally_running"], true) << picture.body.dump();
    EXPECT_EQ(picture.body["open_company"], nullptr);
    app.stop();
  }
}

// Before set-up registers the application state, every Tally command refuses instead of
// answering from stand-in ports.
TEST(TallyCommandsBeforeTheState, AreRefused) {
  ipc::DispatcherTestHost app;
  // Null starts the host with no application state registered, unlike the other tests here, which
  // pass one in.
  app.start(nullptr);
  for (const char* command :
       {"tally_set_active_company", "tally_active_company", "tally_link_status",
        "tally_link_change", "tally_unlink", "tally_connection", "tally_diagnostics",
        "tally_check_gate", "tally_heartbeat", "tally_open_company_profile", "tally_books_from",
        "tally_ledgers", "tally_ledger_groups", "tally_stock_places", "tally_create_ledger",
        "tally_create_cost_centre"}) {
    // One set of arguments serves all the commands, with fields that different ones take. Because
    // the refusal is compared word for word below, a command that complained about its arguments
    // before looking for the state would fail.
    const Json args = {{"companyId", 7},           {"qxCompanyId", 7},
                       {"expectedTallyGuid", "g"}, {"scope", "this_computer"},
                       {"name", "Rent"},           {"group", "Indirect Expenses"}};
    auto reply = app.call(command, args);
    EXPECT_EQ(reply.status, 400) << command;
    // The body is a bare string that names the command, not an object with a code like the
    // refusals in the tests above.
    EXPECT_EQ(reply.body, std::string("state not managed for field `state` on command `") +
                              command + "`. You must call `.manage()` before using this command")
        << command;
  }
  app.stop();
}

}  // namespace
}  // namespace qx::desktop
