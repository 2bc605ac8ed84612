// The Tally link commands through the dispatcher, against the fake Tally, the fake cloud and
// the stateful integrations fake: linking, the gate, occupied, replace, move, unlink, a link
// removed on the server, and the push-run lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "adapters/cloud/auth_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/session/session_vault.hpp"
#include "application/uploads/posting_state.hpp"
#include "common/runtime.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop {
namespace {

using ipc::Reply;

using testing::FakeCloud;
using testing::FakeCloudLink;
using testing::FakeTally;

std::string company_reply(const std::string& name, const std::string& guid) {
  std::string company = "<COMPANY NAME=\"" + name + "\">" +
                        (guid.empty() ? "" : "<GUID>" + guid + "</GUID>") + "</COMPANY>";
  return "<ENVELOPE><BODY><DATA><COLLECTION>" + company + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

class TallyLinkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    open_in_tally("Acme Traders", "G-ACME");
    tally_.start();
    user_ = cloud_.add_user({.email = "owner@acme.in", .password = "pw"});
    cloud_.add_company(user_, {.id = 7, .name = "Acme Cloud", .role = "company_owner"}, true);
    cloud_.add_company(user_, {.id = 9, .name = "Beta Cloud", .role = "company_admin"});
    cloud_.add_company(user_, {.id = 11, .name = "Gamma Cloud", .role = "accountant"});
    vault_->put("auth.access_token", cloud_.sign_in(user_).first);
    vault_->put("app.active_company_id", "7");

    auto http = http::HttpClient::create();
    adapters::cloud::CloudConfig cloud_config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http);
    auto integrations = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links_.base_url().c_str()), vault_,
        http);
    a.integrations = integrations->tally();
    a.busy_ingest = integrations->busy();
    a.auth = std::make_shared<adapters::cloud::CloudAuthGateway>(
        *adapters::cloud::new_auth_client(cloud_config, http));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(cloud_config, http));
    a.vault = vault_;
    state_ = app::AppState::create(std::move(a));

    app_.start(state_);
  }
  void TearDown() override { app_.stop(); }

  void open_in_tally(const std::string& name, const std::string& guid) {
    tally_.on("QXCurrentCompany", FakeTally::reply(company_reply(name, guid)));
  }

  Reply call(const std::string& command, const Json& args = Json::object()) {
    return app_.call(command, args);
  }

  Reply link(std::int64_t company, const std::string& guid, Json extra = Json::object()) {
    Json args = {{"qxCompanyId", company}, {"expectedTallyGuid", guid}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return call("tally_link_change", args);
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : testing::cloud_link_events(cloud_))
      out.push_back(e["event"].get<std::string>());
    return out;
  }

  FakeTally tally_;
  FakeCloud cloud_;
  FakeCloudLink links_;
  std::int64_t user_ = 0;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  app::AppStatePtr state_;
  ipc::DispatcherTestHost app_;
  Runtime& runtime_ = app_.runtime;
};

TEST_F(TallyLinkCommands, LinksTheOpenCompanyWithoutStartingASync) {
  auto r = link(7, "  G-ACME ");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["bound"], true);
  EXPECT_EQ(r.body["gate"], "matched");
  EXPECT_EQ(r.body["bound_company_name"], "Acme Traders");
  EXPECT_EQ(r.body["linked_company_sync"]["first_sync_pending"], true);
  EXPECT_EQ(r.body["linked_company_sync"]["running"], false);

  auto made = links_.integrations_of(7);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "Acme Traders");
  EXPECT_EQ(made[0].guid, "G-ACME");
  EXPECT_EQ(r.body["integration_id"], made[0].id);
  EXPECT_EQ(vault_->peek("tally.7.integration_id"), std::to_string(made[0].id));
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");

  auto events = testing::cloud_link_events(cloud_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "linked");
  EXPECT_EQ(events[0]["integration_id"], made[0].id);  // a JSON integer
  EXPECT_EQ(events[0]["_company_id"], "7");
  EXPECT_EQ(events[0]["device_id"], *vault_->peek("app.machine_id"));
  EXPECT_FALSE(events[0].contains("reason"));

  // Re-confirming the same pair keeps the first-sync marker as the user left it.
  vault_->put("tally.7.first_sync_pending", "done");
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "done");
  EXPECT_EQ(links_.integrations_of(7).size(), 1u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"linked", "linked"}));
}

// A link made on the server that this computer cannot write down is answered as not saved;
// linking again once the disk has room writes it, on the same cloud link.
TEST_F(TallyLinkCommands, ALinkTheVaultDidNotTakeIsAnsweredAndLinkingAgainKeepsIt) {
  vault_->fill_disk({"tally.7.company_guid"});
  auto refused = link(7, "G-ACME");
  EXPECT_EQ(refused.body["code"], "QX-LINK-SAVE") << refused.body.dump();
  EXPECT_FALSE(vault_->peek("tally.7.company_guid"));

  vault_->free_disk();
  auto r = link(7, "G-ACME");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["bound"], true);
  EXPECT_EQ(vault_->peek("tally.7.company_guid"), "G-ACME");
  EXPECT_EQ(links_.integrations_of(7).size(), 1u);
}

TEST_F(TallyLinkCommands, GateStates) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* gate;
    const char* code;  // of tally_check_gate; nullptr when it passes
  } cases[] = {
      {"unbound", [] {}, "unbound", "QX-GATE-UNBOUND"},
      {"no company open",
       [&] {
         ASSERT_EQ(link(7, "G-ACME").status, 200);
         tally_.on("QXCurrentCompany", FakeTally::reply("<ENVELOPE></ENVELOPE>"));
       },
       "no_company_open", "QX-GATE-NO-COMPANY"},
      {"no GUID", [&] { open_in_tally("Acme Traders", ""); }, "no_company_guid", "QX-GATE-NO-GUID"},
      {"matched", [&] { open_in_tally("Acme Traders", "G-ACME"); }, "matched", nullptr},
      {"mismatch", [&] { open_in_tally("Acme Traders", "g-acme"); }, "mismatch",
       "QX-GATE-MISMATCH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto status = call("tally_link_status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.body["gate"], c.gate);
    auto gate = call("tally_check_gate");
    if (!c.code) {
      EXPECT_EQ(gate.status, 200);
      EXPECT_EQ(gate.body, nullptr);
    } else {
      EXPECT_EQ(gate.body["code"], c.code) << gate.body.dump();
      EXPECT_EQ(gate.body["type"], "invalid_input");
    }
  }
  EXPECT_EQ(call("tally_check_gate").body["detail"],
            "Tally has a different company open ('Acme Traders') than the one connected. Open the "
            "connected "
            "company to sync.");
}

