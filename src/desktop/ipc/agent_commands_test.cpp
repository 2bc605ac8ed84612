// The agent commands through the dispatcher, as the web UI calls them, against the fake cloud
// and the fake Tally with the real clients: a journal entry draft listed, changed, approved,
// posted in the books and sent into Tally's Day Book, then undone; a refused approval with its
// warnings; a party ledger made from an agent record; and the refusals made before any request.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/uploads/posting_gate.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeCloud;
using testing::FakeTally;

// narration_of: the narration of the Day Book's voucher imported under `remote`.
std::string narration_of(const testing::FakeDayBook& book, const std::string& remote) {
  for (const auto& v : book.vouchers())
    if (v.remote_id == remote) return v.narration;
  return "(none)";
}

class AgentCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    books_.install(tally_);
    tally_.on("All Masters", FakeTally::import_reply(1, 0, 0));
    day_book_.install(tally_);
    day_book_.hold_ledgers([this] { return books_.ledger_names(); });
    tally_.start();

    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("auth.user_id", std::to_string(user));
    vault_->put("app.active_company_id", std::to_string(company_));
    vault_->put("tally." + std::to_string(company_) + ".company_guid", books_.guid());
    vault_->put("tally." + std::to_string(company_) + ".company_name", books_.options().name);

    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.vault = vault_;
    integrations_ = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links_.base_url().c_str()), vault_,
        http::HttpClient::create());
    a.integrations = integrations_->tally();
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http::HttpClient::create());
    state_ = app::AppState::create(std::move(a));
    app_.start(state_);
  }
  void TearDown() override { app_.stop(); }

  Reply call(const std::string& command, Json args) {
    args["companyId"] = company_;
    return app_.call(command, args);
  }

  // link: the company's Tally link as the integrations service holds it, bound here.
  std::int64_t link() {
    const auto id = links_.add_integration(company_, "tally", books_.guid(), books_.options().name);
    vault_->put("tally." + std::to_string(company_) + ".integration_id", std::to_string(id));
    return id;
  }
  // journal: a posted journal entry numbered `number`, 500.00 from the bank ledger to rent.
  std::int64_t journal(const std::string& number) {
    return testing::add_journal_entry(
        cloud_,
        {{"journal_number", number},
         {"journal_date_iso", "2026-05-31"},
         {"voucher_type", "Journal"},
         {"currency", "INR"},
         {"status", "posted"},
         {"journal_entry_line_items",
          Json::array({Json{{"account_name", books_.ledger_name(6)}, {"debit_amount", 500}},
                       Json{{"account_name", books_.ledger_name(4)}, {"credit_amount", 500}}})}});
  }
  Reply push_journal(std::int64_t entry) {
    const Json lines = Json::array({{{"index", 0},
                                     {"side", "debit"},
                                     {"amountPaise", 50000},
                                     {"ledger", books_.ledger_name(6)}},
                                    {{"index", 1},
                                     {"side", "credit"},
                                     {"amountPaise", 50000},
                                     {"ledger", books_.ledger_name(4)}}});
    return call("agent_push_journal", {{"request", {{"journalEntryId", entry}, {"lines", lines}}}});
  }
  // forget_gate_answers: the gate's kept pass (60 s) and answer (2 s) have aged out.
  void forget_gate_answers() {
    state_->posting->with([](app::PostingState& p) {
      p.gate_passed_at.reset();
      p.gate_answer.reset();
    });
  }
  // imported_with: the import sent to Tally for the marker, or empty.
  std::string imported_with(const std::string& marker) const {
    for (const auto& body : day_book_.imports())
      if (body.find(marker) != std::string::npos) return body;
    return {};
  }

  std::size_t requests_to(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.method == method && r.path == path;
    return n;
  }

  testing::SyntheticCompany books_{{.ledgers = 10, .years = 1, .first_year = 2026}};
  FakeTally tally_;
  testing::FakeDayBook day_book_;
  FakeCloud cloud_;
  testing::FakeCloudLink links_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  std::shared_ptr<adapters::integrations::IntegrationsClient> integrations_;
  app::AppStatePtr state_;
  DispatcherTestHost app_;
  std::int64_t company_ = 0;
};

