// The Tally push commands through the dispatcher, against the fake Tally's synthetic company,
// the stateful integrations fake and a real push store: a first run, a run with nothing new,
// a run after edits in Tally, joining a run in flight, a full re-sync, and a Tally that stops
// answering part-way through the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "adapters/cloud/auth_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/autosync/auto_sync.hpp"
#include "application/push/batch_retry.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/push_run.hpp"
#include "application/push/push_worker.hpp"
#include "application/push/run_summary.hpp"
#include "application/push/session_control.hpp"
#include "application/push/unsent_watermark.hpp"
#include "application/push/voucher_reimport.hpp"
#include "application/push/watermarks.hpp"
#include "application/session/session_vault.hpp"
#include "common/runtime.hpp"
#include "common/text/time_text.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop {
namespace {

using ipc::Reply;

using testing::block_on;
using testing::FakeCloudLink;
using testing::FakeTally;

constexpr std::int64_t kCompany = 7;

// RecordingBus: the tags of the events published, in order.
struct RecordingBus final : ports::EventBus {
  Task<void> publish(ports::Event e) override {
    std::lock_guard lk(mu_);
    seen_.push_back(std::string(ports::event_type(e)));
    co_return;
  }
  std::vector<std::string> tags() const {
    std::lock_guard lk(mu_);
    return seen_;
  }
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
};

// RacingStore: the real store, with a hook run once after the nth read of a run's batches
// (with or without their records) from now on: a writer landing between a reader's read and
// its write. While `disk_full` is set, the claims and outcome writes of the worker fail as
// SQLite fails a write on a full disk, in its words; while `unreadable_runs` is set, the
// counts of a run's batches do not read.
class RacingStore final : public adapters::sqlite::TallyPushRepository {
 public:
  using TallyPushRepository::TallyPushRepository;
  std::atomic<bool> disk_full{false};
  // fill_after_claim: the disk fills right after the next claim, while its batches are sent.
  std::atomic<bool> fill_after_claim{false};
  std::atomic<int> claims_refused{0};
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> claim_due_batches(
      ports::PushScope scope, ports::UtcTime now, std::size_t limit) override {
    if (disk_full) {
      ++claims_refused;
      co_return fail(ports::StoreError::database("database or disk is full"));
    }
    auto claimed = co_await TallyPushRepository::claim_due_batches(std::move(scope), now, limit);
    if (claimed && !claimed->empty() && fill_after_claim.exchange(false)) disk_full = true;
    co_return claimed;
  }
  Task<Result<std::vector<bool>, ports::StoreError>> write_batches_if(
      std::vector<ports::BatchRowWrite> writes) override {
    if (disk_full) co_return fail(ports::StoreError::database("database or disk is full"));
    co_return co_await TallyPushRepository::write_batches_if(std::move(writes));
  }
  Task<Result<std::uint64_t, ports::StoreError>> requeue_claims(
      std::vector<ports::BatchClaim> claims) override {
    if (disk_full) co_return fail(ports::StoreError::database("database or disk is full"));
    co_return co_await TallyPushRepository::requeue_claims(std::move(claims));
  }
  // unreadable_runs: every count of a run's batches by state fails as a broken store fails.
  std::atomic<bool> unreadable_runs{false};
  Task<Result<std::vector<ports::BatchStateCount>, ports::StoreError>> session_state_counts(
      Uuid session_id) override {
    if (unreadable_runs) co_return fail(ports::StoreError::database("disk I/O error"));
    co_return co_await TallyPushRepository::session_state_counts(session_id);
  }
  void after_read(int nth, std::function<Task<void>()> hook) {
    reads_left_ = nth;
    hook_ = std::move(hook);
  }
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> session_batches(
      Uuid session_id) override {
    auto read = co_await TallyPushRepository::session_batches(session_id);
    co_await counted();
    co_return read;
  }
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> session_outline(
      Uuid session_id) override {
    auto read = co_await TallyPushRepository::session_outline(session_id);
    co_await counted();
    co_return read;
  }

 private:
  Task<void> counted() {
    if (hook_ && --reads_left_ == 0) {
      auto hook = std::exchange(hook_, nullptr);
      co_await hook();
    }
  }

  int reads_left_ = 0;
  std::function<Task<void>()> hook_;
};

class TallyPushCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    books_ = std::make_unique<testing::SyntheticCompany>(book_options());
    books_->install(tally_);
    tally_.start();
    integration_ =
        links_.add_integration(kCompany, "tally", books_->guid(), books_->options().name);
    vault_->put("auth.access_token", "token-1");
    vault_->put("auth.user_id", "31");
    vault_->put("auth.user_email", "owner@acme.in");
    vault_->put("app.active_company_id", std::to_string(kCompany));
    vault_->put("app.api_origin", links_.base_url());
    vault_->put("tally.7.integration_id", std::to_string(integration_));
    vault_->put("tally.7.company_guid", books_->guid());
    vault_->put("tally.7.company_name", books_->options().name);
    vault_->put("tally.7.first_sync_pending", "7");
    open_program();
  }
  // open_program: the store over the database file and the state over the adapters, started;
  // `restart` does it again over the same file and vault, as a new process of the program.
  void open_program() {
    auto handle =
        adapters::sqlite::db::open(dir_.file("quorvane.db"), adapters::sqlite::testing::kKey);
    ASSERT_TRUE(handle);
    db_ = *handle;
    store_ = std::make_shared<RacingStore>(*handle, runtime_.blocking());

    auto http = http::HttpClient::create();
    app::AppState::Adapters a;
    auto tally_config = *adapters::tally::TallyHostConfig::make(
        "127.0.0.1", static_cast<std::uint16_t>(tally_.port()));
    tally_config.request_timeout = std::chrono::milliseconds(1500);  // a Tally that stops answering
    tally_config.heavy_timeout = std::chrono::milliseconds(1500);
    tally_config.quick_timeout = std::chrono::milliseconds(1500);
    tune_tally(tally_config);
    a.tally = *adapters::tally::TallyClient::create(tally_config, http);
    auto integrations_config =
        adapters::integrations::IntegrationsConfig::from_url(links_.base_url().c_str());
    integrations_config.timeout = integrations_timeout();
    auto integrations =
        *adapters::integrations::IntegrationsClient::create(integrations_config, vault_, http);
    a.integrations = integrations->tally();
    a.busy_ingest = integrations->busy();
    a.vault = vault_;
    a.push_store = store_;
    adapt(a, http);
    state_ = app::AppState::create(std::move(a));

    app_.start(state_);
  }
  void restart() {
    app_.stop();
    state_.reset();
    store_.reset();
    db_.reset();
    open_program();
  }
  void TearDown() override { app_.stop(); }
  // adapt: a variant's own adapters, added before the state is made over them.
  virtual void adapt(app::AppState::Adapters&, const http::HttpClientPtr&) {}

  // call: the command's reply; for a start, what its run came to (see run_end).
  Reply call(const std::string& command, const Json& args = Json::object()) {
    Reply r = app_.call(command, args, std::chrono::seconds(60));
    if ((command == "tally_push_start" || command == "tally_push_reimport_all") &&
        r.status == 200 && r.body.is_string())
      return run_end(std::move(r));
    return r;
  }
  // run_end: a start answers once its run is under way. This waits for the run, which holds the
  // push-run lock to its end, and answers what the status says it came to: its id when it
  // stored batches, null when it had nothing to send, its error when it failed. A start that
  // joined an earlier run keeps its answer.
  Reply run_end(Reply started) {
    { auto held = block_on(state_->link->push_run_lock.lock()); }
    const Json status = app_.call("tally_push_status", Json::object()).body;
    const Json last = status.value("last_start", Json());
    if (!last.is_object() || last["session_id"] != started.body) return started;
    if (last["outcome"] == "nothing") return {200, nullptr};
    if (last["outcome"] == "failed") return {400, last["error"]};
    return started;
  }

  std::vector<ports::PushBatch> batches_of(const Json& session) {
    auto id = Uuid::parse(session.get<std::string>());
    EXPECT_TRUE(id);
    auto got = block_on(store_->session_batches(*id));
    EXPECT_TRUE(got);
    return got ? *got : std::vector<ports::PushBatch>{};
  }

  // sent_guids: the "guid" of every record the session's batches carry.
  std::multiset<std::string> sent_guids(const Json& session) {
    std::multiset<std::string> out;
    for (const auto& b : batches_of(session))
      for (const auto& r : Json::parse(b.records_json)) out.insert(r["guid"].get<std::string>());
    return out;
  }

  // settle: the session's batches answered "completed" and the watermarks moved the way the
  // session finish moves them.
  void settle(const Json& session) {
    for (const auto& b : batches_of(session)) {
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "completed", {}, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_done(b.id)));
    }
    auto done = batches_of(session);
    auto master = app::push::settled_class_watermark(done, app::push::BatchClass::Master);
    auto voucher = app::push::settled_class_watermark(done, app::push::BatchClass::Voucher);
    const auto guid = books_->guid();
    if (master)
      vault_->put(app::push::local_watermark_key(guid, app::push::WatermarkSide::Master),
                  std::to_string(*master));
    if (voucher)
      vault_->put(app::push::local_watermark_key(guid, app::push::WatermarkSide::Voucher),
                  std::to_string(*voucher));
    links_.set_watermarks(integration_, master, voucher);
  }

  std::optional<ports::QueuedManifest> manifest_of(const Json& session) {
    auto due = block_on(
        store_->due_manifests(std::chrono::system_clock::now() + std::chrono::hours(1), 100));
    EXPECT_TRUE(due);
    for (const auto& m : *due)
      if (m.run_key == session.get<std::string>()) return m;
    return std::nullopt;
  }

  // pass: one pass of the push worker, as the background task runs it.
  app::push::WorkerPass pass() {
    return boost::asio::co_spawn(runtime_.executor(), app::push::push_worker_pass(*state_, *bus_),
                                 boost::asio::use_future)
        .get();
  }
  // drain: passes until nothing is due (bounded).
  void drain() {
    for (int i = 0; i < 2000; ++i)
      if (pass() != app::push::WorkerPass::Sent) return;
    ADD_FAILURE() << "the queue did not drain";
  }
  const ports::PushBatch* batch_with(const std::vector<ports::PushBatch>& batches,
                                     const std::string& guid) {
    for (const auto& b : batches)
      if (b.records_json.find("\"" + guid + "\"") != std::string::npos) return &b;
    return nullptr;
  }

  std::shared_ptr<RecordingBus> bus_ = std::make_shared<RecordingBus>();

  virtual testing::SyntheticCompanyOptions book_options() const {
    return {.ledgers = 25, .vouchers = 80, .years = 1, .first_year = 2025};
  }
  virtual std::chrono::milliseconds integrations_timeout() const {
    return std::chrono::seconds(30);
  }
  virtual void tune_tally(adapters::tally::TallyHostConfig&) const {}

  // kinds_of: the records of the session's batches by "resource_type/kind" (the kind is the
  // fourth field of the batch key).
  std::map<std::string, std::size_t> kinds_of(const Json& session) {
    std::map<std::string, std::size_t> out;
    for (const auto& b : batches_of(session)) {
      std::vector<std::string> fields;
      std::size_t at = 0;
      for (std::size_t dash; (dash = b.batch_key.find('-', at)) != std::string::npos; at = dash + 1)
        fields.push_back(b.batch_key.substr(at, dash - at));
      EXPECT_GE(fields.size(), 4u) << b.batch_key;
      if (fields.size() >= 4) out[fields[2] + "/" + fields[3]] += b.total_records;
    }
    return out;
  }

  std::unique_ptr<testing::SyntheticCompany> books_;
  FakeTally tally_;
  FakeCloudLink links_;
  std::int64_t integration_ = 0;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  adapters::sqlite::testing::TempDir dir_;
  std::optional<adapters::sqlite::DbHandle> db_;
  ipc::DispatcherTestHost app_;
  Runtime& runtime_ = app_.runtime;
  std::shared_ptr<RacingStore> store_;
  app::AppStatePtr state_;
};

TEST_F(TallyPushCommands, FirstRunNothingNewThenExactlyTheEdits) {
  auto first = call("tally_push_start");
  ASSERT_EQ(first.status, 200) << first.body.dump();
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  EXPECT_EQ(Uuid::parse(first.body.get<std::string>())->version(), 4);

  // The whole book: every group, ledger and voucher once, in pending batches of one session.
  std::multiset<std::string> expected;
  for (std::size_t i = 0; i < 25; ++i) expected.insert(books_->ledger_guid(i));
  for (std::size_t i = 0; i < 80; ++i) expected.insert(books_->voucher_guid(i));
  auto sent = sent_guids(first.body);
  std::size_t groups = 0;
  for (const auto& g : sent) groups += g.find("-g") != std::string::npos;
  EXPECT_EQ(groups, 9u);
  for (auto it = sent.begin(); it != sent.end();)
    it = it->find("-g") != std::string::npos ? sent.erase(it) : std::next(it);
  EXPECT_EQ(sent, expected);
  for (const auto& b : batches_of(first.body)) {
    EXPECT_EQ(b.state, ports::BatchState::Pending);
    if (b.resource_type != "account" && b.resource_type != "client" &&
        b.resource_type != "vendor") {
      EXPECT_NE(b.batch_key.find("-r1-h"), std::string::npos)
          << b.batch_key;  // every voucher re-checked once
    }
  }

  // The first sync after the link: recorded as such, and no longer pending.
  auto held = links_.integration(integration_);
  ASSERT_EQ(held->sessions.size(), 1u);
  EXPECT_EQ(held->sessions[0]["session_id"], first.body);
  EXPECT_EQ(held->sessions[0]["trigger"], "manual");
  EXPECT_EQ(held->sessions[0]["trigger_reason"], "first_after_link");
  EXPECT_FALSE(vault_->peek("tally.7.first_sync_pending"));
  auto manifest = manifest_of(first.body);
  ASSERT_TRUE(manifest);
  auto proof = Json::parse(manifest->payload_json);
  EXPECT_EQ(proof["vouchers"].size(), 80u);
  EXPECT_EQ(proof["header"]["trigger"], "first");
  EXPECT_EQ(proof["header"]["pinned"], true);
  EXPECT_EQ(proof["header"]["complete"], true);

  // The worker, idle while the run read, is told that its batches are due.
  EXPECT_TRUE(block_on(state_->link->worker_wake.wait_for(std::chrono::milliseconds(0))));

  // While its batches wait, another start joins that run.
  auto joined = call("tally_push_start");
  EXPECT_EQ(joined.body, first.body);

  settle(first.body);
  auto again = call("tally_push_start");
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body, nullptr);
  // Neither the joined start nor a run with nothing to send tells the worker anything.
  EXPECT_FALSE(block_on(state_->link->worker_wake.wait_for(std::chrono::milliseconds(0))));
  EXPECT_EQ(links_.integration(integration_)->sessions.size(), 1u);
  EXPECT_EQ(*vault_->peek("push.ledger_repost_v1." + app::push::guid8(books_->guid())), "1");

  // Edits in Tally: a voucher altered, one deleted, two added, a ledger renamed.
  books_->alter_voucher(5);
  books_->delete_voucher(7);
  books_->add_vouchers(2);
  books_->rename_ledger(3, "Renamed Sales Ledger");
  auto edited = call("tally_push_start");
  ASSERT_TRUE(edited.body.is_string()) << edited.body.dump();
  EXPECT_NE(edited.body, first.body);
  EXPECT_EQ(sent_guids(edited.body),
            (std::multiset<std::string>{books_->ledger_guid(3), books_->voucher_guid(5),
                                        books_->voucher_guid(80), books_->voucher_guid(81)}));
  for (const auto& b : batches_of(edited.body))
    EXPECT_EQ(b.batch_key.find("-r1-"), std::string::npos) << b.batch_key;
  auto edited_proof = Json::parse(manifest_of(edited.body)->payload_json);
  std::set<std::string> live;
  for (const auto& v : edited_proof["vouchers"]) live.insert(v["external_id"].get<std::string>());
  EXPECT_EQ(live.size(), 81u);
  EXPECT_FALSE(live.contains(books_->voucher_guid(7)));
  EXPECT_EQ(links_.integration(integration_)->sessions.back()["trigger_reason"], "sync_now");
}

// The session start report is history only: a service that refuses it leaves the run, its
// batches and its answer as they are.
TEST_F(TallyPushCommands, ARefusedSessionStartReportStillAnswersTheRun) {
  links_.fail_next("POST", "/api/tally/" + std::to_string(integration_) + "/sessions", 503,
                   "unavailable", "try later");
  telemetry::LogCapture logs;
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  EXPECT_FALSE(batches_of(started.body).empty());
  EXPECT_TRUE(links_.integration(integration_)->sessions.empty());
  EXPECT_FALSE(vault_->peek("tally.7.first_sync_pending"));
  bool warned = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    warned = warned || r["fields"]["message"] == "session start report failed (history only)";
  EXPECT_TRUE(warned);
}

TEST_F(TallyPushCommands, FullResyncClearsTheServersBatchesBeforeTheyGo) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  auto refused = call("tally_push_reimport_all");
  EXPECT_EQ(refused.body["code"], "QX-SYNC-BUSY") << refused.body.dump();
  settle(first.body);

  // A deletion the service refuses ends the run with nothing of it left in the queue. The
  // account batch leads every run and keeps its key while the groups stay as they are.
  const auto lead_key = batches_of(first.body).front().batch_key;
  links_.fail_next("DELETE", "/api/tally/" + std::to_string(integration_) + "/records/" + lead_key,
                   500, "server_error", "boom");
  auto refused_delete = call("tally_push_reimport_all");
  EXPECT_TRUE(refused_delete.body.contains("code")) << refused_delete.body.dump();
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto latest = block_on(store_->latest_session(scope));
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ(latest->value().to_string(), first.body.get<std::string>());
  EXPECT_TRUE(links_.integration(integration_)->deleted_batches.empty());

  auto full = call("tally_push_reimport_all");
  ASSERT_TRUE(full.body.is_string()) << full.body.dump();
  std::vector<std::string> keys;
  for (const auto& b : batches_of(full.body)) keys.push_back(b.batch_key);
  EXPECT_EQ(links_.integration(integration_)->deleted_batches, keys);
  EXPECT_EQ(sent_guids(full.body).size(), 25u + 80u + 9u);  // from alter id 0
  auto due = block_on(store_->claim_due_batches(scope, std::chrono::system_clock::now(), 100));
  ASSERT_TRUE(due);
  EXPECT_EQ(due->size(), keys.size());  // released once the server's copies were cleared
  EXPECT_EQ(*vault_->peek("push.restore_session." + app::push::guid8(books_->guid())),
            full.body.get<std::string>());
}

TEST_F(TallyPushCommands, TallyThatStopsAnsweringMidReadStoresNothing) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string());
  settle(first.body);
  books_->add_vouchers(1);
  const auto skips_before = vault_->peek("push.skips." + app::push::guid8(books_->guid()));
  const auto wm_before = vault_->peek(
      app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher));

  const struct {
    const char* name;
    testing::ScriptedReply reply;
    const char* code;
  } cases[] = {
      {"refused", FakeTally::reply_status(500, "busy"), "QX-TALLY-NET-001"},
      {"cut off", FakeTally::reply_cut_off(books_->vouchers_reply("20250401", "20250430"), 300),
       "QX-TALLY-PROTO"},
      {"gone", {}, "QX-TALLY-SLOW"},  // it took the request and never answered: open, not absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int seen = 0;
    const bool gone = std::string(c.name) == "gone";
    tally_.on("QXVchReport", [&, reply = c.reply](std::string_view body) {
      if (++seen < 3)
        return FakeTally::reply(
            books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                   body.substr(body.find("<SVTODATE>") + 10, 8)));
      if (gone) return FakeTally::hang(FakeTally::reply(""), std::chrono::seconds(4));
      return reply;
    });
    auto r = call("tally_push_start");
    EXPECT_EQ(r.body["code"], std::string(c.code)) << r.body.dump();
    auto latest = block_on(
        store_->latest_session({std::to_string(kCompany), links_.base_url(), books_->guid()}));
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ(latest->value().to_string(), first.body.get<std::string>());
    EXPECT_EQ(vault_->peek("push.skips." + app::push::guid8(books_->guid())), skips_before);
    EXPECT_EQ(vault_->peek(app::push::local_watermark_key(books_->guid(),
                                                          app::push::WatermarkSide::Voucher)),
              wm_before);
    // The masters it had stored held back before the read broke are gone with it.
    auto left = block_on(store_->discard_held_batches(std::chrono::system_clock::now()));
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 0u);
  }
}

