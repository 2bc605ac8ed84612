// The gateway's detection, probe and reads against the fake Tally over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "adapters/tally/process_check.hpp"
#include "adapters/tally/test_support.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::adapters::tally {
namespace {

using std::chrono::April;
using std::chrono::year;
using testing::FakeTally;
using Kind = TallyError::Kind;

// Checks the client's calls end to end over HTTP, against a fake Tally or a port that refuses
// connections. A test registers replies under request ids with on(), starts the fake, runs a
// client coroutine to its end with run_task, then checks the result and often the requests the
// fake recorded in bodies() or routes(). Registering an id again replaces its reply, which lets
// one client meet a changed server. Tests that count log records set the filter to trace and open
// a LogCapture before the calls. The last tests fill the fake from a SyntheticCompany and compare
// what comes back with that source.
constexpr const char* kNoCompany = "<ENVELOPE></ENVELOPE>";

// Gives records the nesting of a collection reply. With an empty body it is an answer whose
// collection holds nothing, unlike kNoCompany, which has no collection at all.
std::string wrap(std::string_view body) {
  return "<ENVELOPE><BODY><DATA><COLLECTION>" + std::string(body) +
         "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Plays a server that knows just the ERP 9 form: a request without ##SVCurrentCompany gets an
// envelope with no company, so the client has to try the other idiom. The reply is captured by
// value because the handler runs after this function has returned.
FakeTally::Handler erp9_only(std::string reply) {
  return [reply](std::string_view body) {
    return FakeTally::reply(body.find("##SVCurrentCompany") != std::string_view::npos ? reply
                                                                                      : kNoCompany);
  };
}

// The third row is the reason for the opening quote in the searched text: without it "mytally.exe"
// would pass as Tally. The INFO row and the empty row name no process and must give false, not an
// error.
TEST(TasklistOutput, ParserOnCapturedText) {
  struct Case {
    std::string_view out;
    bool running;
  } cases[] = {
      {"\"tally.exe\",\"4312\",\"Console\",\"1\",\"312,404 K\"\r\n", true},
      {"\"TALLY.EXE\",\"4312\",\"Console\",\"1\",\"312,404 K\"\r\n", true},
      {"\"mytally.exe\",\"77\",\"Console\",\"1\",\"1,000 K\"\r\n", false},
      {"INFO: No tasks are running which match the specified criteria.\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tasklist_shows_tally(c.out), c.running) << c.out;
}

TEST(IsTallyRunning, RunsTheToolAndCannotTellOnFailure) {
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  // This machine has no tasklist: the check cannot tell.
  EXPECT_EQ(run_task(client->is_tally_running()), std::nullopt);

  // The process id in the name keeps test processes running at the same time out of each other's
  // scripts.
  auto dir = std::filesystem::temp_directory_path() / ("qx-tasklist-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto script = [&](const std::string& name, const std::string& body) {
    auto path = dir / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
    // script still open for writing could fail to start.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // A newly written file has no execute permission, and without it the client could not run the
    // script.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  // The first script also checks the arguments: $2 must be the image filter and $5 the /NH switch,
  // or it exits with 9 and the answer becomes nullopt instead of true. The third prints the right
  // name but exits with 1, so the exit code must win over the text. The last sleeps for ten
  // seconds, past the three-second limit given to run_process.
  struct Case {
    std::string body;
    std::optional<bool> running;
  } cases[] = {
      {"[ \"$2\" = \"IMAGENAME eq tally.exe\" ] && [ \"$5\" = \"/NH\" ] || exit 9\n"
       "printf '\"tally.exe\",\"4312\",\"Console\",\"1\",\"1 K\"\\r\\n'",
       true},
      {"echo 'INFO: No tasks are running which match the specified criteria.'", false},
      {"echo '\"tally.exe\"'; exit 1", std::nullopt},
      {"sleep 10", std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own file name, t0 to t3, so no script is rewritten after it has run.
    client->set_process_command(script("t" + std::to_string(i++), c.body));
    EXPECT_EQ(run_task(client->is_tally_running()), c.running) << c.body;
  }
  // Any 127.x address is this computer: the check runs.
  TallyHostConfig second_loopback;
  second_loopback.address = "127.0.0.2";
  auto local = *TallyClient::create(second_loopback);
  local->set_process_command(script("t-127", "echo '\"tally.exe\",\"1\"'"));
  EXPECT_EQ(run_task(local->is_tally_running()), true);
  TallyHostConfig lan;
  lan.address = "192.168.1.10";
  auto remote = *TallyClient::create(lan);
  // This script would give true if its output were used, so nullopt shows that the address check
  // comes first for a host on the network.
  remote->set_process_command(script("t-lan", "echo '\"tally.exe\"'"));
  EXPECT_EQ(run_task(remote->is_tally_running()), std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(DetectTally, ProductIdiomCacheAndOnceOnlyLog) {
  // The product line is logged at info level; the filter has to let it through before the capture
  // can count it.
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  FakeTally tally;
  // The first detection finds no company in either idiom, so whatever the client learns about the
  // idiom has to come from the banner.
  tally.on("QXCurrentCompany", FakeTally::reply(kNoCompany));
  tally.banner(FakeTally::reply("Tally.ERP 9 Server is Running"));
  tally.start();
  auto client = client_for(tally);
  telemetry::LogCapture cap;
  auto d = run_task(client->detect_tally());
  ASSERT_TRUE(d);
  // No open company is still a successful detection; only the company field is empty.
  EXPECT_EQ(d->company, std::nullopt);
  EXPECT_EQ(d->product, TallyProduct::Erp9);
  EXPECT_TRUE(d->installed && d->running && d->odbc_enabled && d->port_reachable);
  EXPECT_EQ(client->cached_idiom(), CompanyIdiom::Erp9);

  // From here only the ERP 9 form finds Acme. The same client is used again, so its remembered
  // idiom carries over.
  tally.on("QXCurrentCompany", erp9_only(wrap("<COMPANY NAME=\"Acme\"><GUID>g</GUID></COMPANY>")));
  // Drops the requests of the first detection, so that at(0) below is the first request of the
  // second one.
  tally.clear_requests();
  d = run_task(client->detect_tally());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->company, "Acme");
  // The first request already has the ERP 9 form: the idiom taken from the banner saved a
  // fruitless Prime attempt.
  EXPECT_NE(tally.bodies().at(0).find("##SVCurrentCompany"), std::string::npos);
  // The capture was opened before the first detection, so this counts the records of both runs on
  // one client.
  int detected = 0;
  for (const auto& r : cap.records())
    detected += r["fields"]["message"] == "Tally product detected";
  EXPECT_EQ(detected, 1);

  // A refused connection is an error result, not a detection whose flags are false.
  auto closed = *TallyClient::create(config_for_port(FakeTally::refusing_port()));
  auto err = run_task(closed->detect_tally());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind(), Kind::NotReachable);
}

TEST(Probe, TallyClosedGivesSixFailedSteps) {
  const int port = FakeTally::refusing_port();
  auto closed = *TallyClient::create(config_for_port(port));
  auto report = run_task(closed->probe());
  ASSERT_EQ(report.steps.size(), 6u);
  EXPECT_EQ(report.product, TallyProduct::Unknown);
  EXPECT_EQ(report.banner, std::nullopt);
  // The banner step has its own sentence because fetch_banner gives an optional and no error to
  // show. The other five steps show the display text of the error they met.
  EXPECT_EQ(report.steps[0].detail,
            "no response \u2014 is Tally running with its XML/HTTP server enabled on this port?");
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(report.steps[i].ok) << i;
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(report.steps[i].detail, "Tally not reachable on 127.0.0.1:" + std::to_string(port))
        << i;
  }
}

TEST(Probe, DetailsOfAnAnsweringTally) {
  FakeTally tally;
  tally.on(
      "List of Companies",
      FakeTally::reply(wrap("<COMPANY NAME=\"A\"/><COMPANY NAME=\"B\"/><COMPANY NAME=\"C\"/>")));
  // One handler answers several questions, since the company requests share this id; they are told
  // apart by what their body asks for.
  tally.on("QXCurrentCompany", [](std::string_view body) {
    // Tested before the idiom, so the change probe gets the same answer in either form.
    if (body.find("AltMstId") != std::string_view::npos) {
      // A company with both ids at 0 matches the query but fails the step, which leads to the
      // AlterIDs detail and not to "no company matched the probe".
      return FakeTally::reply(
          wrap("<COMPANY NAME=\"A\"><ALTMSTID>0</ALTMSTID><ALTVCHID>0</ALTVCHID></COMPANY>"));
    }
    if (body.find("##SVCurrentCompany") != std::string_view::npos)
      return FakeTally::reply(kNoCompany);
    // This reply serves the open company, the Prime step and the books date together; each reader
    // takes the fields it needs.
    return FakeTally::reply(
        wrap("<COMPANY NAME=\"A\"><GUID>abc</GUID><BOOKSFROM>20240401</BOOKSFROM></COMPANY>"));
  });
  tally.start();
  auto report = run_task(client_for(tally)->probe());
  ASSERT_EQ(report.steps.size(), 6u);
  // No banner was set in this test, so the product comes from the fake's default one.
  EXPECT_EQ(report.product, TallyProduct::Prime);
  // Three loaded, one of them open: n - 1 gives 2, in the plural.
  EXPECT_EQ(report.steps[1].detail, "3 loaded: A (open) and 2 others");
  // The ellipsis follows even a GUID shorter than eight characters.
  EXPECT_EQ(report.steps[2].detail, "A (GUID abc\u2026)");
  EXPECT_TRUE(report.steps[2].ok);
  // The ERP 9 step fails although the Prime step just passed: each idiom reports its own outcome,
  // and a match in one does not cover for the other.
  EXPECT_FALSE(report.steps[3].ok);
  EXPECT_EQ(report.steps[4].detail, "2024-04-01");
  EXPECT_FALSE(report.steps[5].ok);
  EXPECT_NE(report.steps[5].detail.find("both AlterIDs are 0"), std::string::npos);
}

// The loaded-companies step counts the others in words; a company without a GUID is still
// found, and says it cannot be bound.
TEST(Probe, CompanyCountsAndAMissingGuid) {
  // The first GUID has ten characters and is cut to eight. In the second row the GUID is missing,
  // yet prime_ok is true, because finding the company is what passes the step. The last two rows
  // differ only in the loaded companies, so the Prime detail stays the same while the count step
  // changes.
  struct Case {
    std::string companies, open, loaded, prime;
    bool prime_ok;
  } cases[] = {
      {"<COMPANY NAME=\"A\"/>", "<COMPANY NAME=\"A\"><GUID>0123456789</GUID></COMPANY>",
       "1 loaded: A (open)", "A (GUID 01234567\u2026)", true},
      {"<COMPANY NAME=\"A\"/><COMPANY NAME=\"B\"/>", "<COMPANY NAME=\"A\"></COMPANY>",
       "2 loaded: A (open) and 1 other", "A (GUID MISSING \u2014 cannot bind)", true},
      {"<COMPANY NAME=\"A\"/><COMPANY NAME=\"B\"/>", "", "2 loaded, none open",
       "no company matched \u2014 none open, or this idiom isn't supported here", false},
      {"", "", "gateway answered but no companies are loaded",
       "no company matched \u2014 none open, or this idiom isn't supported here", false},
  };
  for (const auto& c : cases) {
    // A new fake and a new client for each row, so no idiom remembered from one row can affect the
    // next.
    FakeTally tally;
    tally.on("List of Companies", FakeTally::reply(wrap(c.companies)));
    // The same reply goes to every request with this id, whatever it asks for, so only the count
    // step and the Prime step are checked here.
    tally.on("QXCurrentCompany", FakeTally::reply(wrap(c.open)));
    tally.start();
    auto report = run_task(client_for(tally)->probe());
    ASSERT_EQ(report.steps.size(), 6u);
    EXPECT_EQ(report.steps[1].detail, c.loaded);
    // "2 loaded, none open" passes this step; only an empty list fails it.
    EXPECT_EQ(report.steps[1].ok, !c.companies.empty()) << c.loaded;
    EXPECT_EQ(report.steps[2].detail, c.prime);
    EXPECT_EQ(report.steps[2].ok, c.prime_ok) << c.prime;
  }
}

TEST(Gateway, EndpointAndOperationsNotOffered) {
  auto v6 = *TallyClient::create(*TallyHostConfig::make("::1", 9000));
  // An IPv6 address is put in brackets so that its own colons cannot be confused with the one
  // before the port.
  EXPECT_EQ(v6->endpoint(), "[::1]:9000");
  auto closed = *TallyClient::create(config_for_port(FakeTally::refusing_port()));
  auto vouchers =
      run_task(closed->pull_vouchers("X", year{2024} / April / 1, year{2024} / April / 2));
  ASSERT_FALSE(vouchers);
  EXPECT_EQ(vouchers.error(), TallyError::responded("pull_vouchers not implemented yet"));
  EXPECT_EQ(run_task(closed->pull_ledgers()).error(),
            TallyError::responded("pull_ledgers not implemented yet"));
  EXPECT_EQ(run_task(closed->push_voucher()).error(),
            TallyError::responded("push_voucher not implemented yet"));
}

TEST(CompanyReads, ListCurrentProfileAndNames) {
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  FakeTally tally;
  // The four replies are empty, empty, one company, empty, and go out in that order, one for each
  // list_companies call in the loop below.
  tally.on_sequence("List of Companies",
                    {FakeTally::reply(kNoCompany), FakeTally::reply(kNoCompany),
                     FakeTally::reply(wrap("<COMPANY NAME=\"A\"><NAME>A</NAME></COMPANY>")),
                     FakeTally::reply(kNoCompany)});
  tally.on("QXCurrentCompany",
           FakeTally::reply(wrap("<COMPANY NAME=\"A\"><GUID></GUID></COMPANY>")));
  tally.on("QXCompanyProfile", FakeTally::reply(kNoCompany));
  tally.on("QXGodownNames", FakeTally::reply(wrap("<GODOWN NAME=\"Main Location\"/>")));
  tally.on("QXUnitNames", FakeTally::reply(wrap("<UNIT NAME=\"Nos\"/><UNIT NAME=\"Kg\"/>")));
  tally.start();
  auto client = client_for(tally);
  telemetry::LogCapture cap;
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(run_task(client->list_companies())->size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 1, 0}));
  int raw_logged = 0;
  for (const auto& r : cap.records()) {
    // An empty list is a valid answer with size 0, so the log record is the only trace of what
    // Tally really sent. The envelope is far shorter than 1500 characters, so the snippet holds
    // all of it.
    if (r["fields"]["message"] == "Tally returned no companies \u2014 raw XML (first 1500 chars)") {
      ++raw_logged;
      EXPECT_EQ(r["fields"]["snippet"], kNoCompany);
    }
  }
  // Three replies were empty but just two records are expected, so logging each empty reply would
  // fail here. The count fits one record for each run of empty replies: the first logs, the second
  // stays quiet, and the fourth logs again after a company was seen.
  EXPECT_EQ(raw_logged, 2);

  auto open = run_task(client->current_company());
  // Two levels are checked: the call succeeded, and it found a company. Reading the name needs
  // both.
  ASSERT_TRUE(open && *open);
  EXPECT_EQ((*open)->name, "A");
  // An empty GUID element is read as no GUID, so callers never get an empty string as an identity.
  EXPECT_EQ((*open)->guid, std::nullopt);

  // No tax-unit reply holds the company: the second phase asks the plain company request.
  auto profile = run_task(client->company_profile());
  ASSERT_TRUE(profile && *profile);
  EXPECT_EQ((*profile)->name, "A");
  EXPECT_TRUE((*profile)->gst_registrations.empty());
  // Both profile requests were answered without a company, so the name A can only have come from
  // the QXCurrentCompany reply.
  auto routes = tally.routes();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "QXCompanyProfile"), 2);

  // The company name holds characters that are markup in XML. Sent as they are, they would break
  // the envelope or change its meaning.
  auto places = run_task(client->godown_and_unit_names("R&D <Unit>"));
  ASSERT_TRUE(places);
  EXPECT_EQ(places->godowns, (std::vector<std::string>{"Main Location"}));
  EXPECT_EQ(places->units, (std::vector<std::string>{"Nos", "Kg"}));
  EXPECT_NE(tally.bodies().back().find("<SVCURRENTCOMPANY>R&amp;D &lt;Unit&gt;</SVCURRENTCOMPANY>"),
            std::string::npos);
}

// Follows the fallback from one idiom to the other, then checks how voucher dates are read and
// which period is asked for.
TEST(CompanyReads, AlterIdsAndLatestVoucherDate) {
  FakeTally tally;
  tally.on("QXCurrentCompany",
           erp9_only(wrap(
               "<COMPANY NAME=\"A\"><ALTMSTID> 120 </ALTMSTID><ALTVCHID>9</ALTVCHID></COMPANY>")));
  tally.on(
      "QXVchDates",
      FakeTally::reply(wrap(
          "<V><DATE>20260402</DATE></V><V><DATE>2-Apr-2027</DATE></V><V><DATE>junk</DATE></V>")));
  tally.start();
  auto client = client_for(tally);
  auto ids = run_task(client->max_alter_ids("A"));
  ASSERT_TRUE(ids);
  // The spaces around 120 in the reply are dropped before the number is read.
  EXPECT_EQ(ids->master, 120);
  EXPECT_EQ(ids->voucher, 9);
  // Two requests: the Prime form found nothing, then the ERP 9 form matched. The match is
  // remembered, as the next check shows.
  EXPECT_EQ(tally.bodies().size(), 2u);
  EXPECT_EQ(client->cached_idiom(), CompanyIdiom::Erp9);

  // Leaves the voucher request as the first recorded body, so that at(0) below finds it.
  tally.clear_requests();
  auto latest =
      run_task(client->latest_voucher_date_after_today("A", year{2026} / std::chrono::March / 31));
  ASSERT_TRUE(latest);
  // Both 20260402 and 2-Apr-2027 are read as dates and the later one wins. The junk entry is
  // passed over and does not fail the read.
  EXPECT_EQ(*latest, year{2027} / April / 2);
  const std::string body = tally.bodies().at(0);
  // The period starts the day after the given today: 31 March 2026 gives 20260401. It ends 1830
  // days after today: five years with one leap day are 1826 days and reach 31 March 2031, and four
  // more give 20310404.
  EXPECT_NE(body.find("<SVFROMDATE>20260401</SVFROMDATE><SVTODATE>20310404</SVTODATE>"),
            std::string::npos);
  EXPECT_NE(body.find("<LINE NAME=\"QXVchDates\"><FIELDS>vd</FIELDS><XMLTAG>\"V\"</XMLTAG></LINE>"
                      "<FIELD NAME=\"vd\"><SET>$Date</SET><XMLTAG>\"DATE\"</XMLTAG></FIELD>"),
            std::string::npos);

  // Now neither idiom finds a company. The call still succeeds with master 0, so 0 can mean that
  // no company matched.
  tally.on("QXCurrentCompany", FakeTally::reply(kNoCompany));
  ids = run_task(client->max_alter_ids("A"));
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->master, 0);
}

