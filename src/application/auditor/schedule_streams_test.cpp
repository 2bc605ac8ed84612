/*
 * Drives the schedule streams end to end against a fake auditor service, with the real client and
 * an in-memory vault, and tests the registry and the company watch directly. Frame runs the event
 * loop on its own thread while the test body blocks on futures; Frames collects what a stream
 * sends from that thread. Company changes are made by writing to the vault, which the guard and
 * the watch see on their next look.
 */
#include "application/auditor/schedule_streams.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "adapters/cloud/auditor_client.hpp"
#include "application/auditor/company_watch.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app {
namespace {

using qx::testing::FakeAuditor;

// Frames of one stream, collected from the runtime's thread.
struct Frames {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> list;
  // The sink holds a plain pointer to this object, so the Frames must still exist whenever its
  // stream sends.
  StreamFrameOut out() {
    return [this](const Json& f) {
      std::lock_guard lk(mu);
      list.push_back(f);
      cv.notify_all();
      return true;
    };
  }
  // wait_for_type: true once a frame of that type came (at most a minute: a loaded machine).
  bool wait_for_type(const std::string& type) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(60), [&] {
      // The whole list is searched on each wake, so a frame that came before the wait began counts
      // too.
      for (const auto& f : list)
        if (f["type"] == type) return true;
      return false;
    });
  }
  std::vector<std::string> types() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f["type"].get<std::string>());
    return out;
  }
};

// Members are built in order of declaration: the loop and its work guard come before the runner
// thread that uses them, and the guard keeps io.run() from returning while no task is queued.
struct Frame {
  FakeAuditor auditor;
  std::shared_ptr<qx::testing::MemoryVault> vault = std::make_shared<qx::testing::MemoryVault>();
  AppStatePtr state;
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      io.get_executor()};
  std::thread runner{[this] { io.run(); }};

  Frame() {
    auto http = adapters::cloud::new_auditor_http(
        adapters::cloud::auditor_config_from_env_value(auditor.base_url().c_str()));
    http.sched_tick = std::chrono::milliseconds(5);
    auto client = std::make_shared<adapters::cloud::AuditorClient>(std::move(http));
    AppState::Adapters a;
    a.auditor_lanes = client;
    a.auditor_page = client;
    a.vault = vault;
    state = AppState::create(std::move(a));
    vault->put("auth.access_token", "tok-1");
    vault->put("app.active_company_id", "7");
  }
  ~Frame() {
    // Order matters: the streams are told to end, then the work guard goes so that io.run() can
    // return once its tasks are done, and only then is the thread joined. With the guard still
    // held, the join would never return.
    stop_all_streams(*state->streams);
    work.reset();
    runner.join();
  }
  template <class T>
  T run(Task<T> task) {
    // Blocks the calling thread until the task is done, so it must not be called on the runner
    // thread, which has to carry the task out.
    return boost::asio::co_spawn(io, std::move(task), boost::asio::use_future).get();
  }
  std::size_t streams() const {
    return state->streams->with([](const StreamRegistry& r) { return r.size(); });
  }
};

// Looks at the company every 5 ms instead of the default second, so a switch shows up quickly.
constexpr StreamSettings kFast{.watch_period = std::chrono::milliseconds(5)};

TEST(ScheduleStreams, ACreatedScheduleRunIsFollowedToItsEnd) {
  Frame f;
  auto created = f.run(f.state->auditor_page->sched_create(
      "tok-1", 7, {.title = "Daily GST check", .timezone = "Asia/Kolkata"}));
  ASSERT_TRUE(created);
  auto run = f.run(f.state->auditor_page->sched_run_now("tok-1", 7, created->id));
  ASSERT_TRUE(run);

  Frames frames;
  auto id = f.run(sched_run_stream_start(f.state, 7, created->id, run->id, frames.out(), kFast));
  ASSERT_TRUE(id) << id.error().display();
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(id->size(), 36u);
  ASSERT_TRUE(frames.wait_for_type("closed"));
  EXPECT_EQ(frames.types(),
            (std::vector<std::string>{"hydrate", "activity", "completed", "closed"}));
  // The "closed" frame is sent before the task forgets its stream, so the registry may still hold
  // the entry here; it is polled for up to 12000 x 5 ms, one minute.
  for (int i = 0; i < 12000 && f.streams() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.streams(), 0u);  // the task forgot its stream
}