// A store that cannot grow (SQLite's answer on a full disk): the start is refused with words the
// user can act on, nothing is stored, and once there is room the next start stores the run.
TEST_F(TallyPushCommands, AFullDiskRefusesTheStartWithASentence) {
  // No free page left either: the run's first write needs a page the disk cannot give.
  adapters::sqlite::testing::sql(*db_, "VACUUM");
  const std::string pages = adapters::sqlite::testing::scalar(*db_, "PRAGMA page_count");
  adapters::sqlite::testing::sql(*db_, "PRAGMA max_page_count = " + pages);
  auto refused = call("tally_push_start");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "QX-PUSH-STORE") << refused.body.dump();
  EXPECT_EQ(refused.body["detail"],
            "The sync could not start: the disk of this computer is full, so Quorvane could not "
            "save what it read from Tally. Free some space, then sync again.")
      << refused.body.dump();
  auto none = block_on(
      store_->latest_session({std::to_string(kCompany), links_.base_url(), books_->guid()}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  adapters::sqlite::testing::sql(*db_, "PRAGMA max_page_count = 1073741823");
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  EXPECT_FALSE(batches_of(started.body).empty());
}

// A disk that fills while the run's batches wait to be sent: the worker cannot claim them, and
// the status says the disk is full, beside the run, for as long as it lasts; once there is room
// the next pass sends them and the words are gone. (A claim rewrites rows in place, so a store
// held to its size never refuses it: the store says what SQLite says on a full disk.)
TEST_F(TallyPushCommands, APushOnAFullDiskSaysSoWhileItLasts) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  store_->disk_full = true;

  EXPECT_EQ(pass(), app::push::WorkerPass::ClaimFailed);
  EXPECT_EQ(pass(), app::push::WorkerPass::ClaimFailed);
  Json status = call("tally_push_status").body;
  EXPECT_EQ(status["session_id"], started.body);
  EXPECT_EQ(status["state"], "running");
  ASSERT_TRUE(status.contains("stalled")) << status.dump();
  EXPECT_EQ(status["stalled"]["reason"], "disk_full");
  EXPECT_EQ(status["stalled"]["message"],
            "The disk of this computer is full, so Quorvane cannot record what it sends to the "
            "cloud. Sending waits and carries on by itself once you free some space; nothing is "
            "lost.");
  EXPECT_TRUE(text::parse_rfc3339(status["stalled"]["since"].get<std::string>()));
  for (const auto& b : batches_of(started.body)) EXPECT_EQ(b.state, ports::BatchState::Pending);

  store_->disk_full = false;
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);
  status = call("tally_push_status").body;
  EXPECT_FALSE(status.contains("stalled")) << status.dump();
  drain();
  EXPECT_EQ(call("tally_push_status").body["state"], "done");
}

// The push worker running as the program runs it, with its own waits; a test waits on what the
// worker does, with a generous bound for a busy machine.
class TallyPushWorkerRunning : public TallyPushCommands {
 protected:
  // The worker runs on a strand of its own runtime, so that the request to stop it is handed
  // to it on that strand.
  void start_worker() {
    worker_rt_ = std::make_unique<Runtime>(2);
    worker_strand_.emplace(boost::asio::make_strand(worker_rt_->executor()));
    worker_stop_ = std::make_unique<boost::asio::cancellation_signal>();
    worker_ended_ = boost::asio::co_spawn(
        *worker_strand_, app::push::push_worker_task(state_, bus_),
        boost::asio::bind_cancellation_slot(worker_stop_->slot(), boost::asio::use_future));
  }
  // stop_worker: the worker asked to end and waited for, as a process's worker ends: it leaves
  // at its next await, letting go of what it holds. (A runtime pulled from under it mid-send
  // could take a lock of the process with it: the watermark's send lock, say, which the next
  // sync then waits on for ever.)
  void stop_worker() {
    if (!worker_rt_) return;
    boost::asio::post(*worker_strand_, [stop = worker_stop_.get()] {
      stop->emit(boost::asio::cancellation_type::terminal);
    });
    bool ended_by_itself = true;
    try {
      worker_ended_.get();
    } catch (...) {  // the stop, as the await it met says it (one send's or a group's)
      ended_by_itself = false;
    }
    worker_stop_.reset();  // it and the strand hold the runtime's executor: gone first
    worker_strand_.reset();
    worker_rt_.reset();
    EXPECT_FALSE(ended_by_itself) << "the worker runs for the life of the process";
  }
  void TearDown() override {
    stop_worker();
    TallyPushCommands::TearDown();
  }
  // wait_until: polls until `done` holds, for at most four minutes (well short of the ten
  // minutes after which a batch left in flight is claimed again anyway).
  bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 4800; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  // refused_sync: a sync whose watermark the cloud refuses, taken to its end by the worker;
  // its session id, and in `status` the status that then says the watermark is kept.
  Json refused_sync(Json& status) {
    links_.refuse_watermarks(422, "invalid", "the watermark is ahead of the applied batches");
    auto started = call("tally_push_start");
    EXPECT_TRUE(started.body.is_string()) << started.body.dump();
    start_worker();
    EXPECT_TRUE(wait_until([&] {
      status = call("tally_push_status").body;
      return status["state"] == "done" && status.contains("unsent_watermark");
    })) << status.dump();
    return started.body;
  }
  std::vector<ports::PushBatch> in_state(const Json& session, ports::BatchState state) {
    std::vector<ports::PushBatch> out;
    for (auto& b : batches_of(session))
      if (b.state == state) out.push_back(std::move(b));
    return out;
  }

  std::unique_ptr<Runtime> worker_rt_;
  std::optional<boost::asio::strand<boost::asio::any_io_executor>> worker_strand_;
  std::unique_ptr<boost::asio::cancellation_signal> worker_stop_;
  std::future<void> worker_ended_;
};

// The disk fills while a pass's batches are out: the cloud takes them, but the store cannot
// record their outcomes, so they stay "in_flight" and the status says the disk is full. Once
// there is room, the worker's first write that goes through puts them back in the queue and
// they are sent again at once, each answered as a replay of what the cloud took: no wait for a
// stranded claim's age, no restart.
TEST_F(TallyPushWorkerRunning, BatchesLeftInFlightByAFullDiskMoveOnceThereIsRoom) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  const std::size_t batches = batches_of(started.body).size();
  ASSERT_GT(batches, 4u);  // more than one claim's worth
  store_->fill_after_claim = true;
  start_worker();

  // The claim went through, its outcomes did not, and the worker has tried again since.
  ASSERT_TRUE(wait_until([&] { return store_->claims_refused >= 2; }));
  const auto left = in_state(started.body, ports::BatchState::InFlight);
  ASSERT_FALSE(left.empty());
  Json status = call("tally_push_status").body;
  EXPECT_EQ(status["state"], "running");
  EXPECT_EQ(status["stalled"]["reason"], "disk_full") << status.dump();
  EXPECT_GT(status["in_progress"].get<std::uint64_t>(), 0u);
  const auto taken = links_.integration(integration_);
  ASSERT_TRUE(taken);
  for (const auto& b : left) EXPECT_TRUE(taken->batches.contains(b.batch_key)) << b.batch_key;

  store_->disk_full = false;
  ASSERT_TRUE(wait_until([&] { return call("tally_push_status").body["state"] == "done"; }))
      << call("tally_push_status").body.dump();
  status = call("tally_push_status").body;
  EXPECT_FALSE(status.contains("stalled")) << status.dump();
  EXPECT_EQ(status["in_progress"], 0);
  EXPECT_EQ(in_state(started.body, ports::BatchState::Done).size(), batches);
  const auto answered = links_.integration(integration_);
  for (const auto& before : left)
    EXPECT_EQ(answered->batches.at(before.batch_key).posts, 2) << before.batch_key;
  for (const auto& b : batches_of(started.body)) {
    const bool was_left = std::any_of(left.begin(), left.end(),
                                      [&](const ports::PushBatch& l) { return l.id == b.id; });
    EXPECT_EQ(b.attempts, was_left ? 2u : 1u) << b.batch_key;
    EXPECT_EQ(b.dispatch_status, "completed") << b.batch_key;
  }
}

// The cloud refuses the watermark of a sent run. The run is done, but the log does not say the
// watermark advanced and the status says the cloud has not taken it; it is kept, in the vault
// too, and sent again: after a restart the worker sends it once more, and once the cloud takes
// it the next sync has nothing to send (where it would have sent the whole book again).
TEST_F(TallyPushWorkerRunning, ARefusedWatermarkIsKeptAndSentUntilTheCloudTakesIt) {
  telemetry::LogCapture log;
  auto messages = [&] {
    std::multiset<std::string> out;
    for (const auto& r : log.records_for("qx_application::push"))
      out.insert(r["fields"].value("message", ""));
    return out;
  };
  Json status;
  const Json started = refused_sync(status);
  ASSERT_TRUE(status.contains("unsent_watermark")) << status.dump();
  EXPECT_EQ(status["unsent_watermark"]["message"],
            "The cloud has not taken the note of how far this computer has synced, so a sync now "
            "would send these records again. Quorvane keeps sending the note by itself until the "
            "cloud takes it; nothing is lost.");
  EXPECT_EQ(status["unsent_watermark"]["error"],
            "validation error: the watermark is ahead of the applied batches");
  EXPECT_TRUE(text::parse_rfc3339(status["unsent_watermark"]["since"].get<std::string>()));
  const auto done = batches_of(started);
  const auto master = app::push::settled_class_watermark(done, app::push::BatchClass::Master);
  const auto voucher = app::push::settled_class_watermark(done, app::push::BatchClass::Voucher);
  ASSERT_TRUE(master && voucher);
  EXPECT_FALSE(links_.integration(integration_)->watermark_voucher);
  EXPECT_EQ(messages().count("advanced watermark"), 0u);
  EXPECT_GE(messages().count("watermark not taken by the cloud — kept to send again"), 1u);
  const std::string kept_key = app::push::unsent_watermark_key(books_->guid());
  const auto kept = vault_->peek(kept_key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(Json::parse(*kept)["voucher"], *voucher);
  EXPECT_EQ(Json::parse(*kept)["master"], *master);

  // Refused again and again: sent again each time its wait is over, never said to advance.
  const std::string path = "/api/tally/" + std::to_string(integration_) + "/watermark";
  ASSERT_TRUE(wait_until([&] { return links_.count("PATCH", path) >= 3; }));
  EXPECT_EQ(messages().count("advanced watermark"), 0u);

  // A new process of the program sends what the vault kept, and the cloud takes it.
  stop_worker();
  restart();
  links_.take_watermarks();
  start_worker();
  ASSERT_TRUE(wait_until([&] {
    const auto held = links_.integration(integration_);
    return held->watermark_voucher == voucher && held->watermark_master == master &&
           !call("tally_push_status").body.contains("unsent_watermark");
  }));
  EXPECT_EQ(messages().count("advanced watermark"), 1u);
  EXPECT_FALSE(vault_->peek(kept_key));

  const std::size_t posts =
      links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records");
  auto next = call("tally_push_start");
  EXPECT_TRUE(next.body.is_null()) << next.body.dump();
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records"), posts);
}

// A sync started while a refused watermark is kept (the worker stopped, so only the start can
// send it) sends it first and, the cloud taking it now, starts from it: nothing to send.
TEST_F(TallyPushWorkerRunning, ASyncStartedWhileAWatermarkIsKeptSendsItFirst) {
  Json status;
  const Json started = refused_sync(status);
  ASSERT_TRUE(status.contains("unsent_watermark")) << status.dump();
  stop_worker();
  const auto done = batches_of(started);
  const auto voucher = app::push::settled_class_watermark(done, app::push::BatchClass::Voucher);
  ASSERT_TRUE(voucher);
  EXPECT_FALSE(links_.integration(integration_)->watermark_voucher);

  links_.take_watermarks();
  const std::string records = "/api/tally/" + std::to_string(integration_) + "/records";
  const std::size_t posts = links_.count("POST", records);
  auto next = call("tally_push_start");
  EXPECT_TRUE(next.body.is_null()) << next.body.dump();
  EXPECT_EQ(links_.count("POST", records), posts);
  EXPECT_EQ(links_.integration(integration_)->watermark_voucher, voucher);
  EXPECT_FALSE(call("tally_push_status").body.contains("unsent_watermark"));
  EXPECT_FALSE(vault_->peek(app::push::unsent_watermark_key(books_->guid())));
}

TEST_F(TallyPushCommands, StartUpDropsTheHeldBatchesAndProofOfARunThatNeverFinished) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  const auto finished = batches_of(first.body);
  ASSERT_FALSE(finished.empty());

  // A run killed while it read Tally: its masters stored, held back, never let go.
  const Uuid killed = Uuid::new_v4();
  std::vector<ports::PushBatch> partial;
  for (int i = 0; i < 2; ++i) {
    ports::PushBatch b;
    b.id = Uuid::new_v7();
    b.session_id = killed;
    b.resource_type = "account";
    b.batch_key = "tally-" + app::push::guid8(books_->guid()) + "-account-account-00" +
                  std::to_string(i + 1) + "-9";
    b.seq = i;
    b.total_records = 1;
    b.records_json = R"([{"external_id":"x"}])";
    b.next_attempt_at = std::chrono::system_clock::now() + ports::kHeldBackFor;
    partial.push_back(std::move(b));
  }
  ASSERT_TRUE(
      block_on(store_->insert_batches(partial, std::to_string(kCompany), links_.base_url())));
  // and the pieces of its proof written so far.
  ASSERT_TRUE(
      block_on(store_->put_manifest_piece(killed.to_string(), 1, R"({"external_id":"x"},)")));
  // Not a run in flight: a start is not joined to it.
  auto nothing = call("tally_push_start");
  EXPECT_EQ(nothing.body, nullptr) << nothing.body.dump();

  auto dropped =
      boost::asio::co_spawn(runtime_.executor(), app::push::discard_unreleased_batches(*state_),
                            boost::asio::use_future)
          .get();
  EXPECT_EQ(dropped, 2u);
  // Its proof pieces go too (they would otherwise stay unsent and unseen); the finished
  // run's proof stays as it was queued.
  EXPECT_EQ(block_on(store_->discard_manifest_pieces(std::nullopt)).value(), 0u);
  auto proof = manifest_of(first.body);
  ASSERT_TRUE(proof);
  EXPECT_EQ(Json::parse(proof->payload_json)["header"]["run_key"], first.body);
  auto gone = block_on(store_->session_batches(killed));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);
  EXPECT_EQ(batches_of(first.body), finished);
}

TEST_F(TallyPushCommands, AVoucherEditedWhileTheRunReadsIsSentByTheNextRun) {
  // While a middle month is read, Tally alters voucher 0 (its month already read) and then
  // voucher 79 (its month not yet read): the run sends 79's new version with the higher alter
  // id, and must not store a watermark that passes voucher 0's.
  ASSERT_EQ(books_->voucher_date(0).substr(0, 6), "202504");
  ASSERT_EQ(books_->voucher_date(79).substr(0, 6), "202603");
  int seen = 0;
  tally_.on("QXVchReport", [&](std::string_view body) {
    if (++seen == 6) {
      books_->alter_voucher(0);
      books_->alter_voucher(79);
    }
    return FakeTally::reply(books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                                   body.substr(body.find("<SVTODATE>") + 10, 8)));
  });
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  ASSERT_GT(seen, 6);
  EXPECT_EQ(Json::parse(manifest_of(first.body)->payload_json)["header"]["pinned"], false);
  drain();  // the worker sends it and the finish moves the watermarks
  EXPECT_EQ(call("tally_push_status").body["state"], "done");
  EXPECT_LE(std::stoll(*vault_->peek(
                app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher))),
            80);  // Tally's counter when the run began

  auto next = call("tally_push_start");
  ASSERT_TRUE(next.body.is_string()) << next.body.dump();
  EXPECT_EQ(sent_guids(next.body),
            (std::multiset<std::string>{books_->voucher_guid(0), books_->voucher_guid(79)}));
}

TEST_F(TallyPushCommands, PauseHoldsTheWorkerUntilResumed) {
  auto idle = call("tally_push_pause");
  EXPECT_EQ(idle.body["code"], "QX-PUSH-NOT-RUNNING") << idle.body.dump();
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();

  EXPECT_EQ(call("tally_push_pause").body, nullptr);
  EXPECT_EQ(call("tally_push_pause").body, nullptr);  // already paused: one span
  auto paused = call("tally_push_status").body;
  EXPECT_EQ(paused["state"], "running");
  EXPECT_EQ(paused["paused"]["by_user_id"], 31) << paused.dump();
  EXPECT_EQ(paused["paused"]["by_name"], "owner@acme.in");
  EXPECT_EQ(pass(), app::push::WorkerPass::Paused);
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records"), 0u);
  EXPECT_EQ(call("tally_push_history").body[0]["paused"], true);

  EXPECT_EQ(call("tally_push_resume").body, nullptr);
  EXPECT_EQ(call("tally_push_resume").body, nullptr);
  EXPECT_FALSE(call("tally_push_status").body.contains("paused"));
  drain();
  auto done = call("tally_push_status").body;
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["session_id"], started.body);
  EXPECT_TRUE(done.contains("finished_at"));
  EXPECT_TRUE(done.contains("last_synced_at"));
  EXPECT_EQ(done["unsent_records"], 0);

  // The finish report carries the pause, closed.
  const auto held = links_.integration(integration_);
  ASSERT_FALSE(held->finished_sessions.empty());
  const auto& report = held->finished_sessions.back();
  EXPECT_EQ(report["_session_id"], started.body);
  EXPECT_EQ(report["state"], "done");
  ASSERT_EQ(report["totals"]["control"]["pauses"].size(), 1u) << report.dump();
  EXPECT_TRUE(report["totals"]["control"]["pauses"][0].contains("resumed_at"));
  EXPECT_FALSE(report["totals"]["control"].contains("cancelled"));
  const auto tags = bus_->tags();
  EXPECT_EQ(tags.back(), "sync_completed");
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "sync_completed"), 1);
}

TEST_F(TallyPushCommands, CancelTakesOutWhatIsNotYetSent) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  // The worker has claimed the first batch and is sending it when the cancel comes.
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto claimed = block_on(store_->claim_due_batches(scope, std::chrono::system_clock::now(), 1));
  ASSERT_TRUE(claimed && claimed->size() == 1u);
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  const auto stamp = call("tally_push_status").body["cancelled"];
  EXPECT_EQ(stamp["by_user_id"], 31) << stamp.dump();

  const auto in_flight = claimed->front();
  std::size_t cancelled = 0;
  for (const auto& b : batches_of(started.body)) {
    if (b.id == in_flight.id) {
      EXPECT_EQ(b.state, ports::BatchState::InFlight);  // left to its dispatch
      continue;
    }
    EXPECT_EQ(b.state, ports::BatchState::DeadLetter) << b.batch_key;
    EXPECT_EQ(b.dispatch_status, "cancelled");
    EXPECT_EQ(b.last_error, "Cancelled before sending");
    ++cancelled;
  }
  EXPECT_GT(cancelled, 0u);
  const app::push::DispatchTarget target{books_->guid(), integration_, kCompany};
  auto outcome = boost::asio::co_spawn(runtime_.executor(),
                                       app::push::dispatch_batch(*state_, target, in_flight),
                                       boost::asio::use_future)
                     .get();
  EXPECT_EQ(outcome, app::push::DispatchOutcome::Imported);
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);  // nothing of it is claimed again
  auto status = call("tally_push_status").body;
  EXPECT_EQ(status["state"], "done") << status.dump();
  EXPECT_GT(status["skipped"].get<int>(), 0);
  EXPECT_GT(status["applied"].get<int>(), 0);
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);  // nothing left to cancel: no change
  EXPECT_EQ(call("tally_push_status").body["cancelled"], stamp);
  EXPECT_EQ(call("tally_push_pause").body["code"], "QX-PUSH-NOT-RUNNING");
  EXPECT_EQ(call("tally_push_retry_failed").body, nullptr);  // cancelled batches are not retried
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);
}

// The cancel's stamp names the signed-in user by the id the vault holds, read as a number; an
// id that does not read leaves the stamp without one rather than with a wrong one.
TEST_F(TallyPushCommands, ACancelStampCarriesTheUserIdOnlyWhenItReads) {
  const struct {
    const char* name;
    std::optional<std::string> user_id;
    Json expected;  // null: no by_user_id member
  } cases[] = {{"a number with blanks around it", " 42 ", 42},
               {"not a number", "abc", nullptr},
               {"absent", std::nullopt, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.user_id)
      vault_->put("auth.user_id", *c.user_id);
    else
      ASSERT_TRUE(block_on(vault_->remove("auth.user_id")));
    auto started = call("tally_push_start");
    ASSERT_TRUE(started.body.is_string()) << started.body.dump();
    ASSERT_EQ(call("tally_push_cancel").body, nullptr);
    const auto stamp = call("tally_push_session", {{"sessionId", started.body}}).body["cancelled"];
    ASSERT_TRUE(stamp.is_object()) << stamp.dump();
    EXPECT_EQ(stamp["by_name"], "owner@acme.in");
    if (c.expected.is_null())
      EXPECT_FALSE(stamp.contains("by_user_id")) << stamp.dump();
    else
      EXPECT_EQ(stamp["by_user_id"], c.expected) << stamp.dump();
  }
}

// A run whose batches were all answered is over: a cancel then stamps nothing on it.
TEST_F(TallyPushCommands, ACancelAfterTheRunEndedLeavesItAsItEnded) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  ASSERT_EQ(call("tally_push_status").body["state"], "done");
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  EXPECT_FALSE(
      call("tally_push_session", {{"sessionId", started.body}}).body.contains("cancelled"));
  const auto id = Uuid::parse(started.body.get<std::string>());
  ASSERT_TRUE(id);
  auto facts = block_on(store_->session_summary(*id));
  ASSERT_TRUE(facts && *facts && (*facts)->session);
  EXPECT_FALSE((*facts)->session->control_json) << *(*facts)->session->control_json;
  for (const auto& b : batches_of(started.body))
    EXPECT_EQ(b.state, ports::BatchState::Done) << b.batch_key;
}

// A cancel whose batch writes the store refuses is not answered as done; the same cancel,
// once the store takes writes again, takes the batches out.
TEST_F(TallyPushCommands, ACancelTheStoreDidNotTakeIsAnsweredAndCanBeRepeated) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  adapters::sqlite::testing::sql(*db_,
                                 "CREATE TRIGGER refuse_batch_writes BEFORE UPDATE ON "
                                 "tally_push_batch BEGIN SELECT RAISE(FAIL, 'no room'); END");
  auto refused = call("tally_push_cancel");
  EXPECT_EQ(refused.body["code"], "QX-PUSH-STORE") << refused.body.dump();
  for (const auto& b : batches_of(started.body))
    EXPECT_EQ(b.state, ports::BatchState::Pending) << b.batch_key;

  adapters::sqlite::testing::sql(*db_, "DROP TRIGGER refuse_batch_writes");
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  for (const auto& b : batches_of(started.body)) {
    EXPECT_EQ(b.state, ports::BatchState::DeadLetter) << b.batch_key;
    EXPECT_EQ(b.last_error, "Cancelled before sending");
  }
}

