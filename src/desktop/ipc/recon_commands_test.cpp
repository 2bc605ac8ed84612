// Reconciliation end to end against the stateful fake cloud, a real push store and the real
// cloud client: a run's manifest sent in chunks and matched, a failed chunk resent by a later
// pass, rows that must wait, the timer sending a manifest queued before a restart, and the
// reconciliation and push-request commands through the dispatcher.
#include "application/recon/recon_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <thread>

#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/company_request.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "application/app_state.hpp"
#include "application/push/run_manifest.hpp"
#include "application/recon/manifest_sender.hpp"
#include "common/runtime.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_recon.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop {
namespace {

using ipc::Reply;

using testing::block_on;
using testing::FakeCloud;

// The id is kept as text in the vault and comes back as the string "55" in the run header, the
// runs query and a reported result, so those literals change with it.
constexpr std::int64_t kIntegration = 55;
// The vault entries checked below end in a1b2c3d4, the first eight characters of this value. A
// different guid needs those literals changed too.
constexpr const char* kGuid = "a1b2c3d4-0000-4000-8000-000000000001";

// Tests drive sending by hand: queue() stores a manifest, pass() makes one sending pass at a time
// the test chooses, and open_rows() shows what is still waiting. Back-off and expiry are therefore
// checked by moving the passed time, without sleeping. The host is not started in SetUp, so a test
// can prepare the vault and the store first and call start_host() once it needs commands. Passes
// and commands share one vault, one store and one cloud client, which lets a command report what
// an earlier pass left behind.
class ReconCommands : public ::testing::Test {
 protected:
  // The company must exist before the vault is filled, because its id is part of the link entries'
  // names. Together the entries make a signed-in computer with a linked company; tests remove
  // single entries to reach the waiting and refusing paths.
  void SetUp() override {
    const auto user =
        cloud_.add_user({.email = "asha@acme.in", .password = "pw", .full_name = "Asha"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    token_ = cloud_.sign_in(user).first;
    const std::string c = std::to_string(company_);
    vault_->put("auth.access_token", token_);
    vault_->put("app.active_company_id", c);
    vault_->put("tally." + c + ".integration_id", std::to_string(kIntegration));
    vault_->put("tally." + c + ".company_guid", kGuid);
    open_store();
    uploads_ =
        std::make_shared<adapters::cloud::CloudUploadsGateway>(*adapters::cloud::new_cloud_client(
            adapters::cloud::CloudConfig{.base_url = cloud_.base_url()}));
  }
  void TearDown() override { app_.stop(); }

  // Also called in the middle of a test to stand for a restart. The old repository reference is
  // dropped before the same file is opened again, and the rows survive because dir_ lives as long
  // as the fixture.
  void open_store() {
    store_.reset();
    auto handle =
        adapters::sqlite::db::open(dir_.file("quorvane.db"), adapters::sqlite::testing::kKey);
    ASSERT_TRUE(handle);
    store_ = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, runtime_.blocking());
  }

  // Builds the state from the fixture's own vault, store and client, so the commands see the rows
  // and entries that earlier passes wrote.
  void start_host() {
    app::AppState::Adapters a;
    a.vault = vault_;
    a.push_store = store_;
    a.uploads = uploads_;
    state_ = app::AppState::create(std::move(a));
    app_.start(state_);
  }

  Reply call(const std::string& command, const Json& args = Json::object()) {
    return app_.call(command, args);
  }

  // queue: a run manifest of `vouchers` vouchers (totals 100.00, 101.00, ...) due now.
  std::string queue(std::size_t vouchers, ports::UtcTime created, bool balances = false) {
    app::push::RunManifest m;
    // The key has to be a UUID: one test parses it back into a push batch's session id to tie that
    // batch to this manifest.
    m.header.run_key = Uuid::new_v4().to_string();
    m.header.integration_id = kIntegration;
    m.header.tally_company_guid = kGuid;
    m.header.device_id = "dev-1";
    m.header.trigger = "manual";
    for (std::size_t i = 0; i < vouchers; ++i)
      m.vouchers.push_back({.external_id = "v" + std::to_string(i),
                            .voucher_type = "Sales",
                            .date = "2026-04-01",
                            .number = "S/" + std::to_string(i),
                            .total_paise = static_cast<std::int64_t>(10000 + 100 * i)});
    if (balances) {
      m.header.balances_as_on = "2026-04-30";
      m.balances.push_back({.ledger_guid = "l-1",
                            .ledger_name = "Cash",
                            .opening_paise = 100,
                            .closing_paise = 500});
    }
    // The count follows from the number of rows: 1001 vouchers with one balance make three chunks,
    // and so do 1200 vouchers without balances.
    m.header.chunks_expected = app::push::chunks_expected(m.vouchers.size(), m.balances.size(), 0);
    EXPECT_TRUE(
        block_on(store_->queue_manifest(app::push::serialize_run_manifest(m, company_, created))));
    return m.header.run_key;
  }

  // Returns how many manifests were sent completely in this pass. A manifest that fails partway,
  // has to wait or is given up adds nothing, so 0 does not mean that nothing happened.
  std::size_t pass(ports::UtcTime at) {
    return block_on(app::recon::send_due_manifests(*store_, *uploads_, *vault_, at));
  }

  // Looks 30 days ahead so that rows waiting for a later attempt are included, while sent rows and
  // rows set aside are absent. A failed read fails the test and yields an empty list, so callers
  // can use the result without checking it.
  std::vector<ports::QueuedManifest> open_rows() {
    auto rows = block_on(store_->due_manifests(now_ + std::chrono::hours(24 * 30), 10));
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<ports::QueuedManifest>{};
  }

  // The pointer reaches into `st`, so the caller must keep that snapshot in a variable while using
  // it. It is null when the cloud has no run with this key.
  const testing::FakeReconRun* run_of(const testing::FakeReconState& st, const std::string& key) {
    for (const auto& r : st.runs)
      if (r.run_key == key) return &r;
    return nullptr;
  }

  FakeCloud cloud_;
  std::int64_t company_ = 0;
  std::string token_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  adapters::sqlite::testing::TempDir dir_;
  ipc::DispatcherTestHost app_;
  // Bound to the runtime inside app_, so app_ must stay declared above it. The store, which works
  // on this runtime, is declared below and is therefore released before app_ and before the folder
  // that holds its database.
  Runtime& runtime_ = app_.runtime;
  std::shared_ptr<adapters::sqlite::TallyPushRepository> store_;
  std::shared_ptr<adapters::cloud::CloudUploadsGateway> uploads_;
  app::AppStatePtr state_;
  // Taken once per test, so due times can be compared exactly as offsets from it.
  ports::UtcTime now_ = std::chrono::system_clock::now();
};

TEST_F(ReconCommands, ManifestGoesInChunksAndTheMatchedRunShowsItsDifferences) {
  // Quorvane holds v0 as Tally has it, v1 with another total, and one voucher Tally lacks.
  testing::seed_recon_holdings(cloud_, company_,
                               {{.external_id = "v0", .number = "S/0", .total = 100},
                                {.external_id = "v1", .number = "S/1", .total = 150},
                                {.external_id = "q9", .number = "S/9", .total = 42}});
  // A pending ask for balances. Sending a manifest that carries them must clear it and note their
  // day, which is checked after the pass.
  vault_->put("recon.balances_asked.a1b2c3d4", "1");
  const auto key = queue(1001, now_, true);
  // Counts manifests, not chunks: three chunk posts still give 1.
  EXPECT_EQ(pass(now_), 1u);

  auto st = testing::fake_recon_state(cloud_);
  ASSERT_EQ(st.headers.size(), 1u);
  EXPECT_EQ(st.headers[0]["integration_id"], "55");
  const auto* run = run_of(st, key);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->chunks.size(), 3u);
  EXPECT_EQ(run->chunk_posts, 3);
  EXPECT_EQ(run->status, "matched");
  EXPECT_TRUE(open_rows().empty());
  EXPECT_EQ(vault_->peek("recon.balances_on.a1b2c3d4"), "2026-04-30");
  EXPECT_FALSE(vault_->peek("recon.balances_asked.a1b2c3d4"));
  EXPECT_EQ(pass(now_ + std::chrono::hours(1)), 0u) << "a sent manifest is never sent again";

