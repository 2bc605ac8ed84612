// Posting bookkeeping through the real program against the fake cloud and the fake Tally: a
// journal entry pushed into Tally whose registration the cloud loses (500), kept in the outbox
// and sent again after a restart, then its Tally GUID found by the link sweep; the link-queue
// commands (status, forget, release); a link the cloud was busy for, said to wait only once the
// sweep is over and linked by a retry; a parked link kept on an answer that cannot be read; and
// the release of unsaved vouchers running at the same time as a registration flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <functional>
#include <thread>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/uploads/pending_links.hpp"
#include "application/uploads/posted_records.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/runtime.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop::ipc {
namespace {

using namespace std::chrono_literals;
using app::uploads::PendingLink;
using app::uploads::PendingRegistration;
using testing::FakeCloud;
using testing::FakeTally;

// eventually: waits for `done` (polling), for at most 30 s.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    books_.install(tally_);
    tally_.on("All Masters", FakeTally::import_reply(1, 0, 0));
    day_book_.install(tally_);
    day_book_.hold_ledgers([this] { return books_.ledger_names(); });
    tally_.start();
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    const std::string c = std::to_string(company_);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("auth.user_id", std::to_string(user));
    vault_->put("app.active_company_id", c);
    vault_->put("tally." + c + ".integration_id", "17");
    vault_->put("tally." + c + ".company_guid", books_.guid());
    vault_->put("tally." + c + ".company_name", books_.options().name);
  }
  void TearDown() override { app_.stop(); }

  app::AppStatePtr make_state() {
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.vault = vault_;
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    auto tally_config = *adapters::tally::TallyHostConfig::make(
        "127.0.0.1", static_cast<std::uint16_t>(tally_.port()));
    if (tally_timeout_) tally_config.request_timeout = *tally_timeout_;
    a.tally = *adapters::tally::TallyClient::create(tally_config, http::HttpClient::create());
    return app::AppState::create(std::move(a));
  }
  void start() {
    state_ = make_state();
    app_.start(state_);
  }

  std::vector<PendingRegistration> outbox() const {
    auto text = vault_->peek(std::string(app::uploads::kOutboxKey));
    return text ? app::uploads::parse_outbox(*text).value_or(std::vector<PendingRegistration>{})
                : std::vector<PendingRegistration>{};
  }
  std::vector<PendingLink> links() const {
    auto text = vault_->peek(std::string(app::uploads::kPendingLinksKey));
    return text ? app::uploads::parse_pending_links(*text).value_or(std::vector<PendingLink>{})
                : std::vector<PendingLink>{};
  }
  void store_links(const std::vector<PendingLink>& l) {
    vault_->put(std::string(app::uploads::kPendingLinksKey), app::uploads::pending_links_text(l));
  }
  PendingLink link(std::string type, std::string id, std::optional<std::int64_t> vch,
                   std::uint32_t attempts) const {
    return {.company_id = company_,
            .resource_type = std::move(type),
            .record_id = id,
            .remote_id = "QX-SI-" + id,
            .tally_company = books_.options().name,
            .date = "2026-05-31",
            .last_vch_id = vch,
            .attempts = attempts,
            .needs_number = false};
  }
  // journal: a posted journal entry in the cloud, `amount` from the bank ledger to rent.
  std::int64_t journal(const std::string& number, int amount) {
    return testing::add_journal_entry(
        cloud_,
        {{"journal_number", number},
         {"journal_date_iso", "2026-05-31"},
         {"voucher_type", "Journal"},
         {"currency", "INR"},
         {"status", "posted"},
         {"journal_entry_line_items",
          Json::array(
              {Json{{"account_name", books_.ledger_name(6)}, {"debit_amount", amount}},
               Json{{"account_name", books_.ledger_name(4)}, {"credit_amount", amount}}})}});
  }
  // push_journal: the journal entry sent to Tally, `paise` from the bank ledger to rent.
  auto push_journal(std::int64_t entry, std::int64_t paise) {
    return app_.call("agent_push_journal",
                     {{"companyId", company_},
                      {"request",
                       {{"journalEntryId", entry},
                        {"lines", Json::array({{{"index", 0},
                                                {"side", "debit"},
                                                {"amountPaise", paise},
                                                {"ledger", books_.ledger_name(6)}},
                                               {{"index", 1},
                                                {"side", "credit"},
                                                {"amountPaise", paise},
                                                {"ledger", books_.ledger_name(4)}}})}}}});
  }
  Json status(Json args = Json::object()) { return app_.call("uploads_link_status", args).body; }
  bool resolving() { return status()["resolving"] == true; }
  std::size_t requests_to(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.method == method && r.path == path;
    return n;
  }

  testing::SyntheticCompany books_{{.ledgers = 10, .years = 1, .first_year = 2026}};
  std::optional<std::chrono::milliseconds> tally_timeout_;  // the client's limit on a request
  FakeTally tally_;
  testing::FakeDayBook day_book_;
  FakeCloud cloud_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
  app::AppStatePtr state_;
  std::int64_t company_ = 0;
};