TEST_F(AgentCommands, JournalDraftListedChangedApprovedPostedSentToTallyAndUndone) {
  const std::string rent = books_.ledger_name(6);
  const std::string bank = books_.ledger_name(4);
  const auto draft = testing::add_agent_draft(
      cloud_, {{"kind", "journal_entry"},
               {"vasp_upload_id", 9},
               {"voucher_type", "Journal"},
               {"document",
                {{"date", "2026-05-31"},
                 {"line_items", Json::array({Json{{"line_id", "a"},
                                                  {"account_name", rent},
                                                  {"account_id", 31},
                                                  {"debit_amount", "1,500.50"}},
                                             Json{{"line_id", "b"},
                                                  {"account_name", bank},
                                                  {"account_id", 32},
                                                  {"credit_amount", 1500.5}}})}}}});
  testing::add_agent_draft(cloud_, {{"kind", "vendor"}, {"vasp_upload_id", 10}});

  // Listed: only the upload's drafts; a page size of 0 asks for one row.
  auto listed = call("agent_drafts", {{"filter", {{"vaspUploadId", 9}, {"perPage", 0}}}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.body["rows"].size(), 1u);
  EXPECT_EQ(listed.body["rows"][0]["draft_id"], draft);
  EXPECT_EQ(listed.body["rows"][0]["status"], "pending");
  EXPECT_EQ(listed.body["rows"][0]["hints"], nullptr);
  EXPECT_EQ(listed.body["rows"][0]["changes"], Json::array());
  EXPECT_EQ(cloud_.requests().back().query, "vasp_upload_id=9&per_page=1");
  // The filter's array form: upload, conversation, status, group, page, page size.
  auto by_array =
      call("agent_drafts", {{"filter", Json::array({9, nullptr, "pending", "g-1", 2, 500})}});
  ASSERT_EQ(by_array.status, 200) << by_array.body;
  EXPECT_EQ(cloud_.requests().back().query,
            "vasp_upload_id=9&status=pending&group_key=g-1&page=2&per_page=100");

  // Changed: a save of version 1 stores version 2; a second save of version 1 meets the newer
  // draft and is an answer, not an error.
  auto saved =
      call("agent_draft_update",
           {{"id", draft},
            {"patch", {{"notes", "Rent for May"}}},
            {"version", 1},
            {"lineOps", {{"update", Json::array({{{"line_id", "b"}, {"description", "HDFC"}}})}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body["outcome"], "saved");
  EXPECT_EQ(saved.body["changed"], true);
  EXPECT_EQ(saved.body["detail"]["row"]["version"], 2);
  EXPECT_EQ(saved.body["detail"]["document"]["notes"], "Rent for May");
  auto stale =
      call("agent_draft_update", {{"id", draft}, {"patch", {{"notes", "x"}}}, {"version", 1}});
  ASSERT_EQ(stale.status, 200) << stale.body;
  EXPECT_EQ(stale.body["outcome"], "conflict");
  EXPECT_EQ(stale.body["message"], "This draft changed while you were editing it.");
  EXPECT_EQ(stale.body["detail"]["row"]["version"], 2);

  // Approved: the draft made a journal entry, a draft in the books.
  auto approved = call("agent_drafts_approve", {{"ids", Json::array({draft, draft, 0})}});
  ASSERT_EQ(approved.status, 200) << approved.body;
  ASSERT_EQ(approved.body["approved"].size(), 1u);
  EXPECT_EQ(approved.body["queued"], false);
  EXPECT_EQ(approved.body["itemWarnings"], Json::array());
  const auto entry = approved.body["approved"][0]["created"]["id"].get<std::int64_t>();
  auto created = call("agent_created_records", {{"vaspUploadId", 9}});
  ASSERT_EQ(created.status, 200) << created.body;
  ASSERT_EQ(created.body.size(), 1u);
  EXPECT_EQ(created.body[0]["created"]["resource_type"], "JournalEntry");

  auto plan = call("agent_journal_plan", {{"journalEntryId", entry}});
  ASSERT_EQ(plan.status, 200) << plan.body;
  EXPECT_EQ(plan.body["postable"], false);
  EXPECT_EQ(plan.body["refusal"],
            "This journal entry is a draft in Quorvane. Post it to your books first.");
  auto states =
      call("agent_tally_states",
           {{"records", Json::array({{{"kind", "journal_entry"}, {"resourceId", entry}}})}});
  ASSERT_EQ(states.status, 200) << states.body;
  EXPECT_EQ(states.body[0]["state"], "blocked");
  EXPECT_EQ(states.body[0]["fix"], "post_journal");

  auto posted = call("agent_journal_post", {{"journalEntryId", entry}});
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body["status"], "posted");

  // The plan: both legs in whole paise, each suggesting Tally's ledger of the account's name.
  plan = call("agent_journal_plan", {{"journalEntryId", entry}});
  ASSERT_EQ(plan.status, 200) << plan.body;
  EXPECT_EQ(plan.body["postable"], true);
  EXPECT_EQ(plan.body["balanced"], true);
  ASSERT_EQ(plan.body["lines"].size(), 2u);
  EXPECT_EQ(plan.body["lines"][0]["amount_paise"], 150050);
  EXPECT_EQ(plan.body["lines"][0]["suggested_ledger"], rent);
  EXPECT_EQ(plan.body["total_debit"], 1500.5);

  Json lines = Json::array();
  for (const auto& l : plan.body["lines"])
    lines.push_back({{"index", l["index"]},
                     {"side", l["side"]},
                     {"amountPaise", l["amount_paise"]},
                     {"ledger", l["suggested_ledger"]}});
  // A choice whose amount is not the line's any more is refused before Tally is written.
  Json changed = lines;
  changed[1]["amountPaise"] = 150000;
  auto refused =
      call("agent_push_journal", {{"request", {{"journalEntryId", entry}, {"lines", changed}}}});
  EXPECT_EQ(refused.body["code"], "QX-AGENT-JOURNAL-CHANGED") << refused.body;
  EXPECT_TRUE(day_book_.imports().empty());

  auto pushed =
      call("agent_push_journal", {{"request", {{"journalEntryId", entry}, {"lines", lines}}}});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.body, Json({{"outcome", "imported"}}));
  ASSERT_EQ(day_book_.imports().size(), 1u);
  const std::string marker = "QX-JE-" + std::to_string(entry);
  EXPECT_EQ(narration_of(day_book_, marker), marker + " | Rent for May (VaspAuditor)");
  EXPECT_NE(day_book_.imports()[0].find("<AMOUNT>-1500.50</AMOUNT>"), std::string::npos);
  ASSERT_EQ(day_book_.vouchers().size(), 1u);
  EXPECT_EQ(day_book_.vouchers()[0].date, "20260531");

  // A second push finds the registration waiting and sends nothing.
  auto again =
      call("agent_push_journal", {{"request", {{"journalEntryId", entry}, {"lines", lines}}}});
  EXPECT_EQ(again.body, Json({{"outcome", "already_recorded"}})) << again.body;
  EXPECT_EQ(day_book_.imports().size(), 1u);

  // Undo: the voucher leaves Tally and the cloud is told.
  auto undone = call("agent_remove_journal_from_tally", {{"journalEntryId", entry}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.body, true);
  EXPECT_TRUE(day_book_.vouchers().empty());
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations/unlink"), 1u);
  EXPECT_EQ(cloud_.last_request("POST", "/api/v1/tally/push_registrations/unlink")
                    .body.find("undone from VaspAuditor") != std::string::npos,
            true);
  // Tally holds nothing any more: undoing again answers false.
  EXPECT_EQ(call("agent_remove_journal_from_tally", {{"journalEntryId", entry}}).body, false);
}

// A push request and its choices decode as objects or as arrays in their order; a choice of
// three elements, an index below 0 or above the 32-bit range is refused under "request" before
// the handler. The plan's keys come in their order.
TEST_F(AgentCommands, AJournalPushRequestDecodesAsAnObjectOrAnArray) {
  const auto entry = journal("JV-9");
  auto plan = call("agent_journal_plan", {{"journalEntryId", entry}});
  ASSERT_EQ(plan.status, 200) << plan.body;
  std::vector<std::string> keys;
  for (const auto& [k, v] : plan.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"journal_entry_id", "number", "date", "narration",
                                            "status", "postable", "refusal", "lines", "total_debit",
                                            "total_credit", "balanced"}));
  keys.clear();
  for (const auto& [k, v] : plan.body["lines"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"index", "side", "amount", "amount_paise", "account_name",
                                      "party", "description", "suggested_ledger", "remembered",
                                      "account_group", "account_type", "group_hint"}));

  auto as_object = call(
      "agent_push_journal",
      {{"request",
        {{"journalEntryId", entry},
         {"lines",
          Json::array(
              {{{"index", 0}, {"side", "debit"}, {"amountPaise", 50000}, {"ledger", "Rent"}}})}}}});
  auto as_array = call(
      "agent_push_journal",
      {{"request", Json::array({entry, Json::array({Json::array({0, "debit", 50000, "Rent"})})})}});
  // The handler answers both: one choice for a plan of two lines.
  EXPECT_EQ(as_object.body["code"], "QX-AGENT-JOURNAL-LEDGER-MISSING") << as_object.body;
  EXPECT_EQ(as_array.body["code"], as_object.body["code"]);
  EXPECT_EQ(as_array.body["detail"], as_object.body["detail"]);

  auto with_choice = [&](Json choice) {
    return Json{{"journalEntryId", entry}, {"lines", Json::array({std::move(choice)})}};
  };
  const Json refused[] = {
      Json::array({entry, Json::array({Json::array({0, "debit", 50000})})}),
      Json::array({entry}),
      with_choice({{"index", -1}, {"side", "debit"}, {"amountPaise", 1}, {"ledger", "R"}}),
      with_choice(
          {{"index", 4294967296LL}, {"side", "debit"}, {"amountPaise", 1}, {"ledger", "R"}}),
      with_choice({{"index", 0}, {"side", "debit"}, {"amountPaise", 1.5}, {"ledger", "R"}}),
      with_choice({{"index", 0}, {"side", "debit"}, {"amountPaise", 1250.0}, {"ledger", "R"}}),
      with_choice({{"index", 0},
                   {"side", "debit"},
                   {"amountPaise", 9223372036854775808ULL},
                   {"ledger", "R"}}),
      with_choice({{"index", 0.0}, {"side", "debit"}, {"amountPaise", 1}, {"ledger", "R"}}),
      with_choice({{"index", 0}, {"side", "debit"}, {"amountPaise", 1}}),
      Json{{"journalEntryId", entry}, {"lines", nullptr}},
  };
  for (const auto& request : refused) {
    cloud_.server().clear_requests();
    auto r = call("agent_push_journal", {{"request", request}});
    EXPECT_EQ(r.status, 400) << request;
    EXPECT_TRUE(r.body.is_string() &&
                r.body.get<std::string>().find("request") != std::string::npos)
        << request << " " << r.body;
    EXPECT_EQ(cloud_.requests().size(), 0u) << request;
  }
  auto short_request = call("agent_push_journal", {{"request", Json::array({entry})}});
  EXPECT_NE(short_request.body.get<std::string>().find("struct JournalPushRequest with 2 elements"),
            std::string::npos)
      << short_request.body;
}