  start_host();
  // The blank state filter must be dropped from the query, while the linked integration is added
  // under both of its parameter names, as the request target below shows.
  auto runs = call("tally_recon_runs", {{"filters", {{"per_page", "20"}, {"state", " "}}}});
  ASSERT_EQ(runs.status, 200) << runs.body.dump();
  ASSERT_EQ(runs.body["data"].size(), 1u);
  EXPECT_EQ(runs.body["data"][0]["status"], "matched");
  EXPECT_EQ(cloud_.requests().back().target,
            "/api/v1/tally/reconciliation/runs?integration_id=55&connection=55&per_page=20");
  auto page = call("tally_recon_run", {{"runId", runs.body["data"][0]["id"]},
                                       {"filters", {{"exceptions_only", "true"}}}});
  ASSERT_EQ(page.status, 200) << page.body.dump();
  std::map<std::string, int> tiles;
  for (const auto& t : page.body["data"]["tiles"])
    tiles[t["key"].get<std::string>()] = t["count"].get<int>();
  // v0 matches; 999 vouchers Quorvane never got; v1's total differs; q9 is not in Tally.
  EXPECT_EQ(tiles["in_both"], 1);
  // Of the 1001 queued vouchers v0 to v1000, v0 and v1 are held on both sides, which leaves 999.
  EXPECT_EQ(tiles["only_in_tally"], 999);
  EXPECT_EQ(tiles["in_both_different"], 1);
  EXPECT_EQ(tiles["only_in_quorvane"], 1);
  // The balances all match: an exceptions-only page lists no ledger, the whole page lists them.
  EXPECT_TRUE(page.body["data"]["ledgers"].empty()) << page.body["data"]["ledgers"].dump();
  auto whole = call("tally_recon_run", {{"runId", runs.body["data"][0]["id"]},
                                        {"filters", {{"exceptions_only", "false"}}}});
  EXPECT_FALSE(whole.body["data"]["ledgers"].empty());
  auto different = call("tally_recon_run", {{"runId", runs.body["data"][0]["id"]},
                                            {"filters", {{"bucket", "in_both_different"}}}});
  ASSERT_EQ(different.body["data"]["items"].size(), 1u);
  EXPECT_EQ(different.body["data"]["items"][0]["external_id"], "v1");
  // v1 was queued as 10000 + 100 * 1 = 10100 paise, and the page gives it as decimal text.
  EXPECT_EQ(different.body["data"]["items"][0]["tally_side"]["total"], "101.00");
}

// Only a manifest that carried balances notes their day: one without leaves the entries alone.
TEST_F(ReconCommands, AManifestWithoutBalancesLeavesTheBalanceEntriesAlone) {
  // An earlier day and an open ask. Both must survive this run, since it brings no balances that
  // could answer the ask.
  vault_->put("recon.balances_on.a1b2c3d4", "2026-01-31");
  vault_->put("recon.balances_asked.a1b2c3d4", "1");
  queue(2, now_);
  EXPECT_EQ(pass(now_), 1u);
  EXPECT_TRUE(open_rows().empty());
  EXPECT_EQ(vault_->peek("recon.balances_on.a1b2c3d4"), "2026-01-31");
  EXPECT_EQ(vault_->peek("recon.balances_asked.a1b2c3d4"), "1");
}

// Seven days to the millisecond is still within the row's life: it is sent, not given up.
TEST_F(ReconCommands, ARowExactlySevenDaysOldIsStillSent) {
  // The age limit is exclusive: a row of exactly 168 hours is sent, while the row one second older
  // in RowsWaitForTheirRunASignInAndExpireAfterSevenDays is given up.
  const auto key = queue(2, now_ - std::chrono::hours(24 * 7));
  EXPECT_EQ(pass(now_), 1u);
  const auto st = testing::fake_recon_state(cloud_);
  const auto* run = run_of(st, key);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, "matched");
}