TEST(ScheduleStreams, BadIdsAreAnErrorFrameAndACompanySwitchEndsTheEventsStream) {
  Frame f;
  Frames bad;
  // The start itself succeeds: the schedule id is refused only inside the running stream, so the
  // failure arrives as frames and not as the command's error.
  ASSERT_TRUE(f.run(sched_run_stream_start(f.state, 7, "a/b", "r1", bad.out(), kFast)));
  ASSERT_TRUE(bad.wait_for_type("closed"));
  ASSERT_EQ(bad.list.size(), 2u);
  EXPECT_EQ(bad.list[0],
            (Json{{"type", "error"},
                  {"code", "QX-AUDITOR-NOT-FOUND"},
                  {"message",
                   "Invalid input: That file or chat can't be found. It may have been deleted."}}));

  Frames events;
  ASSERT_TRUE(f.run(sched_events_start(f.state, 7, events.out(), kFast)));
  ASSERT_TRUE(events.wait_for_type("connected"));
  // The stream was started for company 7; the watch finds 8 selected and clears the run flag.
  f.vault->put("app.active_company_id", "8");
  ASSERT_TRUE(events.wait_for_type("closed"));
  EXPECT_EQ(events.types(), (std::vector<std::string>{"connected", "error", "closed"}));
  EXPECT_EQ(events.list[1]["code"], "company_changed");

  // Company 8 is still the active one, so the guard refuses company 7 before a stream is
  // registered.
  auto refused = f.run(sched_events_start(f.state, 7, events.out(), kFast));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "QX-AGENT-COMPANY");
}

TEST(ScheduleStreams, StopAndSignOutEndStreamsWithoutFrames) {
  Frame f;
  Frames one, two;
  auto a = f.run(sched_events_start(f.state, 7, one.out(), kFast));
  auto b = f.run(sched_events_start(f.state, 7, two.out(), kFast));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(one.wait_for_type("connected"));
  ASSERT_TRUE(two.wait_for_type("connected"));
  EXPECT_FALSE(sched_stream_stop(*f.state, 8, *a));  // another company's stop touches nothing
  EXPECT_TRUE(sched_stream_stop(*f.state, 7, *a));
  // The first stop took the entry out, so a second one finds nothing to stop.
  EXPECT_FALSE(sched_stream_stop(*f.state, 7, *a));
  stop_all_streams(*f.state->streams);  // what sign-out does
  EXPECT_EQ(f.streams(), 0u);
  // Ten watch periods of 5 ms, time for a late frame to show up if a stopped stream still sent
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(one.types(), std::vector<std::string>{"connected"});
  EXPECT_EQ(two.types(), std::vector<std::string>{"connected"});
}

// A stream that sees its run flag cleared ends as a company change ("company_changed", then
// "closed") unless it was cancelled: a stop, or a sign-out, cancels it before it clears the flag,
// so a stream never reads a stop as a company change. The stream's side runs on another thread,
// watching the flag as it is cleared.
TEST(ScheduleStreams, AStopIsACancelBeforeTheRunFlagGoes) {
  for (const bool sign_out : {false, true}) {
    SCOPED_TRACE(sign_out ? "sign-out" : "stop");
    Guarded<StreamRegistry> registry;
    int read_as_company_change = 0;
    // The order of the two stores shows only when the other thread reads between them, so the race
    // is run 500 times for each way of stopping.
    for (int round = 0; round < 500; ++round) {
      auto [id, running] = register_stream(registry, 7);
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      attach_stream_task(registry, id, cancelled);
      // Holds the stop back until the stream's thread has started, so that the thread is about to
      // read the flag or already spinning on it.
      std::atomic<bool> watching{false};
      std::thread stream([&, running = running, cancelled] {
        watching.store(true);
        while (running->load()) {
        }
        // A plain int is enough: one stream thread exists at a time, and the join orders its write
        // before the next round and the final check.
        if (!cancelled->load()) ++read_as_company_change;
      });
      while (!watching.load()) std::this_thread::yield();
      if (sign_out)
        stop_all_streams(registry);
      else
        ASSERT_TRUE(stop_schedule_stream(registry, 7, id));
      stream.join();
    }
    EXPECT_EQ(read_as_company_change, 0);
  }
}

// Without an active company the signed-in company counts as selected: a watch for it keeps its
// stream, a watch for another company ends its own, and the first goes once the signed-in
// company changes.
TEST(ScheduleStreams, TheWatchFallsBackToTheSignedInCompany) {
  Frame f;
  f.vault->put("app.active_company_id", "");
  f.vault->put("auth.company_id", "7");
  auto mine = std::make_shared<std::atomic<bool>>(true);
  auto other = std::make_shared<std::atomic<bool>>(true);
  const auto period = std::chrono::milliseconds(5);
  auto w1 = spawn_company_watch(f.io.get_executor(), f.state, 7, mine, period);
  auto w2 = spawn_company_watch(f.io.get_executor(), f.state, 8, other, period);
  const auto until_false = [](const std::atomic<bool>& flag) {
    for (int i = 0; i < 12000 && flag.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !flag.load();
  };
  // Waiting for the other company's flag first proves that a watch has already looked at the
  // vault, so the check on mine below isn't made before anything ran.
  ASSERT_TRUE(until_false(*other));
  EXPECT_TRUE(mine->load());
  f.vault->put("auth.company_id", "9");
  EXPECT_TRUE(until_false(*mine));
}

}  // namespace
}  // namespace qx::app