TEST_F(Posting, ARegistrationTheCloudLostIsKeptSentAgainAfterARestartAndItsGuidLinked) {
  start();
  const std::string rent = books_.ledger_name(6);
  const std::string bank = books_.ledger_name(4);
  const auto entry = journal("JV-1", 250);
  const std::string marker = "QX-JE-" + std::to_string(entry);
  // The registration is lost once: the cloud answers 500.
  cloud_.refuse_next_at("POST", "/api/v1/tally/push_registrations", 1,
                        {.status = 500, .body = R"({"error":"boom"})"});
  auto pushed = app_.call(
      "agent_push_journal",
      {{"companyId", company_},
       {"request",
        {{"journalEntryId", entry},
         {"lines",
          Json::array(
              {{{"index", 0}, {"side", "debit"}, {"amountPaise", 25000}, {"ledger", rent}},
               {{"index", 1}, {"side", "credit"}, {"amountPaise", 25000}, {"ledger", bank}}})}}}});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.body["outcome"], "imported");
  ASSERT_EQ(day_book_.vouchers().size(), 1u);
  // Just posted: the Tally link reads as busy with uploads for 45 s.
  EXPECT_TRUE(app::posted_recently(*state_->posting, state_->clock->now()));

  ASSERT_TRUE(eventually([&] { return !outbox().empty() && outbox()[0].attempts == 1; }));
  const auto kept = outbox()[0];
  EXPECT_EQ(kept.resource_type, "journal_entry");
  EXPECT_EQ(kept.remote_id, marker);
  EXPECT_EQ(kept.entry_id.size(), 36u);
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations"), 1u);
  EXPECT_TRUE(testing::fake_push_state(cloud_).registrations.empty());
  EXPECT_EQ(status()["unregistered"], 1);

  // A restart: a new program over the same vault, whose outbox task finds the entry.
  app_.stop();
  start();
  Runtime runtime(1);
  boost::asio::co_spawn(runtime.executor(),
                        app::uploads::outbox_registration_task(
                            state_, {.start_delay = 1ms, .interval = 1h}, {.pause = 1ms}),
                        boost::asio::detached);
  ASSERT_TRUE(eventually([&] { return outbox().empty(); }));
  const std::pair<std::string, std::string> key{"journal_entry", std::to_string(entry)};
  auto held = testing::fake_push_state(cloud_).registrations;
  ASSERT_TRUE(held.contains(key));
  EXPECT_EQ(held.at(key)["remote_id"], marker);
  // The registration as the restarted program sent it: the link sweep's GUID registration that
  // follows may already have replaced the fake's copy, and it carries no snapshot.
  std::vector<Json> sent;
  for (const auto& r : cloud_.requests())
    if (r.method == "POST" && r.path == "/api/v1/tally/push_registrations") {
      const Json body = Json::parse(r.body);
      for (const auto& reg : body["registrations"])
        if (reg.contains("snapshot")) sent.push_back(reg);
    }
  ASSERT_EQ(sent.size(), 2u);  // the one the cloud lost, and the one sent after the restart
  EXPECT_EQ(sent[1]["remote_id"], marker);
  EXPECT_EQ(sent[1]["snapshot"]["master_id"], day_book_.vouchers()[0].master_id);

  // The GUID was not known: the link sweep the drained flush scheduled finds it by its marker.
  ASSERT_TRUE(eventually([&] {
    held = testing::fake_push_state(cloud_).registrations;
    return held.at(key).contains("tally_guid") && !resolving();
  }));
  EXPECT_EQ(held.at(key)["tally_guid"], "guid-" + marker);
  EXPECT_TRUE(links().empty());
  EXPECT_FALSE(vault_->peek(std::string(app::uploads::kPendingLinksKey)));
  EXPECT_EQ(status(),
            Json({{"pending", 0}, {"resolving", false}, {"needs_push", 0}, {"unregistered", 0}}));
}