// A run from before runs had a session row cannot hold a pause, but a cancel still takes its
// unsent batches out.
TEST_F(TallyPushCommands, ARunWithoutItsRecordCannotBePausedButIsCancelled) {
  ports::PushBatch b;
  b.id = Uuid::new_v7();
  b.session_id = Uuid::new_v7();
  b.resource_type = "sales_invoice";
  b.batch_key = "tally-" + app::push::guid8(books_->guid()) + "-sales_invoice-sales-001";
  b.total_records = 1;
  b.records_json = R"([{"guid":"v-old"}])";
  ASSERT_TRUE(block_on(store_->insert_batch(b, std::to_string(kCompany), links_.base_url())));
  auto paused = call("tally_push_pause");
  EXPECT_EQ(paused.body["code"], "QX-PUSH-NO-SESSION") << paused.body.dump();
  ASSERT_EQ(batches_of(Json(b.session_id.to_string()))[0].state, ports::BatchState::Pending);

  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  auto rows = batches_of(Json(b.session_id.to_string()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, ports::BatchState::DeadLetter);
  EXPECT_EQ(rows[0].dispatch_status, "cancelled");
  EXPECT_EQ(rows[0].last_error, "Cancelled before sending");
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records"), 0u);
}

// With no Tally company bound there is nothing to cancel: the run's batches stay as they were,
// and the flag that stops a session start is left alone when no start is running.
TEST_F(TallyPushCommands, CancelWithNoCompanyBoundChangesNothing) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  ASSERT_TRUE(block_on(vault_->remove("tally.7.integration_id")));
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  EXPECT_FALSE(state_->link->cancel_requested.load());
  for (const auto& b : batches_of(started.body))
    EXPECT_EQ(b.state, ports::BatchState::Pending) << b.batch_key;
  vault_->put("tally.7.integration_id", std::to_string(integration_));
  EXPECT_FALSE(call("tally_push_status").body.contains("cancelled"));
}

// A cancel ends a pause with its own time; a later resume and a second cancel, while a batch is
// still being sent, change nothing of it.
TEST_F(TallyPushCommands, CancelOfAPausedRunIsFinalAndKeepsTheFirstStamp) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto claimed = block_on(store_->claim_due_batches(scope, std::chrono::system_clock::now(), 1));
  ASSERT_TRUE(claimed && claimed->size() == 1u);
  ASSERT_EQ(call("tally_push_pause").body, nullptr);
  ASSERT_TRUE(call("tally_push_status").body.contains("paused"));

  EXPECT_EQ(call("tally_push_cancel").body, nullptr);
  const Json first = call("tally_push_status").body;
  EXPECT_FALSE(first.contains("paused")) << first.dump();
  ASSERT_TRUE(first.contains("cancelled")) << first.dump();
  EXPECT_EQ(first["cancelled"]["by_user_id"], 31);
  const auto id = Uuid::parse(started.body.get<std::string>());
  auto control = block_on(app::push::read_session_control(*store_, *id));
  ASSERT_EQ(control.pauses.size(), 1u);
  ASSERT_TRUE(control.cancelled);
  EXPECT_EQ(control.pauses[0].resumed_at, control.cancelled->at);
  EXPECT_FALSE(app::push::is_paused(control));

  vault_->put("auth.user_id", "32");
  vault_->put("auth.user_email", "clerk@acme.in");
  EXPECT_EQ(call("tally_push_resume").body, nullptr);
  EXPECT_EQ(call("tally_push_pause").body, nullptr);
  EXPECT_EQ(call("tally_push_cancel").body, nullptr);  // the claimed batch is still in flight
  EXPECT_EQ(call("tally_push_status").body["cancelled"], first["cancelled"]);
  auto again = block_on(app::push::read_session_control(*store_, *id));
  EXPECT_EQ(again.pauses.size(), 1u);
  EXPECT_EQ(again.pauses[0].resumed_at, control.pauses[0].resumed_at);
  EXPECT_EQ(again.cancelled->by_name, "owner@acme.in");
  for (const auto& b : batches_of(started.body))
    EXPECT_EQ(b.state, b.id == claimed->front().id ? ports::BatchState::InFlight
                                                   : ports::BatchState::DeadLetter)
        << b.batch_key;
  EXPECT_NE(pass(), app::push::WorkerPass::Paused);
}

// Back to the practice home while the company's sync runs keeps the company for the run and
// only shows the practice view; once the run has ended, leaving drops the company.
TEST_F(TallyPushCommands, LeavingACompanyWhoseSyncRunsKeepsItForTheRun) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  ASSERT_EQ(call("tally_push_status").body["state"], "running");
  EXPECT_EQ(call("firm_leave_company").body, nullptr);
  EXPECT_EQ(vault_->peek("app.practice_view"), "1");
  EXPECT_EQ(vault_->peek("app.active_company_id"), std::to_string(kCompany));

  for (const auto& b : batches_of(started.body)) {
    ASSERT_TRUE(block_on(
        store_->record_dispatch_result(b.id, "completed", {}, std::nullopt, std::nullopt)));
    ASSERT_TRUE(block_on(store_->mark_done(b.id)));
  }
  EXPECT_EQ(call("firm_leave_company").body, nullptr);
  EXPECT_FALSE(vault_->peek("app.practice_view"));
  EXPECT_FALSE(vault_->peek("app.active_company_id"));
}

TEST_F(TallyPushCommands, LinkStatusCarriesThePushEnginesSnapshotOfTheLatestRun) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  auto sync = call("tally_link_status").body["linked_company_sync"];
  EXPECT_EQ(sync["running"], true) << sync.dump();
  EXPECT_EQ(sync["last_result"], nullptr);
  EXPECT_EQ(sync["last_finished_at"], nullptr);  // no earlier run applied anything

  // One batch imported with failed records, one never answered, the rest done.
  auto rows = batches_of(started.body);
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& b = rows[i];
    if (i == 0) {
      ports::BatchCounts counts{.created = b.total_records - 2, .failed = 1, .held = 1};
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "partial", counts, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_failed(b.id, "Some records failed — see the errors below.",
                                               31536000, false)));
    } else if (i == 1) {
      ASSERT_TRUE(block_on(store_->mark_failed(b.id, "network error: reset", 31536000, true)));
    } else {
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "completed", {}, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_done(b.id)));
    }
  }
  auto status = call("tally_push_status").body;
  ASSERT_EQ(status["state"], "done_with_errors") << status.dump();
  sync = call("tally_link_status").body["linked_company_sync"];
  EXPECT_EQ(sync["running"], false);
  EXPECT_EQ(sync["last_result"], "done_with_errors");
  EXPECT_EQ(sync["last_failed"], status["summary"]["failed"]);
  EXPECT_EQ(sync["last_held"], status["summary"]["held"]);
  EXPECT_EQ(sync["last_held"], 1);
  EXPECT_GE(sync["last_failed"].get<int>(), 1);
  EXPECT_EQ(sync["last_finished_at"], status["finished_at"]);
  ASSERT_TRUE(sync.contains("last_not_sent")) << sync.dump();
  EXPECT_EQ(sync["last_not_sent"], status["not_sent"]);
  EXPECT_EQ(sync["last_not_sent"]["records"], rows[1].total_records);
  EXPECT_EQ(sync["last_not_sent"]["last_error"], "network error: reset");
  EXPECT_EQ(sync["first_sync_pending"], false);

  // While the next run runs, the last finish shown is the last run that applied anything.
  auto next = call("tally_push_start");
  ASSERT_TRUE(next.body.is_string()) << next.body.dump();
  ASSERT_NE(next.body, started.body);
  const auto running = call("tally_push_status").body;
  ASSERT_EQ(running["state"], "running") << running.dump();
  sync = call("tally_link_status").body["linked_company_sync"];
  EXPECT_EQ(sync["running"], true);
  EXPECT_EQ(sync["last_result"], nullptr);
  EXPECT_FALSE(running["last_synced_at"].is_null()) << running.dump();
  EXPECT_EQ(sync["last_finished_at"], running["last_synced_at"]);
}

TEST_F(TallyPushCommands, SwitchingCompanyStopsTheRunningSync) {
  vault_->put("auth.companies",
              R"([{"id":7,"name":"Acme","company_seo":null,"gst":null,"role":"company_owner"},)"
              R"({"id":9,"name":"Beta","company_seo":null,"gst":null,"role":"company_owner"}])");
  app::session::pause_company_refresh(std::chrono::seconds(600));  // the list as just fetched
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto claimed = block_on(store_->claim_due_batches(scope, std::chrono::system_clock::now(), 1));
  ASSERT_TRUE(claimed && claimed->size() == 1u);

  // Choosing the company already active stops nothing.
  auto same = call("tally_set_active_company", {{"companyId", kCompany}});
  ASSERT_EQ(same.status, 200) << same.body.dump();
  EXPECT_EQ(same.body["stopped_sync"], false);
  EXPECT_EQ(same.body["sync_start_error"], nullptr);

  auto r = call("tally_set_active_company", {{"companyId", 9}, {"startSync", true}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["company"]["id"], 9);
  EXPECT_EQ(r.body["stopped_sync"], true);
  // Beta has no Tally link here: the sync it asked for cannot start, and says why.
  ASSERT_TRUE(r.body["sync_start_error"].is_string()) << r.body.dump();
  // In the refusal's own words, without the kind's "Invalid input: " before them.
  EXPECT_EQ(r.body["sync_start_error"], "No Tally company is connected yet.") << r.body.dump();
  EXPECT_EQ(vault_->peek("app.active_company_id"), "9");

  const auto& sending = claimed->front();
  for (const auto& b : batches_of(started.body)) {
    EXPECT_EQ(b.state, ports::BatchState::DeadLetter) << b.batch_key;
    EXPECT_EQ(b.dispatch_status, "cancelled");
    EXPECT_EQ(b.last_error,
              b.id == sending.id ? "Cancelled while sending" : "Cancelled before sending");
  }
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records/" +
                                     sending.batch_key + "/cancel"),
            1u);
  const auto control = block_on(
      app::push::read_session_control(*store_, *Uuid::parse(started.body.get<std::string>())));
  EXPECT_TRUE(control.cancelled);
}

TEST_F(TallyPushCommands, ANewRunSupersedesOnlyTheFailuresNoOneTookMeanwhile) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  auto rows = batches_of(first.body);
  ASSERT_GE(rows.size(), 2u);
  const auto taken = rows[0], left = rows[1];
  for (const auto& b : {taken, left})
    ASSERT_TRUE(block_on(store_->mark_failed(b.id, "server error HTTP 503: later", 0, false)));

  // The worker claims the first failure again after the new run has read the old run's rows.
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  store_->after_read(2, [this, scope]() -> Task<void> {
    auto claimed = co_await store_->claim_due_batches(scope, std::chrono::system_clock::now(), 1);
    EXPECT_TRUE(claimed && claimed->size() == 1u);
  });
  auto again = call("tally_push_start");
  ASSERT_EQ(again.status, 200) << again.body.dump();

  auto now = batches_of(first.body);
  const auto find = [&](const Uuid& id) {
    return *std::find_if(now.begin(), now.end(), [&](const auto& b) { return b.id == id; });
  };
  const auto still = find(taken.id);
  EXPECT_EQ(still.state, ports::BatchState::InFlight);  // left to its dispatch
  EXPECT_NE(still.dispatch_status, "superseded");
  EXPECT_EQ(still.attempts, taken.attempts + 1);
  const auto gone = find(left.id);
  EXPECT_EQ(gone.state, ports::BatchState::DeadLetter);
  EXPECT_EQ(gone.dispatch_status, "superseded");
  EXPECT_EQ(gone.last_error, "superseded by a newer sync");
}

// The automatic sync never makes the first sync after a link: while it is pending an automatic
// start answers no session at once, reads nothing from Tally and stores nothing.
TEST_F(TallyPushCommands, AnAutomaticStartWhileTheFirstSyncIsPendingTakesNothing) {
  tally_.clear_requests();
  auto started =
      boost::asio::co_spawn(runtime_.executor(),
                            app::push::start_push(*state_, *bus_, app::push::PushMode::Auto,
                                                  app::push::TriggerReason::Periodic),
                            boost::asio::use_future)
          .get();
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_FALSE(*started);
  EXPECT_EQ(tally_.request_count(), 0u);
  auto latest = block_on(
      store_->latest_session({std::to_string(kCompany), links_.base_url(), books_->guid()}));
  ASSERT_TRUE(latest);
  EXPECT_FALSE(*latest);
  EXPECT_EQ(vault_->peek("tally.7.first_sync_pending"), "7");
}

// The last run's failures are superseded by the next start whatever becomes of that start.
TEST_F(TallyPushCommands, ARunThatFailsStillSupersedesTheLastRunsFailures) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  const auto failed = batches_of(first.body).front();
  ASSERT_TRUE(block_on(store_->mark_failed(failed.id, "server error HTTP 503: later", 0, false)));
  tally_.on("QXVchReport", FakeTally::reply_status(500, "busy"));
  auto broke = call("tally_push_start");
  EXPECT_EQ(broke.body["code"], "QX-TALLY-NET-001") << broke.body.dump();
  std::size_t seen = 0;
  for (const auto& b : batches_of(first.body)) {
    if (b.id != failed.id) continue;
    ++seen;
    EXPECT_EQ(b.state, ports::BatchState::DeadLetter);
    EXPECT_EQ(b.dispatch_status, "superseded");
    EXPECT_EQ(b.last_error, "superseded by a newer sync");
  }
  EXPECT_EQ(seen, 1u);
}

// A run with nothing above the watermark stores no batch and answers no session, but leaves its
// skip summary and its proof under its own session id, and says why it sent nothing.
TEST_F(TallyPushCommands, ARunWithNothingToSendStillLeavesItsSkipsAndProof) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  const std::string skips_key = "push.skips." + app::push::guid8(books_->guid());
  ASSERT_TRUE(block_on(vault_->remove(skips_key)));
  telemetry::LogCapture logs;
  auto again = call("tally_push_start");
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body, nullptr);
  auto skips = vault_->peek(skips_key);
  ASSERT_TRUE(skips);
  const auto session = Json::parse(*skips)["session_id"];
  ASSERT_TRUE(session.is_string()) << *skips;
  EXPECT_NE(session, first.body);
  EXPECT_TRUE(manifest_of(session));
  bool said = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    said = said || r["fields"]["message"] == "nothing to sync — already at the watermark";
  EXPECT_TRUE(said);
}

// WindowBus: each "sync_setup" event published, with how many voucher windows Tally had been
// asked for when it was.
struct WindowBus final : ports::EventBus {
  explicit WindowBus(const FakeTally& tally) : tally_(tally) {}
  Task<void> publish(ports::Event e) override {
    if (auto* s = std::get_if<ports::events::SyncSetup>(&e)) {
      std::size_t asked = 0;
      for (const auto& r : tally_.routes()) asked += r == "QXVchReport";
      std::lock_guard lk(mu_);
      seen.push_back({s->phase, s->window_index, s->window_count, asked});
    }
    co_return;
  }
  struct Seen {
    std::string phase;
    std::uint32_t index, count;
    std::size_t windows_asked;
  };
  const FakeTally& tally_;
  std::mutex mu_;
  std::vector<Seen> seen;
};

// The UI is told of each month before it is read: window k of N while k - 1 windows were
// asked for, N being the number of months read.
TEST_F(TallyPushCommands, EachVoucherWindowIsAnnouncedBeforeItIsRead) {
  tally_.clear_requests();
  WindowBus bus(tally_);
  auto started =
      boost::asio::co_spawn(runtime_.executor(),
                            app::push::start_push(*state_, bus, app::push::PushMode::Manual,
                                                  app::push::TriggerReason::SyncNow),
                            boost::asio::use_future)
          .get();
  ASSERT_TRUE(started) << started.error().display();
  ASSERT_TRUE(*started);
  std::size_t months = 0;
  for (const auto& r : tally_.routes()) months += r == "QXVchReport";
  ASSERT_GT(months, 1u);
  ASSERT_EQ(bus.seen.size(), months);
  for (std::size_t i = 0; i < months; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bus.seen[i].phase, "pulling");
    EXPECT_EQ(bus.seen[i].index, i + 1);
    EXPECT_EQ(bus.seen[i].count, months);
    EXPECT_EQ(bus.seen[i].windows_asked, i);
  }
}

// Balances already sent today and no check asked for: neither the ledger balances nor the
// stock are read again; the cost centres are read on every run. Unreadable voucher types
// leave the run whole, classified by the types' names.
TEST_F(TallyPushCommands, WhatARunReadsBesideTheBooks) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  books_->add_vouchers(1);
  vault_->put("recon.balances_on." + app::push::guid8(books_->guid()),
              text::utc_date_text(std::chrono::system_clock::now()));
  tally_.on("QXVchTypes", FakeTally::reply_status(500, "busy"));
  tally_.clear_requests();
  telemetry::LogCapture logs;
  auto again = call("tally_push_start");
  ASSERT_TRUE(again.body.is_string()) << again.body.dump();
  EXPECT_EQ(sent_guids(again.body), (std::multiset<std::string>{books_->voucher_guid(80)}));
  std::size_t balances = 0, stock_reports = 0, centres = 0;
  for (const auto& body : tally_.bodies()) {
    const auto route = FakeTally::route_of(body);
    balances += route == "QXLedgerBalances";
    stock_reports += route == "QXStockItems" && body.find("<SVFROMDATE") != std::string::npos;
    centres += route == "QXCostCentres";
  }
  EXPECT_EQ(balances, 0u);
  EXPECT_EQ(stock_reports, 0u);
  EXPECT_EQ(centres, 1u);
  bool warned = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    warned = warned || r["fields"]["message"] ==
                           "voucher-type masters unavailable — classifying by literal name";
  EXPECT_TRUE(warned);
}

// A voucher dated after today: the last month read reaches its date, and the log says so.
TEST_F(TallyPushCommands, AVoucherDatedAfterTodayIsReadToItsDate) {
  const auto ahead = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                     std::chrono::days{20};
  const std::string iso = text::utc_date_text(ahead);
  std::string basic = iso;
  std::erase(basic, '-');
  tally_.on("QXVchDates",
            FakeTally::reply("<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><V><DATE>" +
                             basic + "</DATE></V></DATA></BODY></ENVELOPE>"));
  tally_.clear_requests();
  telemetry::LogCapture logs;
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  std::string last_to;
  for (const auto& body : tally_.bodies())
    if (FakeTally::route_of(body) == "QXVchReport")
      last_to = body.substr(body.find("<SVTODATE>") + 10, 8);
  EXPECT_EQ(last_to, basic);
  bool said = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    said =
        said || (r["fields"]["message"] == "vouchers dated after today — the read reaches them" &&
                 r["fields"]["pull_to"] == iso);
  EXPECT_TRUE(said);
}

// A run with nothing to send moves the watermarks past what it read: the master one to Tally's
// counter while the counters stood still through the run (not while they moved), the voucher
// one past vouchers it left out; each locally and on the server.
TEST_F(TallyPushCommands, ARunWithNothingToSendMovesTheWatermarksPastWhatItRead) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  const auto counter = [&](const char* tag) {
    const std::string reply = books_->current_company_reply();
    const auto at = reply.find(">", reply.find(std::string("<") + tag)) + 1;
    return std::stoll(reply.substr(at, reply.find('<', at) - at));
  };
  const auto local = [&](app::push::WatermarkSide side) {
    return std::stoll(*vault_->peek(app::push::local_watermark_key(books_->guid(), side)));
  };
  const auto settled = local(app::push::WatermarkSide::Master);
  ASSERT_EQ(counter("ALTMSTID"), settled);
  // Tally counts masters the run never sends (units, stock groups, masters deleted since): its
  // master counter stands above every master read.
  const auto tally_master = settled + 12;
  std::atomic<bool> reading_vouchers = false, moves = false;
  tally_.on("QXCurrentCompany", [&](std::string_view) {
    std::string reply = books_->current_company_reply();
    const auto at = reply.find(">", reply.find("<ALTMSTID")) + 1;
    const auto shown = tally_master + (moves && reading_vouchers ? 1 : 0);
    reply.replace(at, reply.find('<', at) - at, std::to_string(shown));
    return FakeTally::reply(reply);
  });
  tally_.on("QXVchReport", [&](std::string_view body) {
    reading_vouchers = true;
    return FakeTally::reply(books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                                   body.substr(body.find("<SVTODATE>") + 10, 8)));
  });

  // The counter moves while the vouchers are read: the master watermark stays.
  moves = true;
  telemetry::LogCapture logs;
  auto moving = call("tally_push_start");
  ASSERT_EQ(moving.body, nullptr) << moving.body.dump();
  EXPECT_EQ(local(app::push::WatermarkSide::Master), settled);
  auto said = [&](const std::string& message) {
    for (const auto& r : logs.records_for("qx_application::push"))
      if (r["fields"]["message"] == message) return true;
    return false;
  };
  EXPECT_FALSE(said("nothing to send — master watermark moved to Tally's counter"));

  moves = false;
  reading_vouchers = false;
  auto stable = call("tally_push_start");
  ASSERT_EQ(stable.body, nullptr) << stable.body.dump();
  EXPECT_EQ(local(app::push::WatermarkSide::Master), tally_master);
  EXPECT_EQ(links_.integration(integration_)->watermark_master, tally_master);
  EXPECT_TRUE(said("nothing to send — master watermark moved to Tally's counter"));

  // A voucher made a draft in Tally: left out, and the voucher watermark moves past it.
  books_->make_optional(12);
  const auto tally_voucher = counter("ALTVCHID");
  ASSERT_GT(tally_voucher, local(app::push::WatermarkSide::Voucher));
  auto drafts = call("tally_push_start");
  ASSERT_EQ(drafts.body, nullptr) << drafts.body.dump();
  EXPECT_EQ(local(app::push::WatermarkSide::Voucher), tally_voucher);
  EXPECT_EQ(links_.integration(integration_)->watermark_voucher, tally_voucher);
  EXPECT_TRUE(said("skip-only session — watermark advanced past skipped vouchers"));
}