// The unsent list shows the newest five of the refusals since the last sent manifest.
TEST_F(ReconCommands, TheUnsentListShowsTheNewestFiveRefusals) {
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    // Eight days is past the limit, so each row is refused by the pass that follows it. Creation
    // and pass times both move on by a second per round, which gives the refusals a clear order.
    keys.push_back(queue(1, now_ - std::chrono::hours(24 * 8) + std::chrono::seconds(i)));
    EXPECT_EQ(pass(now_ + std::chrono::seconds(i)), 0u);
  }
  start_host();
  auto unsent = call("tally_recon_unsent");
  ASSERT_EQ(unsent.status, 200) << unsent.body.dump();
  ASSERT_EQ(unsent.body.size(), 5u) << unsent.body.dump();
  // Newest first: entry 0 is keys[5] and entry 4 is keys[1], so keys[0], the oldest, has dropped
  // off the list.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(unsent.body[i]["run_key"], keys[5 - i]) << i;
}

// A manifest the cloud keeps rejecting backs off while fewer than four failures are counted
// (the fourth wait is 240 seconds) and is set aside at the fifth, with the cloud's own words.
TEST_F(ReconCommands, AManifestRejectedAFifthTimeIsSetAsideWithTheCloudsWords) {
  const auto key = queue(2, now_);
  // Five refusals cover the five passes below: four in the loop and the one that sets the row
  // aside.
  cloud_.refuse_next_at("POST", "/api/v1/tally/reconciliation/manifest", 5,
                        {.status = 422, .body = R"({"message":"The manifest does not match."})"});
  ports::UtcTime at = now_;
  for (std::uint32_t attempts = 1; attempts <= 4; ++attempts) {
    EXPECT_EQ(pass(at), 0u);
    auto rows = open_rows();
    ASSERT_EQ(rows.size(), 1u) << attempts;
    EXPECT_EQ(rows[0].attempts, attempts);
    // The wait doubles with each failure: 30 << 0 = 30 seconds, then 60, 120 and 240.
    EXPECT_EQ(rows[0].next_attempt_at - at, std::chrono::seconds(30 << (attempts - 1))) << attempts;
    // The next pass runs at the exact due time, which already counts as due.
    at = rows[0].next_attempt_at;
  }
  EXPECT_EQ(pass(at), 0u);
  EXPECT_TRUE(open_rows().empty());
  start_host();
  auto unsent = call("tally_recon_unsent");
  ASSERT_EQ(unsent.body.size(), 1u) << unsent.body.dump();
  EXPECT_EQ(unsent.body[0]["run_key"], key);
  // The reason is the message taken out of the reply's JSON, not the raw body or the status.
  EXPECT_EQ(unsent.body[0]["reason"], "The manifest does not match.");
}