// The journal lane posts through the same checkpoints as an upload: the Tally gate (a link
// being changed, a link an admin took away, one reply that was not Tally's, retried), the
// voucher-type numbering (types Tally will not list, a type numbered by its Default series)
// and the posting slot of the record.
TEST_F(AgentCommands, AJournalPushAndItsUndoPassTheTallyGateNumberingAndPostingSlot) {
  link();
  const auto first = journal("JV-7");
  const std::string marker = "QX-JE-" + std::to_string(first);

  // While a link change runs, neither the push nor the undo reaches Tally.
  ++state_->link->link_changes_in_progress;
  for (const auto& r : {push_journal(first),
                        call("agent_remove_journal_from_tally", {{"journalEntryId", first}})}) {
    EXPECT_EQ(r.body["code"], "QX-LINK-BUSY") << r.body;
    EXPECT_EQ(r.body["detail"], "The Tally link is being changed. Try again in a moment.");
  }
  --state_->link->link_changes_in_progress;
  EXPECT_TRUE(day_book_.imports().empty());

  // Another push of the same entry holds its slot: the wait ends with the slot's own sentence.
  EXPECT_EQ(state_->posting->with([](const app::PostingState& p) { return p.slot_wait; }),
            std::chrono::seconds(180));
  state_->posting->with([](app::PostingState& p) { p.slot_wait = std::chrono::milliseconds(0); });
  ASSERT_TRUE(app::uploads::try_begin_posting(*state_->posting, marker));
  auto held = push_journal(first);
  EXPECT_EQ(held.body["code"], "QX-UPLOAD-POSTING-HERE") << held.body;
  EXPECT_EQ(held.body["detail"],
            "This invoice is being posted to Tally from this computer already. Check again in a "
            "few minutes.");
  state_->posting->with([&](app::PostingState& p) { p.posting_slots.clear(); });
  EXPECT_TRUE(day_book_.imports().empty());

  // The Journal type is numbered by its Default series, by hand: the entry's number goes with
  // it. The first answer to the gate's company check is not Tally's; the gate asks again.
  tally_.on("QXVchTypes",
            FakeTally::reply("<ENVELOPE><BODY><DATA><COLLECTION><VOUCHERTYPE NAME=\"Journal\">"
                             "<NUMBERINGMETHOD>Default</NUMBERINGMETHOD>"
                             "<VOUCHERNUMBERSERIES.LIST><NAME>Default</NAME>"
                             "<NUMBERINGMETHOD>Manual</NUMBERINGMETHOD>"
                             "</VOUCHERNUMBERSERIES.LIST></VOUCHERTYPE></COLLECTION></DATA></BODY>"
                             "</ENVELOPE>"));
  tally_.on_sequence("QXCurrentCompany",
                     {FakeTally::reply_html(), FakeTally::reply(books_.current_company_reply())});
  forget_gate_answers();
  {
    telemetry::LogCapture logs;
    auto pushed = push_journal(first);
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(pushed.body, Json({{"outcome", "imported"}}));
    std::size_t retried = 0;
    for (const auto& rec : logs.records())
      retried += rec["fields"].value("message", "") == "company gate unanswered \u2014 retrying";
    EXPECT_EQ(retried, 1u);
  }
  EXPECT_NE(imported_with(marker).find("<VOUCHERNUMBER>JV-7</VOUCHERNUMBER>"), std::string::npos)
      << imported_with(marker);

  // Voucher types Tally will not list: a warning, and the entry goes with its number.
  state_->posting->with([](app::PostingState& p) { p.voucher_numbering.clear(); });
  tally_.on("QXVchTypes", FakeTally::reply("<ENVELOPE><LINEERROR>Could not find Report "
                                           "&apos;QXVchTypes&apos;</LINEERROR></ENVELOPE>"));
  const auto second = journal("JV-8");
  {
    telemetry::LogCapture logs;
    auto pushed = push_journal(second);
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(pushed.body, Json({{"outcome", "imported"}}));
    std::size_t warned = 0;
    for (const auto& rec : logs.records())
      warned += rec["fields"].value("message", "") ==
                "voucher-type masters unreadable \u2014 pushing voucher numbers as before";
    EXPECT_EQ(warned, 1u);
  }
  EXPECT_NE(imported_with("QX-JE-" + std::to_string(second)).find("<VOUCHERNUMBER>JV-8<"),
            std::string::npos);

  // An admin took the link away: the next confirmation finds it gone, and nothing is posted or
  // deleted.
  forget_gate_answers();
  links_.unlink_by_admin(links_.integrations_of(company_).at(0).id);
  const auto third = journal("JV-9");
  auto refused = push_journal(third);
  EXPECT_EQ(refused.body["code"], "QX-INT-UNLINKED") << refused.body;
  EXPECT_TRUE(imported_with("QX-JE-" + std::to_string(third)).empty());
  forget_gate_answers();
  auto kept = call("agent_remove_journal_from_tally", {{"journalEntryId", first}});
  EXPECT_EQ(kept.body["code"], "QX-GATE-UNBOUND") << kept.body;
  EXPECT_EQ(day_book_.vouchers().size(), 2u);
}

// A link the service could not confirm (its configuration did not answer) is no reason to hold
// the posting back: it is logged with the failure's code and the entry goes to Tally.
TEST_F(AgentCommands, ALinkConfirmationThatFailsOnTheNetworkPostsOnAndIsLogged) {
  const auto id = link();
  links_.fail_next("GET", "/api/tally/" + std::to_string(id) + "/config", 503, "unavailable",
                   "try later");
  const auto entry = journal("JV-12");
  telemetry::LogCapture logs;
  auto pushed = push_journal(entry);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.body, Json({{"outcome", "imported"}}));
  EXPECT_FALSE(imported_with("QX-JE-" + std::to_string(entry)).empty());
  std::vector<Json> warned;
  for (const auto& rec : logs.records())
    if (rec["fields"].value("message", "") ==
        "could not confirm the Tally link before posting; posting on")
      warned.push_back(rec["fields"]);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]["integration_id"], id);
  EXPECT_FALSE(warned[0].value("code", "").empty()) << warned[0];
  EXPECT_EQ(vault_->peek("tally." + std::to_string(company_) + ".integration_id"),
            std::to_string(id));
}

// Tally's refusal of a journal voucher reaches the user in Tally's own words, as an upload's does,
// and is reported to the cloud; nothing waits to be registered.
TEST_F(AgentCommands, TallysRefusalOfAJournalIsShownInTallysWordsAndReported) {
  link();
  const auto entry = journal("JV-11");
  day_book_.refuse_next_import({"Voucher date is out of the financial year of this company."});
  auto refused = push_journal(entry);
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-TALLY-PUSH") << refused.body;
  EXPECT_EQ(refused.body["detail"], "Voucher date is out of the financial year of this company.");
  EXPECT_TRUE(day_book_.vouchers().empty());
  for (int i = 0; i < 6000 && testing::fake_push_state(cloud_).failure_reports.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto reports = testing::fake_push_state(cloud_).failure_reports;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "QX-UPLOAD-TALLY-PUSH");
  EXPECT_EQ(reports[0]["message"], "Voucher date is out of the financial year of this company.")
      << reports[0];
}