// A watermark above everything Tally holds (a restored backup) is taken as 0: the run sends the
// book again and says it rewound.
TEST_F(TallyPushCommands, AWatermarkAboveTallysBooksSendsThemAgain) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  vault_->put(app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher),
              "5000");
  links_.set_watermarks(integration_, links_.integration(integration_)->watermark_master, 5000);
  telemetry::LogCapture logs;
  auto again = call("tally_push_start");
  ASSERT_TRUE(again.body.is_string()) << again.body.dump();
  std::size_t vouchers = 0;
  for (const auto& g : sent_guids(again.body))
    for (std::size_t i = 0; i < 80; ++i) vouchers += g == books_->voucher_guid(i);
  EXPECT_EQ(vouchers, 80u);
  EXPECT_EQ(Json::parse(manifest_of(again.body)->payload_json)["header"]["rewound"], true);
  bool warned = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    warned =
        warned || (r["fields"]["message"] ==
                       "watermark above everything in Tally (restored backup?) — resending all" &&
                   r["fields"]["kind"] == "voucher" && r["fields"]["since"] == 5000);
  EXPECT_TRUE(warned);
}

// The session row and the start report say what started the run: a full re-sync reports its
// mode with restore and the program's version and platform, and two of them over unchanged
// books cut the same batch keys; an automatic run keeps no user on its session row.
TEST_F(TallyPushCommands, TheSessionRowAndStartReportSayWhatStartedTheRun) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  std::vector<std::vector<std::string>> keys;
  for (int i = 0; i < 2; ++i) {
    auto full = call("tally_push_reimport_all");
    ASSERT_TRUE(full.body.is_string()) << full.body.dump();
    keys.emplace_back();
    for (const auto& b : batches_of(full.body)) keys.back().push_back(b.batch_key);
    const auto report = links_.integration(integration_)->sessions.back();
    EXPECT_EQ(report["session_id"], full.body);
    EXPECT_EQ(report["trigger"], "full_resync");
    EXPECT_EQ(report["trigger_reason"], "full_resync");
    EXPECT_EQ(report["restore"], true);
    EXPECT_EQ(report["client"], nlohmann::json({{"app_version", "0.23.1"}, {"platform", "linux"}}));
    EXPECT_TRUE(text::parse_rfc3339(report["started_at"].get<std::string>()));
    settle(full.body);
  }
  EXPECT_EQ(keys[0], keys[1]);

  books_->add_vouchers(1);
  auto started =
      boost::asio::co_spawn(runtime_.executor(),
                            app::push::start_push(*state_, *bus_, app::push::PushMode::Auto,
                                                  app::push::TriggerReason::Periodic),
                            boost::asio::use_future)
          .get();
  ASSERT_TRUE(started && *started);
  auto facts = block_on(store_->session_summary(**started));
  ASSERT_TRUE(facts && *facts && (*facts)->session);
  const auto& meta = (*facts)->session->meta;
  EXPECT_EQ(meta.trigger, "auto");
  EXPECT_EQ(meta.trigger_reason, "periodic");
  EXPECT_FALSE(meta.started_by_user_id);
  EXPECT_FALSE(meta.started_by_name);
  const auto report = links_.integration(integration_)->sessions.back();
  EXPECT_EQ(report["trigger"], "auto");
  EXPECT_FALSE(report.value("restore", false));
}
TEST_F(TallyPushCommands, RetryRebuildsFailedBatchesFromTallyAndLeavesDraftsOut) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  auto batches = batches_of(started.body);
  const auto* vouchers = batch_with(batches, books_->voucher_guid(10));
  const auto* ledgers = batch_with(batches, books_->ledger_guid(0));
  ASSERT_TRUE(vouchers && ledgers);
  // The service failed both for good; Tally changes meanwhile.
  for (const auto* b : {vouchers, ledgers}) {
    ASSERT_TRUE(block_on(store_->record_dispatch_result(b->id, "failed", {}, "[]", std::nullopt)));
    ASSERT_TRUE(
        block_on(store_->mark_failed(b->id, "Server marked this batch failed.", 31536000, false)));
  }
  books_->make_optional(10);
  books_->alter_voucher(14);  // a payment, as voucher 10
  books_->rename_ledger(0, "Renamed Customer");
  EXPECT_EQ(call("tally_push_status").body["state"], "done_with_errors");

  std::string done_key;
  for (const auto& b : batches)
    if (b.id != vouchers->id && b.id != ledgers->id) done_key = b.batch_key;
  ASSERT_FALSE(done_key.empty());
  EXPECT_EQ(call("tally_push_retry_batch", {{"batchKey", done_key}}).body, nullptr);
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);  // a batch that succeeded is not sent again
  auto retried = call("tally_push_retry_failed");
  ASSERT_EQ(retried.body, nullptr) << retried.body.dump();

  for (const auto& b : batches_of(started.body)) {
    if (b.id != vouchers->id && b.id != ledgers->id) continue;
    EXPECT_EQ(b.state, ports::BatchState::Failed);
    EXPECT_EQ(b.last_error, "manual retry");
    const auto records = Json::parse(b.records_json);
    std::set<std::string> guids;
    for (const auto& r : records) guids.insert(r["guid"].get<std::string>());
    if (b.id == vouchers->id) {
      EXPECT_FALSE(guids.contains(books_->voucher_guid(10)));  // now a draft: never sent
      EXPECT_TRUE(guids.contains(books_->voucher_guid(14)));
      for (const auto& r : records)
        if (r["guid"] == books_->voucher_guid(14)) {
          EXPECT_NE(r.dump().find("(edited)"), std::string::npos);
        }
    } else {
      for (const auto& r : records)
        if (r["guid"] == books_->ledger_guid(0)) {
          EXPECT_EQ(r["name"], "Renamed Customer") << r.dump();
        }
    }
  }
  drain();
  auto after = call("tally_push_status").body;
  EXPECT_EQ(after["state"], "done") << after.dump();
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records"),
            batches.size() + 2);  // each batch once, the two retried ones twice
}

// Failures that a retry cannot mend are left alone: a kind the service has no type for, a
// cancelled batch, one superseded, and one the service refused as unsupported.
TEST_F(TallyPushCommands, ARetryLeavesWhatItCannotMend) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  const struct {
    const char* status;
    const char* error;
  } cases[] = {{"coming_soon", "coming_soon"},
               {"cancelled", "Cancelled before sending"},
               {"superseded", "superseded by a newer sync"},
               {"failed", "unsupported: no such kind"}};
  const auto b = batches_of(started.body).back();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(
        block_on(store_->record_dispatch_result(b.id, c.status, {}, std::nullopt, std::nullopt)));
    ASSERT_TRUE(block_on(store_->mark_failed(b.id, c.error, 31536000, true)));
    tally_.clear_requests();
    EXPECT_EQ(call("tally_push_retry_failed").body, nullptr);
    EXPECT_EQ(call("tally_push_retry_batch", {{"batchKey", b.batch_key}}).body, nullptr);
    for (const auto& r : batches_of(started.body))
      if (r.id == b.id) {
        EXPECT_EQ(r.state, ports::BatchState::DeadLetter);
        EXPECT_EQ(r.last_error, c.error);
      }
    EXPECT_EQ(tally_.request_count(), 0u);  // nothing to rebuild: Tally is not asked
  }
}

// One batch retried by its key, with no company open in Tally first and then with it open: the gate
// refuses and nothing is touched; then only that batch is made due, a voucher deleted in Tally
// since keeping its old record.
TEST_F(TallyPushCommands, RetryingOneBatchTouchesOnlyThatBatch) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  auto batches = batches_of(started.body);
  const auto* vouchers = batch_with(batches, books_->voucher_guid(10));
  const auto* ledgers = batch_with(batches, books_->ledger_guid(0));
  ASSERT_TRUE(vouchers && ledgers && vouchers->id != ledgers->id);
  for (const auto* b : {vouchers, ledgers})
    ASSERT_TRUE(block_on(store_->mark_failed(b->id, "network error: reset", 31536000, true)));
  books_->delete_voucher(10);

  // No company open in Tally.
  tally_.on("QXCurrentCompany",
            FakeTally::reply("<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY>"
                             "</ENVELOPE>"));
  auto closed = call("tally_push_retry_batch", {{"batchKey", vouchers->batch_key}});
  EXPECT_TRUE(closed.body.contains("code")) << closed.body.dump();
  for (const auto& r : batches_of(started.body))
    if (r.id == vouchers->id || r.id == ledgers->id) {
      EXPECT_EQ(r.state, ports::BatchState::DeadLetter);
      EXPECT_EQ(r.last_error, "network error: reset");
    }
  tally_.on("QXCurrentCompany", FakeTally::reply(books_->current_company_reply()));

  ASSERT_EQ(call("tally_push_retry_batch", {{"batchKey", vouchers->batch_key}}).body, nullptr);
  for (const auto& r : batches_of(started.body)) {
    if (r.id == ledgers->id) {
      EXPECT_EQ(r.state, ports::BatchState::DeadLetter);
      EXPECT_EQ(r.last_error, "network error: reset");
    } else if (r.id == vouchers->id) {
      EXPECT_EQ(r.state, ports::BatchState::Failed);
      EXPECT_EQ(r.last_error, "manual retry");
      for (const auto& rec : Json::parse(r.records_json))
        if (rec["guid"] == books_->voucher_guid(10))
          EXPECT_EQ(rec, [&] {
            for (const auto& old : Json::parse(vouchers->records_json))
              if (old["guid"] == books_->voucher_guid(10)) return old;
            return Json();
          }());
    }
  }
}

// A retry that leaves out a voucher made a draft since the run counts the batch by the records
// it now carries: the run's totals hold only what it sends.
TEST_F(TallyPushCommands, ARetryLeavingOutADraftCountsWhatItSends) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  const auto cut = batches_of(started.body);
  const auto* vouchers = batch_with(cut, books_->voucher_guid(10));
  ASSERT_TRUE(vouchers);
  const auto id = vouchers->id;
  const auto before = vouchers->total_records;
  ASSERT_TRUE(block_on(store_->record_dispatch_result(id, "failed", {}, "[]", std::nullopt)));
  ASSERT_TRUE(
      block_on(store_->mark_failed(id, "Server marked this batch failed.", 31536000, false)));
  books_->make_optional(10);
  ASSERT_EQ(call("tally_push_retry_failed").body, nullptr);
  for (const auto& b : batches_of(started.body))
    if (b.id == id) {
      EXPECT_EQ(Json::parse(b.records_json).size(), before - 1u);
      EXPECT_EQ(b.total_records, before - 1u);
    }
  const auto snapshot = call("tally_push_session", {{"sessionId", started.body}}).body;
  EXPECT_EQ(snapshot["total"], snapshot["applied"].get<std::uint64_t>() + before - 1u)
      << snapshot.dump();  // all but the retried batch answered, it not yet
}
TEST_F(TallyPushCommands, AVoucherReadInTwoMonthsIsInTheProofOnce) {
  // While a later month is read, Tally has moved voucher 0's month there, voucher 0 altered:
  // that reply carries them all again. The proof lists each voucher once, voucher 0 as altered.
  const std::string first_month = books_->voucher_date(0).substr(0, 6);
  int seen = 0;
  tally_.on("QXVchReport", [&](std::string_view body) {
    const std::string from(body.substr(body.find("<SVFROMDATE>") + 12, 8));
    const std::string to(body.substr(body.find("<SVTODATE>") + 10, 8));
    std::string reply = books_->vouchers_reply(from, to);
    if (++seen == 6) {
      books_->alter_voucher(0);
      const std::string again = books_->vouchers_reply(first_month + "01", first_month + "30");
      const auto a = again.find("<VOUCHER>"), b = again.rfind("</VOUCHER>") + 10;
      reply.insert(reply.find("<VOUCHER>"), again.substr(a, b - a));
    }
    return FakeTally::reply(reply);
  });
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  ASSERT_GT(seen, 6);
  const auto proof = Json::parse(manifest_of(run.body)->payload_json);
  const auto& vouchers = proof["vouchers"];
  std::map<std::string, std::int64_t> alter_ids;
  for (const auto& v : vouchers)
    alter_ids[v["external_id"].get<std::string>()] = v["alter_id"].get<std::int64_t>();
  EXPECT_EQ(alter_ids.size(), vouchers.size());
  EXPECT_EQ(proof["header"]["skip_summary"]["in_read"]["live"], vouchers.size());
  EXPECT_GT(alter_ids[books_->voucher_guid(0)], 80);
  EXPECT_EQ(alter_ids.count(books_->voucher_guid(1)), 1u);
}

// Bills opened and settled out of order. `rewrite_bill(reply, k, party, bill, type)` makes
// voucher k's first bill allocation name `bill` of `party` with `type`; `reads` counts the
// voucher reports asked for, `windows` the distinct ones.
class BillsOutOfOrder : public TallyPushCommands {
 protected:
  void rewrite_bill(std::string& reply, std::size_t k, const std::string& party,
                    const std::string& bill, const std::string& type) {
    const auto at = reply.find("<GUID>" + books_->voucher_guid(k) + "</GUID>");
    if (at == std::string::npos) return;
    const auto name = reply.find("<ENTRY><LEDGERNAME>", at) + 19;
    reply.replace(name, reply.find("</LEDGERNAME>", name) - name, party);
    const auto ref = reply.find("<BILLREF>", at) + 9;
    reply.replace(ref, reply.find("</BILLTYPE>", ref) - ref, bill + "</BILLREF><BILLTYPE>" + type);
  }
  // The party and bill voucher 79 (the last month) opens.
  void last_bill(std::string& party, std::string& bill) {
    const std::string month = books_->voucher_date(79).substr(0, 6);
    const std::string later = books_->vouchers_reply(month + "01", month + "31");
    const auto at79 = later.find("<GUID>" + books_->voucher_guid(79) + "</GUID>");
    ASSERT_NE(at79, std::string::npos);
    auto tag_text = [&](const std::string& tag) {
      const auto a = later.find("<" + tag + ">", at79) + tag.size() + 2;
      return later.substr(a, later.find("</" + tag + ">", a) - a);
    };
    party = tag_text("PARTYLEDGERNAME");
    bill = tag_text("BILLREF");
  }
  // What voucher k's record names for its bills: "<name> <invoice_guid or none>".
  std::vector<std::string> bills_named(const Json& session, std::size_t k) {
    std::vector<std::string> named;
    for (const auto& b : batches_of(session))
      for (const auto& r : Json::parse(b.records_json))
        if (r.value("guid", "") == books_->voucher_guid(k))
          for (const auto& e : r["entries"])
            for (const auto& a : e.value("bill_allocations", Json::array()))
              named.push_back(a.value("name", "") + " " + a.value("invoice_guid", "none"));
    return named;
  }
  // on_reports: every voucher report answered from the book, then changed by `change`.
  void on_reports(std::function<void(const std::string& from, std::string& reply)> change) {
    tally_.on("QXVchReport", [this, change](std::string_view body) {
      const std::string from(body.substr(body.find("<SVFROMDATE>") + 12, 8));
      const std::string to(body.substr(body.find("<SVTODATE>") + 10, 8));
      ++reads;
      windows.insert(from + to);
      std::string reply = books_->vouchers_reply(from, to);
      change(from, reply);
      return FakeTally::reply(reply);
    });
  }
  std::atomic<int> reads{0};
  std::set<std::string> windows;
};

TEST_F(BillsOutOfOrder, ABillSettledBeforeTheVoucherThatOpensItNamesThatVoucher) {
  // Voucher 0 (the first month) settles the bill that voucher 79 (the last month) opens. When
  // voucher 0's window is read that bill is not known yet: its records wait for the end of
  // the read, and name voucher 79 without the windows being read again.
  std::string party, bill;
  last_bill(party, bill);
  const std::string first_month = books_->voucher_date(0).substr(0, 6);
  ASSERT_NE(first_month, books_->voucher_date(79).substr(0, 6));
  on_reports([&](const std::string& from, std::string& reply) {
    if (from.starts_with(first_month)) rewrite_bill(reply, 0, party, bill, "Agst Ref");
  });
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  EXPECT_EQ(bills_named(run.body, 0),
            (std::vector<std::string>{bill + " " + books_->voucher_guid(79)}));
  EXPECT_EQ(reads.load(), static_cast<int>(windows.size()));
  EXPECT_EQ(sent_guids(run.body).count(books_->voucher_guid(0)), 1u);
}

TEST_F(BillsOutOfOrder, ABillOpenedAgainLaterLeavesTheSettlementWithItsOwnOpener) {
  // Voucher 0 opens the bill, voucher 40 settles it, and voucher 79 (the last month) opens the
  // same name again, as a number series that starts again does. The settlement names the
  // voucher that opened the bill before it, and every window is read once.
  std::string party, bill;
  last_bill(party, bill);
  ASSERT_NE(books_->voucher_date(0).substr(0, 6), books_->voucher_date(40).substr(0, 6));
  ASSERT_NE(books_->voucher_date(40).substr(0, 6), books_->voucher_date(79).substr(0, 6));
  on_reports([&](const std::string&, std::string& reply) {
    rewrite_bill(reply, 0, party, bill, "New Ref");
    rewrite_bill(reply, 40, party, bill, "Agst Ref");
  });
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  EXPECT_EQ(bills_named(run.body, 40),
            (std::vector<std::string>{bill + " " + books_->voucher_guid(0)}));
  EXPECT_EQ(bills_named(run.body, 79),
            (std::vector<std::string>{bill + " " + books_->voucher_guid(79)}));
  EXPECT_EQ(reads.load(), static_cast<int>(windows.size()));
  EXPECT_EQ(sent_guids(run.body).count(books_->voucher_guid(40)), 1u);
}

TEST_F(BillsOutOfOrder, ASettlementOnTheDayOfALaterOpenerInItsMonthKeepsTheEarlierOne) {
  // Voucher 0 opens the bill; voucher 5 settles it and voucher 6, a few days on in the same
  // month, opens the name again: the settlement still names voucher 0, not the opener that
  // came after it in its own window.
  std::string party, bill;
  last_bill(party, bill);
  ASSERT_EQ(books_->voucher_date(5).substr(0, 6), books_->voucher_date(6).substr(0, 6));
  ASSERT_LT(books_->voucher_date(5), books_->voucher_date(6));
  on_reports([&](const std::string&, std::string& reply) {
    rewrite_bill(reply, 0, party, bill, "New Ref");
    rewrite_bill(reply, 5, party, bill, "Agst Ref");
    rewrite_bill(reply, 6, party, bill, "New Ref");
  });
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  EXPECT_EQ(bills_named(run.body, 5),
            (std::vector<std::string>{bill + " " + books_->voucher_guid(0)}));
  EXPECT_EQ(bills_named(run.body, 6),
            (std::vector<std::string>{bill + " " + books_->voucher_guid(6)}));
  EXPECT_EQ(reads.load(), static_cast<int>(windows.size()));
}

// A book kept as real ones are: number series that start again every year, so a bill name
// comes back each year (by the same party every tenth number), receipts settling invoices of
// months before, some settling ahead of their invoice, customers three groups below Sundry
// Debtors, cancelled and optional vouchers from the start.
class TallyPushRealBooks : public BillsOutOfOrder {
 protected:
  testing::SyntheticCompanyOptions book_options() const override {
    return {.ledgers = 50,
            .vouchers = 2000,
            .years = 3,
            .first_year = 2023,
            .settled_ahead = 50,
            .real_books = true,
            .cancelled_every = 97,
            .optional_every = 89};
  }
  // expected_link: the voucher a settlement of `bill` by `party` on voucher k's date names: the
  // latest opener of that bill dated on or before it, else the first one after it.
  std::string expected_link(std::size_t k, std::size_t party, const std::string& bill) {
    std::optional<std::size_t> before, after;
    const std::string day = books_->voucher_date(k);
    for (std::size_t j = 0; j < 2000; ++j) {
      if (books_->is_cancelled(j)) continue;  // Tally keeps no bill of a cancelled one
      if (books_->party_index(j) != party || books_->opened_bill(j) != bill) continue;
      if (books_->voucher_date(j) <= day) {
        before = j;
      } else if (!after) {
        after = j;
      }
    }
    if (before) return books_->voucher_guid(*before);
    return after ? books_->voucher_guid(*after) : "none";
  }
};

