// Auto-sync cycles against the fake Tally's synthetic company, the stateful integrations fake
// and a real push store: which transitions start a run and with which reason, the first sync
// after a link left alone, a flapping Tally, quiet cycles and the change check, failed batches
// that pause it, the backfill, and the stand-by while uploads are posted into Tally. Cycles
// are run one by one; the waits between them are the task's and are not part of these tests.
#include "application/autosync/auto_sync.hpp"

#include <gtest/gtest.h>

#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/watermarks.hpp"
#include "common/runtime.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::app::autosync {
namespace {

using push::TriggerReason;
using qx::testing::block_on;
using qx::testing::FakeTally;

// The vault keys in this file spell the number out as "tally.7.", so they must change with it.
constexpr std::int64_t kCompany = 7;

// What Tally shows in a cycle.
enum class Tally { Linked, Other, NoCompany, Down };

// World: the fakes, a fresh store and vault, and the task's cycle over them, signed in with
// company 7 linked to the open Tally company.
class World {
 public:
  World() {
    books_.install(tally_);
    tally_.start();
    // The link is made for books_ alone. other_ is never linked, which is why showing it leaves
    // the cycle without a ready link.
    integration_ = links_.add_integration(kCompany, "tally", books_.guid(), books_.options().name);
    // The vault holds a signed-in user, the active company and all three values of its link, so
    // the first cycle can already be a ready one.
    vault_->put("auth.access_token", "token-1");
    vault_->put("auth.user_id", "31");
    vault_->put("app.active_company_id", std::to_string(kCompany));
    vault_->put("app.api_origin", links_.base_url());
    vault_->put("tally.7.integration_id", std::to_string(integration_));
    vault_->put("tally.7.company_guid", books_.guid());
    vault_->put("tally.7.company_name", books_.options().name);

    auto handle =
        adapters::sqlite::db::open(dir_.file("quorvane.db"), adapters::sqlite::testing::kKey);
    EXPECT_TRUE(handle);
    store_ = std::make_shared<adapters::sqlite::TallyPushRepository>(*handle, runtime_.blocking());
    auto http = http::HttpClient::create();
    AppState::Adapters a;
    // Read after start(), so the client is set up for the port of the running fake.
    auto tally_config = *adapters::tally::TallyHostConfig::make(
        "127.0.0.1", static_cast<std::uint16_t>(tally_.port()));
    a.tally = *adapters::tally::TallyClient::create(tally_config, http);
    auto integrations = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links_.base_url().c_str()), vault_,
        http);
    a.integrations = integrations->tally();
    a.busy_ingest = integrations->busy();
    a.vault = vault_;
    a.push_store = store_;
    state_ = AppState::create(std::move(a));
    // One AutoSync serves the whole World. A test that needs first-cycle behaviour again must make
    // a new World.
    sync_ = std::make_unique<AutoSync>(state_);
  }

  // Linked and Other install a whole set of books, while NoCompany and Down replace just the reply
  // about the current company. Installing again on each Linked cycle is what brings Tally back
  // after those two.
  void show(Tally t) {
    switch (t) {
      case Tally::Linked:
        books_.install(tally_);
        break;
      case Tally::Other:
        other_.install(tally_);
        break;
      case Tally::NoCompany:
        tally_.on("QXCurrentCompany",
                  FakeTally::reply(
                      "<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>"));
        break;
      case Tally::Down:
        // The fake goes on listening and answers with status 500; the cycles are expected to treat
        // that as Tally not being reachable.
        tally_.on("QXCurrentCompany", FakeTally::reply_status(500, ""));
        break;
    }
  }

  // The replies must be in place first, because the cycle asks Tally as it runs.
  CycleReport cycle(Tally t) {
    show(t);
    return block_on(sync_->cycle());
  }

  // A failed read is recorded as a test failure and gives an empty list, so the caller carries on.
  std::vector<ports::PushBatch> batches_of(const Uuid& session) {
    auto got = block_on(store_->session_batches(session));
    EXPECT_TRUE(got);
    return got ? *got : std::vector<ports::PushBatch>{};
  }

  // settle: every batch answered and done, and the watermarks moved as a finished run moves them.
  void settle(const Uuid& session) {
    // Does the sending engine's part: each batch first gets its answer recorded and is then marked
    // done. A failed ASSERT leaves only this function, not the test that called it.
    for (const auto& b : batches_of(session)) {
      ASSERT_TRUE(block_on(
          store_->record_dispatch_result(b.id, "completed", {}, std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(store_->mark_done(b.id)));
    }
    // Read again because the copies above still show the batches as they were before they were
    // done.
    auto done = batches_of(session);
    auto master = push::settled_class_watermark(done, push::BatchClass::Master);
    auto voucher = push::settled_class_watermark(done, push::BatchClass::Voucher);
    // A run may have no settled batch of a class; the local mark for that side is then left as it
    // is.
    if (master)
      vault_->put(push::local_watermark_key(books_.guid(), push::WatermarkSide::Master),
                  std::to_string(*master));
    if (voucher)
      vault_->put(push::local_watermark_key(books_.guid(), push::WatermarkSide::Voucher),
                  std::to_string(*voucher));
    // The change check works from the cloud's marks as well as the local ones, so both move here.
    // Otherwise a later full check could see a change that isn't there.
    links_.set_watermarks(integration_, master, voucher);
  }

  // first_run: the run of the first ready cycle, settled.
  Uuid first_run() {
    // The AppOpened reason holds only for the first cycle of a World, so this must come before any
    // other cycle.
    auto r = cycle(Tally::Linked);
    EXPECT_EQ(r.reason, TriggerReason::AppOpened);
    EXPECT_TRUE(r.session);
    if (r.session) settle(*r.session);
    // Without a session the nil id is returned, after the failure above has been recorded.
    return r.session.value_or(Uuid{});
  }

  // run_to_full_check: quiet cycles until the one that makes a full check.
  CycleReport run_to_full_check() {
    // Relies on the quiet count being 0, as a full check leaves it. Any quiet cycle run in between
    // would bring the full check forward and fail one of these expectations.
    for (std::uint32_t i = 0; i < kQuietLimit; ++i)
      EXPECT_EQ(cycle(Tally::Linked).end, CycleEnd::Quiet) << i;
    return cycle(Tally::Linked);
  }

  // Counted at the cloud fake, so it catches a run that was started there but is missing from the
  // report.
  std::size_t cloud_sessions() const { return links_.integration(integration_)->sessions.size(); }
  // Needs at least one session, so tests call it after a start has been confirmed.
  Json last_cloud_session() const { return links_.integration(integration_)->sessions.back(); }

  // The backfill test counts on these 12 ledgers and 30 vouchers, so the sizes must change
  // together with it.
  qx::testing::SyntheticCompany books_{{.ledgers = 12,
                                        .vouchers = 30,
                                        .years = 1,
                                        .first_year = 2025,
                                        .seed = 3,
                                        .name = "Kaveri Traders"}};
  qx::testing::SyntheticCompany other_{{.ledgers = 4,
                                        .vouchers = 2,
                                        .years = 1,
                                        .first_year = 2025,
                                        .seed = 9,
                                        .name = "Another Books"}};
  FakeTally tally_;
  qx::testing::FakeCloudLink links_;
  std::int64_t integration_ = 0;
  std::shared_ptr<qx::testing::MemoryVault> vault_ = std::make_shared<qx::testing::MemoryVault>();
  // Members are destroyed from the last to the first, so the task, the state and the store are
  // gone before the runtime the store works on and the folder with its database file.
  adapters::sqlite::testing::TempDir dir_;
  Runtime runtime_{2};
  std::shared_ptr<adapters::sqlite::TallyPushRepository> store_;
  AppStatePtr state_;
  std::unique_ptr<AutoSync> sync_;
};

TEST(AutoSyncCycles, TheCycleThatFindsTheLinkReadyStartsOneRunWithItsReason) {
  struct Case {
    const char* name;
    std::vector<Tally> before;  // cycles that end without a ready link
    TriggerReason reason;
  };
  const Case cases[] = {
      {"ready at start", {}, TriggerReason::AppOpened},
      {"Tally started later", {Tally::Down, Tally::Down}, TriggerReason::TallyReconnected},
      {"another company was open", {Tally::Other}, TriggerReason::CompanyOpened},
      {"no company was open", {Tally::NoCompany}, TriggerReason::CompanyOpened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a World of its own, since AppOpened is given only in the first cycle.
    World w;
    telemetry::LogCapture logs;
    // The last of these cycles decides the reason: after Down Tally counts as unreachable, after
    // Other or NoCompany it was there without the right company.
    for (Tally t : c.before) EXPECT_EQ(w.cycle(t).end, CycleEnd::NotReady);
    auto r = w.cycle(Tally::Linked);
    EXPECT_EQ(r.end, CycleEnd::FullCheck);
    EXPECT_EQ(r.reason, c.reason);
    ASSERT_TRUE(r.session);
    EXPECT_FALSE(w.batches_of(*r.session).empty());
    ASSERT_EQ(w.cloud_sessions(), 1u);
    EXPECT_EQ(w.last_cloud_session()["trigger"], "auto");
    EXPECT_EQ(w.last_cloud_session()["trigger_reason"], std::string(push::to_text(c.reason)));
    // Stays null when the record is missing, so the comparisons below fail instead of passing
    // unnoticed.
    Json started;
    for (const auto& rec : logs.records_for("quorvane_desktop_lib"))
      if (rec["fields"]["message"] == "auto-sync started") started = rec;
    EXPECT_EQ(started["level"], "INFO");
    EXPECT_EQ(started["fields"]["session"], r.session->to_string());
    EXPECT_EQ(started["fields"]["transition"], true);
    EXPECT_EQ(started["fields"]["reason"], std::string(push::to_text(c.reason)));
    // While its batches wait to be sent, the next cycles start nothing.
    EXPECT_EQ(w.cycle(Tally::Linked).end, CycleEnd::Quiet);
    // The start was part of a full check, which set the count to 0, so the cycle above ended on
    // the count alone without asking about the running session.
    EXPECT_EQ(w.cloud_sessions(), 1u);
  }
}

TEST(AutoSyncCycles, TheFirstSyncAfterALinkIsNeverStartedHere) {
  World w;
  // The link itself matches in the Linked cycles below; this mark alone keeps them from being
  // ready.
  w.vault_->put("tally.7.first_sync_pending", "7");
  for (Tally t : {Tally::Linked, Tally::Down, Tally::Linked, Tally::Other, Tally::Linked}) {
    EXPECT_EQ(w.cycle(t).end, CycleEnd::NotReady);
  }
  EXPECT_EQ(w.cloud_sessions(), 0u);
  // Once the linking flow's run has begun, the next ready cycle is a transition.
  ASSERT_TRUE(block_on(w.vault_->remove("tally.7.first_sync_pending")));
  auto r = w.cycle(Tally::Linked);
  // Five cycles have passed, so it is no longer AppOpened, and Tally was reachable in the last of
  // them, which leaves CompanyOpened.
  EXPECT_EQ(r.reason, TriggerReason::CompanyOpened);
  EXPECT_TRUE(r.session);
}

TEST(AutoSyncCycles, AFlappingTallyStartsAtMostOneRun) {
  // Up, gone, back, gone, back: once while the first run still waits to be sent, once after
  // it was sent.
  for (bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "first run sent" : "first run waiting");
    World w;
    auto first = w.cycle(Tally::Linked);
    ASSERT_TRUE(first.session);
    // The two rounds are held back in different places. Unsent batches make each return of the
    // link end as Busy; once they are settled, the start goes ahead and finds nothing new to send.
    if (sent) w.settle(*first.session);
    std::size_t started = 0;
    // Gives two transitions, at the second and fourth cycle. The fifth follows a ready one and
    // ends as Quiet.
    for (Tally t : {Tally::Down, Tally::Linked, Tally::Down, Tally::Linked, Tally::Linked})
      started += w.cycle(t).session.has_value();
    EXPECT_EQ(started, 0u);
    EXPECT_EQ(w.cloud_sessions(), 1u);
  }
}

TEST(AutoSyncCycles, FullChecksSendOnlyWhatChangedInTally) {
  World w;
  // Settling the first run brings the marks level with Tally, so the check that follows has
  // nothing to find.
  w.first_run();
  auto quiet = w.run_to_full_check();
  EXPECT_EQ(quiet.end, CycleEnd::FullCheck);
  // An empty reason says more than an empty session: no start was even tried.
  EXPECT_FALSE(quiet.reason) << "nothing changed";
  EXPECT_EQ(w.sync_->quiet_count(), 0u);

  // The change does not speed anything up. The 20 quiet cycles still pass before it is noticed.
  w.books_.alter_voucher(4);
  auto changed = w.run_to_full_check();
  EXPECT_EQ(changed.reason, TriggerReason::TallyChanged);
  ASSERT_TRUE(changed.session);
  std::vector<std::string> guids;
  for (const auto& b : w.batches_of(*changed.session))
    for (const auto& rec : Json::parse(b.records_json))
      guids.push_back(rec["guid"].get<std::string>());
  // Comparing the whole list shows that the altered voucher is sent once and that none of its
  // unchanged neighbours goes with it.
  EXPECT_EQ(guids, std::vector<std::string>{w.books_.voucher_guid(4)});
  EXPECT_EQ(w.last_cloud_session()["trigger_reason"], "tally_changed");
}

TEST(AutoSyncCycles, FailedBatchesWaitingForTheUserPauseTheChangeCheck) {
  // Debug records count here; the program's default filter drops them.
  qx::telemetry::Pipeline::instance().override_filter(*qx::telemetry::LevelFilter::parse("trace"));
  World w;
  auto first = w.cycle(Tally::Linked);
  ASSERT_TRUE(first.session);
  auto batches = w.batches_of(*first.session);
  // One batch fails and the others are finished, which is what the pause asks for: none in
  // progress and at least one to retry. Left unsent, the others would end the full check as Busy.
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (i == 0) {
      ASSERT_TRUE(block_on(w.store_->mark_failed(batches[i].id, "HTTP 500", 0, true)));
    } else {
      ASSERT_TRUE(block_on(w.store_->record_dispatch_result(batches[i].id, "completed", {},
                                                            std::nullopt, std::nullopt)));
      ASSERT_TRUE(block_on(w.store_->mark_done(batches[i].id)));
    }
  }
  // Gives the change check something to find, so that only the pause can explain why no run
  // starts.
  w.books_.alter_voucher(2);
  telemetry::LogCapture logs;
  // The second round shows that the pause does not wear off; each full check logs it once, hence
  // the 2 below.
  for (int round = 0; round < 2; ++round) {
    auto r = w.run_to_full_check();
    EXPECT_EQ(r.end, CycleEnd::FullCheck);
    EXPECT_FALSE(r.reason);
  }
  std::size_t paused = 0;
  for (const auto& rec : logs.records_for("quorvane_desktop_lib"))
    paused += rec["fields"]["message"] ==
              "auto-sync: paused \u2014 last sync has failures awaiting the user";
  EXPECT_EQ(paused, 2u);
  EXPECT_EQ(w.cloud_sessions(), 1u);
}