// An undo that Tally answers without deleting, while its Day Book still shows the voucher, is
// refused with what to do, and the cloud keeps the registration.
TEST_F(AgentCommands, AnUndoTallyDidNotCarryOutIsRefusedAndTheCloudKeepsTheLink) {
  link();
  const auto entry = journal("JV-13");
  ASSERT_EQ(push_journal(entry).body, Json({{"outcome", "imported"}}));
  tally_.on("Vouchers", FakeTally::reply("<RESPONSE><CREATED>0</CREATED><ALTERED>0</ALTERED>"
                                         "<DELETED>0</DELETED><ERRORS>0</ERRORS></RESPONSE>"));
  auto refused = call("agent_remove_journal_from_tally", {{"journalEntryId", entry}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-TALLY-DELETE") << refused.body;
  EXPECT_EQ(refused.body["detail"],
            "Tally still holds this voucher but would not delete it. Delete it in Tally (Day "
            "Book), then undo it here.");
  EXPECT_EQ(day_book_.vouchers().size(), 1u);
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations/unlink"), 0u);

  // Tally gone by the time the delete is sent (another program answers its port): the undo says
  // Tally is not reachable, as a payment's removal does, not that Tally refused the delete.
  tally_.on("Vouchers", FakeTally::reply_html());
  auto unreachable = call("agent_remove_journal_from_tally", {{"journalEntryId", entry}});
  EXPECT_EQ(unreachable.body["type"], "tally_unreachable") << unreachable.body;
  EXPECT_EQ(unreachable.body["code"], "QX-TALLY-NET-001");
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations/unlink"), 0u);
}

// Where created records stand with Tally, read one after the other: Tally's ledger names are
// asked for once for every party, a record the cloud no longer has is blocked, and a kind that
// never goes to Tally fails the whole call. Posting an entry already posted writes nothing.
TEST_F(AgentCommands, RecordStatesAskTallyOnceAndBlockWhatIsGone) {
  auto asks = [&] {
    std::size_t n = 0;
    for (const auto& b : tally_.bodies()) n += FakeTally::route_of(b) == "QXCurrentCompany";
    return n;
  };
  const auto before = asks();
  auto none = call("agent_tally_states", {{"records", Json::array()}});
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.body, Json::array());
  EXPECT_EQ(asks(), before);

  cloud_.with_state([&](testing::FakeCloudState& st) {
    auto& u = st.area<testing::FakeUploadsState>();
    u.vendors[801] = {{"id", 801}, {"name", "Ravi Stores"}};
    u.vendors[802] = {{"id", 802}, {"name", books_.ledger_name(3)}};
    u.clients[803] = {{"id", 803}, {"client_name", "Shah & Sons"}};
    return 0;
  });
  // No company open in Tally: each form of the question answers with none.
  tally_.on("QXCurrentCompany",
            FakeTally::reply("<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY>"
                             "</ENVELOPE>"));
  const auto entry = journal("JV-12");
  const Json records = Json::array({{{"kind", "vendor"}, {"resourceId", 801}},
                                    {{"kind", "vendor"}, {"resourceId", 802}},
                                    {{"kind", "client"}, {"resourceId", 803}},
                                    {{"kind", "journal_entry"}, {"resourceId", 424242}},
                                    {{"kind", "journal_entry"}, {"resourceId", entry}}});
  const auto asked_before = asks();
  auto states = call("agent_tally_states", {{"records", records}});
  ASSERT_EQ(states.status, 200) << states.body;
  ASSERT_EQ(states.body.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(states.body[i]["state"], "not_sent") << states.body[i];
  EXPECT_EQ(asks() - asked_before, 2u) << "one question, in each of its two forms";
  EXPECT_EQ(states.body[3], Json({{"kind", "journal_entry"},
                                  {"resource_id", 424242},
                                  {"state", "blocked"},
                                  {"reason", "This record no longer exists in Quorvane."},
                                  {"fix", nullptr},
                                  {"tally_voucher_number", nullptr},
                                  {"pushed_at", nullptr}}));
  EXPECT_EQ(states.body[4]["state"], "not_sent");
  // With the company open, the vendor Tally has a ledger for is in Tally.
  tally_.on("QXCurrentCompany", FakeTally::reply(books_.current_company_reply()));
  states = call("agent_tally_states", {{"records", records}});
  ASSERT_EQ(states.status, 200) << states.body;
  EXPECT_EQ(states.body[0]["state"], "not_sent");
  EXPECT_EQ(states.body[1]["state"], "in_tally") << states.body[1];

  Json with_payment = records;
  with_payment.push_back({{"kind", "payment_voucher"}, {"resourceId", 5}});
  auto refused = call("agent_tally_states", {{"records", with_payment}});
  EXPECT_EQ(refused.body["code"], "QX-AGENT-KIND") << refused.body;
  EXPECT_EQ(refused.body["detail"], "'payment_voucher' can't be sent to Tally.");

  auto posted = call("agent_journal_post", {{"journalEntryId", entry}});
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body, Json({{"status", "posted"}}));
  EXPECT_EQ(requests_to("POST", "/api/v1/journal_entries/bulk_update_status"), 0u);
}

// The records asked about: an object or a pair decode alike; a pair of another length, a
// fractional id or a list that is not a list is the frame's refusal naming "records"; a
// negative id is passed on; an empty list still passes the company guard first.
TEST_F(AgentCommands, RecordsAskedAboutDecodeAsObjectsOrPairs) {
  auto as_object = call("agent_tally_states",
                        {{"records", Json::array({{{"kind", "vendor"}, {"resourceId", -1}}})}});
  auto as_pair =
      call("agent_tally_states", {{"records", Json::array({Json::array({"vendor", -1})})}});
  ASSERT_EQ(as_object.status, 200) << as_object.body;
  EXPECT_EQ(as_pair.body, as_object.body);
  EXPECT_EQ(as_object.body[0]["resource_id"], -1);
  const Json refused[] = {
      Json::array({Json::array({"vendor"})}),
      Json::array({Json::array({"vendor", 42, 1})}),
      Json::array({{{"kind", "vendor"}, {"resourceId", 4.5}}}),
      Json::array({{{"kind", "vendor"}}}),
      Json::object({{"kind", "vendor"}, {"resourceId", 42}}),
  };
  for (const auto& records : refused) {
    cloud_.server().clear_requests();
    auto r = call("agent_tally_states", {{"records", records}});
    EXPECT_EQ(r.status, 400) << records;
    EXPECT_TRUE(r.body.is_string() &&
                r.body.get<std::string>().find("records") != std::string::npos)
        << records << " " << r.body;
    EXPECT_EQ(cloud_.requests().size(), 0u) << records;
  }
  auto short_pair =
      call("agent_tally_states", {{"records", Json::array({Json::array({"vendor"})})}});
  EXPECT_NE(short_pair.body.get<std::string>().find("struct AgentRecordRef with 2 elements"),
            std::string::npos)
      << short_pair.body;
  auto other =
      app_.call("agent_tally_states", {{"companyId", company_ + 1}, {"records", Json::array()}});
  EXPECT_EQ(other.body["code"], "QX-AGENT-COMPANY") << other.body;
}

TEST_F(AgentCommands, RefusedApprovalComesBackWithItsReasonAndWarnings) {
  const auto draft = testing::add_agent_draft(
      cloud_, {{"kind", "purchase_invoice"},
               {"vasp_upload_id", 9},
               {"still_needed", Json::array({"Choose the vendor.", "  Add the bill date. "})}});
  auto refused = call("agent_drafts_approve", {{"ids", Json::array({draft})}});
  ASSERT_EQ(refused.status, 200) << refused.body;
  EXPECT_EQ(refused.body["approved"], Json::array());
  EXPECT_EQ(refused.body["failed"], Json::parse(R"([{"id":)" + std::to_string(draft) +
                                                R"(,"error":"Choose the vendor."}])"));
  EXPECT_EQ(refused.body["warnings"], Json::array({"1 draft(s) could not be approved."}));
  ASSERT_EQ(refused.body["itemWarnings"].size(), 2u);
  EXPECT_EQ(refused.body["itemWarnings"][1],
            Json({{"draftId", draft}, {"message", "Add the bill date."}}));
  // Read again: the draft is failed, with the reason.
  auto rows = call("agent_drafts_by_ids", {{"ids", Json::array({draft, 424242})}});
  ASSERT_EQ(rows.status, 200) << rows.body;
  ASSERT_EQ(rows.body.size(), 1u);  // the unknown draft is left out
  EXPECT_EQ(rows.body[0]["status"], "failed");
  EXPECT_EQ(rows.body[0]["error"], "Choose the vendor.");

  // Some drafts failed and some were approved (the cloud answers 422 then): both lists arrive.
  const auto fine = testing::add_agent_draft(cloud_, {{"kind", "vendor"}, {"vasp_upload_id", 9}});
  const auto short_of = testing::add_agent_draft(
      cloud_, {{"kind", "vendor"}, {"vasp_upload_id", 9}, {"still_needed", {"Name the vendor."}}});
  auto mixed = call("agent_drafts_approve", {{"ids", {fine, short_of}}});
  ASSERT_EQ(mixed.status, 200) << mixed.body;
  ASSERT_EQ(mixed.body["approved"].size(), 1u) << mixed.body;
  EXPECT_EQ(mixed.body["approved"][0]["draft_id"], fine);
  ASSERT_EQ(mixed.body["failed"].size(), 1u);
  EXPECT_EQ(mixed.body["failed"][0]["id"], short_of);
}

TEST_F(AgentCommands, PartyLedgerMadeFromAgentRecord) {
  cloud_.with_state([](testing::FakeCloudState& st) {
    st.area<testing::FakeUploadsState>().clients[700] = {
        {"id", 700},
        {"client_name", "Shah & <Sons>"},
        {"gst_number", "27aapfs1234k1z5"},
        {"address", {{"address_1", "12 MG Road"}, {"city", "Pune"}, {"state", "Maharashtra"}}}};
    return 0;
  });
  auto preview = call("agent_party_preview", {{"kind", "client"}, {"id", 700}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.body["draft"]["name"], "Shah & <Sons>");
  EXPECT_EQ(preview.body["draft"]["group"], "Sundry Debtors");
  EXPECT_EQ(preview.body["draft"]["gstin"], "27AAPFS1234K1Z5");
  EXPECT_EQ(preview.body["draft"]["address"], "12 MG Road, Pune");
  EXPECT_EQ(preview.body["exists_in_tally"], false);
  EXPECT_EQ(preview.body["gaps"], Json::array({"pan"}));

  // The group the UI sends is replaced by the kind's; the cloud's name reaches Tally escaped.
  auto pushed = call(
      "agent_push_party",
      {{"kind", "client"}, {"id", 700}, {"draft", {{"name", " "}, {"group", "Capital Account"}}}});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.body, Json({{"outcome", "created"},
                               {"ledger_name", "Shah & <Sons>"},
                               {"group", "Sundry Debtors"}}));
  std::string created;
  for (const auto& b : tally_.bodies())
    if (FakeTally::route_of(b) == "All Masters") created = b;
  EXPECT_NE(created.find("NAME=\"Shah &amp; &lt;Sons&gt;\""), std::string::npos) << created;
  EXPECT_EQ(created.find("<Sons>"), std::string::npos);
  EXPECT_NE(created.find("<PARENT>Sundry Debtors</PARENT>"), std::string::npos);

  auto vendor = call("agent_push_party", {{"kind", "supplier"}, {"id", 700}});
  EXPECT_EQ(vendor.body["code"], "QX-AGENT-KIND");
  EXPECT_EQ(vendor.body["detail"], "'supplier' is not a vendor or a client.");
}

// A party without a name anywhere is refused before Tally is asked; a name Tally holds is
// already there even when its masters cannot be read; Tally's refusal of the new ledger is told
// in Tally's words; a closed Tally leaves the preview saying "not in Tally" and stops the push
// at the company gate.
TEST_F(AgentCommands, PartyLedgerRefusalsAndATallyThatCannotSay) {
  const std::string held = books_.ledger_name(2);
  cloud_.with_state([&](testing::FakeCloudState& st) {
    auto& uploads = st.area<testing::FakeUploadsState>();
    uploads.vendors[1] = {{"id", 1}, {"legal_name", "Ravi Stores Pvt Ltd"}};
    uploads.vendors[2] = {{"id", 2}, {"name", " " + held + " "}};
    uploads.vendors[3] = {{"id", 3}, {"name", "Ravi Stores"}};
    return 0;
  });
  tally_.clear_requests();
  auto nameless = call("agent_push_party", {{"kind", "vendor"}, {"id", 1}});
  EXPECT_EQ(nameless.body["code"], "QX-UPLOAD-VENDOR-NAME") << nameless.body;
  EXPECT_EQ(nameless.body["detail"], "Enter the vendor's name.");
  EXPECT_TRUE(tally_.bodies().empty());

  tally_.on("QXLedgers", FakeTally::reply_status(500, "down"));
  auto there = call("agent_push_party", {{"kind", "vendor"}, {"id", 2}});
  ASSERT_EQ(there.status, 200) << there.body;
  EXPECT_EQ(there.body["outcome"], "already_there");
  EXPECT_EQ(there.body["ledger_name"], held);
  bool asked_masters = false;
  for (const auto& b : tally_.bodies()) asked_masters |= FakeTally::route_of(b) == "QXLedgers";
  EXPECT_TRUE(asked_masters);

  tally_.on("All Masters", FakeTally::import_reply(0, 0, 1, {"Group 'Sundry Creditors' missing"}));
  auto refused = call("agent_push_party", {{"kind", "vendor"}, {"id", 3}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-VENDOR-TALLY") << refused.body;
  EXPECT_TRUE(
      refused.body["detail"].get<std::string>().starts_with("Tally rejected the vendor ledger: "))
      << refused.body;

  // A party the cloud does not hold.
  EXPECT_EQ(call("agent_party_preview", {{"kind", "vendor"}, {"id", 404}}).body["code"],
            "QX-UPLOAD-NOT-FOUND");
  EXPECT_EQ(call("agent_push_party", {{"kind", "vendor"}, {"id", 404}}).body["code"],
            "QX-UPLOAD-NOT-FOUND");

  tally_.stop();
  auto preview = call("agent_party_preview", {{"kind", "vendor"}, {"id", 2}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.body["exists_in_tally"], false);
  auto closed = call("agent_push_party", {{"kind", "vendor"}, {"id", 3}});
  EXPECT_NE(closed.status, 200);
  EXPECT_NE(closed.body["code"], "QX-UPLOAD-VENDOR-TALLY") << closed.body;
  EXPECT_NE(closed.body["code"], "QX-UPLOAD-TALLY-GATE") << closed.body;
}

// Books kept as real ones are: some customers sit three groups below Sundry Debtors, and Tally
// gives such a ledger's top-level group ("Current Assets") as its primary group.
class AgentPartyGroups : public AgentCommands {
 protected:
  AgentPartyGroups() {
    books_ = testing::SyntheticCompany(
        {.ledgers = 10, .years = 1, .first_year = 2026, .real_books = true});
  }
};

TEST_F(AgentPartyGroups, ALedgerAnywhereUnderThePartyGroupIsAlreadyThereAnyOtherIsRefused) {
  // Ledger 1 sits under Retail Mumbai < North Retail < Debtors North < Sundry Debtors, ledger 2
  // directly under Sundry Creditors, ledger 3 under Sales Accounts.
  cloud_.with_state([&](testing::FakeCloudState& st) {
    auto& uploads = st.area<testing::FakeUploadsState>();
    uploads.clients[1] = {{"id", 1}, {"client_name", books_.ledger_name(1) + " "}};
    uploads.vendors[1] = {{"id", 1}, {"name", books_.ledger_name(1)}};
    uploads.vendors[2] = {{"id", 2}, {"name", books_.ledger_name(2)}};
    uploads.clients[3] = {{"id", 3}, {"client_name", books_.ledger_name(3)}};
    return 0;
  });
  struct Case {
    const char* kind;
    int id;
    const char* refused_under;  // nullptr: already there
  };
  for (const Case c : {Case{"client", 1, nullptr}, Case{"vendor", 2, nullptr},
                       Case{"vendor", 1, "Current Assets"}, Case{"client", 3, "Sales Accounts"}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.id));
    const std::string group =
        std::string(c.kind) == "client" ? "Sundry Debtors" : "Sundry Creditors";
    auto pushed = call("agent_push_party", {{"kind", c.kind}, {"id", c.id}});
    if (!c.refused_under) {
      ASSERT_EQ(pushed.status, 200) << pushed.body;
      EXPECT_EQ(pushed.body, Json({{"outcome", "already_there"},
                                   {"ledger_name", books_.ledger_name(c.id)},
                                   {"group", group}}));
    } else {
      EXPECT_EQ(pushed.body["code"], "QX-AGENT-PARTY-GROUP") << pushed.body;
      EXPECT_EQ(pushed.body["detail"], "Tally already has a ledger called \"" +
                                           books_.ledger_name(c.id) + "\" under " +
                                           c.refused_under + ", not " + group +
                                           ". Rename one of them in Tally, then send again.");
    }
  }
  for (const auto& b : tally_.bodies()) EXPECT_NE(FakeTally::route_of(b), "All Masters");
}

TEST_F(AgentCommands, ArgumentsAndTheCompanyAreCheckedBeforeAnyRequest) {
  cloud_.server().clear_requests();
  std::vector<std::int64_t> many;
  for (std::int64_t i = 1; i <= 51; ++i) many.push_back(i);
  struct Case {
    const char* command;
    Json args;
    const char* code;
    const char* detail;
  } cases[] = {
      {"agent_drafts_by_ids",
       {{"ids", many}},
       "QX-UPLOAD-REJECTED",
       "Too many drafts at once. Try fewer."},
      {"agent_drafts_approve",
       {{"ids", {0, -1}}},
       "QX-UPLOAD-REJECTED",
       "Nothing is selected to approve."},
      {"agent_drafts_discard",
       {{"ids", Json::array()}},
       "QX-UPLOAD-REJECTED",
       "Nothing is selected to discard."},
      {"agent_draft_get", {{"id", 0}}, "QX-UPLOAD-REJECTED", "That draft does not exist."},
      {"agent_draft_undo", {{"id", -4}}, "QX-UPLOAD-REJECTED", "That draft does not exist."},
      {"agent_draft_update",
       {{"id", 0}, {"patch", Json::object()}},
       "QX-UPLOAD-REJECTED",
       "That draft does not exist."},
      {"agent_draft_update",
       {{"id", 5}, {"patch", "notes"}},
       "QX-UPLOAD-REJECTED",
       "A draft change must be an object of fields."},
      {"agent_draft_update",
       {{"id", 5},
        {"patch", {{"line_items", Json::array()}}},
        {"lineOps", {{"remove", Json::array({"a"})}}}},
       "QX-UPLOAD-REJECTED",
       "Send line_items or line_ops, not both."},
      {"agent_card_ledger",
       {{"cardName", "  "}},
       "QX-UPLOAD-REJECTED",
       "Enter the name of the card."},
      {"agent_card_ledger",
       {{"cardName", "Amex"}, {"name", " "}},
       "QX-UPLOAD-REJECTED",
       "Name the ledger that is the card."},
      {"agent_ref_accounts",
       {{"role", "Settlement"}},
       "QX-UPLOAD-REJECTED",
       "Unknown ledger list."},
      {"agent_ref_open_documents",
       {{"party", "supplier"}, {"partyId", 0}},
       "QX-UPLOAD-REJECTED",
       "Choose the client or vendor first."},
      {"agent_ref_open_documents",
       {{"party", "supplier"}, {"partyId", 3}},
       "QX-UPLOAD-REJECTED",
       "Unknown party."},
      {"agent_payment_voucher", {{"id", 0}}, "QX-UPLOAD-REJECTED", "That payment does not exist."},
      {"agent_tally_states",
       {{"records", Json::array({{{"kind", "payment_voucher"}, {"resourceId", 1}}})}},
       "QX-AGENT-KIND",
       "'payment_voucher' can't be sent to Tally."},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_EQ(r.status, 400) << c.command;
    EXPECT_EQ(r.body["code"], c.code) << c.command << " " << r.body;
    EXPECT_EQ(r.body["detail"], c.detail) << c.command;
  }
  // A screen of another company is refused by the guard, after the arguments.
  auto other = app_.call("agent_lane", {{"companyId", company_ + 1}, {"vaspUploadId", 9}});
  EXPECT_EQ(other.body["code"], "QX-AGENT-COMPANY");
  auto stale = app_.call("agent_drafts_approve", {{"companyId", company_ + 1}, {"ids", {0, -1}}});
  EXPECT_EQ(stale.body["detail"], "Nothing is selected to approve.") << stale.body;
  EXPECT_EQ(cloud_.requests().size(), 0u);

  // A missing argument is the host's refusal, naming it.
  auto missing = call("agent_drafts", Json::object());
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.body.is_string() &&
              missing.body.get<std::string>().find("filter") != std::string::npos)
      << missing.body;
}

// The company guard: the company the vault holds (the active one, else the signed-in one, spaces
// allowed) must be the command's, before the token is read and before any request.
TEST_F(AgentCommands, TheCompanyGuardReadsTheSelectedCompanyBeforeTheToken) {
  auto lane = [&](std::int64_t company) {
    return app_.call("agent_lane", {{"companyId", company}, {"vaspUploadId", 9}});
  };
  ASSERT_TRUE(testing::block_on(vault_->remove("app.active_company_id")));
  vault_->put("auth.company_id", " " + std::to_string(company_) + " ");
  EXPECT_EQ(lane(company_).status, 200) << lane(company_).body;

  ASSERT_TRUE(testing::block_on(vault_->remove("auth.access_token")));
  cloud_.server().clear_requests();
  const int token_reads = vault_->reads_of("auth.access_token");
  auto other = lane(company_ + 1);
  EXPECT_EQ(other.body["code"], "QX-AGENT-COMPANY") << other.body;
  EXPECT_EQ(other.body["detail"], "The company changed. Open this file again.");
  EXPECT_EQ(vault_->reads_of("auth.access_token"), token_reads);
  EXPECT_EQ(lane(company_).body["code"], "QX-UPLOAD-NO-TOKEN");

  ASSERT_TRUE(testing::block_on(vault_->remove("auth.company_id")));
  vault_->put("auth.access_token", "token");
  EXPECT_EQ(lane(company_).body["code"], "QX-AGENT-COMPANY");
  EXPECT_EQ(cloud_.requests().size(), 0u);
}

TEST_F(AgentCommands, ReferenceListsAndTheTaxProfile) {
  auto sections = call("agent_ref_tds_sections", Json::object());
  ASSERT_EQ(sections.status, 200) << sections.body;
  EXPECT_EQ(sections.body["data"][0]["code"], "194C");  // a bare list arrives under "data"
  EXPECT_EQ(cloud_.requests().back().query, "status=active");
  auto profile = call("agent_ref_tax_profile", Json::object());
  EXPECT_EQ(profile.body, Json({{"tds_enabled", true}}));
  auto estimate = call("agent_tds_estimate", {{"sectionId", 194},
                                              {"amount", " 1000 "},
                                              {"date", "2026-05-31"},
                                              {"vendorId", 0},
                                              {"gstin", "  "}});
  ASSERT_EQ(estimate.status, 200) << estimate.body;
  EXPECT_EQ(cloud_.requests().back().query, "amount=+1000+&date=2026-05-31");
  auto card = call("agent_card_ledger", {{"cardName", " Amex "}, {"accountId", 12}});
  ASSERT_EQ(card.status, 200) << card.body;
  EXPECT_EQ(card.body["account_type"], "credit_card");
  EXPECT_NE(cloud_.last_request("POST", "/api/v1/accounts/card_ledger")
                .body.find(R"("card_name":"Amex")"),
            std::string::npos);
  // A null account id is no account id: the ledger is named instead, the same either way.
  auto named = call("agent_card_ledger",
                    {{"cardName", "Amex"}, {"name", "Card Dues"}, {"accountId", nullptr}});
  ASSERT_EQ(named.status, 200) << named.body;
  const auto with_null = cloud_.last_request("POST", "/api/v1/accounts/card_ledger").body;
  auto left_out = call("agent_card_ledger", {{"cardName", "Amex"}, {"name", "Card Dues"}});
  ASSERT_EQ(left_out.status, 200) << left_out.body;
  EXPECT_EQ(cloud_.last_request("POST", "/api/v1/accounts/card_ledger").body, with_null);
  EXPECT_NE(with_null.find(R"("account_id":null,"name":"Card Dues")"), std::string::npos)
      << with_null;
}

// A save: "lineOps" and "version" may be left out, an empty "lineOps" sends no line edits, a
// null patch is no header change, and re-sending what is stored answers saved but not changed;
// a removal named by a number fails the decode of "lineOps" before any request. An undo without
// "leaveInTally" asks the cloud as with false; a discard answers the rows in the cloud's words.
TEST_F(AgentCommands, SavesUndoesAndDiscardsAsTheirArgumentsSay) {
  const auto draft = testing::add_agent_draft(
      cloud_,
      {{"kind", "vendor"}, {"vasp_upload_id", 9}, {"document", {{"name", "Ravi Traders"}}}});
  auto bare =
      call("agent_draft_update", {{"id", draft}, {"patch", {{"name", "Ravi Traders Ltd"}}}});
  ASSERT_EQ(bare.status, 200) << bare.body;
  EXPECT_EQ(bare.body["outcome"], "saved");
  EXPECT_EQ(bare.body["changed"], true);
  auto body = Json::parse(
      cloud_.last_request("PATCH", "/api/v1/staged_resources/" + std::to_string(draft)).body);
  EXPECT_EQ(body, Json({{"name", "Ravi Traders Ltd"}}));

  auto same = call("agent_draft_update", {{"id", draft},
                                          {"patch", {{"name", "Ravi Traders Ltd"}}},
                                          {"lineOps", Json::object()},
                                          {"version", nullptr}});
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.body["outcome"], "saved");
  EXPECT_EQ(same.body["changed"], false);
  // The outcome's keys in their order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : same.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"outcome", "detail", "changed", "warnings"}));
  body = Json::parse(
      cloud_.last_request("PATCH", "/api/v1/staged_resources/" + std::to_string(draft)).body);
  EXPECT_FALSE(body.contains("line_ops")) << body;

  auto null_patch = call("agent_draft_update", {{"id", draft}, {"patch", nullptr}});
  EXPECT_EQ(null_patch.status, 200) << null_patch.body;

  // A new or changed line is an object of the line's keys; anything else is an argument error
  // and nothing reaches the cloud.
  const auto patches = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.method == "PATCH";
    return n;
  };
  for (const char* member : {"add", "update"}) {
    SCOPED_TRACE(member);
    const auto before = patches();
    auto odd =
        call("agent_draft_update",
             {{"id", draft}, {"patch", Json::object()}, {"lineOps", {{member, Json::array({1})}}}});
    EXPECT_EQ(odd.status, 400) << odd.body;
    ASSERT_TRUE(odd.body.is_string()) << odd.body;
    EXPECT_TRUE(odd.body.get<std::string>().starts_with("invalid args `lineOps`")) << odd.body;
    EXPECT_NE(odd.body.get<std::string>().find("expected a map"), std::string::npos) << odd.body;
    EXPECT_EQ(patches(), before);
  }

  cloud_.server().clear_requests();
  auto bad =
      call("agent_draft_update",
           {{"id", draft}, {"patch", Json::object()}, {"lineOps", {{"remove", Json::array({3})}}}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.is_string() &&
              bad.body.get<std::string>().find("lineOps") != std::string::npos)
      << bad.body;
  EXPECT_EQ(cloud_.requests().size(), 0u);

  auto approved = call("agent_drafts_approve", {{"ids", {draft, draft}}});
  ASSERT_EQ(approved.status, 200) << approved.body;
  keys.clear();
  for (const auto& [k, v] : approved.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"approved", "failed", "queued", "total", "warnings",
                                            "skipped", "itemWarnings"}));
  EXPECT_EQ(approved.body["skipped"], Json::array());
  auto undone = call("agent_draft_undo", {{"id", draft}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.body["status"], "pending");
  body = Json::parse(
      cloud_.last_request("POST", "/api/v1/staged_resources/" + std::to_string(draft) + "/undo")
          .body);
  EXPECT_EQ(body, Json({{"leave_in_tally", false}}));

  auto discarded = call("agent_drafts_discard", {{"ids", {draft, 0, draft}}});
  ASSERT_EQ(discarded.status, 200) << discarded.body;
  ASSERT_EQ(discarded.body.size(), 1u) << discarded.body;
  EXPECT_EQ(discarded.body[0]["draft_id"], draft);
  EXPECT_EQ(discarded.body[0]["status"], "discarded");
}