TEST_F(TallyPushRealBooks, EachMonthIsReadOnceAndEverySettlementNamesItsOwnYearsInvoice) {
  on_reports([](const std::string&, std::string&) {});
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  EXPECT_EQ(reads.load(), static_cast<int>(windows.size()));
  EXPECT_GE(windows.size(), 36u);

  std::map<std::string, std::size_t> index_of;
  for (std::size_t k = 0; k < 2000; ++k) index_of[books_->voucher_guid(k)] = k;
  std::size_t settlements = 0, reused = 0, ahead = 0, wrong = 0;
  for (const auto& b : batches_of(run.body))
    for (const auto& r : Json::parse(b.records_json)) {
      auto it = index_of.find(r.value("guid", ""));
      if (it == index_of.end()) continue;
      const std::size_t k = it->second;
      for (const auto& e : r["entries"])
        for (const auto& a : e.value("bill_allocations", Json::array())) {
          if (a.value("bill_type", "") != "Agst Ref") continue;
          ++settlements;
          const std::string bill = a.value("name", "");
          const std::string want = expected_link(k, books_->party_index(k), bill);
          wrong += a.value("invoice_guid", "none") != want;
          if (const auto j = books_->settles_invoice(k); j && books_->voucher_number(*j) == bill) {
            // The same party opens this name again in a later year: a link to the last opener
            // of the whole book would be wrong.
            for (std::size_t later = *j + 1; later < 2000; ++later)
              if (books_->party_index(later) == books_->party_index(*j) &&
                  books_->opened_bill(later) == bill && !books_->is_cancelled(later)) {
                ++reused;
                break;
              }
          } else {
            ++ahead;
          }
        }
    }
  EXPECT_EQ(wrong, 0u) << "of " << settlements << " settlements";
  EXPECT_GT(reused, 0u);
  EXPECT_GT(ahead, 0u);

  // Cancelled and optional vouchers stay out of a first push; the kinds are the book's own
  // (the customers below the sub-groups among the clients).
  const auto sent = sent_guids(run.body);
  for (std::size_t k = 0; k < 2000; ++k)
    if (books_->is_cancelled(k) || books_->is_optional(k))
      EXPECT_EQ(sent.count(books_->voucher_guid(k)), 0u) << k;
  EXPECT_EQ(kinds_of(run.body), books_->record_kinds());
  EXPECT_EQ(books_->record_kinds().at("client/client"), 20u);
}

// A trader's book, the demo's kind: goods bought on Purchase vouchers, services billed on
// journals, overheads paid with no bill, the money in named banks, cash and an overdraft.
class TallyPushTraderBooks : public TallyPushCommands {
 protected:
  testing::SyntheticCompanyOptions book_options() const override {
    return {.ledgers = 300,
            .vouchers = 480,
            .years = 1,
            .first_year = 2025,
            .seed = 7,
            .kept_books = true,
            .gst_vouchers = true,
            .trader_books = true};
  }
};

// The push sorts a trader's vouchers by their types as any book's, and the book counts them so.
// Of its 480 vouchers, 104 are the year's own: every month the overdraft drawn and repaid (24
// contras), the salaries and the overdraft's interest (12 each), the rent of ten months (the
// landlord's bill, a journal, and its payment, 10 each) and the TDS and GST of eleven; by quarter
// the depreciation and the advance tax (4 each) and the bank's charges and interest (3 each, the
// last quarter's waiting on a statement). The trade takes the other 376: of its 94 bills the 9
// services' are journals, and of its 94 payments the 15 of overheads settle no bill, so they go
// as journals, with the 70 of the year's own that are neither a contra nor the rent's payment,
// which settles the landlord's bill.
TEST_F(TallyPushTraderBooks, EachVoucherGoesAsItsTypeSays) {
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  const auto kinds = books_->record_kinds();
  EXPECT_EQ(kinds_of(run.body), kinds);
  EXPECT_EQ(kinds.at("purchase_invoice/purchase"), 94u - 9u);
  EXPECT_EQ(kinds.at("journal_entry/journal"), 9u + 15u + 70u);
  EXPECT_EQ(kinds.at("journal_entry/contra"), 24u);
  EXPECT_EQ(kinds.at("invoice_payment/payment"), 94u - 15u + 10u);
}

// A first push into an empty cloud, sent to the end: the run's counts are the cloud's answers,
// every record new; the vouchers left out by design (cancelled, optional) are "not synced".
TEST_F(TallyPushRealBooks, AFirstPushCountsWhatTheCloudAnswered) {
  on_reports([](const std::string&, std::string&) {});
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  drain();

  std::uint64_t created = 0, updated = 0, records = 0;
  std::map<std::string, int> twice;  // GUIDs the cloud was sent more than once, by kind
  std::map<std::string, std::set<std::string>> by_kind;
  for (const auto& [key, b] : links_.integration(integration_)->batches) {
    created += b.guids.size() - b.updated - b.deleted;
    updated += b.updated;
    records += b.guids.size();
    for (const auto& g : b.guids)
      if (!by_kind[b.resource_type].insert(g).second) ++twice[b.resource_type];
  }
  EXPECT_TRUE(twice.empty()) << Json(twice).dump();
  const Json status = call("tally_push_status").body;
  ASSERT_EQ(status["state"], "done") << status.dump();
  EXPECT_EQ(status["summary"]["total"], records);
  EXPECT_EQ(status["summary"]["new"], created) << status["summary"].dump();
  EXPECT_EQ(status["summary"]["updated"], updated);
  EXPECT_EQ(updated, 0u);  // the cloud held none of them
  EXPECT_EQ(status["applied"], records);

  std::uint64_t left_out = 0;
  for (std::size_t k = 0; k < 2000; ++k)
    left_out += books_->is_cancelled(k) || books_->is_optional(k);
  ASSERT_GT(left_out, 0u);
  const Json rows = call("tally_push_history").body;
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["not_synced"], left_out) << rows[0].dump();
  EXPECT_EQ(rows[0]["applied"], records);
  EXPECT_EQ(rows[0]["failed"], 0);
}

TEST_F(TallyPushCommands, HeldVouchersStayOnlyWhileLiveInTally) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);
  const std::string key = "push.held." + app::push::guid8(books_->guid());
  auto held_entry = [](const char* type) {
    return Json{
        {"kind", "unknown_type"}, {"voucher_type", type}, {"alterid", 1}, {"date", "2025-05-01"}};
  };
  // Three held entries: one of a voucher since turned into a draft, one of a voucher Tally no
  // longer has, and one of a live voucher that the run offers again and sends.
  const std::string draft = books_->voucher_guid(4), live = books_->voucher_guid(6);
  Json held = {{"vouchers",
                {{draft, held_entry("Draft Type")},
                 {"gone-guid", held_entry("Gone Type")},
                 {live, held_entry("Sales")}}}};
  vault_->put(key, held.dump());
  books_->make_optional(4);

  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  auto after = Json::parse(*vault_->peek(key));
  EXPECT_FALSE(after["vouchers"].contains(draft)) << after.dump();
  EXPECT_FALSE(after["vouchers"].contains("gone-guid"));
  EXPECT_TRUE(after["vouchers"].contains(live));  // stays until its batch is imported
  EXPECT_EQ(sent_guids(run.body).count(live), 1u);
  EXPECT_EQ(sent_guids(run.body).count(draft), 0u);
  auto skips = call("tally_push_skips").body;
  EXPECT_EQ(skips["held"]["unknown_type"], Json::object())
      << skips.dump();  // the sent one is not counted
  EXPECT_GE(skips["optional"].get<int>(), 1);
}

TEST_F(TallyPushCommands, HistoryPagesSkipsAndNumbering) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  auto page = call("tally_push_history", {{"limit", 0}}).body;
  ASSERT_EQ(page.size(), 1u) << page.dump();
  const auto& row = page[0];
  EXPECT_EQ(row["session_id"], started.body);
  EXPECT_EQ(row["state"], "done");
  EXPECT_TRUE(row.contains("finished_at"));
  EXPECT_EQ(row["trigger"], "first");
  EXPECT_EQ(row["trigger_reason"], "first_after_link");
  EXPECT_EQ(row["started_by"], (Json{{"user_id", 31}, {"name", "owner@acme.in"}}));
  EXPECT_EQ(row["recheck_all"], true);
  EXPECT_EQ(row["paused"], false);
  EXPECT_FALSE(row.contains("cancelled"));
  EXPECT_EQ(row["total"], row["applied"]);

  EXPECT_EQ(call("tally_push_history", {{"before", row["started_at"]}}).body, Json::array());
  EXPECT_EQ(call("tally_push_history", {{"before", "   "}}).body.size(), 1u);
  for (const char* bad : {"yesterday", "2026-01-01"})
    EXPECT_EQ(call("tally_push_history", {{"before", bad}}).body["code"], "QX-HISTORY-CURSOR")
        << bad;

  auto skips = call("tally_push_skips").body;
  EXPECT_EQ(skips["session_id"], started.body) << skips.dump();
  EXPECT_TRUE(skips["held"].contains("awaiting_number"));
  vault_->put("push.numbering." + app::push::guid8(books_->guid()), R"(["Sales"])");
  EXPECT_EQ(call("tally_numbering_notes").body, (Json{{"renumbering_types", {"Sales"}}}));
  vault_->put("push.numbering." + app::push::guid8(books_->guid()), "not json");
  EXPECT_EQ(call("tally_numbering_notes").body, nullptr);

  auto one = call("tally_push_session", {{"sessionId", started.body}}).body;
  EXPECT_EQ(one["meta"]["trigger"], "first") << one.dump();
  EXPECT_EQ(call("tally_push_session", {{"sessionId", "not-a-uuid"}}).body["state"], "idle");

  // A stored summary that does not read is no summary, never an error.
  vault_->put(app::push::skip_summary_key(books_->guid()), R"({"optional":1})");
  EXPECT_EQ(call("tally_push_skips").body, nullptr);
}

// The history's page is 15 runs unless asked, never fewer than 1 nor more than 100. A run from
// before runs were recorded has none of the recorded fields, and once done it is shown finished
// at its batches' last change.
TEST_F(TallyPushCommands, HistoryPageSizesAndARunWithoutItsRecord) {
  std::vector<ports::PushBatch> rows;
  for (int i = 0; i < 101; ++i) {
    ports::PushBatch b;
    b.id = Uuid::new_v7();
    b.session_id = Uuid::new_v7();
    b.resource_type = "sales_invoice";
    b.batch_key =
        "tally-" + app::push::guid8(books_->guid()) + "-sales_invoice-sales-" + std::to_string(i);
    b.total_records = 1;
    b.records_json = R"([{"guid":"v-old"}])";
    ASSERT_TRUE(block_on(store_->insert_batch(b, std::to_string(kCompany), links_.base_url())));
    rows.push_back(b);
  }
  EXPECT_EQ(call("tally_push_history").body.size(), 15u);
  EXPECT_EQ(call("tally_push_history", {{"limit", 0}}).body.size(), 1u);
  EXPECT_EQ(call("tally_push_history", {{"limit", 500}}).body.size(), 100u);

  auto running = call("tally_push_history", {{"limit", 1}}).body.at(0);
  EXPECT_EQ(running["state"], "running") << running.dump();
  EXPECT_FALSE(running.contains("finished_at"));
  for (const char* key :
       {"tally_company_name", "tally_company_guid", "trigger", "trigger_reason", "started_by"})
    EXPECT_EQ(running[key], nullptr) << key;
  EXPECT_EQ(running["paused"], false);
  EXPECT_FALSE(running.contains("cancelled"));

  const auto& newest = rows.back();
  ASSERT_EQ(running["session_id"], newest.session_id.to_string());
  ASSERT_TRUE(block_on(
      store_->record_dispatch_result(newest.id, "completed", {}, std::nullopt, std::nullopt)));
  ASSERT_TRUE(block_on(store_->mark_done(newest.id)));
  const auto done = call("tally_push_history", {{"limit", 1}}).body.at(0);
  EXPECT_EQ(done["state"], "done") << done.dump();
  ASSERT_TRUE(done["finished_at"].is_string()) << done.dump();
  const auto moved = batches_of(Json(newest.session_id.to_string())).at(0).updated_at;
  ASSERT_TRUE(moved);
  EXPECT_EQ(done["finished_at"], text::busy_time_text(*moved));
}

// A run's id is taken in each of its written forms; text around it is not an id. A store that
// cannot be read is said, not shown as a company with no run.
TEST_F(TallyPushCommands, ARunIsFoundByEachFormOfItsIdAndAnUnreadableStoreIsSaid) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  const std::string id = started.body.get<std::string>();
  std::string simple;
  for (char c : id)
    if (c != '-') simple += c;
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& form : {id, simple, "{" + id + "}", "urn:uuid:" + id, upper}) {
    const Json one = call("tally_push_session", {{"sessionId", form}}).body;
    EXPECT_EQ(one["session_id"], id) << form << " " << one.dump();
    EXPECT_EQ(one["state"], "done") << form;
  }
  for (const std::string& form : {" " + id, id + " ", "{" + id, simple + "0"}) {
    const Json one = call("tally_push_session", {{"sessionId", form}}).body;
    EXPECT_EQ(one["state"], "idle") << "[" << form << "] " << one.dump();
  }

  adapters::sqlite::testing::sql(*db_, "ALTER TABLE tally_push_batch RENAME TO batches_away");
  for (const auto& r : {call("tally_push_status"), call("tally_push_session", {{"sessionId", id}}),
                        call("tally_push_history")}) {
    EXPECT_NE(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["code"], "QX-PUSH-STORE") << r.body.dump();
  }
  adapters::sqlite::testing::sql(*db_, "ALTER TABLE batches_away RENAME TO tally_push_batch");
  EXPECT_EQ(call("tally_push_status").body["session_id"], id);
  EXPECT_EQ(call("tally_push_history").body.size(), 1u);
}

TEST_F(TallyPushCommands, ReimportQueuesOneVoucherAsARunOfItsOwn) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  auto wait = [&](auto task) {
    return boost::asio::co_spawn(runtime_.executor(), std::move(task), boost::asio::use_future)
        .get();
  };
  const auto day = app::push::parse_iso_day(books_->voucher_date(3).substr(0, 4) + "-" +
                                            books_->voucher_date(3).substr(4, 2) + "-" +
                                            books_->voucher_date(3).substr(6, 2));
  ASSERT_TRUE(day);
  auto busy =
      wait(app::push::reimport_vouchers(*state_, "req_7f3a-99", books_->voucher_guid(3), day));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), "QX-SYNC-BUSY");
  drain();

  auto missing = wait(app::push::reimport_vouchers(*state_, "r1", "no-such-guid", day));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "QX-RECON-NOT-IN-TALLY");
  books_->make_optional(4);
  auto draft =
      wait(app::push::reimport_vouchers(*state_, "r2", books_->voucher_guid(4), std::nullopt));
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().code(), "QX-RECON-NOT-SENT");

  auto queued =
      wait(app::push::reimport_vouchers(*state_, "req_7f3a-99", books_->voucher_guid(3), day));
  ASSERT_TRUE(queued) << queued.error().code();
  auto rows = batches_of(Json(queued->to_string()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].batch_key.ends_with("-reimport-req7f3a99")) << rows[0].batch_key;
  EXPECT_EQ(rows[0].max_alterid, 0);
  EXPECT_EQ(Json::parse(rows[0].records_json)[0]["guid"], books_->voucher_guid(3));
  drain();
  auto status = call("tally_push_status").body;
  EXPECT_EQ(status["session_id"], queued->to_string());
  EXPECT_EQ(status["state"], "done");
  EXPECT_EQ(status["meta"]["trigger_reason"], "reimport");
}

// A push request's re-import through its command: the voucher GUID is trimmed, a date is read
// from its first ten characters (a text that is no date is passed as none), and the answer
// waits for the run the worker carries out.
TEST_F(TallyPushCommands, APushRequestsReimportCommandWaitsForItsRunAndAnswersItsCounts) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  const std::string d = books_->voucher_date(3);
  const std::string day = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  std::string last_session = started.body.get<std::string>();
  for (const std::string& date : {day + "T00:00:00Z", std::string("not a date")}) {
    SCOPED_TRACE(date);
    Reply reply;
    std::thread asking([&] {
      reply = app_.call("tally_push_request_reimport",
                        {{"requestId", "req-9"},
                         {"externalId", "  " + books_->voucher_guid(3) + " "},
                         {"date", date}},
                        std::chrono::seconds(120));
    });
    // The run is carried out once it is queued; the command answers after its next look.
    for (int i = 0; i < 3000 && call("tally_push_status").body["session_id"] == last_session; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain();
    asking.join();
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const auto status = call("tally_push_status").body;
    EXPECT_NE(status["session_id"], last_session);
    EXPECT_EQ(reply.body["session_id"], status["session_id"]);
    EXPECT_EQ(reply.body["state"], "done");
    EXPECT_EQ(reply.body["applied"], 1);
    EXPECT_EQ(reply.body["failed"], 0);
    last_session = status["session_id"].get<std::string>();
  }
}

// Before any run, and for a run id the store does not know, the snapshot is the idle one: no
// session, no counts, no time of a last sync.
TEST_F(TallyPushCommands, NoRunGivesTheIdleSnapshot) {
  for (const auto& reply :
       {call("tally_push_status").body,
        call("tally_push_session", {{"sessionId", Uuid::new_v4().to_string()}}).body}) {
    EXPECT_EQ(reply["state"], "idle") << reply.dump();
    EXPECT_FALSE(reply.contains("session_id"));
    EXPECT_FALSE(reply.contains("last_synced_at"));
    EXPECT_TRUE(reply["groups"].empty());
    EXPECT_EQ(reply["total"], 0);
    EXPECT_EQ(reply["summary"]["state"], "done");
  }
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  const auto done = call("tally_push_status").body;
  EXPECT_EQ(done["state"], "done");
  EXPECT_TRUE(done.contains("last_synced_at")) << done.dump();
  const auto other = call("tally_push_session", {{"sessionId", Uuid::new_v4().to_string()}}).body;
  EXPECT_EQ(other["state"], "idle");
  EXPECT_FALSE(other.contains("last_synced_at")) << other.dump();
}

// A re-import whose session row the store refuses still queues its voucher and answers its run.
TEST_F(TallyPushCommands, AReimportWithoutItsSessionRowStillQueuesTheVoucher) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  drain();
  adapters::sqlite::testing::sql(*db_,
                                 "CREATE TRIGGER refuse_sessions BEFORE INSERT ON "
                                 "tally_push_session BEGIN SELECT RAISE(FAIL, 'no room'); END");
  telemetry::LogCapture logs;
  auto queued = boost::asio::co_spawn(runtime_.executor(),
                                      app::push::reimport_vouchers(
                                          *state_, "r9", books_->voucher_guid(3), std::nullopt),
                                      boost::asio::use_future)
                    .get();
  ASSERT_TRUE(queued) << queued.error().code();
  const auto rows = batches_of(Json(queued->to_string()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, ports::BatchState::Pending);
  bool warned = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    warned = warned || r["fields"]["message"] == "re-import origin not recorded (history only)";
  EXPECT_TRUE(warned);
  adapters::sqlite::testing::sql(*db_, "DROP TRIGGER refuse_sessions");
}
// A re-import refused says why in the words the user sees, and a busy one asks Tally nothing.
TEST_F(TallyPushCommands, AReimportRefusedSaysWhy) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  auto wait = [&](auto task) {
    return boost::asio::co_spawn(runtime_.executor(), std::move(task), boost::asio::use_future)
        .get();
  };
  const ports::Date day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{2}};
  tally_.clear_requests();
  auto busy = wait(app::push::reimport_vouchers(*state_, "r0", books_->voucher_guid(3), day));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), "QX-SYNC-BUSY");
  EXPECT_EQ(busy.error().detail(), "A sync is running. The re-import waits for it to finish.");
  EXPECT_EQ(tally_.request_count(), 0u);
  drain();

  auto dated = wait(app::push::reimport_vouchers(*state_, "r1", "no-such-guid", day));
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error().code(), "QX-RECON-NOT-IN-TALLY");
  EXPECT_EQ(dated.error().detail(), "Tally has no voucher no-such-guid dated 2026-04-02.");
  std::string upper = books_->voucher_guid(3);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, books_->voucher_guid(3));
  auto other_case = wait(app::push::reimport_vouchers(*state_, "r2", upper, std::nullopt));
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().code(), "QX-RECON-NOT-IN-TALLY");
  EXPECT_EQ(other_case.error().detail(), "Tally has no voucher " + upper + ".");

  books_->make_optional(4);
  auto draft =
      wait(app::push::reimport_vouchers(*state_, "r3", books_->voucher_guid(4), std::nullopt));
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().code(), "QX-RECON-NOT-SENT");
  Json sent;  // voucher 4 as the first run sent it: its type and number
  for (const auto& b : batches_of(started.body))
    for (const auto& r : Json::parse(b.records_json))
      if (r["guid"] == books_->voucher_guid(4)) sent = r;
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(draft.error().detail(), sent["voucher_type"].get<std::string>() + " " +
                                        sent["voucher_number"].get<std::string>() +
                                        " is not a voucher the sync sends (skipped or held).");
  const auto links =
      links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records");
  EXPECT_EQ(pass(), app::push::WorkerPass::Idle);  // nothing was queued
  EXPECT_EQ(links_.count("POST", "/api/tally/" + std::to_string(integration_) + "/records"), links);
}

// Tally names a party's top-level group as its primary group; the party and the bank ledger
// are found on the group chain, so parties go as clients and vendors and bill settlements
// through a bank as receipts and payments, as many of each as the book holds.
TEST_F(TallyPushCommands, PartiesAndBillSettlementsArriveAsTheirKinds) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  const auto book = books_->record_kinds();
  EXPECT_EQ(kinds_of(first.body), book);
  EXPECT_EQ(book.at("client/client"), 10u);
  EXPECT_EQ(book.at("vendor/vendor"), 5u);
  EXPECT_EQ(book.at("invoice_payment/receipt"), 20u);
  EXPECT_EQ(book.at("invoice_payment/payment"), 20u);

  drain();
  std::map<std::string, std::size_t> arrived;
  const auto held = links_.integration(integration_);
  ASSERT_TRUE(held);
  for (const auto& [key, batch] : held->batches) arrived[batch.resource_type] += batch.guids.size();
  EXPECT_EQ(arrived["client"], 10u);
  EXPECT_EQ(arrived["vendor"], 5u);
  EXPECT_EQ(arrived["invoice_payment"], 40u);
  EXPECT_EQ(arrived["journal_entry"], 20u);
}