// A voucher whose Tally GUID the cloud is too busy to take when the link sweep first sends it
// (it came from an import batch the cloud is busy for): the link status reads as under way from
// the registration until that sweep is over, and says the link waits only then; "Retry linking"
// then sweeps at once, and the cloud takes the link.
TEST_F(Posting, ALinkTheCloudWasBusyForWaitsOnlyOnceTheSweepIsOverAndRetryLinksIt) {
  start();
  const auto entry = journal("JV-3", 300);
  const std::pair<std::string, std::string> key{"journal_entry", std::to_string(entry)};
  const auto batch = testing::add_fake_import_batch(cloud_, {"Invoice No"}, {{"JV-3"}}).first;
  cloud_.with_state([&](testing::FakeCloudState& st) {
    st.area<testing::FakeUploadsState>().batches[batch].created.push_back({{"id", entry}});
    st.area<testing::FakePushState>().busy_first_link_batches.insert(batch);
  });
  // Lost once, the registration stays in the outbox for the program that starts next, which
  // has posted nothing recently: its link sweep does not wait for a push to settle.
  cloud_.refuse_next_at("POST", "/api/v1/tally/push_registrations", 1,
                        {.status = 500, .body = R"({"error":"boom"})"});
  auto pushed = push_journal(entry, 30000);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  ASSERT_TRUE(eventually([&] { return !outbox().empty() && outbox()[0].attempts == 1; }));
  app_.stop();
  start();
  Runtime runtime(1);
  boost::asio::co_spawn(
      runtime.executor(),
      app::uploads::outbox_registration_task(state_, {.start_delay = 1ms, .interval = 1h}, {}),
      boost::asio::detached);

  Json seen;
  ASSERT_TRUE(eventually([&] {
    seen = status();
    return outbox().empty() && seen["resolving"] == false;
  }));
  EXPECT_EQ(seen,
            Json({{"pending", 1}, {"resolving", false}, {"needs_push", 0}, {"unregistered", 0}}));
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations"), 3u)
      << "the link is said to wait before the sweep sent it (the lost registration, the one "
         "taken, and the link answered busy)";
  EXPECT_FALSE(testing::fake_push_state(cloud_).registrations.at(key).contains("tally_guid"));

  auto retried = app_.call("uploads_link_retry");
  ASSERT_EQ(retried.status, 200) << retried.body;
  ASSERT_TRUE(eventually([&] { return links().empty() && !resolving(); }));
  EXPECT_EQ(testing::fake_push_state(cloud_).registrations.at(key)["tally_guid"],
            "guid-QX-JE-" + key.second);
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations"), 4u);
  EXPECT_EQ(status(),
            Json({{"pending", 0}, {"resolving", false}, {"needs_push", 0}, {"unregistered", 0}}));
}

// "Retry linking" pressed the moment the link reads as waiting, while the sweep the push's
// registration asked for still waits for Tally to settle: the press does not wait with it, and
// when that sweep finds the cloud busy the press still gets a sweep of its own, which links.
TEST_F(Posting, RetryLinkingPressedWhileTheSweepAfterAPushIsUnderWayStillLinksTheVoucher) {
  start();
  const auto entry = journal("JV-4", 400);
  const std::pair<std::string, std::string> key{"journal_entry", std::to_string(entry)};
  const auto batch = testing::add_fake_import_batch(cloud_, {"Invoice No"}, {{"JV-4"}}).first;
  cloud_.with_state([&](testing::FakeCloudState& st) {
    st.area<testing::FakeUploadsState>().batches[batch].created.push_back({{"id", entry}});
    st.area<testing::FakePushState>().busy_first_link_batches.insert(batch);
  });
  auto pushed = push_journal(entry, 40000);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  // Registered, the link waits for its sweep, which waits while the push is recent.
  ASSERT_TRUE(eventually([&] {
    return outbox().empty() && testing::fake_push_state(cloud_).registrations.contains(key) &&
           state_->posting->with([](const app::PostingState& p) {
             return p.link_sweep_pending && !p.registration_flush_pending;
           });
  }));
  ASSERT_TRUE(app::posted_recently(*state_->posting, state_->clock->now()));
  EXPECT_EQ(status(),
            Json({{"pending", 1}, {"resolving", true}, {"needs_push", 0}, {"unregistered", 0}}));

  auto retried = app_.call("uploads_link_retry");
  ASSERT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.body["resolving"], true);
  ASSERT_TRUE(eventually([&] { return links().empty() && !resolving(); }));
  EXPECT_TRUE(app::posted_recently(*state_->posting, state_->clock->now()))
      << "the press swept at once, not once the push had settled";
  EXPECT_EQ(testing::fake_push_state(cloud_).registrations.at(key)["tally_guid"],
            "guid-QX-JE-" + key.second);
  EXPECT_EQ(status(),
            Json({{"pending", 0}, {"resolving", false}, {"needs_push", 0}, {"unregistered", 0}}));
}

// A journal entry pushed while the disk is already full: its note cannot be saved, so nothing goes
// to Tally and the claim is let go with the failure report. With room for the note only, it
// posts once and the answer says its registration waits; it is registered once there is room.
TEST_F(Posting, AJournalEntryPushedOnAFullDiskIsRefusedOrSaysItsRegistrationWaits) {
  start();
  const auto entry = journal("JV-2", 100);
  const std::string id = std::to_string(entry);
  auto push = [&] { return push_journal(entry, 10000); };
  vault_->fill_disk();
  auto refused = push();
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-TALLY-SAVE");
  EXPECT_NE(refused.body.value("detail", "")
                .find("Nothing was sent to Tally, because this computer's disk is full"),
            std::string::npos)
      << refused.body;
  EXPECT_TRUE(day_book_.vouchers().empty()) << "nothing went to Tally";
  ASSERT_TRUE(eventually([&] {
    return !testing::fake_push_state(cloud_).claims.contains({"JournalEntry", id});
  })) << "the claim was left";
  EXPECT_EQ(testing::fake_push_state(cloud_).failure_reports.back().value("code", ""),
            "QX-UPLOAD-TALLY-SAVE");

  vault_->fill_disk({std::string(app::uploads::kOutboxKey)});
  auto sent = push();
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.body["outcome"], "imported");
  EXPECT_NE(sent.body.value("notice", "")
                .find("The voucher is in Tally, but its registration "
                      "with Quorvane waits because this computer's "
                      "disk is full"),
            std::string::npos)
      << sent.body;
  EXPECT_EQ(day_book_.vouchers().size(), 1u);
  ASSERT_EQ(links().size(), 1u) << "the note stays until the outbox has the entry";
  EXPECT_EQ(links()[0].remote_id, "QX-JE-" + id);
  vault_->free_disk();
  ASSERT_TRUE(eventually([&] {
    return testing::fake_push_state(cloud_).registrations.contains({"journal_entry", id});
  }));
}