// A file's lane: a chip per suggestion, in the cloud's order; a chip that made no record has
// "record": null, one that did carries its six members, null where the cloud said nothing.
TEST_F(AgentCommands, TheLaneOfAFileWritesEachChipAndTheRecordItMade) {
  testing::add_agent_draft(cloud_, {{"kind", "client"}, {"vasp_upload_id", 9}});
  testing::add_agent_draft(cloud_, {{"kind", "vendor"},
                                    {"vasp_upload_id", 9},
                                    {"status", "approved"},
                                    {"resource", {{"type", "Vendor"}, {"id", 71}}}});
  testing::add_agent_draft(cloud_, {{"kind", "vendor"}, {"vasp_upload_id", 10}});
  auto lane = call("agent_lane", {{"vaspUploadId", 9}});
  ASSERT_EQ(lane.status, 200) << lane.body;
  EXPECT_EQ(lane.body.dump(), Json({{"next_steps", Json::array({Json{{"action", "client"},
                                                                     {"label", "Review the client"},
                                                                     {"record", nullptr}},
                                                                Json{{"action", "vendor"},
                                                                     {"label", "Review the vendor"},
                                                                     {"record",
                                                                      {{"resource_kind", "vendor"},
                                                                       {"resource_type", "Vendor"},
                                                                       {"resource_id", 71},
                                                                       {"slug", nullptr},
                                                                       {"number", nullptr},
                                                                       {"title", nullptr}}}}})},
                                    {"can_use_auditor", true}})
                                  .dump());
  EXPECT_EQ(cloud_.last_request("GET", "/api/v1/vasp_uploads/9/agent_lane").method, "GET");
}