// Tally keeps a cancelled voucher without its entries. The next run sends it as cancelled into
// the kind it was sent to before (its entries no longer tell a receipt's kind), and only once it
// is sent does the watermark pass it; a voucher made and cancelled since, which the cloud never
// had, is not sent at all.
TEST_F(TallyPushCommands, AVoucherCancelledInTallyReachesTheCloudAsCancelledIntoItsOwnKind) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  drain();
  books_->cancel_voucher(8);  // a sales invoice
  books_->cancel_voucher(9);  // a receipt, sent as one
  books_->add_vouchers(1);    // voucher 80, cancelled before any sync saw it
  books_->cancel_voucher(80);
  auto next = call("tally_push_start");
  ASSERT_TRUE(next.body.is_string()) << next.body.dump();
  EXPECT_EQ(sent_guids(next.body),
            (std::multiset<std::string>{books_->voucher_guid(8), books_->voucher_guid(9)}));
  EXPECT_EQ(kinds_of(next.body), (std::map<std::string, std::size_t>{{"invoice_payment/receipt", 1},
                                                                     {"sales_invoice/sales", 1}}));
  for (const auto& b : batches_of(next.body))
    for (const auto& r : Json::parse(b.records_json)) EXPECT_EQ(r["is_cancelled"], true) << r;
  const auto proof = Json::parse(manifest_of(next.body)->payload_json);
  EXPECT_EQ(proof["vouchers"].size(), 78u) << proof["header"].dump();  // the live ones

  const auto wm_key =
      app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher);
  EXPECT_EQ(vault_->peek(wm_key), "80");  // not past the cancellations while they wait
  drain();
  const auto held = links_.integration(integration_);
  ASSERT_TRUE(held);
  std::size_t posted = 0;
  for (const auto& [key, batch] : held->batches)
    posted += std::count(batch.guids.begin(), batch.guids.end(), books_->voucher_guid(9));
  EXPECT_EQ(posted, 2u);  // accepted first, then as cancelled in its own kind
  EXPECT_GE(std::stoll(vault_->peek(wm_key).value_or("0")), books_->voucher_alterid(9));
  auto after = call("tally_push_start");
  EXPECT_EQ(after.body, nullptr) << after.body.dump();
}

// A customer moved under Sundry Creditors arrives as a vendor, and its copy among the clients
// is withdrawn (sent marked deleted), so the cloud never holds one GUID under two kinds. Moved
// back, the vendor copy is withdrawn in turn.
TEST_F(TallyPushCommands, ALedgerMovedToAnotherGroupLeavesItsOldKind) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  drain();
  auto records_of = [&](const Json& session) {
    std::map<std::string, bool> deleted_by_kind;
    for (const auto& b : batches_of(session))
      for (const auto& r : Json::parse(b.records_json))
        if (r.value("guid", "") == books_->ledger_guid(0))
          deleted_by_kind[b.resource_type] = r.value("is_deleted", false);
    return deleted_by_kind;
  };
  struct Step {
    const char* group;
    std::map<std::string, bool> sent;  // resource type: marked deleted
  } steps[] = {
      {"Sundry Creditors", {{"client", true}, {"vendor", false}}},
      {"Sundry Debtors", {{"client", false}, {"vendor", true}}},
  };
  for (const auto& step : steps) {
    books_->move_ledger(0, step.group);
    auto next = call("tally_push_start");
    ASSERT_TRUE(next.body.is_string()) << next.body.dump();
    EXPECT_EQ(records_of(next.body), step.sent) << step.group;
    drain();
  }
  auto after = call("tally_push_start");
  EXPECT_EQ(after.body, nullptr) << after.body.dump();
}

// A latest-date read that fails would leave post-dated vouchers out: the run is an error and
// stores nothing; the repeat sends the book once, and nothing is sent again after it.
TEST_F(TallyPushCommands, ALatestDateTallyCannotGiveFailsTheRunAndTheRepeatIsWhole) {
  const std::string dates =
      "<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><V><DATE>20270105</DATE></V>";
  tally_.on("QXVchDates", FakeTally::reply_cut_off(dates, dates.size()));
  auto failed = call("tally_push_start");
  EXPECT_EQ(failed.status, 400) << failed.body.dump();
  EXPECT_EQ(failed.body["code"], "QX-TALLY-PROTO") << failed.body.dump();
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto latest = block_on(store_->latest_session(scope));
  ASSERT_TRUE(latest);
  EXPECT_FALSE(*latest);
  EXPECT_TRUE(links_.integration(integration_)->sessions.empty());
  EXPECT_FALSE(vault_->peek(
      app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher)));

  tally_.on("QXVchDates", FakeTally::reply("<ENVELOPE></ENVELOPE>"));
  auto repeat = call("tally_push_start");
  ASSERT_TRUE(repeat.body.is_string()) << repeat.body.dump();
  EXPECT_EQ(sent_guids(repeat.body).size(), 9u + 25u + 80u);  // each record once
  EXPECT_EQ(Json::parse(manifest_of(repeat.body)->payload_json)["header"]["complete"], true);
  settle(repeat.body);
  auto after = call("tally_push_start");
  EXPECT_EQ(after.body, nullptr) << after.body.dump();
}

// A stop asked for while the run reads Tally ends it at its next check, before any batch is
// stored; the next run starts with the flag cleared.
TEST_F(TallyPushCommands, AStopAskedForWhileTheRunReadsEndsIt) {
  std::atomic<int> windows = 0;
  tally_.on("QXVchReport", [&](std::string_view body) {
    if (++windows == 2) {
      auto stop = app_.call("tally_push_cancel", Json::object());
      EXPECT_EQ(stop.status, 200) << stop.body.dump();
    }
    return FakeTally::reply(books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                                   body.substr(body.find("<SVTODATE>") + 10, 8)));
  });
  auto stopped = call("tally_push_start");
  EXPECT_EQ(stopped.status, 400);
  EXPECT_EQ(stopped.body["code"], "QX-SYNC-CANCELLED") << stopped.body.dump();
  EXPECT_EQ(stopped.body["detail"], "Sync stopped.");
  EXPECT_LT(windows.load(), 5);  // it did not read on to the end
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  auto latest = block_on(store_->latest_session(scope));
  ASSERT_TRUE(latest);
  EXPECT_FALSE(*latest);
  auto left = block_on(store_->discard_held_batches(std::chrono::system_clock::now()));
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, 0u);

  auto next = call("tally_push_start");
  EXPECT_TRUE(next.body.is_string()) << next.body.dump();
}

// The run's snapshot: one row per kind in the kinds' order whatever the batches' order, each
// with its label and the state its batches give it.
TEST_F(TallyPushCommands, TheRunSnapshotListsEachKindWithItsLabelAndState) {
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  for (const auto& b : batches_of(started.body)) {
    if (b.resource_type == "account" || b.resource_type == "sales_invoice") {
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "completed", {}, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_done(b.id)));
    } else if (b.resource_type == "client") {
      ports::BatchCounts counts{.created = b.total_records - 1, .failed = 1};
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "partial", counts, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_failed(b.id, "Some records failed", 31536000, false)));
    } else if (b.resource_type == "vendor") {
      ASSERT_TRUE(
          block_on(store_->mark_failed(b.id, "unsupported resource type", 31536000, false)));
    }
  }
  auto snapshot = call("tally_push_session", {{"sessionId", started.body}});
  ASSERT_EQ(snapshot.status, 200) << snapshot.body.dump();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& g : snapshot.body["groups"])
    rows.emplace_back(g["label"].get<std::string>(), g["state"].get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Accounts", "applied"},
                                                                    {"Customers", "partial"},
                                                                    {"Vendors", "unsupported"},
                                                                    {"Sales", "applied"},
                                                                    {"Receipts", "pushing"},
                                                                    {"Payments", "pushing"},
                                                                    {"Journals", "pushing"}}))
      << snapshot.body["groups"].dump();
}

// A run while Tally is slow to answer a month: the status says what the run is doing from its
// first second, though none of its batches can be sent (or shown) before its read ends.
class TallyPushProgress : public TallyPushCommands {
 protected:
  void tune_tally(adapters::tally::TallyHostConfig& config) const override {
    config.request_timeout = std::chrono::minutes(2);  // the month below waits for the test
    config.heavy_timeout = std::chrono::minutes(2);
    config.quick_timeout = std::chrono::minutes(2);
  }
  // end_of: the end the status keeps for the run `session` (its `run_ends` entry), or {}.
  static Json end_of(const Json& status, const Json& session) {
    for (const auto& e : status.value("run_ends", Json::array()))
      if (e.value("session_id", Json()) == session) return e;
    return Json::object();
  }
  // HeldCycle: an auto-sync cycle whose run is held at its first voucher month until finish()
  // (Tally refusing every month when `tally_off`); held(): whether the run got there.
  class HeldCycle {
   public:
    HeldCycle(TallyPushProgress& t, bool tally_off) : sync_(t.state_) {
      std::shared_future<void> released = gate_->release.get_future().share();
      t.tally_.on("QXVchReport", [&t, gate = gate_, released, tally_off](std::string_view body) {
        if (++gate->months == 1) {
          gate->entered.set_value();
          released.wait();
        }
        if (tally_off) return FakeTally::reply_status(500, "busy");
        return FakeTally::reply(
            t.books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                     body.substr(body.find("<SVTODATE>") + 10, 8)));
      });
      cycle_ = boost::asio::co_spawn(t.runtime_.executor(), sync_.cycle(), boost::asio::use_future);
      held_ = gate_->entered.get_future().wait_for(std::chrono::minutes(2)) ==
              std::future_status::ready;
    }
    HeldCycle(const HeldCycle&) = delete;
    HeldCycle& operator=(const HeldCycle&) = delete;
    ~HeldCycle() {
      if (cycle_.valid()) finish();
    }
    bool held() const { return held_; }
    // finish: lets the run go on, and the cycle's report once it ended.
    app::autosync::CycleReport finish() {
      gate_->release.set_value();
      return cycle_.get();
    }

   private:
    struct Gate {
      std::promise<void> entered, release;
      std::atomic<int> months{0};
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    app::autosync::AutoSync sync_;
    std::future<app::autosync::CycleReport> cycle_;
    bool held_ = false;
  };
};

TEST_F(TallyPushProgress, TheStatusShowsTheMonthBeingReadWhileTallyIsSlow) {
  std::promise<void> entered, release;
  auto entered_then = entered.get_future();
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> reports{0};
  std::string first_from, second_to;
  tally_.on("QXVchReport", [&, released](std::string_view body) {
    const std::string from(body.substr(body.find("<SVFROMDATE>") + 12, 8));
    const std::string to(body.substr(body.find("<SVTODATE>") + 10, 8));
    const int n = ++reports;
    if (n == 1) first_from = from;
    if (n == 2) second_to = to;
    if (n == 3) {
      entered.set_value();
      released.wait();  // the third month is answered once the test has looked
    }
    return FakeTally::reply(books_->vouchers_reply(from, to));
  });
  // The start answers while its run still waits for Tally's third month.
  const Reply started = app_.call("tally_push_start", Json::object(), std::chrono::seconds(60));
  ASSERT_EQ(started.status, 200) << started.body.dump();
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  entered_then.wait();
  const Json status = call("tally_push_status").body;
  release.set_value();

  EXPECT_EQ(status["state"], "running") << status.dump();
  EXPECT_EQ(status["session_id"], started.body);
  const Json& reading = status["reading"];
  EXPECT_EQ(reading["phase"], "vouchers") << status.dump();
  EXPECT_EQ(reading["window_index"], 3);
  EXPECT_GT(reading["window_count"].get<int>(), 3);
  EXPECT_EQ(reading["vouchers_read"], books_->vouchers_between(first_from, second_to));
  EXPECT_GT(reading["batches_stored"].get<int>(), 0);  // the masters, held back until the end
  EXPECT_GT(reading["records_stored"].get<int>(), 0);
  EXPECT_EQ(status["sent_records"], 0);  // nothing goes before the read ends
  EXPECT_TRUE(status.contains("started_at"));

  const Reply ended = run_end(started);
  ASSERT_EQ(ended.body, started.body) << ended.body.dump();
  const Json after = call("tally_push_status").body;
  EXPECT_EQ(after["session_id"], started.body);
  EXPECT_FALSE(after.contains("reading"));
  EXPECT_EQ(after["last_start"]["outcome"], "stored") << after.dump();
  EXPECT_EQ(after["started_at"], status["started_at"]);  // the run's own start
  const Json rows = call("tally_push_history").body;
  ASSERT_FALSE(rows.empty()) << rows.dump();
  EXPECT_EQ(rows[0]["session_id"], started.body);
  auto millis = [](const Json& t) {
    const auto at = text::parse_rfc3339(t.is_string() ? t.get<std::string>() : "");
    EXPECT_TRUE(at) << t.dump();
    return at ? std::chrono::floor<std::chrono::milliseconds>(*at).time_since_epoch().count() : 0;
  };
  EXPECT_EQ(millis(rows[0]["started_at"]), millis(status["started_at"]));  // the history's too
}

// A "Sync now" while the auto-sync's run reads Tally joins that run instead of starting one,
// and learns from the status how it ended, as for a run it started itself: nothing to send, a
// failure in its own words, or batches stored. The screen waits on exactly that: a status
// that no longer reads and names the run it was answered.
TEST_F(TallyPushProgress, AStartJoiningTheAutoSyncsRunLearnsHowItEnded) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);

  const struct {
    const char* outcome;
    bool edits;      // a voucher added in Tally first, so the run has something to send
    bool tally_off;  // Tally refuses the run's months once the start has joined
    const char* code;
  } cases[] = {
      {"nothing", false, false, nullptr},
      {"failed", false, true, "QX-TALLY-NET-001"},
      {"stored", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    if (c.edits) books_->add_vouchers(1);
    const auto sessions_before = links_.integration(integration_)->sessions.size();
    // The auto-sync's run is held at its first month until the start has joined it.
    HeldCycle cycle(*this, c.tally_off);
    const bool held = cycle.held();
    Reply joined{0, nullptr};
    Json reading;
    if (held) {
      joined = app_.call("tally_push_start", Json::object(), std::chrono::seconds(60));
      reading = call("tally_push_status").body;
    }
    const app::autosync::CycleReport report = cycle.finish();
    ASSERT_TRUE(held) << "the auto-sync's run never read a month";
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    ASSERT_TRUE(joined.body.is_string()) << joined.body.dump();
    EXPECT_EQ(reading["state"], "running") << reading.dump();
    EXPECT_EQ(reading["session_id"], joined.body);  // the auto-sync's run, not one of its own
    EXPECT_FALSE(reading.contains("last_start")) << reading.dump();

    EXPECT_EQ(report.reason, app::push::TriggerReason::AppOpened);
    const Json after = call("tally_push_status").body;
    EXPECT_FALSE(after.contains("reading")) << after.dump();
    ASSERT_TRUE(after.contains("last_start")) << after.dump();
    EXPECT_EQ(after["last_start"]["session_id"], joined.body) << after.dump();
    EXPECT_EQ(after["last_start"]["outcome"], c.outcome) << after.dump();
    if (c.code) {
      EXPECT_EQ(after["last_start"]["error"]["code"], c.code) << after.dump();
    } else {
      EXPECT_FALSE(after["last_start"].contains("error")) << after.dump();
    }
    // One run: the joined start began none of its own.
    const auto sessions = links_.integration(integration_)->sessions.size();
    if (std::string(c.outcome) == "stored") {
      EXPECT_EQ(report.session, Uuid::parse(joined.body.get<std::string>()));
      EXPECT_EQ(after["session_id"], joined.body);
      EXPECT_EQ(sessions, sessions_before + 1);
    } else {
      EXPECT_FALSE(report.session);
      EXPECT_NE(after["state"], "running") << after.dump();
      EXPECT_EQ(after["session_id"], first.body);  // the store's latest run is still the first
      EXPECT_EQ(sessions, sessions_before);
    }
  }
}

// A "Sync now" that finds nothing to send, and the auto-sync's run that begins right after it
// (one that sends what was added in Tally, one whose read Tally refuses): while that run reads
// and after it ended, the status still answers the start's own end by its session id, though
// the last run's end (`last_start`) is now the later one's.
TEST_F(TallyPushProgress, AStartsEndIsAnsweredByItsSessionIdAfterALaterRun) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  settle(first.body);

  const struct {
    const char* later;  // how the auto-sync's run ends
    bool edits;         // a voucher added in Tally before it, so it has something to send
    bool tally_off;     // Tally refuses its months
  } cases[] = {
      {"failed", false, true},
      {"stored", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later);
    tally_.on("QXVchReport", [this](std::string_view body) {
      return FakeTally::reply(books_->vouchers_reply(body.substr(body.find("<SVFROMDATE>") + 12, 8),
                                                     body.substr(body.find("<SVTODATE>") + 10, 8)));
    });
    const Reply started = app_.call("tally_push_start", Json::object(), std::chrono::seconds(60));
    ASSERT_EQ(started.status, 200) << started.body.dump();
    ASSERT_TRUE(started.body.is_string()) << started.body.dump();
    { auto held = block_on(state_->link->push_run_lock.lock()); }  // its read is over
    const Json own = end_of(call("tally_push_status").body, started.body);
    ASSERT_EQ(own.value("outcome", Json()), "nothing") << own.dump();

    if (c.edits) books_->add_vouchers(1);
    // The auto-sync's run is held at its first month while the status is read.
    HeldCycle cycle(*this, c.tally_off);
    const bool held = cycle.held();
    const Json reading = held ? call("tally_push_status").body : Json();
    const app::autosync::CycleReport report = cycle.finish();
    ASSERT_TRUE(held) << "the auto-sync's run never read a month";
    EXPECT_EQ(reading["state"], "running") << reading.dump();
    EXPECT_NE(reading["session_id"], started.body) << reading.dump();
    EXPECT_EQ(end_of(reading, started.body), own) << reading.dump();

    const Json after = call("tally_push_status").body;
    ASSERT_TRUE(after.contains("last_start")) << after.dump();
    const Json later = after["last_start"];
    EXPECT_NE(later["session_id"], started.body) << after.dump();
    EXPECT_EQ(later["outcome"], c.later) << after.dump();
    EXPECT_EQ(after["run_ends"][0], later) << after.dump();  // newest first
    EXPECT_EQ(end_of(after, started.body), own) << after.dump();
    EXPECT_FALSE(own.contains("error")) << own.dump();
    if (report.session) settle(Json(report.session->to_string()));  // the next start has nothing
  }
}

// A "Sync now" while a run's batches are being sent (the worker has taken one) joins that run,
// and the status keeps the end of the run it was answered by that id: its batches are stored.
// So for a run this program read, for one the last program left to send and for a voucher's
// re-import, whose read this program never began.
TEST_F(TallyPushProgress, AStartJoiningARunBeingSentIsAnsweredItsEnd) {
  Json first;
  const struct {
    const char* sending;
    std::function<Json()> queue;  // the run being sent
  } cases[] = {
      {"a run of this program",
       [&] {
         first = call("tally_push_start").body;
         return first;
       }},
      {"a run the last program left to send",
       [&] {
         restart();
         return first;
       }},
      {"a voucher's re-import",
       [&] {
         settle(first);
         auto queued =
             boost::asio::co_spawn(
                 runtime_.executor(),
                 app::push::reimport_vouchers(*state_, "r1", books_->voucher_guid(3), std::nullopt),
                 boost::asio::use_future)
                 .get();
         EXPECT_TRUE(queued) << queued.error().code();
         return queued ? Json(queued->to_string()) : Json();
       }},
  };
  const ports::PushScope scope{std::to_string(kCompany), links_.base_url(), books_->guid()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sending);
    const Json sending = c.queue();
    ASSERT_TRUE(sending.is_string()) << sending.dump();
    auto taken = block_on(store_->claim_due_batches(scope, std::chrono::system_clock::now(), 1));
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 1u);
    ASSERT_EQ(Json(taken->front().session_id.to_string()), sending);

    const Reply joined = app_.call("tally_push_start", Json::object(), std::chrono::seconds(60));
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    EXPECT_EQ(joined.body, sending);
    { auto held = block_on(state_->link->push_run_lock.lock()); }  // the start's run is over
    const Json status = call("tally_push_status").body;
    EXPECT_EQ(status["state"], "running") << status.dump();
    EXPECT_EQ(status["session_id"], sending) << status.dump();
    const Json own = end_of(status, joined.body);
    EXPECT_EQ(own.value("outcome", Json()), "stored") << status.dump();
    EXPECT_FALSE(own.contains("error")) << own.dump();
  }
}

// A Tally slow on every answer, as one busy with a large company is: the run waits for it and
// syncs the whole book, instead of taking it for closed.
class TallyPushSlowTally : public TallyPushCommands {
 protected:
  testing::SyntheticCompanyOptions book_options() const override {
    return {.ledgers = 10, .vouchers = 12, .years = 1, .first_year = 2025};
  }
  void tune_tally(adapters::tally::TallyHostConfig& config) const override {
    config.request_timeout = std::chrono::seconds(10);
    config.heavy_timeout = std::chrono::seconds(10);
    config.quick_timeout = std::chrono::seconds(10);
  }
};