TEST_F(Posting, TheLinkQueueIsCountedForgottenAndReleased) {
  start();
  PendingLink other = link("sales_invoice", "1", std::nullopt, 3);
  other.company_id = company_ + 1;
  PendingLink journal = link("journal_entry", "2", 0, 3);  // journals are looked for
  PendingLink waiting = link("purchase_invoice", "3", std::nullopt, 2);
  PendingLink missed = link("sales_invoice", "4", 81, 3);  // never shown by Tally
  PendingLink unsaved = link("credit_note", "5", 0, 0);    // Tally saved no voucher
  store_links({other, journal, waiting, missed, unsaved});
  PendingRegistration mine{.entry_id = "e1",
                           .company_id = company_,
                           .resource_type = "sales_invoice",
                           .record_id = "4",
                           .remote_id = "QX-SI-4",
                           .tally_company = "T",
                           .date = "2026-05-31"};
  PendingRegistration theirs = mine;
  theirs.entry_id = "e2";
  theirs.company_id = company_ + 1;
  vault_->put(std::string(app::uploads::kOutboxKey), app::uploads::outbox_text({mine, theirs}));
  const std::string pushed_key = "uploads.pushed." + std::to_string(company_);
  vault_->put(pushed_key, R"({"3":"Purchases","4":"Sales","QX-CN-5":"Sales"})");

  EXPECT_EQ(status(),
            Json({{"pending", 2}, {"resolving", false}, {"needs_push", 2}, {"unregistered", 1}}));
  EXPECT_EQ(status({{"recordIds", {"4", "9"}}}),
            Json({{"pending", 0}, {"resolving", false}, {"needs_push", 1}, {"unregistered", 1}}));
  EXPECT_EQ(status({{"recordIds", Json::array()}}),
            Json({{"pending", 0}, {"resolving", false}, {"needs_push", 0}, {"unregistered", 0}}));

  // The cloud cannot be told about the first voucher: it stays, after the others.
  cloud_.refuse_next("POST", "/api/v1/tally/push_registrations/unlink", 1,
                     {.status = 500, .body = "{}"});
  auto released = app_.call("uploads_release_unsaved", Json::object());
  ASSERT_EQ(released.status, 200) << released.body;
  EXPECT_EQ(released.body, Json::parse(R"([{"kind":"credit_note","id":"5"}])"));
  EXPECT_EQ(links(), (std::vector<PendingLink>{other, journal, waiting, missed}));
  EXPECT_EQ(vault_->peek(pushed_key), R"({"3":"Purchases","4":"Sales"})");
  const auto unlink = cloud_.last_request("POST", "/api/v1/tally/push_registrations/unlink");
  EXPECT_EQ(Json::parse(unlink.body)["reason"], "Tally never saved this voucher");
  EXPECT_EQ(Json::parse(unlink.body)["resource_type"], "CreditNote");
  // The one that failed went out of the outbox all the same, as the unlink takes it out first.
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0].entry_id, "e2");

  auto forgot = app_.call("uploads_forget_links", {{"recordIds", {"99"}}});
  EXPECT_EQ(forgot.body, 0);
  forgot = app_.call("uploads_forget_links", {{"recordIds", {"1", "2", "3", "4"}}});
  EXPECT_EQ(forgot.body, 3) << "another company's link stays";
  EXPECT_EQ(links(), (std::vector<PendingLink>{other}));

  // Without a company the commands are refused by the guard.
  ASSERT_TRUE(qx::testing::block_on(vault_->remove("app.active_company_id")));
  auto refused = app_.call("uploads_link_status", Json::object());
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-NO-COMPANY") << refused.body;
}