TEST(AutoSyncCycles, ABackfillDueRunsAFullResyncAtTheNextFullCheck) {
  World w;
  w.first_run();
  const auto key = push::backfill_due_key(w.books_.guid());
  // Set after the first run, with the link already ready, so the backfill is picked up by an
  // ordinary full check and not by a transition.
  w.vault_->put(key, "1");
  auto r = w.run_to_full_check();
  EXPECT_EQ(r.reason, TriggerReason::FullResync);
  ASSERT_TRUE(r.session);
  EXPECT_FALSE(w.vault_->peek(key));
  EXPECT_EQ(w.last_cloud_session()["trigger"], "full_resync");
  std::size_t records = 0;
  for (const auto& b : w.batches_of(*r.session)) records += Json::parse(b.records_json).size();
  // At least 42 records. The marks were settled and nothing was altered, so an automatic run would
  // have had nothing to send.
  EXPECT_GE(records, 12u + 30u) << "the whole book, from alter id 0";
}

// A backfill whose due mark the vault cannot clear runs once: the next full check clears the
// mark instead of re-importing the whole book again.
TEST(AutoSyncCycles, ABackfillWhoseMarkStaysIsNotStartedTwice) {
  World w;
  w.first_run();
  const auto key = push::backfill_due_key(w.books_.guid());
  w.vault_->put(key, "1");
  // From here on the vault fails to clear this mark, while the re-import itself can still start.
  w.vault_->fill_disk({key});
  auto first = w.run_to_full_check();
  EXPECT_EQ(first.reason, TriggerReason::FullResync);
  ASSERT_TRUE(first.session);
  EXPECT_EQ(w.vault_->peek(key), "1");
  // Without this the batches would still be unsent, the second full check would end as Busy, and
  // the test would pass without reaching the backfill at all.
  w.settle(*first.session);
  const auto sessions = w.cloud_sessions();

  w.vault_->free_disk();
  auto second = w.run_to_full_check();
  // The started company is remembered, so this check only clears the mark, now that the vault can
  // do so.
  EXPECT_FALSE(second.session) << "no second re-import";
  EXPECT_EQ(w.cloud_sessions(), sessions);
  EXPECT_FALSE(w.vault_->peek(key));
}

TEST(AutoSyncCycles, PostingIntoTallyHoldsTheCycleWithoutChangingWhatItKeeps) {
  World w;
  // Ten seconds ago is recent enough to count as posting in progress.
  w.state_->posting->with([](PostingState& p) {
    p.push_started_at = std::chrono::system_clock::now() - std::chrono::seconds(10);
  });
  // Drops earlier requests, so the count below belongs to the three stand-by cycles alone.
  w.tally_.clear_requests();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.cycle(Tally::Linked).end, CycleEnd::StandBy);
  EXPECT_EQ(w.tally_.request_count(), 0u) << "Tally is left alone";
  w.state_->posting->with([](PostingState& p) { p.push_started_at.reset(); });
  // This is the fourth call, but the stand-by cycles returned before touching the first-cycle
  // flag, so the reason is still AppOpened.
  EXPECT_EQ(w.cycle(Tally::Linked).reason, TriggerReason::AppOpened) << "still the first cycle";
}

}  // namespace
}  // namespace qx::app::autosync