// A stored manifest that does not read is damage: it backs off like a lost connection, with
// the reader's words and where it stopped, and nothing goes to the cloud.
TEST_F(ReconCommands, AStoredManifestThatDoesNotReadBacksOffWithWhereItStopped) {
  // The payload breaks off inside an array, so it cannot be parsed. The key is no UUID either, and
  // that must not keep the pass from reaching the payload and recording the reader's error.
  ports::QueuedManifest damaged{.run_key = "not-a-session",
                                .company_id = company_,
                                .payload_json = "{\"header\": [",
                                .chunks_expected = 1,
                                .next_attempt_at = now_,
                                .created_at = now_};
  ASSERT_TRUE(block_on(store_->queue_manifest(damaged)));
  EXPECT_EQ(pass(now_), 0u);
  auto rows = open_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].attempts, 1u);
  EXPECT_EQ(rows[0].next_attempt_at, now_ + std::chrono::seconds(30));
  ASSERT_TRUE(rows[0].last_error);
  // The column is left open, so the check does not depend on how the reader counts the point where
  // the text ends.
  EXPECT_NE(rows[0].last_error->find(" at line 1 column "), std::string::npos)
      << *rows[0].last_error;
  EXPECT_TRUE(testing::fake_recon_state(cloud_).headers.empty());
}

TEST_F(ReconCommands, AFailedChunkStaysQueuedAndTheNextPassResumesAfterTheTakenChunks) {
  const auto key = queue(1200, now_);
  // Makes the second chunk fail once; chunks are numbered from 1. The first pass stops there
  // without trying chunk 3, so the posts over both passes are 1, 2, 2, 3.
  cloud_.with_state(
      [](testing::FakeCloudState& s) { s.area<testing::FakeReconState>().fail_chunk[2] = 1; });
  EXPECT_EQ(pass(now_), 0u);
  auto rows = open_rows();
  ASSERT_EQ(rows.size(), 1u);
  // The resume point: one chunk was taken, so the next pass starts with the second.
  EXPECT_EQ(rows[0].chunks_sent, 1u);
  EXPECT_EQ(rows[0].attempts, 1u);
  EXPECT_EQ(rows[0].next_attempt_at, now_ + std::chrono::seconds(30));
  ASSERT_TRUE(rows[0].last_error);
  // The payload has to stay in the row until the whole manifest is sent, because the remaining
  // chunks are built from it.
  EXPECT_FALSE(rows[0].payload_json.empty());

  EXPECT_EQ(pass(now_ + std::chrono::seconds(29)), 0u) << "not due yet";
  EXPECT_EQ(pass(now_ + std::chrono::seconds(30)), 1u);
  auto st = testing::fake_recon_state(cloud_);
  EXPECT_EQ(st.headers.size(), 1u) << "the header is not sent again";
  const auto* run = run_of(st, key);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->chunk_posts, 4) << "chunk 2 twice, 1 and 3 once";
  EXPECT_EQ(run->status, "matched");
}