// The link-queue commands read their lists strictly and change nothing when nothing matches; a
// retry without a selected company still sweeps before the count refuses it.
TEST_F(Posting, TheLinkQueueCommandsRefuseMalformedListsAndChangeNothingWhenNothingMatches) {
  start();
  const PendingLink waiting = link("sales_invoice", "7", std::nullopt, 1);
  store_links({waiting});
  const std::string pushed_key = "uploads.pushed." + std::to_string(company_);
  vault_->put(pushed_key, R"({"7":"Sales"})");
  struct Case {
    const char* command;
    Json args;
    const char* key;
  } refused[] = {
      {"uploads_tally_present", {{"ids", Json::array({2.5})}}, "ids"},
      {"uploads_tally_present_remote", {{"remoteIds", "QX-CN-4"}}, "remoteIds"},
      {"uploads_link_status", {{"recordIds", "7"}}, "recordIds"},
      {"uploads_release_unsaved", {{"recordIds", "7"}}, "recordIds"},
      {"uploads_forget_links", Json::object(), "recordIds"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    const auto r = app_.call(c.command, c.args);
    ASSERT_TRUE(r.body.is_string()) << r.body;
    EXPECT_TRUE(r.body.get<std::string>().starts_with(std::string("invalid args `") + c.key +
                                                      "` for command `" + c.command + "`: "))
        << r.body;
  }

  // Nothing to forget, nothing Tally never saved: the answers are empty and nothing is written.
  const auto links_before = vault_->peek(std::string(app::uploads::kPendingLinksKey));
  EXPECT_EQ(app_.call("uploads_forget_links", {{"recordIds", Json::array()}}).body, 0);
  EXPECT_EQ(app_.call("uploads_release_unsaved", {{"recordIds", nullptr}}).body, Json::array());
  EXPECT_EQ(vault_->peek(std::string(app::uploads::kPendingLinksKey)), links_before);
  EXPECT_EQ(vault_->peek(pushed_key), R"({"7":"Sales"})");
  EXPECT_EQ(requests_to("POST", "/api/v1/tally/push_registrations/unlink"), 0u);

  // No company: the sweep is asked for all the same, then the count is refused.
  ASSERT_TRUE(qx::testing::block_on(vault_->remove("app.active_company_id")));
  telemetry::LogCapture logs;
  auto retried = app_.call("uploads_link_retry");
  EXPECT_EQ(retried.body["code"], "QX-UPLOAD-NO-COMPANY") << retried.body;
  // With no company there is no bound integration to link under: the sweep says it skipped.
  EXPECT_TRUE(eventually([&] {
    return !app::link_sweep_pending(*state_->posting) &&
           std::ranges::any_of(logs.records(), [](const Json& r) {
             return r["fields"].value("message", "").starts_with("link sweep skipped");
           });
  }));
}

// A payment Tally never saved is released as the payment it is: the sales invoice that has the
// same id keeps its registration, its waiting outbox entry and its record in the pushed map.
TEST_F(Posting, AReleasedPaymentLeavesTheSalesInvoiceOfTheSameIdAlone) {
  start();
  PendingLink payment = link("invoice_payment", "55", 0, 0);
  payment.remote_id = "QX-PAY-55";
  store_links({payment});
  cloud_.with_state([](testing::FakeCloudState& st) {
    auto& regs = st.area<testing::FakePushState>().registrations;
    regs[{"invoice_payment", "55"}] = {{"remote_id", "QX-PAY-55"}};
    regs[{"sales_invoice", "55"}] = {{"remote_id", "QX-SI-55"}};
  });
  const PendingRegistration invoice{.entry_id = "e1",
                                    .company_id = company_,
                                    .resource_type = "sales_invoice",
                                    .record_id = "55",
                                    .remote_id = "QX-SI-55",
                                    .tally_company = "T",
                                    .date = "2026-05-31"};
  vault_->put(std::string(app::uploads::kOutboxKey), app::uploads::outbox_text({invoice}));
  const std::string pushed_key = "uploads.pushed." + std::to_string(company_);
  vault_->put(pushed_key, R"({"55":"Sales"})");

  auto released = app_.call("uploads_release_unsaved", Json::object());
  ASSERT_EQ(released.status, 200) << released.body;
  EXPECT_EQ(released.body, Json::parse(R"([{"kind":"sales","id":"55"}])"));
  const auto unlink = cloud_.last_request("POST", "/api/v1/tally/push_registrations/unlink");
  EXPECT_EQ(Json::parse(unlink.body)["resource_type"], "InvoicePayment");
  const auto regs = testing::fake_push_state(cloud_).registrations;
  EXPECT_FALSE(regs.contains({"invoice_payment", "55"}));
  EXPECT_TRUE(regs.contains({"sales_invoice", "55"}));
  EXPECT_TRUE(links().empty());
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0].entry_id, "e1");
  EXPECT_EQ(vault_->peek(pushed_key), R"({"55":"Sales"})");
}

TEST_F(Posting, AParkedLinkIsKeptOnAnAnswerThatCannotBeReadAndDroppedOnceItsRecordIsGone) {
  start();
  cloud_.with_state([](testing::FakeCloudState& st) {
    st.area<testing::FakeUploadsState>().records["sales_invoices"][9007] = {{"id", 9007}};
  });
  const PendingLink kept = link("sales_invoice", "9007", std::nullopt, 3);
  const PendingLink gone = link("invoice_payment", "9008", std::nullopt, 3);
  store_links({kept, gone});
  cloud_.refuse_next("GET", "/api/v1/sales_invoices/bulk_show", 1,
                     {.status = 200, .body = R"({"data":{"id":9007}})"});
  EXPECT_EQ(app_.call("uploads_link_retry").body["needs_push"], 2);
  ASSERT_TRUE(eventually([&] { return !resolving(); }));
  EXPECT_EQ(links(), (std::vector<PendingLink>{kept, gone}));

  EXPECT_EQ(app_.call("uploads_link_retry").status, 200);
  ASSERT_TRUE(eventually([&] { return !resolving(); }));
  EXPECT_EQ(links(), (std::vector<PendingLink>{kept}));
  const auto asked = cloud_.last_request("GET", "/api/v1/sales_invoices/bulk_show");
  EXPECT_EQ(asked.query, "ids%5B%5D=9007&ids%5B%5D=9008");
}