// The draft filter: every member unset when {} is given; the page size sent as 1 to 100; a
// negative, fractional or too large number fails the decode of "filter" before any request.
TEST_F(AgentCommands, TheDraftFilterIsReadMemberByMember) {
  struct Case {
    Json filter;
    const char* query;  // nullptr: the decode fails
  } cases[] = {
      {Json::object(), ""},
      {{{"perPage", 250}}, "per_page=100"},
      {{{"perPage", 0}, {"status", nullptr}}, "per_page=1"},
      {{{"groupKey", "g-1"}, {"status", "failed"}, {"page", 3}},
       "status=failed&group_key=g-1&page=3"},
      {{{"perPage", -1}}, nullptr},
      {{{"page", 1.5}}, nullptr},
      {{{"page", 4294967296LL}}, nullptr},
      {{{"vaspUploadId", "9"}}, nullptr},
  };
  for (const auto& c : cases) {
    cloud_.server().clear_requests();
    auto r = call("agent_drafts", {{"filter", c.filter}});
    if (!c.query) {
      EXPECT_EQ(r.status, 400) << c.filter;
      EXPECT_TRUE(r.body.is_string() &&
                  r.body.get<std::string>().find("filter") != std::string::npos)
          << c.filter << " " << r.body;
      EXPECT_EQ(cloud_.requests().size(), 0u) << c.filter;
      continue;
    }
    ASSERT_EQ(r.status, 200) << c.filter << " " << r.body;
    ASSERT_FALSE(cloud_.requests().empty()) << c.filter;
    EXPECT_EQ(cloud_.requests().back().query, c.query) << c.filter;
  }
}