// Three rows meet one pass without a sign-in, and each ends differently: one waits for its run,
// one waits for the sign-in, and one is too old and is given up. The results also show the order
// of the checks.
TEST_F(ReconCommands, RowsWaitForTheirRunASignInAndExpireAfterSevenDays) {
  const auto unsettled = queue(2, now_);
  // Sharing the manifest's run key as its session id makes this unsent batch part of the same run,
  // so the manifest may not go out yet.
  ports::PushBatch batch{.id = Uuid::new_v4(),
                         .session_id = *Uuid::parse(unsettled),
                         .batch_key = "b1",
                         .records_json = "[]"};
  ASSERT_TRUE(block_on(store_->insert_batch(batch, std::to_string(company_), "")));
  const auto waiting = queue(2, now_ - std::chrono::seconds(5));
  const auto stale = queue(2, now_ - std::chrono::hours(24 * 7) - std::chrono::seconds(1));
  (void)block_on(vault_->remove("auth.access_token"));

  EXPECT_EQ(pass(now_), 0u);
  std::map<std::string, ports::QueuedManifest> by_key;
  for (auto& r : open_rows()) by_key[r.run_key] = r;
  ASSERT_EQ(by_key.size(), 2u) << "the stale row is given up";
  // This row lacks a sign-in as well, yet it gets the 60-second wait and no error, so the
  // unfinished run is checked before the sign-in.
  EXPECT_EQ(by_key[unsettled].next_attempt_at, now_ + std::chrono::seconds(60));
  EXPECT_FALSE(by_key[unsettled].last_error);
  EXPECT_EQ(by_key[waiting].next_attempt_at, now_ + std::chrono::seconds(300));
  EXPECT_EQ(by_key[waiting].last_error, "waiting for a sign-in");
  // Waiting for a sign-in is not a failure. If it were counted, a long signed-out spell would use
  // up the five attempts and the manifest would be set aside.
  EXPECT_EQ(by_key[waiting].attempts, 0u);
  EXPECT_TRUE(testing::fake_recon_state(cloud_).headers.empty());

  start_host();
  // Answers although the access token is still gone: this list needs the link, not a sign-in.
  auto unsent = call("tally_recon_unsent");
  ASSERT_EQ(unsent.status, 200) << unsent.body.dump();
  ASSERT_EQ(unsent.body.size(), 1u);
  EXPECT_EQ(unsent.body[0]["run_key"], stale);
  EXPECT_EQ(unsent.body[0]["company_id"], company_);
  EXPECT_EQ(unsent.body[0]["reason"], "not sent within 7 days of its run");
}

TEST_F(ReconCommands, TheTimerSendsAManifestQueuedBeforeARestart) {
  const auto key = queue(3, now_);
  open_store();  // the program starts again over the same database
  app::AppState::Adapters a;
  a.vault = vault_;
  a.push_store = store_;
  a.uploads = uploads_;
  auto state = app::AppState::create(std::move(a));
  // The first pass runs at once and the next an hour later, so the first has to find the stored
  // row by itself. The coroutine is detached, so the test learns of its result through the store.
  boost::asio::co_spawn(
      runtime_.executor(),
      app::recon::reconciliation_timer(
          state, {.first = std::chrono::milliseconds(0), .every = std::chrono::hours(1)}),
      boost::asio::detached);
  // Waits for the outcome, not for a time: the bound only stops a broken build hanging.
  for (int i = 0; i < 3000 && open_rows().size() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop gives up after 3000 waits of 20 ms, about a minute. That is far below the hourly
  // interval, so a cleared row is the work of the first pass.
  EXPECT_TRUE(open_rows().empty());
  auto st = testing::fake_recon_state(cloud_);
  const auto* run = run_of(st, key);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, "matched");
}