TEST_F(Posting, ReleasingUnsavedVouchersAndARegistrationFlushAtOnceBothFinish) {
  start();
  // Each round: a flush whose sweep adds a link, and a release that takes another out.
  Runtime runtime(2);
  for (int round = 0; round < 20; ++round) {
    const std::string id = std::to_string(100 + round);
    store_links({link("sales_invoice", "r" + id, 0, 0)});
    PendingRegistration e{.entry_id = "e" + id,
                          .company_id = company_,
                          .resource_type = "sales_invoice",
                          .record_id = id,
                          .remote_id = "QX-SI-" + id,
                          .tally_company = books_.options().name,
                          .date = "2026-05-31"};
    vault_->put(std::string(app::uploads::kOutboxKey), app::uploads::outbox_text({e}));
    std::atomic<int> done{0};
    boost::asio::co_spawn(runtime.executor(),
                          app::uploads::schedule_registration_flush(state_, {.pause = 0ms}),
                          [&](std::exception_ptr) { ++done; });
    std::thread release([&] {
      EXPECT_EQ(app_.call("uploads_release_unsaved", Json::object()).status, 200);
      ++done;
    });
    release.join();
    ASSERT_TRUE(eventually([&] {
      return done == 2 && outbox().empty() && !app::link_sweep_pending(*state_->posting) &&
             state_->posting->with(
                 [](const app::PostingState& p) { return !p.registration_flush_pending; });
    })) << "round "
        << round;
    const auto after = links();
    EXPECT_TRUE(
        std::ranges::none_of(after, [&](const PendingLink& l) { return l.record_id == "r" + id; }));
  }
}

TEST_F(Posting, ADocumentFoundInTallyAlreadyIsRememberedAndQueuedWithoutASecondVoucher) {
  // Without a bound integration the flush it schedules leaves the outbox as it is.
  vault_->put("tally." + std::to_string(company_) + ".integration_id", "none");
  start();
  struct Case {
    app::PostingKind kind;
    const char* type;
    const char* id;
    const char* key;
    bool tells_party_ledger;
  } cases[] = {
      {app::PostingKind::CreditNote, "credit_note", " 7", "QX-CN-7", false},
      {app::PostingKind::Purchase, "purchase_invoice", "8", "8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cloud_.server().clear_requests();
    qx::testing::block_on(
        app::commands::record_already_in_tally(state_, {.known_guid = "G-1",
                                                        .via = "fingerprint",
                                                        .resource_type = c.type,
                                                        .record_id = c.id,
                                                        .remote_id = std::string("QX-X-") + c.id,
                                                        .tally_company = books_.options().name,
                                                        .date = "2026-05-31",
                                                        .kind = c.kind,
                                                        .ledger_name = "Kaveri Traders",
                                                        .gstin = "27AAACA1234F1Z5",
                                                        .company_id = company_}));
    const auto map = qx::testing::block_on(app::commands::load_pushed_map(*vault_, company_));
    EXPECT_EQ(map.at(c.key), "Kaveri Traders");
    EXPECT_EQ(requests_to("PUT", "/api/v1/tally/party_ledgers"), c.tells_party_ledger ? 1u : 0u);
    const auto queued = outbox();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().record_id, c.id);
    EXPECT_EQ(queued.back().known_guid, "G-1");
  }
  EXPECT_TRUE(day_book_.imports().empty());
}

