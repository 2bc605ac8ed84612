/*
 * Checks what an AppState is built from. with_stubs gives a state whose ports answer with "nothing
 * there" or an error, while create keeps the adapters it is handed and fills the gaps with stubs.
 * Coroutine calls are run through block_on, and shared pointers are compared to see which object
 * landed in which member. Tests that call create set up a TempDirScope first, because create
 * deletes the auditor's temporary folder and must find the one of this run.
 */
#include "application/app_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "application/auditor/temp_dir.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/pipeline.hpp"
#include "testing/block_on.hpp"

namespace qx::app {
namespace {

using testing::block_on;

// TempDirScope: points the system temporary directory at a folder of this test run.
class TempDirScope {
 public:
  TempDirScope() {
    // temp_directory_path reads TMPDIR, so the folder's path has to be worked out before the
    // variable is changed. The process id keeps runs side by side apart. Tests of one run share
    // the name, so two scopes must not be alive at once.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx-app-state-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const char* old = std::getenv("TMPDIR");
    // The text is copied before setenv runs, since setenv may invalidate the pointer that getenv
    // returned.
    if (old) old_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~TempDirScope() {
    // A variable that was not set is removed again, not set to an empty text.
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_;
};

TEST(AppState, StubStateIsAComputerWithNoTallyBusySignInOrMemory) {
  const auto s = AppState::with_stubs();

  // No Tally: no company open, reads fail as not reachable.
  auto current = block_on(s->tally->current_company());
  ASSERT_TRUE(current.has_value());
  // The outer has_value is the success of the call, the inner one an open company. "None open" is
  // thus a good answer, while the company list below is an error.
  EXPECT_FALSE(current->has_value());
  auto companies = block_on(s->tally->list_companies());
  ASSERT_FALSE(companies.has_value());
  EXPECT_EQ(companies.error().kind(), ports::TallyError::Kind::NotReachable);

  // No Busy.
  auto probe = block_on(s->busy->probe(981));
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().kind(), ports::BusyError::Kind::NotReachable);
  EXPECT_EQ(s->busy->host(), "127.0.0.1");

  // No sign-in.
  auto listed = block_on(s->integrations->list_integrations(7));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind(), ports::IntegrationsError::Kind::Unauthenticated);

  auto signed_in = block_on(s->auth->sign_in_with_password("a@b.in", "pw"));
  ASSERT_FALSE(signed_in.has_value());
  EXPECT_EQ(signed_in.error().kind(), ports::AuthError::Kind::Unauthenticated);
  auto section = block_on(s->dashboard->dashboard_data("t", 1, ports::DashboardSection::Liquidity));
  ASSERT_FALSE(section.has_value());
  EXPECT_EQ(section.error().kind(), ports::DashboardError::Kind::Unauthenticated);
  EXPECT_FALSE(s->auditor_lanes->is_configured());