// Follows one difference through its whole life: an action on the item creates a push request,
// this desktop claims it and reports the result, and the report resolves the item.
TEST_F(ReconCommands, APushRequestFromADifferenceIsListedClaimedAndReported) {
  testing::seed_recon_holdings(
      cloud_, company_,
      {{.external_id = "q9", .number = "S/9", .total = 42, .document_id = "881"}});
  // A manifest without vouchers is still sent. With nothing on the Tally side, q9 becomes the
  // run's single difference.
  queue(0, now_);
  ASSERT_EQ(pass(now_), 1u);
  start_host();
  auto runs = call("tally_recon_runs");
  auto page = call("tally_recon_run", {{"runId", runs.body["data"][0]["id"]}});
  ASSERT_EQ(page.body["data"]["items"].size(), 1u);
  const auto item = page.body["data"]["items"][0]["id"];

  // The action is trimmed before use, and a null reason is accepted as none given.
  auto acted = call("tally_recon_item_action",
                    {{"itemId", item}, {"action", " push "}, {"reason", nullptr}});
  ASSERT_EQ(acted.status, 200) << acted.body.dump();
  EXPECT_EQ(acted.body["data"]["waiting_for_desktop"], true);
  // The item counts as decided from the moment the push is requested, even though no desktop has
  // carried it out, so a second action is refused.
  auto again = call("tally_recon_item_action", {{"itemId", item}, {"action", "accept"}});
  EXPECT_EQ(again.body["code"], "QX-RECON-RESOLVED-SINCE");

  auto queued = call("tally_push_requests_queued");
  ASSERT_EQ(queued.status, 200) << queued.body.dump();
  ASSERT_EQ(queued.body.size(), 1u);
  EXPECT_EQ(queued.body[0]["action"], "push");
  EXPECT_EQ(queued.body[0]["document_type"], "sales_invoice");
  EXPECT_EQ(queued.body[0]["document_id"], "881");
  EXPECT_TRUE(queued.body[0]["external_id"].is_null());
  const auto id = queued.body[0]["id"];

  auto claim = call("tally_push_request_claim", {{"requestId", id}});
  ASSERT_EQ(claim.status, 200) << claim.body.dump();
  EXPECT_EQ(claim.body["outcome"], "claimed");
  EXPECT_TRUE(claim.body["expires_at"].is_string());
  // The fixture does not set this entry, so the reported device id is compared with whatever the
  // vault holds.
  const auto device = vault_->peek("app.machine_id");
  ASSERT_TRUE(device);
  auto other = testing::add_push_request(cloud_, {.company_id = company_,
                                                  .integration_id = "55",
                                                  .action = "reimport",
                                                  .state = "claimed",
                                                  .claimed_by = "other-desk",
                                                  .claim_expires = 1'900'000'000});
  // A request held by another desktop is an ordinary answer with its own outcome, code and
  // message, which the caller can tell apart from "claimed".
  auto refused = call("tally_push_request_claim", {{"requestId", std::to_string(other)}});
  EXPECT_EQ(refused.body, (Json{{"outcome", "refused"},
                                {"code", "QX-PUSH-REQUEST-CLAIMED"},
                                {"message", "Another desktop is doing this request."}}));

  // `done` must be a JSON boolean; the text "true" is rejected. The valid report that follows
  // still succeeds, so the rejected one did not use up the claim.
  auto bad = call("tally_push_request_result", {{"requestId", id}, {"done", "true"}});
  EXPECT_EQ(bad.status, 400);
  auto reported =
      call("tally_push_request_result",
           {{"requestId", id}, {"done", true}, {"registrationId", "QX-SI-881"}, {"code", "  "}});
  ASSERT_EQ(reported.status, 200) << reported.body.dump();
  auto st = testing::fake_recon_state(cloud_);
  EXPECT_EQ(st.push_requests[0].state, "done");
  // Compared as a whole, so an extra key would fail the test. The blank code from the call must be
  // left out, not sent as an empty value.
  EXPECT_EQ(st.push_requests[0].result, (Json{{"outcome", "done"},
                                              {"status", "done"},
                                              {"integration_id", "55"},
                                              {"device_id", *device},
                                              {"registration_id", "QX-SI-881"}}));
  EXPECT_EQ(st.items[0].state, "resolved");
  // Neither the finished request nor the one claimed by the other desktop is listed as queued.
  EXPECT_TRUE(call("tally_push_requests_queued").body.empty());
}

// Takes away one precondition at a time and checks which refusal comes first, so moving a guard
// inside a command can break this test even when every guard is still there.
TEST_F(ReconCommands, GuardsAnswerInTheirOrder) {
  start_host();
  const std::string c = std::to_string(company_);
  (void)block_on(vault_->remove("auth.access_token"));
  // The token is already gone here, so this code shows that a blank action is refused before the
  // sign-in is looked at.
  EXPECT_EQ(call("tally_recon_item_action", {{"itemId", "1"}, {"action", "  "}}).body["code"],
            "QX-RECON-NO-ACTION");
  EXPECT_EQ(call("tally_recon_runs").body["code"], "QX-UPLOAD-NO-TOKEN");
  EXPECT_EQ(call("tally_push_request_claim", {{"requestId", "1"}}).body["code"],
            "QX-UPLOAD-NO-TOKEN");
  vault_->put("auth.access_token", token_);

  // The command only notes the ask in the vault and answers null; nothing in the reply says that
  // balances were read.
  auto ok = call("tally_recon_check_balances");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body.is_null());
  EXPECT_EQ(vault_->peek("recon.balances_asked.a1b2c3d4"), "1");
  EXPECT_TRUE(call("tally_recon_unsent").body.empty());

  // A disk that takes no write: the ask is answered as not noted, never as done.
  (void)block_on(vault_->remove("recon.balances_asked.a1b2c3d4"));
  // Makes writes of this one entry fail. The entry left by the successful ask was removed first,
  // since otherwise its old value would hide a failed write.
  vault_->fill_disk({"recon.balances_asked.a1b2c3d4"});
  auto full = call("tally_recon_check_balances");
  // The disk is freed before the checks so that the vault changes further down work again.
  vault_->free_disk();
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.body["code"], "QX-RECON-SAVE");
  EXPECT_FALSE(vault_->peek("recon.balances_asked.a1b2c3d4"));

  (void)block_on(vault_->remove("tally." + c + ".integration_id"));
  (void)block_on(vault_->remove("tally." + c + ".company_guid"));
  (void)block_on(vault_->remove("recon.balances_asked.a1b2c3d4"));
  // The token is back in place, so the missing link is what stops these commands.
  for (const char* command : {"tally_recon_runs", "tally_push_requests_queued",
                              "tally_recon_unsent", "tally_recon_check_balances"}) {
    auto r = call(command);
    EXPECT_EQ(r.status, 400) << command;
    EXPECT_EQ(r.body["code"], "QX-NOT-BOUND") << command;
    EXPECT_EQ(r.body["detail"], "This computer has no Tally link. Link a Tally company first.")
        << command;
  }
  // The balances command was among those refused, and it must not leave an ask behind for a
  // computer without a link.
  EXPECT_FALSE(vault_->peek("recon.balances_asked.a1b2c3d4"));
}