// Nothing bound: every key in its order, the bound ones null.
TEST_F(TallyLinkCommands, NothingBoundWritesEveryKeyWithTheBoundOnesNull) {
  const Json status = call("tally_link_status").body;
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "tally_reachable", "tally_running", "open_company", "open_company_guid",
                      "bound", "integration_id", "bound_company_name", "bound_company_guid",
                      "bound_qx_company_id", "gate", "message", "role_can_change_link",
                      "linked_company_sync", "unlinked_notice", "open_file_holder"}));
  EXPECT_EQ(status["bound"], false);
  EXPECT_EQ(status["gate"], "unbound");
  for (const char* k : {"integration_id", "bound_company_name", "bound_company_guid",
                        "bound_qx_company_id", "linked_company_sync", "open_file_holder"})
    EXPECT_TRUE(status[k].is_null()) << k << " in " << status.dump();
}

// The link counts as bound only with both its integration id and its Tally GUID stored.
TEST_F(TallyLinkCommands, AnIntegrationIdWithoutAGuidIsNotBound) {
  vault_->put("tally.7.integration_id", "70");
  auto status = call("tally_link_status").body;
  EXPECT_EQ(status["bound"], false) << status.dump();
  EXPECT_EQ(status["gate"], "unbound");
  EXPECT_EQ(status["message"], "Connect a Tally company to get started.");
  EXPECT_EQ(status["integration_id"], 70);
  EXPECT_EQ(status["bound_qx_company_id"], 7);
  EXPECT_EQ(status["linked_company_sync"], nullptr);
}

// A link event carries only what is known: a binding without a Tally name is "(unnamed Tally
// company)", a refusal before Tally answered is "(Tally company not read)", and absent fields
// are left out of the body rather than sent empty.
TEST_F(TallyLinkCommands, LinkEventsLeaveOutWhatIsNotKnown) {
  vault_->put("tally.7.integration_id", "70");
  vault_->put("tally.7.company_guid", "G-ACME");
  ASSERT_EQ(call("tally_unlink", {{"scope", "this_computer"}}).status, 200);
  auto events = testing::cloud_link_events(cloud_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "unlinked_this_computer");
  EXPECT_EQ(events[0]["tally_company_name"], "(unnamed Tally company)");
  EXPECT_EQ(events[0]["tally_company_guid"], "G-ACME");
  EXPECT_EQ(events[0]["integration_id"], 70);
  EXPECT_EQ(events[0]["device_id"].get<std::string>().size(), 36u);
  for (const char* key : {"reason", "code", "previous_qx_company_id", "previous_tally_company_name",
                          "previous_tally_guid"})
    EXPECT_FALSE(events[0].contains(key)) << key << " in " << events[0].dump();

  tally_.stop();
  auto refused = link(7, "G-ACME");
  EXPECT_EQ(refused.body["code"], "QX-TALLY-NET-001") << refused.body.dump();
  events = testing::cloud_link_events(cloud_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["event"], "link_refused");
  EXPECT_EQ(events[1]["tally_company_name"], "(Tally company not read)");
  EXPECT_EQ(events[1]["tally_company_guid"], "G-ACME");
  EXPECT_EQ(events[1]["code"], "QX-TALLY-NET-001");
  EXPECT_FALSE(events[1].contains("integration_id")) << events[1].dump();
  EXPECT_FALSE(events[1].contains("reason"));
}

// "Replace for everyone" deletes the company's other Tally link, then makes the new one: the
// service keeps one Tally integration per company and refuses a second.
TEST_F(TallyLinkCommands, OccupiedThenReplacedForEveryone) {
  const auto old_id = links_.add_integration(7, "tally", "G-OLD", "Old Books");
  auto r = link(7, "G-ACME");
  EXPECT_EQ(r.body["type"], "link_occupied");
  EXPECT_EQ(r.body["code"], "QX-INT-OCCUPIED");
  EXPECT_EQ(r.body["tally_company_name"], "Old Books");
  EXPECT_EQ(r.body["integration_id"], old_id);
  EXPECT_EQ(r.body["detail"],
            "Acme Cloud is already linked to Old Books in Tally, maybe on another computer. "
            "Replacing that link "
            "stops Old Books syncing and posting for everyone.");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"link_refused"}));
  EXPECT_EQ(testing::cloud_link_events(cloud_)[0]["code"], "QX-INT-OCCUPIED");

  r = link(7, "G-ACME", {{"replaceTarget", true}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(links_.integration(old_id)->deleted);
  EXPECT_EQ(links_.integration(old_id)->delete_reason, "Replaced by a link to Acme Traders");
  EXPECT_EQ(links_.holders_of("G-ACME"), std::vector<std::int64_t>{7});
  EXPECT_EQ(links_.integrations_of(7).size(), 1u);
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"link_refused", "unlinked_everyone", "linked"}));

  // The old link is deleted before the new one is made: a create that fails leaves it deleted,
  // and linking again makes the new one without asking to replace anything.
  open_in_tally("Acme New Books", "G-NEW");
  const auto acme = links_.integrations_of(7).front().id;
  links_.fail_next("POST", "/api/integrations", 503, "unavailable", "try later");
  r = link(7, "G-NEW", {{"replaceTarget", true}});
  EXPECT_EQ(r.body["code"], "QX-INT-5XX") << r.body.dump();
  EXPECT_TRUE(links_.integration(acme)->deleted);
  EXPECT_TRUE(links_.integrations_of(7).empty());
  r = link(7, "G-NEW");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(links_.holders_of("G-NEW"), std::vector<std::int64_t>{7});
}