TEST_F(TallyPushSlowTally, SyncsToTheEnd) {
  tally_.slow_answers(std::chrono::milliseconds(30));
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  EXPECT_EQ(sent_guids(started.body).size(), 9u + 10u + 12u);
  EXPECT_EQ(Json::parse(manifest_of(started.body)->payload_json)["header"]["complete"], true);
  auto status = call("tally_connection").body;
  EXPECT_EQ(status["connected"], true) << status.dump();
  EXPECT_EQ(status["company"], books_->options().name);
}

// The push worker draining a first run of 20,000 vouchers against a service that fails a fifth
// of the record posts at random: refused before accepting, answered too late, or cut off.
class TallyPushDrain : public TallyPushCommands {
 protected:
  testing::SyntheticCompanyOptions book_options() const override {
    return {.ledgers = 200, .vouchers = 20000, .years = 1, .first_year = 2025};
  }
  std::chrono::milliseconds integrations_timeout() const override {
    return std::chrono::milliseconds(1000);
  }

  void start_worker() {
    worker_rt_ = std::make_unique<Runtime>(2);
    boost::asio::co_spawn(worker_rt_->executor(), app::push::push_worker_task(state_, bus_),
                          boost::asio::detached);
  }
  void TearDown() override {
    worker_rt_.reset();
    TallyPushCommands::TearDown();
  }

  // drained: waits (a bounded while) until the run's final event is out (its finish reported);
  // answers its batches.
  std::vector<ports::PushBatch> drained(const Json& session) {
    for (int i = 0; i < 1200; ++i) {
      const auto tags = bus_->tags();
      if (std::count(tags.begin(), tags.end(), "sync_completed") +
              std::count(tags.begin(), tags.end(), "sync_failed") >
          0)
        return batches_of(session);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ADD_FAILURE() << "the queue did not drain";
    return batches_of(session);
  }

  std::unique_ptr<Runtime> worker_rt_;
};

TEST_F(TallyPushDrain, EveryRecordReachesTheServiceThroughRandomFailures) {
  links_.fail_records_randomly(0.2, 20261215, std::chrono::milliseconds(1500));
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();
  start_worker();
  auto batches = drained(started.body);

  std::set<std::string> book;
  for (std::size_t i = 0; i < 200; ++i) book.insert(books_->ledger_guid(i));
  for (std::size_t i = 0; i < 20000; ++i) book.insert(books_->voucher_guid(i));
  const auto accepted = links_.accepted_guids(integration_);
  std::vector<std::string> missing;
  std::set_difference(book.begin(), book.end(), accepted.begin(), accepted.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(missing.empty()) << missing.size() << " records never reached the service, e.g. "
                               << missing.front();

  const auto held = links_.integration(integration_);
  int retried = 0;
  for (const auto& b : batches) {
    EXPECT_EQ(b.state, ports::BatchState::Done) << b.batch_key << " " << b.last_error.value_or("");
    EXPECT_TRUE(held->batches.contains(b.batch_key))
        << b.batch_key << " done here, never accepted there";
    retried += b.attempts > 1;
  }
  EXPECT_GT(retried, 0);  // the failures were met, and went through again
  ASSERT_FALSE(held->finished_sessions.empty());
  EXPECT_EQ(held->finished_sessions.back()["_session_id"], started.body);
  EXPECT_EQ(held->finished_sessions.back()["state"], "done");
  EXPECT_EQ(held->watermark_voucher, 20000);
  EXPECT_EQ(vault_->peek(
                app::push::local_watermark_key(books_->guid(), app::push::WatermarkSide::Voucher)),
            "20000");
}

// copies_of: the records the session sends of one GUID, by "resource_type/kind" (the kind is the
// fourth field of the batch key), each with whether it goes as cancelled.
std::map<std::string, bool> copies_of(const std::vector<ports::PushBatch>& batches,
                                      const std::string& guid) {
  std::map<std::string, bool> out;
  for (const auto& b : batches) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t dash; (dash = b.batch_key.find('-', at)) != std::string::npos; at = dash + 1)
      fields.push_back(b.batch_key.substr(at, dash - at));
    if (fields.size() < 4) continue;
    for (const auto& r : Json::parse(b.records_json))
      if (r.value("guid", "") == guid)
        out[fields[2] + "/" + fields[3]] = r.value("is_cancelled", false);
  }
  return out;
}

// A receipt that loses its bill moves from the payments to the journals: its copy among the
// payments is withdrawn (sent there again, cancelled), though the program was started anew
// between the two syncs; once withdrawn it is not withdrawn again by a later edit.
TEST_F(TallyPushCommands, AVoucherThatChangesKindIsWithdrawnFromItsOldKind) {
  const std::string receipt = books_->voucher_guid(1);
  const std::string other = books_->voucher_guid(5);  // a receipt that keeps its bill
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  EXPECT_EQ(copies_of(batches_of(first.body), receipt),
            (std::map<std::string, bool>{{"invoice_payment/receipt", false}}));
  settle(first.body);

  restart();
  books_->drop_bills(1);
  books_->alter_voucher(5);
  auto moved = call("tally_push_start");
  ASSERT_TRUE(moved.body.is_string()) << moved.body.dump();
  const auto batches = batches_of(moved.body);
  EXPECT_EQ(copies_of(batches, receipt),
            (std::map<std::string, bool>{{"invoice_payment/receipt", true},
                                         {"journal_entry/journal", false}}));
  EXPECT_EQ(copies_of(batches, other),
            (std::map<std::string, bool>{{"invoice_payment/receipt", false}}));
  for (const auto& b : batches)  // the withdrawn copy settles nothing there any more
    for (const auto& r : Json::parse(b.records_json))
      if (b.resource_type == "invoice_payment" && r.value("guid", "") == receipt)
        EXPECT_EQ(r.value("entries", Json::array()), Json::array()) << r.dump();
  settle(moved.body);

  books_->alter_voucher(1);
  auto edited = call("tally_push_start");
  ASSERT_TRUE(edited.body.is_string()) << edited.body.dump();
  EXPECT_EQ(copies_of(batches_of(edited.body), receipt),
            (std::map<std::string, bool>{{"journal_entry/journal", false}}));
}

// The ledger openings and the proof's balances are the one report of the same dates: a first
// sync asks Tally for it once, and both carry it.
TEST_F(TallyPushCommands, AFirstSyncReadsTheLedgerBalancesOnce) {
  auto first = call("tally_push_start");
  ASSERT_TRUE(first.body.is_string()) << first.body.dump();
  const auto routes = tally_.routes();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "QXLedgerBalances"), 1);
  auto manifest = manifest_of(first.body);
  ASSERT_TRUE(manifest);
  const Json proof = Json::parse(manifest->payload_json);
  EXPECT_EQ(proof.value("balances", Json::array()).size(), 25u) << proof.dump().substr(0, 400);
  std::size_t with_opening = 0;
  for (const auto& b : batches_of(first.body))
    for (const auto& r : Json::parse(b.records_json)) with_opening += r.contains("opening_balance");
  EXPECT_EQ(with_opening, 25u);
}

// Receipts that settle a bill opened in a later month, more of them than any fixed room: each
// names the invoice that opened its bill.
class TallyPushManySettledAhead : public TallyPushCommands {
 protected:
  testing::SyntheticCompanyOptions book_options() const override {
    return {.ledgers = 50, .vouchers = 36000, .years = 1, .first_year = 2025, .settled_ahead = 2};
  }
};

TEST_F(TallyPushManySettledAhead, EveryOneKeepsItsInvoiceLink) {
  auto run = call("tally_push_start");
  ASSERT_TRUE(run.body.is_string()) << run.body.dump();
  const std::size_t n = books_->options().vouchers;
  std::map<std::string, std::size_t> index_of;
  for (std::size_t k = 0; k < n; ++k) index_of[books_->voucher_guid(k)] = k;
  std::size_t ahead = 0, unlinked = 0;
  for (const auto& b : batches_of(run.body))
    for (const auto& r : Json::parse(b.records_json)) {
      auto it = index_of.find(r.value("guid", ""));
      if (it == index_of.end()) continue;
      const auto later = books_->settled_later(it->second, n);
      if (!later) continue;
      const std::string bill = books_->opened_bill(*later);
      for (const auto& e : r["entries"])
        for (const auto& a : e.value("bill_allocations", Json::array()))
          if (a.value("name", "") == bill && a.value("bill_type", "") == "Agst Ref") {
            ++ahead;
            unlinked += a.value("invoice_guid", "") != books_->voucher_guid(*later);
          }
    }
  EXPECT_GT(ahead, 8192u);
  EXPECT_EQ(unlinked, 0u) << "of " << ahead;
}

// Linking a company and syncing it at once: the worker, waiting since it found nothing linked,
// sends the run's first batch as soon as it is stored. Its waits are set to an hour, so only the
// wake of the link and of the stored batches can move it.
class TallyPushAfterLink : public TallyPushCommands {
 protected:
  void adapt(app::AppState::Adapters& a, const http::HttpClientPtr& http) override {
    adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    a.auth = std::make_shared<adapters::cloud::CloudAuthGateway>(
        *adapters::cloud::new_auth_client(config, http));
  }
  void SetUp() override {
    TallyPushCommands::SetUp();
    const auto user = cloud_.add_user({.email = "owner@acme.in", .password = "pw"});
    cloud_.add_company(user, {.id = kCompany, .name = "Acme Cloud", .role = "company_owner"}, true);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    for (const char* key : {"tally.7.integration_id", "tally.7.company_guid",
                            "tally.7.company_name", "tally.7.first_sync_pending"})
      ASSERT_TRUE(block_on(vault_->remove(key)));
  }
  void TearDown() override {
    worker_rt_.reset();
    TallyPushCommands::TearDown();
  }

  testing::FakeCloud cloud_;
  std::unique_ptr<Runtime> worker_rt_;
};

TEST_F(TallyPushAfterLink, APushRightAfterLinkingSendsWithoutWaitingOutASleep) {
  const auto hour = std::chrono::hours(1);
  worker_rt_ = std::make_unique<Runtime>(2);
  boost::asio::co_spawn(worker_rt_->executor(),
                        app::push::push_worker_task(state_, bus_, {hour, hour, hour, hour, hour}),
                        boost::asio::detached);
  // The worker has looked for a link and found none: it waits.
  for (int i = 0; i < 2400 && vault_->reads_of("tally.7.integration_id") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_GT(vault_->reads_of("tally.7.integration_id"), 0);
  EXPECT_EQ(app::push::WorkerPass::Unbound, pass());

  auto linked =
      call("tally_link_change", {{"qxCompanyId", kCompany}, {"expectedTallyGuid", books_->guid()}});
  ASSERT_EQ(linked.status, 200) << linked.body.dump();
  const std::int64_t integration = linked.body["integration_id"].get<std::int64_t>();
  auto started = call("tally_push_start");
  ASSERT_TRUE(started.body.is_string()) << started.body.dump();

  // A generous bound for a busy machine: without the wake, nothing would move for an hour.
  bool sent = false;
  for (int i = 0; i < 2400 && !sent; ++i) {
    const auto held = links_.integration(integration);
    sent = held && !held->batches.empty();
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(sent) << "the run's batches waited out the worker's sleep";
  const auto batches = batches_of(started.body);
  EXPECT_TRUE(std::any_of(batches.begin(), batches.end(), [](const ports::PushBatch& b) {
    return b.state != ports::BatchState::Pending;
  }));
}

// TallyPushDispatch: the batches of a first run stored, then claimed one at a time and sent
// with dispatch_batch, as the worker sends them.
class TallyPushDispatch : public TallyPushCommands {
 protected:
  void SetUp() override {
    TallyPushCommands::SetUp();
    auto first = call("tally_push_start");
    ASSERT_TRUE(first.body.is_string()) << first.body.dump();
    session_ = first.body;
  }
  const ports::PushScope scope() const {
    return {std::to_string(kCompany), links_.base_url(), books_->guid()};
  }
  // claim: the next due batch, claimed; of `type` when given (the others claimed are put back).
  ports::PushBatch claim(const std::string& type = "") {
    for (;;) {
      auto got = block_on(store_->claim_due_batches(scope(), std::chrono::system_clock::now(), 1));
      EXPECT_TRUE(got && got->size() == 1u);
      if (!got || got->empty()) return {};
      auto b = got->front();
      if (type.empty() || b.resource_type == type) return b;
      EXPECT_TRUE(block_on(store_->mark_done(b.id)));
    }
  }
  app::push::DispatchOutcome send(const ports::PushBatch& b) {
    const app::push::DispatchTarget target{books_->guid(), integration_, kCompany};
    return boost::asio::co_spawn(runtime_.executor(), app::push::dispatch_batch(*state_, target, b),
                                 boost::asio::use_future)
        .get();
  }
  ports::PushBatch row(const ports::PushBatch& b) {
    for (const auto& r : batches_of(session_))
      if (r.id == b.id) return r;
    ADD_FAILURE() << "no row " << b.id.to_string();
    return {};
  }
  std::string records_path() const {
    return "/api/tally/" + std::to_string(integration_) + "/records";
  }
  // posts: the record posts the service received for the batch key.
  std::vector<Json> posts(const std::string& key) const {
    std::vector<Json> out;
    for (const auto& r : links_.requests())
      if (r.method == "POST" && r.path == records_path()) {
        auto body = Json::parse(r.body, nullptr, false);
        if (body.is_object() && body.value("batch_key", "") == key) out.push_back(body);
      }
    return out;
  }
  Json session_;
};

// A refused post, by the service's answer: the text the row keeps, its state, and the outcome
// the worker acts on. Refusals and ends are parked a year; a passing failure is tried again
// after the back-off of its attempt.
TEST_F(TallyPushDispatch, ARefusedPostEndsOrRetriesTheBatchAsTheRefusalSays) {
  using O = app::push::DispatchOutcome;
  using S = ports::BatchState;
  const struct {
    int status;
    const char* code;
    const char* detail;
    O outcome;
    S state;
    const char* error;
  } cases[] = {
      {409, "conflict", "gate closed", O::Refused, S::DeadLetter, "company gate: gate closed"},
      {403, "forbidden", "wrong books", O::Refused, S::DeadLetter, "company mismatch: wrong books"},
      {400, "QX-LINK-NOT-ALLOWED", "role", O::Refused, S::DeadLetter, "not allowed: role"},
      {413, "too_large", "big", O::Ended, S::DeadLetter, "batch too large for the server"},
      {422, "invalid", "no such kind", O::Ended, S::DeadLetter, "unsupported: no such kind"},
      {503, "unavailable", "later", O::Retrying, S::Failed, "server error HTTP 503: later"},
      {404, "not_found", "gone", O::Retrying, S::Failed, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto b = claim();
    ASSERT_EQ(b.attempts, 1u);
    links_.fail_next("POST", records_path(), c.status, c.code, c.detail);
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(send(b), c.outcome);
    const auto after = row(b);
    EXPECT_EQ(after.state, c.state);
    EXPECT_EQ(after.last_error, c.error);
    const auto wait = after.next_attempt_at - before;
    if (c.state == S::DeadLetter) {
      EXPECT_GT(wait, std::chrono::days{364});
    } else {
      EXPECT_GT(wait, std::chrono::seconds{1});  // 2 s after a first attempt
      EXPECT_LT(wait, std::chrono::seconds{4});
    }
  }
}

// A passing failure on the fifth attempt dead-letters the batch, and so does one after a retry.
TEST_F(TallyPushDispatch, TheFifthPassingFailureDeadLettersTheBatch) {
  auto b = claim();
  const auto id = b.id;
  for (std::uint32_t attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(b.id, id);
    ASSERT_EQ(b.attempts, attempt);
    links_.fail_next("POST", records_path(), 503, "unavailable", "later");
    EXPECT_EQ(send(b), app::push::DispatchOutcome::Retrying);
    EXPECT_EQ(row(b).state,
              attempt < 5 ? ports::BatchState::Failed : ports::BatchState::DeadLetter);
    if (attempt == 5) break;
    // Due again at once, and claimed first: the other batches are not due yet.
    ASSERT_TRUE(block_on(store_->mark_failed(id, "server error HTTP 503: later", 0, false)));
    auto again = block_on(store_->claim_due_batches(
        scope(), std::chrono::system_clock::now() + std::chrono::seconds(1), 100));
    ASSERT_TRUE(again);
    for (const auto& x : *again)
      if (x.id == id) b = x;
  }
  // A retry asked for gives it one more dispatch: a further passing failure ends it again.
  ASSERT_EQ(call("tally_push_retry_batch", {{"batchKey", b.batch_key}}).body, nullptr);
  EXPECT_EQ(row(b).state, ports::BatchState::Failed);
  EXPECT_EQ(row(b).last_error, "manual retry");
  auto retried = claim();
  ASSERT_EQ(retried.id, id);
  EXPECT_EQ(retried.attempts, 6u);
  links_.fail_next("POST", records_path(), 503, "unavailable", "later");
  EXPECT_EQ(send(retried), app::push::DispatchOutcome::Retrying);
  EXPECT_EQ(row(b).state, ports::BatchState::DeadLetter);
}

// What is never sent: a kind the service has no ingest type for, and a batch whose records the
// history trim took; neither reaches the service.
TEST_F(TallyPushDispatch, WhatHasNothingToSendEndsWithoutARequest) {
  auto stock = claim();
  stock.resource_type = "stock_item";
  const auto posted_before = links_.count("POST", records_path());
  EXPECT_EQ(send(stock), app::push::DispatchOutcome::Ended);
  auto r = row(stock);
  EXPECT_EQ(r.dispatch_status, "coming_soon");
  EXPECT_EQ(r.state, ports::BatchState::DeadLetter);
  EXPECT_EQ(r.last_error, "coming_soon");
  EXPECT_EQ(r.c_created + r.c_updated + r.c_skipped + r.c_failed, 0);

  for (const char* records : {"[]", "", "not json"}) {
    SCOPED_TRACE(records);
    auto pruned = claim();
    pruned.records_json = records;
    EXPECT_EQ(send(pruned), app::push::DispatchOutcome::Ended);
    auto p = row(pruned);
    EXPECT_EQ(p.dispatch_status, "superseded");
    EXPECT_EQ(p.state, ports::BatchState::DeadLetter);
    EXPECT_EQ(p.last_error, "superseded by a newer sync (payload pruned)");
  }
  EXPECT_EQ(links_.count("POST", records_path()), posted_before);
}

// The restore flag goes with a batch of the company's last full re-sync only, the stored id
// read trimmed.
TEST_F(TallyPushDispatch, RestoreIsSentOnlyForTheFullResyncsOwnBatches) {
  const std::string key = "push.restore_session." + app::push::guid8(books_->guid());
  vault_->put(key, session_.get<std::string>() + "\n");
  const auto own = claim();
  EXPECT_EQ(send(own), app::push::DispatchOutcome::Imported);
  auto sent = posts(own.batch_key);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("restore", false), true);
  EXPECT_EQ(sent[0]["session_id"], session_);

  vault_->put(key, Uuid::new_v4().to_string());
  const auto other = claim();
  EXPECT_EQ(send(other), app::push::DispatchOutcome::Imported);
  sent = posts(other.batch_key);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].contains("restore")) << sent[0].dump();
}

// An answer that replays another session's import is taken as it stands, without a look at
// the dispatch; one of the batch's own session is followed to its end.
TEST_F(TallyPushDispatch, AReplayOfAnotherSessionIsTakenWithoutFollowingIt) {
  auto b = claim();
  const Uuid real = b.session_id;
  const std::string look = records_path() + "/" + b.batch_key;
  // The service first takes the key from another session (a run of another computer).
  const Uuid elsewhere = Uuid::new_v4();
  b.session_id = elsewhere;
  EXPECT_EQ(send(b), app::push::DispatchOutcome::Imported);
  EXPECT_EQ(links_.count("GET", look), 1u);  // its own session's answer: followed
  ASSERT_TRUE(block_on(store_->mark_failed(b.id, "again", 0, false)));
  auto again = block_on(store_->claim_due_batches(
      scope(), std::chrono::system_clock::now() + std::chrono::seconds(1), 100));
  ASSERT_TRUE(again);
  std::optional<ports::PushBatch> retried;
  for (const auto& x : *again)
    if (x.id == b.id) retried = x;
  ASSERT_TRUE(retried);
  ASSERT_EQ(retried->session_id, real);
  EXPECT_EQ(send(*retried), app::push::DispatchOutcome::Imported);
  EXPECT_EQ(links_.count("GET", look), 1u);  // not followed
  const auto r = row(b);
  EXPECT_EQ(r.state, ports::BatchState::Done);
  EXPECT_EQ(r.dispatch_status, "replayed");
  EXPECT_EQ(r.replayed_from_session_id, elsewhere.to_string());
  EXPECT_TRUE(r.replayed_at);
}

