// The Busy runtime: one sync or link change at a time and the refusal that says which, what a
// sign-out does to work that claimed the link before it, the records of a sync that ended, and
// how long the remembered facts, detections and refused logins hold.
#include "application/busy_sync/busy_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "application/busy_sync/busy_caches.hpp"
#include "application/busy_sync/busy_logins.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "common/race.hpp"
#include "common/runtime.hpp"
#include "testing/block_on.hpp"

namespace qx::app {
namespace {

using Kind = BusyActivity::Kind;

BusyRuntimePtr new_runtime() { return std::make_shared<Guarded<BusyRuntime>>(); }

BusySyncSnapshot snapshot(const std::string& id, BusySyncState state) {
  BusySyncSnapshot s;
  s.session_id = id;
  s.state = state;
  return s;
}

ports::BusySyncRunRecord row(std::optional<std::string> company_name) {
  ports::BusySyncRunRecord r;
  r.company_name = std::move(company_name);
  return r;
}

TEST(BusyRuntime, OneHolderAtATimeAndTheRefusalSaysWhoHoldsIt) {
  const std::string running_here =
      "A Busy sync is running. Wait for it to finish, or stop it, then try again.";
  auto elsewhere = [](const std::string& name) {
    return "A Busy sync is running for " + name +
           ", and only one sync runs at a time. Wait for it to finish, or switch to that "
           "company and stop it, then try again.";
  };
  const struct {
    Kind held;
    std::optional<std::string> run_name;  // the running sync's Busy company, when it began
    Kind asked;
    std::int64_t asker;
    const char* code;
    std::string detail;
  } cases[] = {
      {Kind::LinkChange, std::nullopt, Kind::Sync, 9, "QX-BUSY-LINK-CHANGING",
       "The Busy link is being changed. Wait a moment, then try again."},
      {Kind::LinkChange, std::nullopt, Kind::LinkChange, 7, "QX-BUSY-LINK-CHANGING",
       "The Busy link is being changed. Wait a moment, then try again."},
      {Kind::Sync, "Zen Traders", Kind::LinkChange, 7, "QX-BUSY-SYNC-RUNNING", running_here},
      {Kind::Sync, "Zen Traders", Kind::Sync, 9, "QX-BUSY-SYNC-RUNNING", elsewhere("Zen Traders")},
      {Kind::Sync, std::nullopt, Kind::Sync, 9, "QX-BUSY-SYNC-RUNNING",
       elsewhere("another company")},
  };
  for (const auto& c : cases) {
    auto rt = new_runtime();
    auto held = claim_busy_activity(rt, c.held, 7);
    ASSERT_TRUE(held);
    if (c.held == Kind::Sync)
      begin_busy_sync(*rt, 7, snapshot("s-1", BusySyncState::Reading), row(c.run_name));
    auto refused = claim_busy_activity(rt, c.asked, c.asker);
    ASSERT_FALSE(refused) << c.detail;
    EXPECT_EQ(refused.error().code(), c.code);
    EXPECT_EQ(refused.error().detail(), c.detail);
    held->release();
    EXPECT_TRUE(claim_busy_activity(rt, c.asked, c.asker)) << "free again: " << c.detail;
  }
}

TEST(BusyRuntime, ASignOutMakesEarlierWorkStaleAndStopsTheSync) {
  auto rt = new_runtime();
  auto claim = claim_busy_activity(rt, Kind::Sync, 7);
  ASSERT_TRUE(claim);
  auto cancel = begin_busy_sync(*rt, 7, snapshot("s-1", BusySyncState::Reading), row("Zen"));
  EXPECT_FALSE(cancel->cancelled());
  const auto before = busy_generation(*rt);
  reset_busy_runtime(*rt);

  EXPECT_TRUE(cancel->cancelled());
  EXPECT_FALSE(claim->current());
  EXPECT_FALSE(busy_sync_snapshot_of(*rt, 7));
  // Work that claimed the link before the sign-out can begin no sync and fill no cache.
  auto late = begin_busy_sync(*rt, 7, snapshot("s-2", BusySyncState::Reading), row("Zen"));
  EXPECT_TRUE(late->cancelled());
  EXPECT_FALSE(busy_sync_snapshot_of(*rt, 7));
  remember_busy_status(rt, 7, BusyStatus{}, before);
  EXPECT_FALSE(remembered_busy_status(rt, 7));
  note_refused_busy_login(*rt, 7, 981, "owner", "s3cret");
  EXPECT_FALSE(is_refused_busy_login(*rt, 7, 981, "owner", "s3cret"));
}

TEST(BusyRuntime, AnEndedSyncLeavesItsLastRecordAndNotTheStatusFromBeforeIt) {
  auto rt = new_runtime();
  EXPECT_FALSE(busy_sync_snapshot_of(*rt, 7));  // never synced since the app started
  auto claim = claim_busy_activity(rt, Kind::Sync, 7);
  ASSERT_TRUE(claim);
  BusyStatus before;
  before.state = BusyState::Ready;
  remember_busy_status(rt, 7, before, claim->generation());
  remember_busy_status(rt, 9, before, claim->generation());
  begin_busy_sync(*rt, 7, snapshot("s-7", BusySyncState::Reading), row("Zen"));
  EXPECT_FALSE(cancel_busy_sync(*rt, 9));  // nothing runs there: nothing raised
  finish_busy_sync(*rt, snapshot("s-7", BusySyncState::Done));
  claim->release();

  EXPECT_FALSE(remembered_busy_status(rt, 7));
  EXPECT_TRUE(remembered_busy_status(rt, 9));
  // Another company's sync beginning does not hide the record of the one that ended.
  auto other = claim_busy_activity(rt, Kind::Sync, 9);
  ASSERT_TRUE(other);
  begin_busy_sync(*rt, 9, snapshot("s-9", BusySyncState::Reading), row("Other"));
  auto last = busy_sync_snapshot_of(*rt, 7);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->session_id, "s-7");
  EXPECT_EQ(last->state, BusySyncState::Done);
  EXPECT_EQ(busy_sync_snapshot_of(*rt, 9)->session_id, "s-9");
}

TEST(BusyRuntime, RememberedFactsDetectionsAndRefusedLoginsHoldAsLongAsTheyShould) {
  auto rt = new_runtime();
  const auto t0 = std::chrono::steady_clock::now();
  using std::chrono::seconds;
  BusyRememberedFacts facts{.at = t0, .port = 981, .user = "owner", .company_key = "k1"};
  facts.counts.vouchers = 12;
  remember_busy_facts(rt, 7, facts, busy_generation(*rt));
  const struct {
    seconds age;
    const char* user;
    const char* key;
    bool answered;
  } fact_cases[] = {
      {seconds(29), "owner", "k1", true},
      {seconds(30), "owner", "k1", false},
      {seconds(5), "clerk", "k1", false},
      {seconds(5), "owner", "k2", false},
  };
  for (const auto& c : fact_cases) {
    auto got = remembered_busy_facts(rt, 7, 981, c.user, c.key, t0 + c.age);
    EXPECT_EQ(got.has_value(), c.answered) << c.age.count() << " " << c.user << " " << c.key;
  }

  ports::BusyDetection found;
  found.ports = {981};
  remember_busy_detection(rt, std::string("k1"), found, t0);
  EXPECT_TRUE(remembered_busy_detection(rt, std::nullopt, t0 + seconds(10)));
  EXPECT_TRUE(remembered_busy_detection(rt, std::string("k1"), t0 + seconds(19)));
  EXPECT_FALSE(remembered_busy_detection(rt, std::string("k2"), t0 + seconds(10)));
  EXPECT_FALSE(remembered_busy_detection(rt, std::nullopt, t0 + seconds(20)));

  note_refused_busy_login(*rt, 7, 981, "owner", "s3cret");
  EXPECT_TRUE(is_refused_busy_login(*rt, 7, 981, "owner", "s3cret"));
  EXPECT_FALSE(is_refused_busy_login(*rt, 7, 981, "owner", "s3cret2"));  // a changed password
  EXPECT_FALSE(is_refused_busy_login(*rt, 7, 982, "owner", "s3cret"));
  EXPECT_FALSE(is_refused_busy_login(*rt, 9, 981, "owner", "s3cret"));
  forget_refused_busy_login(*rt, 7);
  EXPECT_FALSE(is_refused_busy_login(*rt, 7, 981, "owner", "s3cret"));
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// A sync whose run row names no Busy company is named by the link of the company's last
// status; without either the refusal says "another company".
TEST(BusyRuntime, TheRefusalNamesTheRunningCompanyFromItsLastStatusWhenTheRunDoesNot) {
  auto rt = std::make_shared<Guarded<BusyRuntime>>();
  auto held = claim_busy_activity(rt, BusyActivity::Kind::Sync, 7);
  ASSERT_TRUE(held);
  begin_busy_sync(*rt, 7, BusySyncSnapshot{}, ports::BusySyncRunRecord{});
  BusyStatus status;
  status.link = BusyLinkView{.integration_id = 3, .company_name = "Zen Traders"};
  remember_busy_status(rt, 7, status, busy_generation(*rt));
  auto refused = claim_busy_activity(rt, BusyActivity::Kind::Sync, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail(),
            "A Busy sync is running for Zen Traders, and only one sync runs at a time. Wait for "
            "it to finish, or switch to that company and stop it, then try again.");
}

// A time stored later than now (a clock read before it, on another thread) counts as young.
TEST(BusyRuntime, FactsAndDetectionsStoredAfterNowAreStillYoung) {
  auto rt = std::make_shared<Guarded<BusyRuntime>>();
  const auto t0 = std::chrono::steady_clock::now();
  remember_busy_facts(rt, 7, {.at = t0, .port = 981, .user = "owner", .company_key = "k1"},
                      busy_generation(*rt));
  EXPECT_TRUE(remembered_busy_facts(rt, 7, 981, "owner", "k1", t0 - std::chrono::seconds(1)));
  remember_busy_detection(rt, std::nullopt, ports::BusyDetection{}, t0);
  EXPECT_TRUE(remembered_busy_detection(rt, std::nullopt, t0 - std::chrono::seconds(1)));
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// While work that claimed the link before a sign-out still holds it, nothing fills the
// status or facts caches, even under the generation read after the sign-out.
TEST(BusyRuntime, AClaimFromBeforeASignOutKeepsTheCachesShutUntilReleased) {
  auto rt = std::make_shared<Guarded<BusyRuntime>>();
  auto claim = claim_busy_activity(rt, BusyActivity::Kind::LinkChange, 7);
  ASSERT_TRUE(claim);
  reset_busy_runtime(*rt);
  const auto now = busy_generation(*rt);
  const auto t0 = std::chrono::steady_clock::now();
  remember_busy_status(rt, 7, BusyStatus{}, now);
  remember_busy_facts(rt, 7, {.at = t0, .port = 981, .user = "owner", .company_key = "k"}, now);
  EXPECT_FALSE(remembered_busy_status(rt, 7));
  EXPECT_FALSE(remembered_busy_facts(rt, 7, 981, "owner", "k", t0));
  claim->release();
  remember_busy_status(rt, 7, BusyStatus{}, now);
  remember_busy_facts(rt, 7, {.at = t0, .port = 981, .user = "owner", .company_key = "k"}, now);
  EXPECT_TRUE(remembered_busy_status(rt, 7));
  EXPECT_TRUE(remembered_busy_facts(rt, 7, 981, "owner", "k", t0));
}

// A sync's pauses (a retry, a wait while Busy shows a message, a back-off) end when the sync is
// stopped: a stop fired before the pause, or from another thread during an hour-long pause,
// ends it with true; a pause nobody stops ends with false.
TEST(BusyRuntime, APauseEndsWhenTheSyncIsStopped) {
  Runtime rt(2, 1);
  using std::chrono::hours;
  using std::chrono::milliseconds;

  BusyCancelSignal before;
  before.fire();
  EXPECT_TRUE(testing::block_on(rt.executor(), sleep_unless_cancelled(hours(1), before)));

  BusyCancelSignal quiet;
  EXPECT_FALSE(testing::block_on(rt.executor(), sleep_unless_cancelled(milliseconds(1), quiet)));
  // A zero pause answers the flag as it stands.
  EXPECT_FALSE(testing::block_on(rt.executor(), sleep_unless_cancelled(milliseconds(0), quiet)));
  EXPECT_TRUE(testing::block_on(rt.executor(), sleep_unless_cancelled(milliseconds(0), before)));

  for (int round = 0; round < 20; ++round) {
    BusyCancelSignal during;
    std::thread stopper([&] {
      std::this_thread::sleep_for(milliseconds(round % 4));
      during.fire();
    });
    EXPECT_TRUE(testing::block_on(rt.executor(), sleep_unless_cancelled(hours(1), during)))
        << "round " << round;
    stopper.join();
  }
}

// A request given up while it waits for its turn never reaches Busy, and the turn passes on.
TEST(BusyRuntime, ARequestGivenUpWhileWaitingForItsTurnNeverSendsAndTheTurnPassesOn) {
  Runtime rt(2, 1);
  std::atomic<int> sent{0};
  auto request = [&]() -> Task<bool> {
    auto held = co_await busy_request_permit().lock();
    sent.fetch_add(1);
    co_return true;
  };
  auto turn = busy_request_permit().try_lock();  // a request in flight
  ASSERT_TRUE(turn);
  EXPECT_EQ(testing::block_on(rt.executor(), within(request(), std::chrono::milliseconds(1))),
            std::nullopt);
  turn.reset();
  EXPECT_EQ(testing::block_on(rt.executor(), within(request(), std::chrono::seconds(60))), true);
  EXPECT_EQ(sent.load(), 1);
}

}  // namespace
}  // namespace qx::app