// Tally saves the voucher but answers only after the client gave up on it. The post fails, and
// the same post again finds the voucher by its marker and links it: Tally is sent it once.
TEST_F(Posting, AVoucherTallySavedAfterTheClientTimedOutIsLinkedNotPostedAgain) {
  tally_timeout_ = 2s;
  start();
  const std::string rent = books_.ledger_name(6);
  const std::string bank = books_.ledger_name(4);
  testing::add_fake_record(cloud_, "purchase_invoices",
                           {{"id", 61},
                            {"issued_date", "2026-05-31T00:00:00Z"},
                            {"status", "approved"},
                            {"bill_number", "B-61"},
                            {"vendor", {{"name", "Ravi Traders"}}},
                            {"sub_total", 1000},
                            {"cgst", {{"amount", 90}}},
                            {"sgst", {{"amount", 90}}},
                            {"total_amount", 1180}});
  const auto entry = journal("JV-3", 300);
  const Json journal_lines =
      Json::array({{{"index", 0}, {"side", "debit"}, {"amountPaise", 30000}, {"ledger", rent}},
                   {{"index", 1}, {"side", "credit"}, {"amountPaise", 30000}, {"ledger", bank}}});
  const Json payment = {{"kind", "purchase"},
                        {"paymentId", 71},
                        {"date", "2026-06-02"},
                        {"amount", 1000},
                        {"partyLedger", books_.ledger_name(7)},
                        {"bankLedger", bank},
                        {"billRef", "B-61"},
                        {"mode", "transfer"}};
  struct Case {
    const char* what;
    std::string marker;
    std::function<Reply()> post;
    const char* found = "linked";  // the second post's outcome
  } cases[] = {
      {"document", "QX-PI-61",
       [&] {
         return app_.call("uploads_push_to_tally",
                          {{"kind", "purchase"}, {"id", "61"}, {"expenseLedger", rent}});
       }},
      {"journal entry", "QX-JE-" + std::to_string(entry),
       [&] {
         return app_.call("agent_push_journal",
                          {{"companyId", company_},
                           {"request", {{"journalEntryId", entry}, {"lines", journal_lines}}}});
       }},
      {"payment", "QX-PAY-71",
       [&] {
         return app_.call("uploads_push_payment", {{"payment", payment}});
       },
       "already_recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sent_of = [&] {
      std::size_t n = 0;
      for (const auto& v : day_book_.imports())
        n += v.find("REMOTEID=\"" + c.marker + "\"") != std::string::npos;
      return n;
    };
    day_book_.answer_next_import_after(6s);
    auto timed_out = c.post();
    EXPECT_EQ(timed_out.status, 400) << timed_out.body;
    EXPECT_EQ(timed_out.body.value("code", ""), "QX-UPLOAD-TALLY-PUSH") << timed_out.body;
    ASSERT_EQ(sent_of(), 1u) << "Tally took the voucher";
    EXPECT_TRUE(std::ranges::any_of(links(), [&](const PendingLink& l) {
      return l.remote_id == c.marker;
    })) << "the note of the post stays for the link sweep";

    // The Day Book cannot be read before the next post: nothing is sent, in the words of a
    // pre-flight read, and the next post still reads Tally first.
    tally_.on("QXVchReport", FakeTally::company_refusal(books_.options().name));
    auto unread = c.post();
    EXPECT_EQ(unread.body.value("code", ""), "QX-TALLY-PREFLIGHT-FAILED") << unread.body;
    EXPECT_TRUE(unread.body.value("detail", "")
                    .starts_with("Couldn't read the Day Book from Tally to check this invoice "
                                 "first, so nothing was sent."))
        << unread.body;
    EXPECT_EQ(sent_of(), 1u);
    day_book_.install(tally_);

    auto again = c.post();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["outcome"], c.found) << again.body;
    EXPECT_EQ(sent_of(), 1u) << "the voucher was sent to Tally a second time";
    EXPECT_EQ(
        std::ranges::count(day_book_.vouchers(), c.marker, &testing::FakeDayBookVoucher::remote_id),
        1);
  }
}