// After an import: a number series batch marks the series sent, another master batch leaves the
// vault as it was, and a voucher batch drops exactly its vouchers from the held set.
TEST_F(TallyPushDispatch, AnImportTidiesTheNumberSeriesFlagAndTheHeldSet) {
  const std::string g8 = app::push::guid8(books_->guid());
  const std::string held_key = "push.held." + g8;
  ASSERT_TRUE(block_on(vault_->remove("push.number_series_seeded." + g8)));
  const auto vault_before = vault_->entries();
  EXPECT_EQ(send(claim("account")), app::push::DispatchOutcome::Imported);
  EXPECT_EQ(vault_->entries(), vault_before);

  // The book has no voucher types of its own, so no number series: a batch sent as one.
  auto series = claim();
  series.resource_type = "number_series";
  EXPECT_EQ(send(series), app::push::DispatchOutcome::Imported);
  EXPECT_EQ(vault_->peek("push.number_series_seeded." + g8), "1");

  auto vouchers = claim("sales_invoice");
  std::vector<std::string> guids;
  for (const auto& r : Json::parse(vouchers.records_json)) guids.push_back(r["guid"]);
  ASSERT_GE(guids.size(), 2u);
  auto held = [](const std::string& g) {
    return Json{{"kind", "sales_invoice"},
                {"voucher_type", "Sales"},
                {"alterid", 1},
                {"date", "2025-04-01"},
                {"voucher_number", "1"}}
        .dump()
        .insert(0, "\"" + g + "\":");
  };
  vault_->put(held_key, "{\"vouchers\":{" + held(guids[0]) + "," + held(guids[1]) + "," +
                            held("still-held") + "}}");
  telemetry::LogCapture logs;
  EXPECT_EQ(send(vouchers), app::push::DispatchOutcome::Imported);
  const auto left = Json::parse(*vault_->peek(held_key));
  EXPECT_EQ(left["vouchers"].size(), 1u) << left.dump();
  EXPECT_TRUE(left["vouchers"].contains("still-held"));
  bool said = false;
  for (const auto& r : logs.records_for("qx_application::push"))
    said =
        said || (r["fields"]["message"] == "held vouchers imported — dropped from the held set" &&
                 r["fields"]["dropped"] == 2);
  EXPECT_TRUE(said);
}

// The service's final answer on the batch row: the status kept (or "replayed"), the counts, the
// errors as "[]" when there are none, the replay, and the row closed as done or failed a year
// away with the service's message or the sentence for its status.
TEST_F(TallyPushDispatch, AFinalAnswerIsKeptOnTheRowAsTheServiceGaveIt) {
  using DS = ports::DispatchStatus;
  using O = app::push::DispatchOutcome;
  const std::string other = Uuid::new_v4().to_string();
  struct Case {
    const char* name;
    DS status;
    std::optional<std::string> message;
    bool replayed;
    std::optional<std::string> from;  // "own": the batch's own session
    std::optional<std::string> at;
    O outcome;
    const char* stored_status;
    std::optional<std::string> error;
    bool replay_recorded;
  };
  const Case cases[] = {
      {"completed, no counts", DS::Completed, std::nullopt, false, std::nullopt, std::nullopt,
       O::Imported, "completed", std::nullopt, false},
      {"a replay of its own session", DS::Completed, std::nullopt, true, "own",
       "2026-01-01T00:00:00+00:00", O::Imported, "completed", std::nullopt, false},
      {"partial", DS::Partial, std::nullopt, false, std::nullopt, std::nullopt, O::Ended, "partial",
       "Some records failed — see the errors below.", false},
      {"skipped", DS::Skipped, std::nullopt, false, std::nullopt, std::nullopt, O::Ended, "skipped",
       "Server accepted the batch but didn't dispatch it downstream (ingest dispatch not "
       "configured).",
       false},
      {"failed with an empty message", DS::Failed, "", false, std::nullopt, std::nullopt, O::Ended,
       "failed", "", false},
      {"cancelled", DS::Cancelled, std::nullopt, false, std::nullopt, std::nullopt, O::Ended,
       "cancelled", "Server marked this batch failed.", false},
      {"failed with a message", DS::Failed, "ledger missing", false, std::nullopt, std::nullopt,
       O::Ended, "failed", "ledger missing", false},
      {"a replay of another session", DS::Completed, std::nullopt, true, other,
       "2026-01-01T00:00:00+00:00", O::Imported, "replayed", std::nullopt, true},
      {"a replay at an unreadable time", DS::Completed, std::nullopt, true, other, "yesterday",
       O::Imported, "replayed", std::nullopt, true},
  };
  std::vector<ports::PushBatch> used;
  std::size_t reused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The run has fewer batches than cases: one answered before without a replay is claimed
    // again once they are all used.
    auto fresh = block_on(store_->claim_due_batches(scope(), std::chrono::system_clock::now(), 1));
    ASSERT_TRUE(fresh);
    if (fresh->empty()) {
      ASSERT_TRUE(block_on(store_->mark_failed(used.at(reused++).id, "again", 0, false)));
      fresh = block_on(store_->claim_due_batches(
          scope(), std::chrono::system_clock::now() + std::chrono::seconds(1), 1));
      ASSERT_TRUE(fresh && fresh->size() == 1u);
    }
    const auto b = fresh->front();
    used.push_back(b);
    ports::Dispatch d;
    d.batch_key = b.batch_key;
    d.status = c.status;
    d.error_message = c.message;
    d.replayed = c.replayed;
    if (c.from) d.replayed_from_session_id = *c.from == "own" ? b.session_id.to_string() : *c.from;
    d.replayed_at = c.at;
    const auto before = std::chrono::system_clock::now();
    auto outcome =
        boost::asio::co_spawn(runtime_.executor(), app::push::apply_dispatch_answer(*store_, b, d),
                              boost::asio::use_future)
            .get();
    EXPECT_EQ(outcome, c.outcome);
    const auto r = row(b);
    EXPECT_EQ(r.dispatch_status, c.stored_status);
    EXPECT_EQ(r.errors_json, "[]");
    EXPECT_FALSE(r.warnings_json);
    EXPECT_EQ(r.c_created + r.c_updated + r.c_skipped + r.c_failed + r.c_deleted + r.c_restored +
                  r.c_skipped_deleted + r.c_held,
              0);
    if (c.outcome == O::Imported) {
      EXPECT_EQ(r.state, ports::BatchState::Done);
    } else {
      EXPECT_EQ(r.state, ports::BatchState::Failed);
      EXPECT_EQ(r.last_error, c.error);
      EXPECT_GT(r.next_attempt_at - before, std::chrono::days{364});
    }
    if (c.replay_recorded) {
      EXPECT_EQ(r.replayed_from_session_id, other);
      EXPECT_EQ(r.replayed_at.has_value(), std::string(*c.at) != "yesterday");
    } else {
      EXPECT_FALSE(r.replayed_from_session_id);
    }
  }
}

// The worker's start after a process died sending: every batch left in flight goes back to the
// queue, said once with how many, and the first pass claims them at once.
TEST_F(TallyPushDispatch, BatchesLeftInFlightByADeadProcessAreSentAfterTheRestart) {
  for (int i = 0; i < 3; ++i) (void)claim();
  restart();
  telemetry::LogCapture logs;
  const auto requeued =
      boost::asio::co_spawn(runtime_.executor(), app::push::requeue_left_in_flight(*store_),
                            boost::asio::use_future)
          .get();
  EXPECT_EQ(requeued, 3u);
  std::size_t said = 0;
  for (const auto& r : logs.records_for("qx_application::push"))
    if (r["fields"]["message"] == "recovered orphaned in-flight batches at startup") {
      ++said;
      EXPECT_EQ(r["fields"]["requeued"], 3);
    }
  EXPECT_EQ(said, 1u);
  for (const auto& b : batches_of(session_)) EXPECT_NE(b.state, ports::BatchState::InFlight);
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);
}

// Only the newest run's pause counts, and it holds back every batch of the scope, an older
// run's due batch too. A refusal makes the pass ask for the wait before the next claim; the
// pass finishes each run it touched once.
TEST_F(TallyPushDispatch, TheNewestRunsPauseHoldsTheWholeScope) {
  drain();
  books_->add_vouchers(1);
  auto newer = call("tally_push_start");
  ASSERT_TRUE(newer.body.is_string()) << newer.body.dump();
  // A batch of the older run due again (its retry asked for while the newer run was stored).
  const auto older = batches_of(session_).front();
  ASSERT_TRUE(block_on(store_->mark_failed(older.id, "manual retry", 0, false)));
  ASSERT_EQ(call("tally_push_pause").body, nullptr);
  const auto posted = links_.count("POST", records_path());
  EXPECT_EQ(pass(), app::push::WorkerPass::Paused);
  EXPECT_EQ(links_.count("POST", records_path()), posted);
  for (const auto& b : batches_of(session_))
    if (b.id == older.id) EXPECT_EQ(b.state, ports::BatchState::Failed);

  ASSERT_EQ(call("tally_push_resume").body, nullptr);
  links_.fail_next("POST", records_path(), 409, "conflict", "gate closed");
  bus_->seen_.clear();
  EXPECT_EQ(pass(), app::push::WorkerPass::SentBackOff);
  // The older run's batch and the newer run's went in the one pass: each run is told of once.
  const auto tags = bus_->tags();
  EXPECT_EQ(tags.size(), 2u) << ::testing::PrintToString(tags);
  bool older_sent = false;
  for (const auto& b : batches_of(session_))
    older_sent |= b.id == older.id && b.state != ports::BatchState::Failed;
  EXPECT_TRUE(older_sent);
}

// Pause, resume and pause again: two spans, the first closed, the second open, and the run is
// paused again. A control text the reader cannot take reads as neither paused nor cancelled,
// so the worker goes on sending.
TEST_F(TallyPushDispatch, ASecondPauseOpensASecondSpan) {
  ASSERT_EQ(call("tally_push_pause").body, nullptr);
  ASSERT_EQ(call("tally_push_resume").body, nullptr);
  ASSERT_EQ(call("tally_push_pause").body, nullptr);
  const auto id = *Uuid::parse(session_.get<std::string>());
  const auto control = block_on(app::push::read_session_control(*store_, id));
  ASSERT_EQ(control.pauses.size(), 2u);
  EXPECT_TRUE(control.pauses[0].resumed_at);
  EXPECT_FALSE(control.pauses[1].resumed_at);
  EXPECT_TRUE(app::push::is_paused(control));
  EXPECT_EQ(pass(), app::push::WorkerPass::Paused);
  // The status shows the pause that holds the run: the second.
  const auto paused = call("tally_push_status").body["paused"];
  EXPECT_EQ(paused["at"], control.pauses[1].at) << paused.dump();
  EXPECT_EQ(paused["by_user_id"], 31);
  EXPECT_FALSE(paused.contains("resumed_at"));

  ASSERT_TRUE(block_on(store_->set_session_control(id, "{\"pauses\":[{\"at\":")));
  const auto unreadable = block_on(app::push::read_session_control(*store_, id));
  EXPECT_TRUE(unreadable.pauses.empty());
  EXPECT_FALSE(unreadable.cancelled);
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);
}

// A kind's state and figures while its batch is still answered and after: a failure the
// service has not finished with counts as being sent, not as pushing, and has no finish time;
// a superseded one is skipped; a batch being imported shows its live count, never more than
// its records.
TEST_F(TallyPushDispatch, EachKindShowsHowItsBatchStands) {
  const auto rows = batches_of(session_);
  const ports::PushBatch *receipts = nullptr, *payments = nullptr, *journals = nullptr;
  for (const auto& b : rows) {
    if (b.batch_key.find("-invoice_payment-receipt-") != std::string::npos) receipts = &b;
    if (b.batch_key.find("-invoice_payment-payment-") != std::string::npos) payments = &b;
    if (b.batch_key.find("-journal_entry-journal-") != std::string::npos) journals = &b;
  }
  ASSERT_TRUE(receipts && payments && journals);
  ASSERT_GT(journals->total_records, 1u);
  // Receipts: answered "queued" and then failed in passing: the service still works on it.
  ASSERT_TRUE(block_on(
      store_->record_dispatch_result(receipts->id, "queued", {}, std::nullopt, std::nullopt)));
  ASSERT_TRUE(block_on(store_->mark_failed(receipts->id, "network error: reset", 30, false)));
  // Payments: superseded by a newer sync.
  ASSERT_TRUE(block_on(
      store_->record_dispatch_result(payments->id, "superseded", {}, std::nullopt, std::nullopt)));
  ASSERT_TRUE(
      block_on(store_->mark_failed(payments->id, "superseded by a newer sync", 31536000, true)));
  // Journals: being imported, one record answered so far, then more counted than it holds.
  for (;;) {
    const auto b = claim();
    if (b.id == journals->id) break;
    ASSERT_TRUE(block_on(store_->mark_done(b.id)));
  }
  ASSERT_TRUE(block_on(store_->record_counts(journals->id, {.created = 1})));
  auto group = [&](const std::string& label) {
    const auto snapshot = call("tally_push_session", {{"sessionId", session_}}).body;
    for (const auto& g : snapshot["groups"])
      if (g["label"] == label) return g;
    ADD_FAILURE() << "no " << label << " in " << snapshot.dump();
    return Json();
  };
  auto r = group("Receipts");
  EXPECT_EQ(r["state"], "failed") << r.dump();
  EXPECT_EQ(r["batches_sending"], 1);
  EXPECT_FALSE(r.contains("finished_at")) << r.dump();
  auto p = group("Payments");
  EXPECT_EQ(p["state"], "skipped") << p.dump();
  EXPECT_EQ(p["records_answered"], payments->total_records);
  EXPECT_TRUE(p.contains("finished_at")) << p.dump();
  auto j = group("Journals");
  EXPECT_EQ(j["state"], "pushing") << j.dump();
  EXPECT_EQ(j["records_answered"], 1);
  ASSERT_TRUE(block_on(store_->record_counts(
      journals->id, {.created = journals->total_records, .updated = 5, .failed = 2})));
  EXPECT_EQ(group("Journals")["records_answered"], journals->total_records);
}

// A pass sends its master batches one after another, and only then its other batches together.
TEST_F(TallyPushDispatch, MastersGoOneAtATimeAndTheOthersTogether) {
  std::vector<std::string> types;
  for (const auto& b : batches_of(session_)) types.push_back(b.resource_type);
  ASSERT_EQ(types.size(), 7u);
  ASSERT_EQ(std::count_if(types.begin(), types.begin() + 4,
                          [](const auto& t) { return app::push::is_master_resource_type(t); }),
            3);
  links_.records_latency(std::chrono::milliseconds(500));
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);  // three masters, then one voucher batch
  EXPECT_EQ(links_.max_records_in_flight(), 1);
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);  // the three other voucher batches
  EXPECT_EQ(links_.max_records_in_flight(), 3);
  for (const auto& b : batches_of(session_)) EXPECT_EQ(b.state, ports::BatchState::Done);
}

// A pause is kept with the run: after a restart the worker still holds back until it is resumed.
TEST_F(TallyPushDispatch, APauseHoldsAcrossARestart) {
  ASSERT_EQ(call("tally_push_pause").body, nullptr);
  restart();
  EXPECT_EQ(pass(), app::push::WorkerPass::Paused);
  EXPECT_TRUE(call("tally_push_status").body.contains("paused"));
  ASSERT_EQ(call("tally_push_resume").body, nullptr);
  EXPECT_EQ(pass(), app::push::WorkerPass::Sent);
}

// EventLog: every event published, whole.
struct EventLog final : ports::EventBus {
  Task<void> publish(ports::Event e) override {
    std::lock_guard lk(mu);
    seen.push_back(std::move(e));
    co_return;
  }
  std::vector<ports::Event> take() {
    std::lock_guard lk(mu);
    return std::exchange(seen, {});
  }
  std::mutex mu;
  std::vector<ports::Event> seen;
};

// The session finish as the worker calls it after a pass: progress while the run moves, then
// the report, the finish time and the final event once it settles.
class TallyPushFinish : public TallyPushDispatch {
 protected:
  void finish() {
    const app::push::DispatchTarget target{books_->guid(), integration_, kCompany};
    boost::asio::co_spawn(runtime_.executor(),
                          app::push::finish_push_session(*state_, events_, target, id()),
                          boost::asio::use_future)
        .get();
  }
  Uuid id() const { return *Uuid::parse(session_.get<std::string>()); }
  void answer(const ports::PushBatch& b, const char* status, ports::BatchCounts counts) {
    ASSERT_TRUE(
        block_on(store_->record_dispatch_result(b.id, status, counts, std::nullopt, std::nullopt)));
    if (std::string(status) == "completed")
      ASSERT_TRUE(block_on(store_->mark_done(b.id)));
    else
      ASSERT_TRUE(
          block_on(store_->mark_failed(b.id, "Server marked this batch failed.", 31536000, false)));
  }
  std::vector<Json> reports() const {
    std::vector<Json> out;
    for (const auto& r : links_.integration(integration_)->finished_sessions)
      out.push_back(Json::parse(r.dump()));
    return out;
  }
  std::optional<ports::UtcTime> finished_at() {
    auto facts = block_on(store_->session_summary(id()));
    EXPECT_TRUE(facts && *facts && (*facts)->session);
    return facts && *facts && (*facts)->session ? (*facts)->session->finished_at : std::nullopt;
  }
  EventLog events_;
};

// While batches are still to be answered, each pass tells how many have settled (done or dead
// letter) of how many, and nothing else happens.
TEST_F(TallyPushFinish, AMovingRunOnlyTellsItsProgress) {
  const auto rows = batches_of(session_);
  ASSERT_GE(rows.size(), 3u);
  finish();
  auto seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  auto* p = std::get_if<ports::events::SyncProgressed>(&seen[0]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->operation_id, id());
  EXPECT_EQ(p->done, 0u);
  EXPECT_EQ(p->total, rows.size());

  answer(rows[0], "completed", {.created = rows[0].total_records});
  ASSERT_TRUE(
      block_on(store_->mark_failed(rows[1].id, "batch too large for the server", 31536000, true)));
  (void)claim();  // the third batch is being sent
  finish();
  seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  p = std::get_if<ports::events::SyncProgressed>(&seen[0]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->done, 2u);
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(finished_at());
}

// A run whose batches cannot be read is neither reported nor told of: the next pass tries again.
TEST_F(TallyPushFinish, ARunThatCannotBeReadPublishesNothing) {
  for (const auto& b : batches_of(session_)) answer(b, "completed", {.created = b.total_records});
  store_->unreadable_runs = true;
  finish();
  EXPECT_TRUE(events_.take().empty());
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(finished_at());
  store_->unreadable_runs = false;
  finish();
  const auto seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::get_if<ports::events::SyncCompleted>(&seen[0]));
}

// A settled run: the report's totals count held records as applied and superseded with not
// applied as skipped; failed records make it "done_with_errors" and the final event a failure.
// The skip summary goes only with its own session's report; a second finish sends the report
// again but keeps the first finish time; a cancel alone sends a control of the cancel only.
TEST_F(TallyPushFinish, ASettledRunIsReportedAndStampedOnce) {
  const auto rows = batches_of(session_);
  ASSERT_GE(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto n = rows[i].total_records;
    if (i == 0) {
      answer(rows[i], "partial", {.created = n - 1, .failed = 1});
    } else if (i == 1) {
      answer(rows[i], "completed", {.created = n - 1, .held = 1});
    } else if (i == 2 || i == 3) {
      const char* status = i == 2 ? "superseded" : "cancelled";
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(rows[i].id, status, {}, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_failed(rows[i].id, status, 31536000, true)));
    } else {
      answer(rows[i], "completed", {.created = n});
    }
  }
  const std::uint64_t skipped = rows[2].total_records + rows[3].total_records;
  // The skip summary is this run's: sent with its report.
  ASSERT_EQ(
      Json::parse(*vault_->peek("push.skips." + app::push::guid8(books_->guid())))["session_id"],
      session_);
  finish();
  auto seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  auto* failed = std::get_if<ports::events::SyncFailed>(&seen[0]);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error_code, "QX-PUSH-FAILURES");
  ASSERT_EQ(reports().size(), 1u);
  auto report = reports()[0];
  EXPECT_EQ(report["_session_id"], session_);
  EXPECT_EQ(report["state"], "done_with_errors");
  EXPECT_EQ(report["tally_company_guid"], books_->guid());
  EXPECT_EQ(report["totals"]["failed"], 1);
  EXPECT_EQ(report["totals"]["breakdown"]["held"], 1);
  EXPECT_EQ(report["totals"]["applied"].get<std::uint64_t>() + 1 + skipped,
            report["totals"]["total"].get<std::uint64_t>());  // held counts as applied
  EXPECT_EQ(report["totals"]["skipped"], skipped);
  EXPECT_EQ(report["totals"]["breakdown"]["state"], "done_with_errors");
  EXPECT_FALSE(report["totals"].contains("control")) << report.dump();
  EXPECT_TRUE(report.contains("skips")) << report.dump();
  const auto first_time = finished_at();
  ASSERT_TRUE(first_time);

  // The failed batch is answered on a retry: the run is done; the skip summary is a later run's.
  vault_->put(
      "push.skips." + app::push::guid8(books_->guid()),
      R"({"optional":0,"non_posting":0,"no_ledger_lines":0,"held":{},"max_alterid":0,"session_id":")" +
          Uuid::new_v4().to_string() + R"("})");
  app::push::SessionControl control;
  control.cancelled = app::push::ControlStamp{.at = "2026-12-31T10:00:00+00:00"};
  ASSERT_TRUE(block_on(app::push::save_session_control(*store_, id(), control)));
  ASSERT_TRUE(block_on(store_->mark_failed(rows[0].id, "manual retry", 0, false)));
  const auto again = claim();
  ASSERT_EQ(again.id, rows[0].id);
  ASSERT_TRUE(block_on(store_->record_dispatch_result(
      again.id, "completed", {.created = again.total_records}, std::nullopt, std::nullopt)));
  ASSERT_TRUE(block_on(store_->mark_done(again.id)));
  finish();
  seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::get_if<ports::events::SyncCompleted>(&seen[0]));
  ASSERT_EQ(reports().size(), 2u);
  report = reports()[1];
  EXPECT_EQ(report["state"], "done");
  EXPECT_EQ(report["totals"]["failed"], 0);
  EXPECT_FALSE(report.contains("skips")) << report.dump();
  EXPECT_EQ(report["totals"]["control"],
            Json({{"cancelled", {{"at", "2026-12-31T10:00:00+00:00"}}}}));
  EXPECT_EQ(finished_at(), first_time);
}
}  // namespace
}  // namespace qx::desktop