// Pins the request text itself, so a change in order, spacing or escaping shows up here. No
// replies are registered: the fake's default answer is enough for each read to succeed.
TEST(MasterReads, EnvelopesAreByteExact) {
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  ASSERT_TRUE(run_task(client->pull_groups("A & \"B\"")));
  // Zero and nullopt are different requests: zero still sends the filter, as $AlterID > 0, and
  // nullopt sends none.
  ASSERT_TRUE(run_task(client->pull_masters_since("A", 0)));
  ASSERT_TRUE(run_task(client->pull_masters_since("A", std::nullopt)));
  ASSERT_TRUE(run_task(client->pull_ledger_balances("A", year{2024} / April / 1,
                                                    year{2025} / std::chrono::March / 31)));
  auto bodies = tally.bodies();
  // One request for each of the four calls, in call order; the indexes below depend on it.
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(
      bodies[0],
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>"
      "<ID>QXGroups</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
      "</SVEXPORTFORMAT><SVCURRENTCOMPANY>A &amp; "
      "&quot;B&quot;</SVCURRENTCOMPANY></STATICVARIABLES>"
      "<TDL><TDLMESSAGE><COLLECTION NAME=\"QXGroups\" ISMODIFY=\"No\"><TYPE>Group</TYPE>"
      "<FETCH>Name, GUID, Parent, _PrimaryGroup, AlterID</FETCH></COLLECTION></TDLMESSAGE></TDL>"
      "</DESC></BODY></ENVELOPE>");
  // Kept in one place because the filtered and the unfiltered ledger requests must ask for the
  // same fields.
  const std::string fetch =
      "<FETCH>Name, GUID, AlterID, Parent, _PrimaryGroup, OpeningBalance, PartyGSTIN, "
      "IncomeTaxNumber, "
      "LedStateName, CountryName, GSTRegistrationType, LedGSTRegDetails, IsBillWiseOn, "
      "CreditLimit, "
      "Email, LedgerPhone, Address, PinCode</FETCH>";
  // The greater-than sign is escaped because the formula travels as XML text. The FILTER element
  // must name the formula that the SYSTEM element defines, here QXAlter.
  EXPECT_NE(bodies[1].find(fetch + "<FILTER>QXAlter</FILTER></COLLECTION><SYSTEM TYPE=\"Formulae\" "
                                   "NAME=\"QXAlter\">$AlterID &gt; 0</SYSTEM></TDLMESSAGE>"),
            std::string::npos);
  // The collection closes right after the field list, which shows that neither a filter nor a
  // formula was sent.
  EXPECT_NE(bodies[2].find(fetch + "</COLLECTION></TDLMESSAGE>"), std::string::npos);
  // Unlike the master reads, this is a Data request that defines its own report. The part repeats
  // its line over the QXLedgers collection, so each ledger becomes one LEDGER element in the
  // reply. Each balance comes with an $$IsDr field, which carries the debit or credit side
  // separately from the amount. The period is sent as two static variables.
  EXPECT_EQ(
      bodies[3],
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
      "<ID>QXLedgerBalances</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
      "</SVEXPORTFORMAT><SVCURRENTCOMPANY>A</SVCURRENTCOMPANY><SVFROMDATE>20240401</SVFROMDATE>"
      "<SVTODATE>20250331</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
      "<REPORT NAME=\"QXLedgerBalances\"><FORMS>QXLedgerBalances</FORMS></REPORT>"
      "<FORM NAME=\"QXLedgerBalances\"><PARTS>QXLedgerBalances</PARTS></FORM>"
      "<PART NAME=\"QXLedgerBalances\"><LINES>QXLedgerBalances</LINES>"
      "<REPEAT>QXLedgerBalances : QXLedgers</REPEAT><SCROLLED>Vertical</SCROLLED></PART>"
      "<LINE "
      "NAME=\"QXLedgerBalances\"><FIELDS>QXName,QXGuid,QXOpen,QXOpenDr,QXClose,QXCloseDr</FIELDS>"
      "<XMLTAG>\"LEDGER\"</XMLTAG></LINE>"
      "<FIELD NAME=\"QXName\"><SET>$Name</SET><XMLTAG>NAME</XMLTAG></FIELD>"
      "<FIELD NAME=\"QXGuid\"><SET>$Guid</SET><XMLTAG>GUID</XMLTAG></FIELD>"
      "<FIELD NAME=\"QXOpen\"><SET>$OpeningBalance</SET><XMLTAG>OPENING</XMLTAG></FIELD>"
      "<FIELD "
      "NAME=\"QXOpenDr\"><SET>$$IsDr:$OpeningBalance</SET><XMLTAG>OPENINGISDR</XMLTAG></FIELD>"
      "<FIELD NAME=\"QXClose\"><SET>$ClosingBalance</SET><XMLTAG>CLOSING</XMLTAG></FIELD>"
      "<FIELD "
      "NAME=\"QXCloseDr\"><SET>$$IsDr:$ClosingBalance</SET><XMLTAG>CLOSINGISDR</XMLTAG></FIELD>"
      "<COLLECTION "
      "NAME=\"QXLedgers\"><TYPE>Ledger</TYPE><FETCH>Name,Guid,OpeningBalance,ClosingBalance"
      "</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(MasterReads, ABalanceThatDoesNotReadFailsTheReadNamingTheLedger) {
  FakeTally tally;
  // Cash reads correctly and Rent & Rates has a valid closing balance; only the opening "1,234.5
  // Dr" cannot be read. That one field must fail the whole call, so that no caller takes one
  // ledger for the full list.
  tally.on("QXLedgerBalances",
           FakeTally::reply("<ENVELOPE><LEDGER><NAME>Cash</NAME><OPENING>10</OPENING><OPENINGISDR>"
                            "Yes</OPENINGISDR><CLOSING>12</CLOSING><CLOSINGISDR>Yes</CLOSINGISDR>"
                            "</LEDGER><LEDGER><NAME>Rent &amp; Rates</NAME><OPENING>1,234.5 Dr"
                            "</OPENING><CLOSING>0</CLOSING></LEDGER></ENVELOPE>"));
  tally.start();
  auto client = client_for(tally);
  auto read = run_task(client->pull_ledger_balances("A", year{2024} / April / 1,
                                                    year{2025} / std::chrono::March / 31));
  ASSERT_FALSE(read) << read->size() << " ledgers read";
  EXPECT_EQ(read.error().kind(), TallyError::Kind::XmlParse);
  // The name appears with a plain ampersand although the reply had it escaped, so the message
  // shows the ledger as a user knows it. The bad value is quoted unchanged.
  EXPECT_NE(read.error().debug().find(
                "ledger 'Rent & Rates': its opening balance '1,234.5 Dr' is not an amount"),
            std::string::npos)
      << read.error().debug();
}

TEST(MasterReads, EachReadWithAFixtureAndTruncatedReplies) {
  FakeTally tally;
  tally.on(
      "QXLedgers",
      FakeTally::reply(wrap("<LEDGER NAME=\"Cash\"><GUID>l1</GUID><ALTERID>3</ALTERID></LEDGER>")));
  tally.on("QXLedgerNames",
           FakeTally::reply(wrap("<LEDGER NAME=\"Cash\"/><LEDGER NAME=\"Bank\"></LEDGER>")));
  tally.on("QXUnits", FakeTally::reply(wrap("<UNIT NAME=\"Nos\"><GUID>u1</GUID></UNIT>")));
  tally.on("QXStockGroups",
           FakeTally::reply(wrap("<STOCKGROUP NAME=\"G\"><GUID>sg</GUID></STOCKGROUP>")));
  // pull_inventory and pull_stock_items use the same id. The request type separates them: Data
  // asks for the closing figures, the other for the item masters.
  tally.on("QXStockItems", [](std::string_view body) {
    if (body.find("<TYPE>Data</TYPE>") != std::string_view::npos) {
      return FakeTally::reply(wrap(
          "<STOCKITEM><NAME>W</NAME><GUID>s</GUID><CLOSINGQTY>2 Nos</CLOSINGQTY></STOCKITEM>"));
    }
    return FakeTally::reply(
        wrap("<STOCKITEM NAME=\"W\"><GUID>s</GUID><BASEUNITS>Nos</BASEUNITS></STOCKITEM>"));
  });
  tally.on("QXCostCentres",
           FakeTally::reply(wrap("<COSTCENTRE NAME=\"Pune\"><GUID>c</GUID></COSTCENTRE>")));
  tally.on("QXVchTypes",
           FakeTally::reply(wrap("<VOUCHERTYPE NAME=\"Sales\"><GUID>v</GUID></VOUCHERTYPE>")));
  tally.on("QXGroups", FakeTally::reply(wrap("<GROUP NAME=\"G\"><GUID>g</GUID></GROUP>")));
  tally.start();
  auto client = client_for(tally);
  const auto d1 = year{2024} / April / 1;
  EXPECT_EQ(run_task(client->pull_masters_since("A", std::nullopt))->at(0).alter_id, 3);
  EXPECT_EQ(*run_task(client->pull_ledger_names("A")), (std::vector<std::string>{"Cash", "Bank"}));
  auto inventory = run_task(client->pull_inventory("A"));
  ASSERT_TRUE(inventory);
  // Three requests joined in a fixed order: units, then stock groups, then stock items, one record
  // each. The indexes below rely on that order.
  ASSERT_EQ(inventory->size(), 3u);
  EXPECT_EQ((*inventory)[0].kind, "unit");
  EXPECT_EQ((*inventory)[1].kind, "stock_group");
  EXPECT_EQ((*inventory)[2].base_units, "Nos");
  // The reply says "2 Nos"; the unit is left off and the number kept.
  EXPECT_EQ(run_task(client->pull_stock_items("A", d1, d1))->at(0).closing_qty, 2.0);
  EXPECT_EQ(run_task(client->pull_cost_centres("A"))->at(0).name, "Pune");
  EXPECT_EQ(run_task(client->pull_voucher_types("A"))->at(0).guid, "v");
  EXPECT_EQ(run_task(client->pull_groups("A"))->at(0).guid, "g");

  // A reply cut off part-way is an error, never a short list.
  std::string two = wrap(
      "<LEDGER NAME=\"A\"><GUID>1</GUID></LEDGER><LEDGER NAME=\"B\"><GUID>2</GUID></LEDGER>"
      "<LEDGER NAME=\"C\"><GUID>3</GUID></LEDGER>");
  // The opening tag of C is 17 characters long, so an offset of 20 from its start cuts the reply
  // inside the GUID tag. A and B are complete and C is not, hence the two complete records in the
  // message.
  tally.on("QXLedgers", FakeTally::reply_cut_off(two, two.find("<LEDGER NAME=\"C\"") + 20));
  auto cut = run_task(client->pull_masters_since("A", std::nullopt));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), Kind::XmlParse);
  EXPECT_NE(cut.error().text().find("after 2 complete records"), std::string::npos)
      << cut.error().text();
  // This reply arrives whole, but its GUID element is never closed. Malformed XML gives the same
  // error kind as a reply that was cut off.
  tally.on("QXGroups", FakeTally::reply(wrap("<GROUP NAME=\"G\"><GUID>g</GROUP>")));
  EXPECT_EQ(run_task(client->pull_groups("A")).error().kind(), Kind::XmlParse);

  // A failure of the stock-group request discards the units already read.
  tally.on("QXStockGroups", FakeTally::reply_html());
  auto failed = run_task(client->pull_inventory("A"));
  ASSERT_FALSE(failed);
  // An HTML page in place of XML counts as not reaching Tally and is not reported as a parse
  // error.
  EXPECT_EQ(failed.error().kind(), Kind::NotReachable);
}

}  // namespace
}  // namespace qx::adapters::tally