TEST_F(TallyLinkCommands, AFileHeldByAnotherCompanyIsMovedOnlyWithAReason) {
  const auto held = links_.add_integration(9, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.9.integration_id", std::to_string(held));
  vault_->put("tally.9.company_guid", "G-ACME");
  vault_->put("tally.9.company_name", "Acme Traders");

  auto r = link(7, "G-ACME");
  EXPECT_EQ(r.body["code"], "QX-TALLY-FILE-LINKED");
  EXPECT_EQ(r.body["detail"],
            "Acme Traders in Tally is already linked to Beta Cloud. Switch to Beta Cloud to work "
            "there, or move "
            "the link to Acme Cloud.");
  EXPECT_EQ(link(7, "G-ACME", {{"moveFile", true}, {"reason", "   "}}).body["code"],
            "QX-LINK-REASON");

  // The holder's delete fails: the move ends there and nothing is linked.
  const std::string held_path = "/api/integrations/" + std::to_string(held);
  links_.fail_next("DELETE", held_path, 503, "unavailable", "try later");
  EXPECT_EQ(link(7, "G-ACME", {{"moveFile", true}, {"reason", "books moved"}}).body["code"],
            "QX-INT-5XX");
  EXPECT_EQ(links_.holders_of("G-ACME"), std::vector<std::int64_t>{9});
  EXPECT_TRUE(links_.integrations_of(7).empty());
  EXPECT_EQ(vault_->peek("tally.9.integration_id"), std::to_string(held));

  telemetry::LogCapture logs;
  r = link(7, "G-ACME", {{"moveFile", true}, {"reason", " books moved "}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  // The reason the user typed goes to the cloud with the event, never into the log.
  bool logged_event = false;
  for (const auto& record : logs.records_for("qx_application::tally_link")) {
    EXPECT_EQ(record.dump().find("books moved"), std::string::npos) << record.dump();
    logged_event = logged_event || record["fields"]["message"] == "Tally link event";
  }
  EXPECT_TRUE(logged_event);
  EXPECT_EQ(links_.holders_of("G-ACME"), std::vector<std::int64_t>{7});
  EXPECT_EQ(links_.integration(held)->delete_reason, "books moved");
  EXPECT_FALSE(vault_->peek("tally.9.integration_id"));
  auto events = testing::cloud_link_events(cloud_);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2]["event"], "unlinked_everyone");
  EXPECT_EQ(events[events.size() - 2]["_company_id"], "9");
  EXPECT_EQ(events.back()["event"], "linked");
  EXPECT_EQ(events.back()["reason"], "books moved");
}

// A move takes the file from its holders first: when the target's link then fails to be made,
// the holders deleted stay deleted (and forgotten here), and the move tried again links it.
TEST_F(TallyLinkCommands, AMoveWhoseNewLinkFailsLeavesTheHoldersDeleted) {
  const auto held = links_.add_integration(9, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.9.integration_id", std::to_string(held));
  vault_->put("tally.9.company_guid", "G-ACME");
  vault_->put("tally.9.company_name", "Acme Traders");
  links_.fail_next("POST", "/api/integrations", 503, "unavailable", "try later");
  EXPECT_EQ(link(7, "G-ACME", {{"moveFile", true}, {"reason", "books moved"}}).body["code"],
            "QX-INT-5XX");
  EXPECT_TRUE(links_.integration(held)->deleted);
  EXPECT_EQ(links_.integration(held)->delete_reason, "books moved");
  EXPECT_TRUE(links_.holders_of("G-ACME").empty());
  EXPECT_FALSE(vault_->peek("tally.9.integration_id"));
  EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
  EXPECT_EQ(event_names().back(), "link_refused");

  auto r = link(7, "G-ACME", {{"moveFile", true}, {"reason", "books moved"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(links_.holders_of("G-ACME"), std::vector<std::int64_t>{7});
  EXPECT_EQ(event_names().back(), "linked");
}

TEST_F(TallyLinkCommands, MembersAndUnknownCompaniesAreRefused) {
  EXPECT_EQ(link(11, "G-ACME").body["code"], "QX-LINK-NOT-ALLOWED");
  EXPECT_EQ(link(11, "G-ACME").body["detail"],
            "Gamma Cloud is not linked to Acme Traders in Tally yet. Only an owner or admin can "
            "link it; ask one "
            "of them, then try again.");
  EXPECT_EQ(link(99, "G-ACME").body["code"], "QX-COMPANY-FORBIDDEN");
  EXPECT_EQ(link(7, "G-OTHER").body["code"], "QX-TALLY-OPEN-CHANGED");
  // Refusals but the forbidden one are reported.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"link_refused", "link_refused", "link_refused"}));
  EXPECT_EQ(call("tally_link_change", {{"qxCompanyId", 7}}).body,
            "invalid args `expectedTallyGuid` for command `tally_link_change`: command "
            "tally_link_change missing "
            "required key expectedTallyGuid");
}

TEST_F(TallyLinkCommands, UnlinkThisComputerAndEveryone) {
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  const auto id = links_.integrations_of(7).at(0).id;
  auto r = call("tally_unlink", {{"scope", "this_computer"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["bound"], false);
  EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
  EXPECT_FALSE(links_.integration(id)->deleted);

  ASSERT_EQ(link(7, "G-ACME").status, 200);
  r = call("tally_unlink", {{"scope", {{"everyone", nullptr}}}, {"reason", "  "}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(links_.integration(id)->deleted);
  EXPECT_EQ(links_.integration(id)->delete_reason, "Unlinked for everyone from the desktop");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"linked", "unlinked_this_computer", "linked",
                                                     "unlinked_everyone"}));
  // The scope's words are the two lower-case ones only; nothing is unlinked otherwise.
  for (const Json& odd : {Json("Everyone"), Json({{"Everyone", nullptr}}), Json(1)}) {
    ASSERT_EQ(link(7, "G-ACME").status, 200);
    auto refused = call("tally_unlink", {{"scope", odd}});
    EXPECT_EQ(refused.status, 400) << odd;
    EXPECT_TRUE(refused.body.is_string() &&
                refused.body.get<std::string>().starts_with("invalid args `scope`"))
        << refused.body;
    EXPECT_TRUE(vault_->peek("tally.7.integration_id")) << odd;
  }
  EXPECT_EQ(call("tally_unlink", {{"scope", "all"}}).body,
            "invalid args `scope` for command `tally_unlink`: unknown variant `all`, expected "
            "`this_computer` or "
            "`everyone`");
}

TEST_F(TallyLinkCommands, ALinkRemovedOnTheServerIsForgottenWithItsNotice) {
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  EXPECT_EQ(call("tally_heartbeat").body, nullptr);
  const auto id = links_.integrations_of(7).at(0).id;
  EXPECT_EQ(links_.integration(id)->heartbeats, 1);
  vault_->put("push.skips.G-ACME", "{}");

  links_.remove(id);
  auto r = call("tally_heartbeat");
  EXPECT_EQ(r.body["code"], "QX-INT-UNLINKED");
  const std::string notice =
      "This computer's Tally link is no longer on the server. Link again to sync.";
  EXPECT_EQ(r.body["detail"], notice);
  EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
  EXPECT_FALSE(vault_->peek("tally.7.first_sync_pending"));
  EXPECT_FALSE(vault_->peek("push.skips.G-ACME"));
  auto status = call("tally_link_status").body;
  EXPECT_EQ(status["bound"], false);
  EXPECT_EQ(status["unlinked_notice"], notice);

  // Linking again clears the notice; an admin's unlink words it with the company's name.
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  EXPECT_EQ(call("tally_link_status").body["unlinked_notice"], nullptr);
  links_.unlink_by_admin(links_.integrations_of(7).at(0).id);
  EXPECT_EQ(call("tally_heartbeat").body["detail"],
            "Tally was unlinked from Acme Cloud by an admin. Link again to sync.");
}

// Which answers of the service forget the link: without a binding nothing is sent; a
// not-found while the integration is still listed keeps it; an admin's unlink of a company the
// stored list does not name says "this company". The gate wants an active company first.
TEST_F(TallyLinkCommands, AHeartbeatForgetsTheLinkOnlyWhenTheServerHasDroppedIt) {
  ASSERT_EQ(call("tally_heartbeat").body, nullptr);
  EXPECT_EQ(links_.count("POST", "/api/tally/"), 0u);

  ASSERT_EQ(link(7, "G-ACME").status, 200);
  const auto id = links_.integrations_of(7).at(0).id;
  links_.fail_next("POST", "/api/tally/" + std::to_string(id) + "/heartbeat", 404, "not_found",
                   "no such integration");
  auto kept = call("tally_heartbeat");
  EXPECT_EQ(kept.body["code"], "QX-INT-404") << kept.body.dump();
  EXPECT_EQ(vault_->peek("tally.7.integration_id"), std::to_string(id));
  EXPECT_EQ(call("tally_link_status").body["unlinked_notice"], nullptr);

  vault_->put("app.active_company_id", " ");
  EXPECT_EQ(call("tally_check_gate").body["code"], "QX-GATE-UNBOUND");
  vault_->put("app.active_company_id", "7");

  vault_->put("auth.companies", R"([{"id":9,"name":"Beta Cloud"}])");
  links_.unlink_by_admin(id);
  const std::string notice =
      "Tally was unlinked from this company by an admin. Link again to sync.";
  auto gone = call("tally_heartbeat");
  EXPECT_EQ(gone.body["code"], "QX-INT-UNLINKED");
  EXPECT_EQ(gone.body["detail"], notice);
  EXPECT_EQ(vault_->peek("tally.7.unlinked_notice"), notice);
  EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
  EXPECT_FALSE(vault_->peek("tally.7.company_guid"));
}

// A link made against another server (the service says the company cannot reach the
// integration) is dropped here with its push state, and no notice: the link was not removed,
// this computer looks at another server now.
TEST_F(TallyLinkCommands, ALinkFromAnotherServerIsDroppedWithoutANotice) {
  const auto elsewhere = links_.add_integration(99, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.7.integration_id", std::to_string(elsewhere));
  vault_->put("tally.7.company_guid", "G-ACME");
  vault_->put("tally.7.company_name", "Acme Traders");
  vault_->put("tally.7.first_sync_pending", "7");
  vault_->put("push.skips.G-ACME", "{}");
  auto r = call("tally_heartbeat");
  EXPECT_EQ(r.body["code"], "QX-INT-403-SCOPE") << r.body.dump();
  for (const char* key : {"tally.7.integration_id", "tally.7.company_guid", "tally.7.company_name",
                          "push.skips.G-ACME", "tally.7.unlinked_notice"})
    EXPECT_FALSE(vault_->peek(key)) << key;
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");
  EXPECT_FALSE(links_.integration(elsewhere)->deleted);
  EXPECT_EQ(call("tally_link_status").body["unlinked_notice"], nullptr);
}

// A forgotten link whose notice the vault does not take: the answer is the same, the status
// shows the notice from memory and writes it (and removes the first-sync marker) once the
// disk has room. Linking again first leaves nothing of the old link to be written later.
TEST_F(TallyLinkCommands, AForgottenLinksNoticeTheVaultRefusedIsShownAndWrittenLater) {
  const std::string notice =
      "This computer's Tally link is no longer on the server. Link again to sync.";
  const std::set<std::string> notes = {"tally.7.unlinked_notice", "tally.7.first_sync_pending"};
  auto forget_on_a_full_disk = [&] {
    ASSERT_EQ(link(7, "G-ACME").status, 200);
    vault_->fill_disk(notes);
    links_.remove(links_.integrations_of(7).at(0).id);
    auto r = call("tally_heartbeat");
    EXPECT_EQ(r.body["code"], "QX-INT-UNLINKED");
    EXPECT_EQ(r.body["detail"], notice);
    EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
    EXPECT_FALSE(vault_->peek("tally.7.unlinked_notice"));
    EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");
  };

  telemetry::LogCapture capture;
  forget_on_a_full_disk();
  auto status = call("tally_link_status").body;
  EXPECT_EQ(status["bound"], false);
  EXPECT_EQ(status["unlinked_notice"], notice);
  EXPECT_FALSE(vault_->peek("tally.7.unlinked_notice"));
  std::size_t warned = 0;
  for (const auto& rec : capture.records_for("qx_application::tally_link"))
    warned += rec["level"] == "WARN" &&
              rec["fields"]["message"] ==
                  "the forgotten Tally link's notice could not be saved here; the link status "
                  "saves it";
  EXPECT_EQ(warned, 1u);

  vault_->free_disk();
  EXPECT_EQ(call("tally_link_status").body["unlinked_notice"], notice);
  EXPECT_EQ(vault_->peek("tally.7.unlinked_notice"), notice);
  EXPECT_FALSE(vault_->peek("tally.7.first_sync_pending"));

  forget_on_a_full_disk();
  vault_->free_disk();
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  EXPECT_EQ(call("tally_link_status").body["unlinked_notice"], nullptr);
  EXPECT_FALSE(vault_->peek("tally.7.unlinked_notice"));
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");
}

// While the disk is full, every call of the run sends one machine id; the first call once
// there is room saves it, and later callers send the same id.
TEST_F(TallyLinkCommands, OneMachineIdThroughARunOnAFullDiskSavedOnceThereIsRoom) {
  const auto id = links_.add_integration(7, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.7.integration_id", std::to_string(id));
  vault_->put("tally.7.company_guid", "G-ACME");
  vault_->fill_disk();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(call("tally_heartbeat").body, nullptr);
  EXPECT_FALSE(vault_->peek("app.machine_id"));
  vault_->free_disk();
  ASSERT_EQ(call("tally_heartbeat").body, nullptr);

  std::vector<std::string> sent;
  for (const auto& r : links_.requests())
    if (r.path.ends_with("/heartbeat"))
      sent.push_back(Json::parse(r.body).value("desktop_machine_id", ""));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].size(), 36u);
  for (const auto& s : sent) EXPECT_EQ(s, sent[0]);
  EXPECT_EQ(vault_->peek("app.machine_id"), sent[0]);
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  EXPECT_EQ(testing::cloud_link_events(cloud_).back()["device_id"], sent[0]);
}

// The firm view flag hides the company just chosen: while it cannot be removed the switch is
// refused and nothing changes. A removal refused for a flag that is not there is no matter.
// Leaving the company for the practice home is refused alike while its selection stays.
TEST_F(TallyLinkCommands, ASwitchOrALeaveTheVaultDidNotTakeIsRefused) {
  vault_->fill_disk({"app.practice_view"});
  auto plain = call("tally_set_active_company", {{"companyId", 9}});
  ASSERT_EQ(plain.status, 200) << plain.body.dump();
  EXPECT_EQ(vault_->peek("app.active_company_id"), "9");

  vault_->put("app.practice_view", "1");
  auto refused = call("tally_set_active_company", {{"companyId", 7}});
  EXPECT_EQ(refused.body["type"], "internal") << refused.body.dump();
  EXPECT_EQ(refused.body["code"], "QX-ACTIVE-PERSIST");
  EXPECT_EQ(vault_->peek("app.active_company_id"), "9");
  EXPECT_EQ(vault_->peek("app.practice_view"), "1");

  vault_->free_disk();
  ASSERT_EQ(call("tally_set_active_company", {{"companyId", 7}}).status, 200);
  EXPECT_FALSE(vault_->peek("app.practice_view"));
  EXPECT_EQ(call("tally_active_company").body["id"], 7);

  vault_->fill_disk({"app.active_company_id"});
  auto stays = call("firm_leave_company");
  EXPECT_EQ(stays.body["code"], "QX-ACTIVE-PERSIST") << stays.body.dump();
  EXPECT_EQ(vault_->peek("app.active_company_id"), "7");
  vault_->free_disk();
  EXPECT_EQ(call("firm_leave_company").body, nullptr);
  EXPECT_FALSE(vault_->peek("app.active_company_id"));
}

// The auditor's temporary folder holds one company's attachments: choosing the company already
// active keeps it, choosing another (or one when none was active) empties it.
TEST_F(TallyLinkCommands, ASwitchToAnotherCompanyClearsTheAuditorsTemporaryFolder) {
  const auto tmp =
      std::filesystem::temp_directory_path() / ("qx_switch_tmp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  const char* was = std::getenv("TMPDIR");
  const std::string kept_tmpdir = was ? was : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const auto folder = tmp / ("quorvane-auditor-" + std::to_string(::getuid()));
  auto leave_a_file = [&] {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "bill.pdf") << "%PDF";
  };

  struct Case {
    const char* what;
    std::string active;  // empty: no company active
    std::int64_t chosen;
    bool cleared;
  };
  for (const Case& c :
       {Case{"the same company", "7", 7, false}, Case{"another company", "7", 9, true},
        Case{"none active before", "", 9, true}}) {
    leave_a_file();
    vault_->put("app.active_company_id", c.active);
    ASSERT_EQ(call("tally_set_active_company", {{"companyId", c.chosen}}).status, 200) << c.what;
    EXPECT_EQ(!std::filesystem::exists(folder / "bill.pdf"), c.cleared) << c.what;
  }

  if (was)
    ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  std::filesystem::remove_all(tmp);
}

// A company the stored list does not hold yet is looked for in a fresh list before it is
// refused; a refused choice changes nothing. The firm view hides the active company.
TEST_F(TallyLinkCommands, AChosenCompanyIsLookedForAnewBeforeItIsRefused) {
  vault_->put("auth.companies", R"([{"id":7,"name":"Acme Cloud","role":"company_owner"}])");
  app::session::pause_company_refresh(std::chrono::seconds(600));  // the stored list is fresh
  const auto lists_asked = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path == "/api/v1/users/user_companies";
    return n;
  };
  auto chosen = call("tally_set_active_company", {{"companyId", 9}});
  ASSERT_EQ(chosen.status, 200) << chosen.body.dump();
  EXPECT_EQ(lists_asked(), 1u);
  EXPECT_EQ(chosen.body["company"]["name"], "Beta Cloud");
  EXPECT_EQ(chosen.body["stopped_sync"], false);
  ASSERT_TRUE(chosen.body.contains("sync_start_error"));
  EXPECT_EQ(chosen.body["sync_start_error"], nullptr);
  EXPECT_EQ(vault_->peek("app.active_company_id"), "9");

  auto refused = call("tally_set_active_company", {{"companyId", 12}});
  EXPECT_EQ(refused.body["code"], "QX-COMPANY-FORBIDDEN") << refused.body.dump();
  EXPECT_EQ(refused.body["detail"], "You don't have access to that company.");
  EXPECT_EQ(vault_->peek("app.active_company_id"), "9");

  EXPECT_EQ(call("tally_active_company").body["id"], 9);
  vault_->put("app.practice_view", "1");
  EXPECT_EQ(call("tally_active_company").body, nullptr);
  app::session::pause_company_refresh(std::chrono::seconds(0));
}

// A company list the vault refused is not served from the older stored one: the next read
// asks the server again.
TEST_F(TallyLinkCommands, ACompanyListTheVaultRefusedIsAskedForAgain) {
  vault_->put("auth.companies", R"([{"id":7,"name":"Acme Cloud"}])");
  app::session::pause_company_refresh(std::chrono::seconds(0));
  vault_->fill_disk({"auth.companies"});
  auto lists = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path == "/api/v1/users/user_companies";
    return n;
  };
  for (std::size_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(call("auth_companies").body.size(), 3u) << i;
    EXPECT_EQ(lists(), i);
  }
  vault_->free_disk();
  EXPECT_EQ(call("auth_companies").body.size(), 3u);
  EXPECT_EQ(call("auth_companies").body.size(), 3u);
  EXPECT_EQ(lists(), 3u);  // kept once the vault took it
}

TEST_F(TallyLinkCommands, ALinkChangeIsRefusedWhileAPushRunHoldsTheLock) {
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  {
    auto held = state_->link->push_run_lock.try_lock();
    ASSERT_TRUE(held);
    for (const auto& r : {link(7, "G-ACME"), call("tally_unlink", {{"scope", "this_computer"}}),
                          call("tally_unlink", {{"scope", "everyone"}})}) {
      EXPECT_EQ(r.body["code"], "QX-LINK-BUSY");
      EXPECT_EQ(r.body["detail"],
                "A sync or a post to Tally is running. Wait for it to finish (or stop it), then "
                "change the link.");
    }
    EXPECT_TRUE(vault_->peek("tally.7.integration_id"));
    EXPECT_EQ(links_.integrations_of(7).size(), 1u);
  }
  EXPECT_EQ(call("tally_unlink", {{"scope", "this_computer"}}).status, 200);
}

// Who else holds the file open in Tally, as the link status shows it: a holder outside the
// user's companies is not named and cannot be moved; one the user administers is named and can
// be; a link kept here and on the service is listed once; the service is asked once per file and
// company while its answer is fresh, and again after a link attempt.
TEST_F(TallyLinkCommands, TheOpenFilesHolderIsNamedOnlyWhenTheUserKnowsIt) {
  const auto holders_asked = [&] { return links_.count("GET", "/api/tally/file-holders"); };
  const auto stranger = links_.add_integration(99, "tally", "G-ACME", "Acme Elsewhere");
  auto holder = call("tally_link_status").body["open_file_holder"];
  EXPECT_EQ(holder["qx_company_id"], nullptr) << holder.dump();
  EXPECT_EQ(holder["qx_company_name"], nullptr);
  EXPECT_EQ(holder["tally_company_name"], "Acme Elsewhere");
  EXPECT_EQ(holder["can_move"], false);
  EXPECT_EQ(holder["shared_with_selected"], false);
  EXPECT_EQ(call("tally_link_status").body["open_file_holder"], holder);
  EXPECT_EQ(holders_asked(), 1u);

  // A link attempt clears the kept answer.
  EXPECT_EQ(link(7, "G-ACME").body["code"], "QX-TALLY-FILE-LINKED");
  const auto after_link = holders_asked();
  links_.remove(stranger);
  const auto beta = links_.add_integration(9, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.9.integration_id", std::to_string(beta));
  vault_->put("tally.9.company_guid", "G-ACME");
  vault_->put("tally.9.company_name", "Acme Traders");
  auto status = call("tally_link_status").body;
  EXPECT_EQ(holders_asked(), after_link + 1);
  holder = status["open_file_holder"];
  EXPECT_EQ(holder["qx_company_id"], 9) << holder.dump();
  EXPECT_EQ(holder["qx_company_name"], "Beta Cloud");
  EXPECT_EQ(holder["can_move"], true);
  EXPECT_EQ(status["bound"], false);

  // A member of the selected company may not move it.
  vault_->put("app.active_company_id", "11");
  holder = call("tally_link_status").body["open_file_holder"];
  EXPECT_EQ(holder["qx_company_id"], 9);
  EXPECT_EQ(holder["can_move"], false);
}

// The service lists the selected company's own link among the file's holders: it is no other
// holder. The kept answer serves only the same file asked for the same company; another file
// or company asks again and replaces it.
TEST_F(TallyLinkCommands, TheKeptHoldersServeOnlyTheSameFileAndCompany) {
  const auto holders_asked = [&] { return links_.count("GET", "/api/tally/file-holders"); };
  vault_->put("auth.companies", R"([{"id":7,"name":"Acme Cloud","role":"company_owner"},)"
                                R"({"id":9,"name":"Beta Cloud","role":"company_admin"},)"
                                R"({"id":11,"name":"Gamma Cloud","role":"accountant"}])");
  const auto own = links_.add_integration(7, "tally", "G-ACME", "Acme Traders");
  vault_->put("tally.7.integration_id", std::to_string(own));
  vault_->put("tally.7.company_guid", "G-ACME");
  auto status = call("tally_link_status").body;
  EXPECT_EQ(status["bound"], true) << status.dump();
  EXPECT_EQ(status["open_file_holder"], nullptr) << status.dump();
  EXPECT_EQ(holders_asked(), 1u);

  links_.add_integration(9, "tally", "G-OTHER", "Other Books");
  open_in_tally("Other Books", "G-OTHER");
  EXPECT_EQ(call("tally_link_status").body["open_file_holder"]["qx_company_id"], 9);
  EXPECT_EQ(holders_asked(), 2u);
  vault_->put("app.active_company_id", "11");
  EXPECT_EQ(call("tally_link_status").body["open_file_holder"]["qx_company_id"], 9);
  EXPECT_EQ(holders_asked(), 3u);
  EXPECT_EQ(call("tally_link_status").body["open_file_holder"]["qx_company_id"], 9);
  EXPECT_EQ(holders_asked(), 3u);
  vault_->put("app.active_company_id", "7");
  open_in_tally("Acme Traders", "G-ACME");
  EXPECT_EQ(call("tally_link_status").body["open_file_holder"], nullptr);
  EXPECT_EQ(holders_asked(), 4u);
}

// Who may unlink what: with nothing linked there is nothing to refuse; a member may forget the
// link on this computer but not delete it for everyone; a link whose integration the service
// no longer lets this company reach (made against another server) is still forgotten here.
TEST_F(TallyLinkCommands, UnlinkByAMemberAndOfALinkFromAnotherServer) {
  const auto bind_here = [&](int company, std::int64_t integration) {
    const std::string c = std::to_string(company);
    vault_->put("tally." + c + ".integration_id", std::to_string(integration));
    vault_->put("tally." + c + ".company_guid", "G-ACME");
    vault_->put("tally." + c + ".company_name", "Acme Traders");
    vault_->put("app.active_company_id", c);
  };
  vault_->put("app.active_company_id", "11");
  auto r = call("tally_unlink", {{"scope", "everyone"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["bound"], false);
  EXPECT_TRUE(event_names().empty());

  const auto members = links_.add_integration(11, "tally", "G-ACME", "Acme Traders");
  bind_here(11, members);
  r = call("tally_unlink", {{"scope", "everyone"}, {"reason", "books closed"}});
  EXPECT_EQ(r.body["code"], "QX-LINK-NOT-ALLOWED") << r.body.dump();
  EXPECT_EQ(r.body["detail"], "Only an owner or admin can change the Tally link.");
  EXPECT_FALSE(links_.integration(members)->deleted);
  EXPECT_EQ(vault_->peek("tally.11.integration_id"), std::to_string(members));
  auto events = testing::cloud_link_events(cloud_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "link_refused");
  EXPECT_EQ(events[0]["code"], "QX-LINK-NOT-ALLOWED");
  EXPECT_EQ(events[0]["reason"], "books closed");
  EXPECT_EQ(events[0]["_company_id"], "11");

  // Forgetting the link here needs no role: it goes on without the company list.
  cloud_.refuse_next("GET", "/api/v1/users/user_companies", 10,
                     {.status = 503, .body = R"({"error":"unavailable"})"});
  {
    telemetry::LogCapture unread;
    r = call("tally_unlink", {{"scope", "this_computer"}});
    bool list_unread = false;
    for (const auto& record : unread.records())
      list_unread =
          list_unread || record.dump().find("could not read the company list") != std::string::npos;
    EXPECT_TRUE(list_unread);
  }
  cloud_.stop_refusing();
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_FALSE(vault_->peek("tally.11.integration_id"));
  EXPECT_FALSE(links_.integration(members)->deleted);
  EXPECT_EQ(event_names().back(), "unlinked_this_computer");

  const auto elsewhere = links_.add_integration(99, "tally", "G-ACME", "Acme Traders");
  bind_here(7, elsewhere);
  telemetry::LogCapture logs;
  r = call("tally_unlink", {{"scope", "everyone"}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["bound"], false);
  EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
  EXPECT_FALSE(links_.integration(elsewhere)->deleted);
  EXPECT_EQ(event_names().back(), "unlinked_everyone");
  bool warned = false;
  for (const auto& record : logs.records_for("qx_application::tally_link"))
    warned = warned || record["fields"]["message"] == "unlinking a binding from another server";
  EXPECT_TRUE(warned);
}

// The pairs a link change meets: an integration not yet bound to a file is bound rather than
// another made; moving the company to another Tally file replaces its integration and forgets
// the old link here (its push state, and a first sync to wait for); a member may link a company
// already linked to the open file on the server; a company with a Busy link is refused before
// the service is asked anything.
TEST_F(TallyLinkCommands, BindsAnUnboundIntegrationRelinksAndKeepsBusyCompaniesOut) {
  const auto unbound = links_.add_integration(7, "tally");
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  ASSERT_EQ(links_.integrations_of(7).size(), 1u);
  EXPECT_EQ(links_.integration(unbound)->guid, "G-ACME");
  EXPECT_EQ(vault_->peek("tally.7.integration_id"), std::to_string(unbound));

  vault_->put("tally.7.first_sync_pending", "done");
  vault_->put("push.skips.G-ACME", "{}");
  open_in_tally("Acme New Books", "G-NEW");
  EXPECT_EQ(link(7, "G-NEW").body["code"], "QX-INT-OCCUPIED");
  auto r = link(7, "G-NEW", {{"replaceTarget", true}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(links_.integration(unbound)->deleted);
  EXPECT_EQ(links_.integration(unbound)->delete_reason, "Replaced by a link to Acme New Books");
  EXPECT_FALSE(vault_->peek("push.skips.G-ACME"));
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");
  EXPECT_EQ(vault_->peek("tally.7.company_guid"), "G-NEW");
  auto events = testing::cloud_link_events(cloud_);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2]["event"], "unlinked_everyone");
  const Json relinked = events.back();
  EXPECT_EQ(relinked["event"], "relinked");
  EXPECT_EQ(relinked["previous_qx_company_id"], 7);
  EXPECT_EQ(relinked["previous_tally_guid"], "G-ACME");
  EXPECT_EQ(relinked["previous_tally_company_name"], "Acme Traders");
  EXPECT_EQ(relinked["tally_company_guid"], "G-NEW");

  // A member's company already linked to this file on the server.
  const auto members = links_.add_integration(11, "tally", "G-NEW", "Acme New Books");
  r = link(11, "G-NEW");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(vault_->peek("tally.11.integration_id"), std::to_string(members));
  EXPECT_EQ(vault_->peek("tally.7.company_guid"), "G-NEW");  // the other company's link stays

  vault_->put("busy.9.integration_id", "5");
  const auto asked = links_.count("GET", "/api/integrations");
  r = link(9, "G-NEW");
  EXPECT_EQ(r.body["code"], "QX-TALLY-HAS-BUSY") << r.body.dump();
  EXPECT_EQ(r.body["detail"],
            "Beta Cloud already gets its books from Busy. A company syncs from one accounting "
            "program. Unlink Busy first; its records stay in Quorvane.");
  EXPECT_EQ(links_.count("GET", "/api/integrations"), asked);
  EXPECT_FALSE(vault_->peek("tally.9.integration_id"));
}

// While an upload is being posted to Tally, the link status and the connection check answer
// what they last read instead of asking Tally again, and a link change is refused before Tally's
// answer is judged; once the posting is over they ask Tally again.
TEST_F(TallyLinkCommands, WhileAnUploadPostsTheKeptAnswersStandAndLinksWait) {
  ASSERT_EQ(link(7, "G-ACME").status, 200);
  const auto posting = [&](bool on) {
    state_->posting->with([&](app::PostingState& p) {
      p.push_started_at = on ? std::optional(state_->clock->now()) : std::nullopt;
    });
  };
  const Json status = call("tally_link_status").body;
  const Json connection = call("tally_connection").body;
  ASSERT_EQ(status["open_company"], "Acme Traders");
  posting(true);
  open_in_tally("Other Books", "G-OTHER");
  EXPECT_EQ(call("tally_link_status").body, status);
  EXPECT_EQ(call("tally_connection").body, connection);
  auto r = link(7, "G-ACME");
  EXPECT_EQ(r.body["code"], "QX-LINK-BUSY") << r.body.dump();
  EXPECT_EQ(vault_->peek("tally.7.company_guid"), "G-ACME");

  posting(false);
  EXPECT_EQ(call("tally_link_status").body["open_company"], "Other Books");
  EXPECT_EQ(call("tally_connection").body["company"], "Other Books");
}

// A move takes the file from every company that holds it: each must be one the user administers.
TEST_F(TallyLinkCommands, AMoveNeedsRightsOnEveryHolder) {
  const struct {
    const char* name;
    std::int64_t holder;
  } cases[] = {{"a company the user is not in", 99}, {"a company the user is a member of", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = links_.add_integration(c.holder, "tally", "G-ACME", "Acme Traders");
    auto r = link(7, "G-ACME", {{"moveFile", true}, {"reason", "books moved"}});
    EXPECT_EQ(r.body["code"], "QX-LINK-NOT-ALLOWED") << r.body.dump();
    EXPECT_EQ(r.body["detail"], "Only an owner or admin of both companies can move a Tally link.");
    EXPECT_FALSE(links_.integration(held)->deleted);
    EXPECT_FALSE(vault_->peek("tally.7.integration_id"));
    links_.remove(held);
  }
}

// The open company's profile ends with its GST registrations, an empty list when it has none.
TEST_F(TallyLinkCommands, TheOpenCompanysProfileListsItsRegistrations) {
  open_in_tally("Acme Traders", "G-ACME");
  auto profile = call("tally_open_company_profile");
  ASSERT_EQ(profile.status, 200) << profile.body.dump();
  ASSERT_TRUE(profile.body.is_object()) << profile.body.dump();
  std::string last;
  for (const auto& [k, v] : profile.body.items()) last = k;
  EXPECT_EQ(last, "gst_registrations");
  EXPECT_EQ(profile.body["gst_registrations"], Json::array()) << profile.body.dump();
}

// With Tally closed the probes answer what they found, never an error; the records carry every
// key, null where there is no value. A company the user cannot reach, or an id that is not a
// whole number, leaves the active company as it was.
TEST_F(TallyLinkCommands, ProbesAnswerWithTallyClosedAndASwitchRefusedChangesNothing) {
  tally_.stop();
  auto profile = call("tally_open_company_profile");
  ASSERT_EQ(profile.status, 200) << profile.body.dump();
  EXPECT_EQ(profile.body, nullptr);

  auto diag = call("tally_diagnostics");
  ASSERT_EQ(diag.status, 200) << diag.body.dump();
  EXPECT_EQ(diag.body["product"], "unknown");
  ASSERT_TRUE(diag.body["steps"].is_array() && !diag.body["steps"].empty()) << diag.body.dump();
  EXPECT_TRUE(std::ranges::any_of(diag.body["steps"], [](const Json& s) {
    return s["ok"] == false;
  })) << diag.body.dump();

  auto connection = call("tally_connection");
  ASSERT_EQ(connection.status, 200) << connection.body.dump();
  std::vector<std::string> keys;
  for (const auto& [k, v] : connection.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"connected", "installed", "running", "odbc_enabled",
                                            "port_reachable", "product", "version", "company",
                                            "companies", "message", "address"}));
  EXPECT_EQ(connection.body["connected"], false);
  EXPECT_EQ(connection.body["company"], nullptr);

  auto forbidden = call("tally_set_active_company", {{"companyId", 99}});
  EXPECT_EQ(forbidden.body["code"], "QX-COMPANY-FORBIDDEN") << forbidden.body.dump();
  EXPECT_EQ(forbidden.body["detail"], "You don't have access to that company.");
  EXPECT_EQ(call("tally_set_active_company", {{"companyId", 7.5}}).body,
            "invalid args `companyId` for command `tally_set_active_company`: invalid type: "
            "floating point `7.5`, expected i64");
  EXPECT_EQ(vault_->peek("app.active_company_id"), "7");

  (void)testing::block_on(vault_->remove("app.active_company_id"));
  auto none = call("tally_active_company");
  ASSERT_EQ(none.status, 200) << none.body.dump();
  EXPECT_EQ(none.body, nullptr);
}

}  // namespace
}  // namespace qx::desktop