// What the program sends to Tally from a bank line (the journal entry of a line given a ledger,
// the payment of a line matched to an invoice, the money a line booked to a customer on account)
// or from a draft is registered with the cloud, and reads as in Tally from the cloud in a program
// started again over the same vault: the line's posted record, the journal entry's Tally state
// and the payment's part. Taken out of Tally and undone, the line posted again makes a new record,
// not in Tally.
TEST_F(Posting, WhatWasSentFromABankLineOrADraftReadsInTallyAfterARestart) {
  start();
  const std::string bank = books_.ledger_name(4);
  const auto banking = [&](Json call, Json query = Json::array(), Json body = nullptr) {
    auto r = app_.call("banking_call", {{"companyId", company_},
                                        {"call", std::move(call)},
                                        {"query", std::move(query)},
                                        {"body", std::move(body)}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["status"], 200) << r.body;
    return r.body["body"];
  };
  const auto post = [&](const Json& line) {
    banking({{"op", "entries_post"}}, Json::array(), {{"ids", Json::array({line["id"]})}});
  };
  const auto line_of = [&](const std::string& description) {
    const Json list =
        banking({{"op", "entries_list"}}, Json::array({Json::array({"per_page", "50"})}));
    for (const auto& l : list["data"])
      if (l["bank_transaction"]["description"] == description)
        return banking({{"op", "entry_show"}, {"id", l["id"]}})["data"];
    ADD_FAILURE() << "no line " << description << ": " << list.dump();
    return Json();
  };
  const auto tally_state = [&](std::int64_t entry) {
    auto r =
        app_.call("agent_tally_states",
                  {{"companyId", company_},
                   {"records", Json::array({{{"kind", "journal_entry"}, {"resourceId", entry}}})}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body[0]["state"];
  };
  // payment_part: the part of a line's payment it sent, a document's payment or the amount on
  // account, as the cloud has it.
  const auto payment_part = [&](const Json& line) {
    const Json& r = line["posted_record"];
    const bool on_account = r["type"] == "PaymentVoucher";
    auto v = app_.call(
        "agent_payment_voucher",
        {{"companyId", company_}, {"id", on_account ? r["id"] : r["payment_voucher_id"]}});
    EXPECT_EQ(v.status, 200) << v.body;
    return on_account ? v.body["data"]["on_account"] : v.body["data"]["allocations"][0];
  };
  const auto send_payment = [&](const Json& part, const std::string& party, bool advance) {
    Json payment = {{"kind", "sales"},
                    {"paymentId", part["invoice_payment_id"]},
                    {"date", "2026-04-04"},
                    {"amount", part["amount"]},
                    {"partyLedger", party},
                    {"bankLedger", bank},
                    {"billRef", advance ? Json("") : part["document_number"]},
                    {"mode", "transfer"}};
    if (advance) payment["advance"] = true;
    auto paid = app_.call("uploads_push_payment", {{"payment", payment}});
    EXPECT_EQ(paid.status, 200) << paid.body;
    EXPECT_EQ(paid.body["outcome"], "imported") << paid.body;
  };

  // The rent line's journal entry goes to Tally.
  const Json rent_line = line_of("NEFT DR RENT APRIL");
  const auto rent_entry = rent_line["posted_record"]["id"].get<std::int64_t>();
  EXPECT_EQ(rent_line["posted_record"]["in_tally"], false);
  ASSERT_EQ(push_journal(rent_entry, 4'500'000).body, Json({{"outcome", "imported"}}));

  // A receipt matched to an invoice, and one booked to a customer on account (the customer a
  // ledger of Tally's).
  const std::string receipt = "IMPS CR GUPTA TRADERS";
  const std::string advance = "NEFT CR ACME TRADERS 4471";
  books_.rename_ledger(8, "Zenith Retail");
  banking({{"op", "entry_assign"}, {"id", line_of(advance)["id"]}}, Json::array(),
          {{"party_type", "client"}, {"party_id", 601}});
  for (const auto& name : {receipt, advance}) {
    post(line_of(name));
    EXPECT_EQ(payment_part(line_of(name))["in_tally"], false) << name;
  }
  EXPECT_EQ(line_of(advance)["posted_record"]["type"], "PaymentVoucher");
  send_payment(payment_part(line_of(receipt)), books_.ledger_name(7), false);
  send_payment(payment_part(line_of(advance)), "Zenith Retail", true);

  // And a draft's journal entry.
  const auto draft_entry = journal("JV-9", 250);
  ASSERT_EQ(push_journal(draft_entry, 25'000).body, Json({{"outcome", "imported"}}));
  ASSERT_EQ(day_book_.vouchers().size(), 4u);
  ASSERT_TRUE(eventually([&] {
    return outbox().empty() && testing::fake_push_state(cloud_).registrations.size() == 4;
  }));

  // Started again: what the cloud holds says each is in Tally.
  app_.stop();
  start();
  EXPECT_EQ(line_of("NEFT DR RENT APRIL")["posted_record"]["in_tally"], true);
  EXPECT_EQ(tally_state(rent_entry), "in_tally");
  for (const auto& name : {receipt, advance}) {
    EXPECT_EQ(line_of(name)["posted_record"]["in_tally"], true) << name;
    EXPECT_EQ(payment_part(line_of(name))["in_tally"], true) << name;
  }
  EXPECT_EQ(tally_state(draft_entry), "in_tally");
  // Sent again, Tally's own voucher is found and linked: nothing more goes to Tally.
  EXPECT_EQ(push_journal(rent_entry, 4'500'000).body, Json({{"outcome", "linked"}}));
  EXPECT_EQ(day_book_.vouchers().size(), 4u);

  // The rent's voucher taken out of Tally, the posting undone and made again: a new record.
  auto removed = app_.call("agent_remove_journal_from_tally",
                           {{"companyId", company_}, {"journalEntryId", rent_entry}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body, true);
  EXPECT_EQ(line_of("NEFT DR RENT APRIL")["posted_record"]["in_tally"], false);
  EXPECT_EQ(tally_state(rent_entry), "not_sent");
  banking({{"op", "entry_unpost"}, {"id", rent_line["id"]}});
  post(rent_line);
  const Json again = line_of("NEFT DR RENT APRIL")["posted_record"];
  EXPECT_NE(again["id"], rent_entry);
  EXPECT_EQ(again["in_tally"], false);
  EXPECT_EQ(tally_state(again["id"].get<std::int64_t>()), "not_sent");
  EXPECT_EQ(day_book_.vouchers().size(), 3u);
}

// A journal entry made in Quorvane opens in the voucher panel: the voucher read gives its number,
// date and lines, as the books' own vouchers are read.
TEST_F(Posting, AJournalEntryMadeInQuorvaneIsReadAsAVoucher) {
  start();
  const auto entry = journal("JV-12", 900);
  const auto shown = app_.call("vouchers_show", {{"companyId", company_}, {"id", entry}});
  ASSERT_EQ(shown.status, 200) << shown.body;
  const Json& v = shown.body["data"];
  EXPECT_EQ(v["number"], "JV-12");
  EXPECT_EQ(v["voucher_date"], "2026-05-31");
  ASSERT_EQ(v["lines"].size(), 2u) << v;
  EXPECT_EQ(v["lines"][0]["account_name"], books_.ledger_name(6));
  EXPECT_EQ(v["lines"][0]["debit"], "900.00");
  EXPECT_EQ(v["lines"][1]["credit"], "900.00");
  EXPECT_EQ(v["balanced"], true);
  // An id that is neither is not there.
  EXPECT_NE(app_.call("vouchers_show", {{"companyId", company_}, {"id", entry + 5000}}).status,
            200);
}

}  // namespace
}  // namespace qx::desktop::ipc