namespace qx::adapters::tally {
namespace {

TEST(SyntheticCompany, ReadsBackThroughTheGateway) {
  testing::SyntheticCompany books({.ledgers = 50, .vouchers = 40, .years = 2, .first_year = 2024});
  testing::FakeTally tally;
  // Registers the company's replies on the fake, so it takes the place of the on() calls of the
  // earlier tests.
  books.install(tally);
  tally.start();
  auto client = client_for(tally);
  auto ledgers = run_task(client->pull_masters_since("Synthetic Traders & Co", std::nullopt));
  ASSERT_TRUE(ledgers);
  ASSERT_EQ(ledgers->size(), 50u);
  EXPECT_EQ((*ledgers)[0].name, books.ledger_name(0));
  // The ampersand has to survive being escaped in the reply and decoded by the reader.
  EXPECT_EQ((*ledgers)[0].name, "Customer 000000 & Sons");
  EXPECT_EQ((*ledgers)[3].gst_registration_type, std::nullopt);  // "&#4; Not Applicable"
  // Above an alter id Tally answers only the ledgers altered after it.
  const std::int64_t since = (*ledgers)[39].alter_id;
  auto later = run_task(client->pull_masters_since("Synthetic Traders & Co", since));
  ASSERT_TRUE(later);
  // The limit is the alter id of the ledger at index 39, so the ten at indexes 40 to 49 remain.
  ASSERT_EQ(later->size(), 10u);
  // The comparison is strict: the ledger that holds the limit itself is left out, and the next one
  // comes first.
  EXPECT_EQ(later->front().name, (*ledgers)[40].name);
  for (const auto& l : *later) EXPECT_GT(l.alter_id, since) << l.name;
  auto open = run_task(client->current_company());
  ASSERT_TRUE(open && *open);
  EXPECT_EQ((*open)->guid, books.guid());
  // The fake answers for its books whatever company name is sent, so "x" will do.
  auto groups = run_task(client->pull_groups("x"));
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->size(), 9u);
  EXPECT_EQ(books.voucher_date(0), "20240401");
  // Forty vouchers over two years from April 2024 put 20 into the first one. The gateway read
  // below must arrive at the same number for the same dates.
  EXPECT_EQ(books.vouchers_between("20240401", "20250331"), 20u);
  auto vouchers =
      run_task(client->pull_vouchers_between("x", std::chrono::year{2024} / std::chrono::April / 1,
                                             std::chrono::year{2025} / std::chrono::March / 31));
  ASSERT_TRUE(vouchers) << vouchers.error().debug();
  EXPECT_EQ(vouchers->size(), 20u);
}

// The ledger masters arrive into the memory a longer voucher report left (and give it back):
// each read answers its own reply only, whole or as an error, in any order.
TEST(SyntheticCompany, MastersAndVoucherReportsShareTheirReplyMemory) {
  testing::SyntheticCompany books({.ledgers = 30, .vouchers = 400, .years = 1, .first_year = 2024});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  const std::string company = "Synthetic Traders & Co";
  const auto from = std::chrono::year{2024} / std::chrono::April / 1;
  const auto to = std::chrono::year{2025} / std::chrono::March / 31;
  // Read by a separate client that has fetched no voucher report, so this list is an independent
  // reference for the reads that follow.
  const auto masters = run_task(client_for(tally)->pull_masters_since(company, std::nullopt));
  ASSERT_TRUE(masters);
  ASSERT_EQ(masters->size(), 30u);
  auto client = client_for(tally);
  // Two rounds cover both orders: in the second, the voucher report follows a masters read on the
  // same client.
  for (int round = 0; round < 2; ++round) {
    auto vouchers = run_task(client->pull_vouchers_between(company, from, to));
    ASSERT_TRUE(vouchers) << vouchers.error().debug();
    EXPECT_EQ(vouchers->size(), 400u);
    auto again = run_task(client->pull_masters_since(company, std::nullopt));
    ASSERT_TRUE(again);
    // Compares whole records, not just the count, so text left over from the longer voucher reply
    // would show.
    EXPECT_EQ(*again, *masters) << round;
  }
  // Cut off in that memory, the masters are an error; the next report reads whole.
  tally.on("QXLedgers", FakeTally::reply_cut_off(books.ledgers_reply(), 900));
  // Goes to the client that has just read the longer reports, so the error must come from this
  // reply's own end, whatever was read before it.
  auto cut = run_task(client->pull_masters_since(company, std::nullopt));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), Kind::XmlParse);
  // A failed read must not spoil the next one: the full 400 vouchers come back from the same
  // client.
  auto vouchers = run_task(client->pull_vouchers_between(company, from, to));
  ASSERT_TRUE(vouchers);
  EXPECT_EQ(vouchers->size(), 400u);
}