// Drafts read again by their ids come back in the order of the ids, without the ones the cloud
// no longer holds; the records an upload became are read page by page, up to 30 pages.
TEST_F(AgentCommands, DraftsReadByIdsAndTheRecordsAnUploadBecame) {
  const auto first = testing::add_agent_draft(cloud_, {{"kind", "vendor"}, {"vasp_upload_id", 9}});
  const auto second = testing::add_agent_draft(cloud_, {{"kind", "client"}, {"vasp_upload_id", 9}});
  cloud_.server().clear_requests();
  auto rows = call("agent_drafts_by_ids", {{"ids", {second, second, 0, -2, 999, first}}});
  ASSERT_EQ(rows.status, 200) << rows.body;
  ASSERT_EQ(rows.body.size(), 2u) << rows.body;
  EXPECT_EQ(rows.body[0]["draft_id"], second);
  EXPECT_EQ(rows.body[1]["draft_id"], first);
  EXPECT_EQ(cloud_.requests().size(), 3u);  // second, 999 and first, each once
  cloud_.refuse_next_at("GET", "/api/v1/staged_resources/" + std::to_string(first), 1,
                        {.status = 500, .body = "{}"});
  auto failed = call("agent_drafts_by_ids", {{"ids", {second, first}}});
  EXPECT_NE(failed.status, 200) << failed.body;
  EXPECT_EQ(call("agent_drafts_by_ids", {{"ids", Json::array()}}).body, Json::array());

  // 250 approved drafts of upload 9 with their records, one without a record, one of another
  // upload: three pages of 100 are read.
  std::vector<std::int64_t> made;
  for (int i = 0; i < 249; ++i) {
    made.push_back(
        testing::add_agent_draft(cloud_, {{"kind", "vendor"},
                                          {"vasp_upload_id", 9},
                                          {"status", "approved"},
                                          {"resource", {{"type", "Vendor"}, {"id", 5000 + i}}}}));
  }
  testing::add_agent_draft(cloud_,
                           {{"kind", "vendor"}, {"vasp_upload_id", 9}, {"status", "approved"}});
  testing::add_agent_draft(cloud_, {{"kind", "vendor"},
                                    {"vasp_upload_id", 10},
                                    {"status", "approved"},
                                    {"resource", {{"type", "Vendor"}, {"id", 1}}}});
  cloud_.server().clear_requests();
  auto created = call("agent_created_records", {{"vaspUploadId", 9}});
  ASSERT_EQ(created.status, 200) << created.body;
  ASSERT_EQ(created.body.size(), made.size());
  for (std::size_t i = 0; i < made.size(); ++i)
    EXPECT_EQ(created.body[i]["draft_id"], made[i]) << i;
  EXPECT_EQ(requests_to("GET", "/api/v1/staged_resources"), 3u);
  EXPECT_EQ(cloud_.requests().back().query, "vasp_upload_id=9&status=approved&page=3&per_page=100");

  // A cloud that keeps answering empty pages of a larger total: 30 pages, then what was kept.
  cloud_.route_first("GET", "/api/v1/staged_resources", [](testing::FakeCall&) {
    return testing::ScriptedReply{.status = 200,
                                  .body = R"({"staged_resources":[],"page":1,"per_page":100,)"
                                          R"("total_count":5000})"};
  });
  cloud_.server().clear_requests();
  auto endless = call("agent_created_records", {{"vaspUploadId", 9}});
  ASSERT_EQ(endless.status, 200) << endless.body;
  EXPECT_EQ(endless.body, Json::array());
  EXPECT_EQ(requests_to("GET", "/api/v1/staged_resources"), 30u);
}