TEST_F(ReconCommands, AReimportWaitsForItsRunAndAnswersItsCounts) {
  using app::recon::ReimportOutcome;
  const auto session = Uuid::new_v7();
  ports::PushBatch batch{.id = Uuid::new_v7(),
                         .session_id = session,
                         .batch_key = "k1",
                         .total_records = 5,
                         .records_json = "[]"};
  ASSERT_TRUE(block_on(store_->insert_batch(batch, std::to_string(company_), "")));
  // A zero deadline makes the wait look at the store and answer straight away, so a run still
  // going is reported as "running" and the test is not held up.
  const app::recon::ReimportWait now_only{.deadline = std::chrono::milliseconds(0),
                                          .step = std::chrono::milliseconds(1)};
  EXPECT_EQ(block_on(app::recon::wait_for_run(*store_, session, now_only)),
            (ReimportOutcome{session.to_string(), "running", 0, 0}));
  // A session without a batch is treated as not started yet, not as finished with nothing to do;
  // otherwise a caller asking too early would be told the run was over.
  EXPECT_EQ(block_on(app::recon::wait_for_run(*store_, Uuid::new_v7(), now_only)).state, "running")
      << "no batch yet";

  // The service never took the batch: its five records failed as a whole.
  ASSERT_TRUE(block_on(store_->mark_failed(batch.id, "refused", 0, /*give_up=*/true)));
  const auto out = block_on(app::recon::wait_for_run(*store_, session, now_only));
  EXPECT_EQ(out.state, "done_with_errors");
  EXPECT_EQ(out.applied, 0u);
  // The five come from the batch's total_records, as its records_json is an empty list.
  EXPECT_EQ(out.failed, 5u);
}

}  // namespace
}  // namespace qx::desktop