  // No memory: what is stored is not kept.
  ASSERT_TRUE(block_on(s->vault->set("auth.access_token", {'t'})).has_value());
  // The set above reported success although nothing was kept, so a caller learns of the loss only
  // here, on reading.
  auto got = block_on(s->vault->get("auth.access_token"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ports::VaultError::Kind::NotFound);

  // The shared records still work.
  s->busy_runtime->with([](BusyRuntime& r) { ++r.generation; });
  // The count starts at 0. One increment in an earlier call reads back as 1, so both calls reach
  // the same record.
  EXPECT_EQ(s->busy_runtime->with([](const BusyRuntime& r) { return r.generation; }), 1u);
  s->streams->with([](StreamRegistry& r) {
    r.insert("turn-1", {std::make_shared<std::atomic<bool>>(true), 5});
  });
  // take_all hands over the entries and empties the registry: 1 here, then 0 on the next line.
  EXPECT_EQ(s->streams->with([](StreamRegistry& r) { return r.take_all().size(); }), 1u);
  EXPECT_EQ(s->streams->with([](const StreamRegistry& r) { return r.size(); }), 0u);
  EXPECT_FALSE(
      s->posting->with([](const PostingState& p) { return p.push_started_at.has_value(); }));

  EXPECT_EQ(s->tally_engine->tally(), s->tally);
  const auto before = std::chrono::system_clock::now();
  // Not strictly greater, as two reads of the clock can give the same time.
  EXPECT_GE(s->clock->now(), before);
}

TEST(AppState, EventsPublishedThroughTheStateAreDroppedWithATraceRecord) {
  // The pipeline is one shared instance, so this level would stay on for later tests if the last
  // statement did not set the default directives again.
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  TempDirScope tmp;
  telemetry::LogCapture cap;
  for (const auto& s : {AppState::with_stubs(), AppState::create({})}) {
    block_on(s->events->publish(ports::events::AuthChanged{.signed_in = true}));
  }
  // Two states publish once each, which makes 2 records. create({}) was given no events adapter,
  // so it must have fallen back to the stub.
  EXPECT_EQ(cap.records_for("qx_application::state::stubs").size(), 2u);
  telemetry::Pipeline::instance().override_filter(
      *telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
}

// The file sits one folder down, so that clearing has to be recursive. Call this only inside a
// TempDirScope. The stream is a temporary and closes at the end of its statement, so the file is
// complete on return.
void fill_auditor_temp_dir() {
  std::filesystem::create_directories(auditor_temp_dir() / "nested");
  std::ofstream(auditor_temp_dir() / "nested" / "report.pdf") << "x";
}

TEST(AppState, CreateKeepsTheGivenObjectsAndClearsTheAuditorTempDir) {
  TempDirScope tmp;
  fill_auditor_temp_dir();

  // Stub objects stand in for the adapters: what matters is which object lands where.
  auto tally = std::make_shared<ports::StubTallyGateway>();
  auto integrations = std::make_shared<ports::StubIntegrationsGateway>();
  auto ingest = std::make_shared<ports::StubBusyIngest>();
  auto vault = std::make_shared<ports::StubCredentialVault>();
  auto busy = std::make_shared<ports::StubBusyClient>();
  auto auditor = std::make_shared<ports::StubAuditorConversations>();
  // Designated initializers must follow the order in which the members are declared. Those left
  // out here, such as auth and auditor_lanes, are the ones create has to fill.
  const auto s = AppState::create({.tally = tally,
                                   .integrations = integrations,
                                   .auditor_page = auditor,
                                   .vault = vault,
                                   .busy = busy,
                                   .busy_ingest = ingest});
  EXPECT_EQ(s->tally, tally);
  EXPECT_EQ(s->tally_engine->tally(), tally);  // shared, not copied
  EXPECT_EQ(s->integrations, integrations);
  EXPECT_EQ(s->busy_ingest, ingest);
  EXPECT_EQ(s->vault, vault);
  EXPECT_EQ(s->auditor_page, auditor);
  ASSERT_TRUE(s->auth);  // not given: its stub
  ASSERT_TRUE(s->auditor_lanes);
  EXPECT_EQ(s->busy, busy);
  // The folder itself is gone, not just its contents.
  EXPECT_FALSE(std::filesystem::exists(auditor_temp_dir()));

  // No Busy client could be built: the Busy stub answers, the rest is as given.
  const auto no_busy = AppState::create({.tally = tally});
  ASSERT_TRUE(no_busy->busy);
  EXPECT_EQ(block_on(no_busy->busy->probe(981)).error().kind(),
            ports::BusyError::Kind::NotReachable);
  EXPECT_EQ(no_busy->tally, tally);
}

TEST(AppState, StubStateLeavesTheAuditorTempDirAlone) {
  TempDirScope tmp;
  fill_auditor_temp_dir();
  const auto s = AppState::with_stubs();
  EXPECT_TRUE(std::filesystem::exists(auditor_temp_dir() / "nested" / "report.pdf"));
  // Each state has its own records.
  const auto other = AppState::with_stubs();
  // Separate records mean that a count raised through one state does not show up in another.
  EXPECT_NE(s->busy_runtime, other->busy_runtime);
}

}  // namespace
}  // namespace qx::app