// A search with a blank term asks for 20 rows and no term; a lookup answered with null arrives
// as an empty list under "data".
TEST_F(AgentCommands, ReferenceSearchesAndBareAnswers) {
  auto clients = call("agent_ref_clients", {{"term", "   "}});
  ASSERT_EQ(clients.status, 200) << clients.body;
  EXPECT_EQ(cloud_.requests().back().query, "per_page=20");
  cloud_.route_first("GET", "/api/v1/luts", [](testing::FakeCall&) {
    return testing::ScriptedReply{.status = 200, .body = "null"};
  });
  auto luts = call("agent_ref_luts", Json::object());
  ASSERT_EQ(luts.status, 200) << luts.body;
  EXPECT_EQ(luts.body, Json({{"data", Json::array()}}));
  cloud_.refuse_next("GET", "/api/v1/company_tds_profiles", 1, {.status = 500, .body = "{}"});
  EXPECT_NE(call("agent_ref_tax_profile", Json::object()).status, 200);
  // A bare list arrives under "data".
  cloud_.route_first("GET", "/api/v1/luts", [](testing::FakeCall&) {
    return testing::ScriptedReply{.status = 200, .body = R"([{"id":4,"lut_number":"AD270526"}])"};
  });
  EXPECT_EQ(call("agent_ref_luts", Json::object()).body,
            Json({{"data", Json::array({{{"id", 4}, {"lut_number", "AD270526"}}})}}));
  // A lookup answer is written with the keys of every object in sorted order.
  cloud_.route_first("GET", "/api/v1/luts", [](testing::FakeCall&) {
    return testing::ScriptedReply{
        .status = 200, .body = R"({"meta":{"z":1,"a":2},"data":[{"lut_number":"AD2","id":5}]})"};
  });
  EXPECT_EQ(call("agent_ref_luts", Json::object()).body.dump(),
            R"({"data":[{"id":5,"lut_number":"AD2"}],"meta":{"a":2,"z":1}})");

  // A missing term is no empty search, and a party id given as text is no id: both are the
  // frame's refusal naming the key, before any request.
  cloud_.server().clear_requests();
  auto no_term = call("agent_ref_vendors", Json::object());
  EXPECT_EQ(no_term.status, 400);
  EXPECT_NE(no_term.body.get<std::string>().find("term"), std::string::npos) << no_term.body;
  auto text_id = call("agent_ref_open_documents", {{"party", "vendor"}, {"partyId", "3"}});
  EXPECT_EQ(text_id.status, 400);
  EXPECT_NE(text_id.body.get<std::string>().find("partyId"), std::string::npos) << text_id.body;
  EXPECT_EQ(cloud_.requests().size(), 0u);
}

// The commands against a cloud and a Tally that cannot be reached: the failure each handler
// logs while it runs carries the command's own span, named after it, with the named arguments
// as its fields (records and lists as the JSON text the page sent), made only at a level the
// filter passes.
class AgentSpans : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_->put("auth.access_token", "token-1");
    vault_->put("app.active_company_id", "7");
    const adapters::cloud::CloudConfig config{.base_url = "http://127.0.0.1:1"};
    app::AppState::Adapters a;
    a.vault = vault_;
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1", 1), http::HttpClient::create());
    app_.start(app::AppState::create(std::move(a)));
  }
  void TearDown() override { app_.stop(); }

  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
};

TEST_F(AgentSpans, EachCommandLogsInsideASpanOfItsOwnAtItsLevel) {
  struct Case {
    const char* command;
    Json args;     // besides companyId
    Json fields;   // besides company_id
    bool changes;  // an INFO span; the others are DEBUG
  };
  const Case cases[] = {
      {"agent_lane", {{"vaspUploadId", 9}}, {{"vasp_upload_id", 9}}, false},
      {"agent_drafts",
       {{"filter", {{"vaspUploadId", 9}, {"status", "pending"}}}},
       {{"filter", R"({"vaspUploadId":9,"status":"pending"})"}},  // as the page sent it
       false},
      {"agent_drafts_by_ids", {{"ids", {3, 4}}}, {{"ids", "[3,4]"}}, false},
      {"agent_draft_get", {{"id", 3}}, {{"id", 3}}, false},
      {"agent_created_records", {{"vaspUploadId", 9}}, {{"vasp_upload_id", 9}}, false},
      {"agent_draft_update",
       {{"id", 3}, {"patch", {{"notes", "private words"}}}, {"version", 2}},
       {{"id", 3}, {"line_ops", nullptr}, {"version", 2}},
       true},
      {"agent_draft_undo", {{"id", 3}}, {{"id", 3}, {"leave_in_tally", nullptr}}, true},
      {"agent_drafts_approve", {{"ids", {3}}}, {{"ids", "[3]"}}, true},
      {"agent_drafts_discard", {{"ids", {3}}}, {{"ids", "[3]"}}, true},
      {"agent_card_ledger",
       {{"cardName", "Amex"}, {"accountId", 12}},
       {{"account_id", 12}, {"name", nullptr}, {"card_name", "Amex"}},
       true},
      {"agent_tds_estimate",
       {{"sectionId", 194}, {"amount", "1000"}, {"date", "2026-05-31"}},
       {{"section_id", 194},
        {"amount", "1000"},
        {"date", "2026-05-31"},
        {"vendor_id", nullptr},
        {"gstin", nullptr}},
       false},
      {"agent_ref_clients", {{"term", "ac"}}, {{"term", "ac"}}, false},
      {"agent_ref_vendors", {{"term", "ac"}}, {{"term", "ac"}}, false},
      {"agent_ref_categories", {{"term", "ac"}}, {{"term", "ac"}}, false},
      {"agent_ref_accounts", {{"role", "settlement"}}, {{"role", "settlement"}}, false},
      {"agent_ref_luts", Json::object(), Json::object(), false},
      {"agent_ref_tds_sections", Json::object(), Json::object(), false},
      {"agent_ref_open_documents",
       {{"party", "client"}, {"partyId", 5}},
       {{"party", "client"}, {"party_id", 5}},
       false},
      {"agent_ref_tax_profile", Json::object(), Json::object(), false},
      {"agent_payment_voucher", {{"id", 3}}, {{"id", 3}}, false},
      {"agent_party_preview",
       {{"kind", "client"}, {"id", 5}},
       {{"kind", "client"}, {"id", 5}},
       false},
      {"agent_push_party", {{"kind", "client"}, {"id", 5}}, {{"kind", "client"}, {"id", 5}}, true},
      {"agent_journal_plan", {{"journalEntryId", 3}}, {{"journal_entry_id", 3}}, false},
      {"agent_journal_post", {{"journalEntryId", 3}}, {{"journal_entry_id", 3}}, true},
      {"agent_push_journal",
       {{"request", {{"journalEntryId", 3}, {"lines", Json::array()}}}},
       {{"request", R"({"journalEntryId":3,"lines":[]})"}},
       true},
      {"agent_remove_journal_from_tally", {{"journalEntryId", 3}}, {{"journal_entry_id", 3}}, true},
      {"agent_tally_states",
       {{"records", Json::array({{{"kind", "client"}, {"resourceId", 5}}})}},
       {{"records", R"([{"kind":"client","resourceId":5}])"}},
       false},
  };
  auto& pipeline = telemetry::Pipeline::instance();
  // The dispatcher's span of every command is filtered out: a record's spans are the command's.
  const char* every_level = "trace,quorvane_desktop_lib=info";
  const char* info_only =
      "trace,quorvane_desktop_lib=info,qx_application::commands::agent_lane=info,"
      "qx_application::commands::agent_push=info";
  for (const char* directives : {every_level, info_only}) {
    for (const auto& c : cases) {
      Json args = c.args;
      args["companyId"] = 7;
      telemetry::LogCapture logs;
      pipeline.override_filter(*telemetry::LevelFilter::parse(directives));
      const Reply r = app_.call(c.command, args);
      pipeline.override_filter(*telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
      EXPECT_NE(r.status, 200) << c.command << r.body;  // nothing could be reached
      Json span = {{"company_id", 7}};
      for (auto it = c.fields.begin(); it != c.fields.end(); ++it) span[it.key()] = it.value();
      span["name"] = c.command;
      const bool opened = directives == every_level || c.changes;
      std::size_t seen = 0;
      for (const auto& rec : logs.records()) {
        EXPECT_EQ(rec.dump().find("private words"), std::string::npos) << rec.dump();
        const std::string message = rec["fields"].value("message", "");
        if (!message.ends_with("network error")) continue;
        ++seen;
        if (opened)
          EXPECT_EQ(rec["spans"], Json::array({span})) << directives << " " << rec.dump();
        else
          EXPECT_FALSE(rec.contains("spans")) << directives << " " << rec.dump();
      }
      EXPECT_GT(seen, 0u) << c.command << " logged no network error";
    }
  }
}

}  // namespace
}  // namespace qx::desktop::ipc