TEST(SyntheticCompany, InventoryCostCentresAndGstRegistrationsReadBackThroughTheGateway) {
  testing::SyntheticCompany books({.ledgers = 20,
                                   .vouchers = 16,
                                   .years = 1,
                                   .first_year = 2025,
                                   .seed = 4,
                                   .name = "Stock & Co",
                                   .stock_items = 7,
                                   .cost_centres = 6,
                                   .gst_registrations = 2});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  auto client = client_for(tally);

  auto inventory = run_task(client->pull_inventory("Stock & Co"));
  ASSERT_TRUE(inventory) << inventory.error().debug();
  // Counting by kind checks the mix without depending on positions: 3 groups, 7 items and 4 units
  // make 14 records.
  std::map<std::string, int> kinds;
  std::int64_t highest = 0;
  for (const auto& m : *inventory) {
    ++kinds[m.kind];
    highest = std::max(highest, m.alter_id);
  }
  EXPECT_EQ(kinds,
            (std::map<std::string, int>{{"stock_group", 3}, {"stock_item", 7}, {"unit", 4}}));
  // Stock items are read last, so the last record is the seventh item, at index 6.
  const auto& item = inventory->back();
  EXPECT_EQ(item.name, books.stock_item_name(6));
  EXPECT_EQ(item.guid, books.stock_item_guid(6));
  EXPECT_EQ(item.base_units, "Mtr");
  EXPECT_EQ(item.gst_type_of_supply, "Goods");
  // The company's highest master alter id is the last stock item's.
  auto ids = run_task(client->max_alter_ids("Stock & Co"));
  ASSERT_TRUE(ids);
  // The highest id was collected over all the inventory records, so this ties two separate
  // requests to one numbering.
  EXPECT_EQ(ids->master, highest);

  auto stock = run_task(client->pull_stock_items("Stock & Co", year{2025} / April / 1,
                                                 year{2026} / std::chrono::March / 31));
  ASSERT_TRUE(stock) << stock.error().debug();
  ASSERT_EQ(stock->size(), 7u);
  EXPECT_EQ((*stock)[0].guid, books.stock_item_guid(0));
  // Closing quantity and value are optional fields; this checks that both were present and
  // readable.
  EXPECT_TRUE((*stock)[0].closing_qty && (*stock)[0].closing_value_paise);

  auto centres = run_task(client->pull_cost_centres("Stock & Co"));
  ASSERT_TRUE(centres) << centres.error().debug();
  ASSERT_EQ(centres->size(), 6u);
  EXPECT_EQ((*centres)[0].name, "Head Office");
  // The last centre names the first as its parent, so the tree can be rebuilt from the names.
  EXPECT_EQ((*centres)[5].parent, "Head Office");
  EXPECT_EQ((*centres)[0].category, "Primary Cost Category");

  auto places = run_task(client->godown_and_unit_names("Stock & Co"));
  ASSERT_TRUE(places);
  EXPECT_EQ(places->godowns,
            (std::vector<std::string>{"Main Location", "Pune Warehouse", "Nashik Depot"}));
  EXPECT_EQ(places->units, (std::vector<std::string>{"Nos", "Kgs", "Mtr", "Box"}));

  auto profile = run_task(client->company_profile());
  ASSERT_TRUE(profile && *profile);
  // The company's own GSTIN is that of its first registration; the list then holds both
  // registrations, including that one.
  EXPECT_EQ((*profile)->gstin, books.gstin(0));
  ASSERT_EQ((*profile)->gst_registrations.size(), 2u);
  EXPECT_EQ((*profile)->gst_registrations[1].gstin, books.gstin(1));
  EXPECT_EQ((*profile)->gst_registrations[1].state, "Karnataka");
  // The profile gives the date as ISO text, here the first day of the company's first year.
  EXPECT_EQ((*profile)->gst_registrations[1].from_date, "2025-04-01");

  // A sales invoice sells an item from a godown; a payment's expense line goes to a cost centre.
  auto vouchers = run_task(client->pull_vouchers_between("Stock & Co", year{2025} / April / 1,
                                                         year{2026} / std::chrono::March / 31));
  ASSERT_TRUE(vouchers) << vouchers.error().debug();
  ASSERT_EQ(vouchers->size(), 16u);
  // Vouchers are picked by position: index 0 is a sales invoice and index 2, below, a payment.
  const auto& sale = (*vouchers)[0];
  ASSERT_EQ(sale.inventory_entries.size(), 1u);
  ASSERT_EQ(sale.inventory_entries[0].batch_allocations.size(), 1u);
  EXPECT_TRUE(sale.inventory_entries[0].batch_allocations[0].godown_name);
  ASSERT_EQ(sale.inventory_entries[0].accounting_allocations.size(), 1u);
  // The sales side is held in the accounting allocation under the stock line, not among the
  // entries. Code that adds up only the entries would therefore see one side of the invoice.
  EXPECT_EQ(sale.entries.size(), 1u) << "the party's entry only";
  const auto& payment = (*vouchers)[2];
  ASSERT_EQ(payment.entries.size(), 2u);
  // Index 1 is the expense line, the one that carries the cost centre.
  ASSERT_EQ(payment.entries[1].cost_allocations.size(), 1u);
  EXPECT_FALSE(payment.entries[1].cost_allocations[0].cost_centre.empty());
}

}  // namespace
}  // namespace qx::adapters::tally
