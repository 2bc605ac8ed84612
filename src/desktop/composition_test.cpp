// The composition root builds the cloud account ports from QUORVANE_API_URL: the program talks
// to the cloud instead of answering with the signed-out stubs. It builds the Busy client too.
#include "desktop/composition.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>

#include "adapters/sqlite/full_disk.hpp"
#include "application/push/push_worker.hpp"
#include "application/tally_link/settings.hpp"
#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/host_event_bus.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "desktop/paths.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::desktop {
namespace {

TEST(Composition, AccountPortsTalkToTheConfiguredCloud) {
  testing::FakeCloud cloud;
  cloud.add_user({.email = "asha@firm.in", .password = "pw-1", .full_name = "Asha Rao"});
  ::setenv("QUORVANE_API_URL", (cloud.base_url() + "/").c_str(), 1);
  testing::FakeAuditor auditor;
  ::setenv("QUORVANE_AUDITOR_URL", (auditor.base_url() + "/").c_str(), 1);
  EXPECT_EQ(api_base_url(), cloud.base_url() + "/");

  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_compose_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  AppPaths paths;
  paths.data = dir / "data";
  {
    Runtime rt(2, 1);
    host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
    auto state = compose_app_state(paths, rt, host);
    ASSERT_TRUE(state);
    auto run = [&](auto task) {
      return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get();
    };

    auto session = run(state->auth->sign_in_with_password("asha@firm.in", "pw-1"));
    ASSERT_TRUE(session) << session.error().debug();
    EXPECT_EQ(session->user_name, "Asha Rao");
    EXPECT_TRUE(run(state->auth->authenticate_access_token(session->access_token)).value());
    auto started = run(state->onboarding->submit_email("new@firm.in", std::string("ca_firm")));
    ASSERT_TRUE(started) << started.error().debug();
    EXPECT_EQ(started->state, "otp_pending");

    // One auditor client behind the lanes and the auditor page.
    EXPECT_TRUE(state->auditor_lanes->is_configured());
    EXPECT_EQ(static_cast<const void*>(
                  dynamic_cast<const ports::AuditorLanes*>(state->auditor_page.get())),
              static_cast<const void*>(state->auditor_lanes.get()));
    auto opened = run(state->auditor_lanes->lane_open(session->access_token, 1, 55, false));
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_TRUE(opened->created);
    // The Busy client is built as well: it reaches Busy's web server on this computer.
    testing::FakeBusy busy;
    busy.start();
    EXPECT_TRUE(run(state->busy->probe(static_cast<std::uint16_t>(busy.port()))));
    rt.shutdown();
  }
  ::unsetenv("QUORVANE_API_URL");
  ::unsetenv("QUORVANE_AUDITOR_URL");
  std::filesystem::remove_all(dir);
}

// The integrations address is written at every start as the API origin, every trailing "/"
// removed, and a changed address replaces the one kept from the start before.
TEST(Composition, EveryStartWritesTheIntegrationsOriginWithoutItsTrailingSlashes) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_compose_origin_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  AppPaths paths;
  paths.data = dir / "data";
  for (const auto& [configured, kept] :
       {std::pair{"http://127.0.0.1:9/integrations//", "http://127.0.0.1:9/integrations"},
        std::pair{"http://127.0.0.1:9/other/", "http://127.0.0.1:9/other"}}) {
    ::setenv("QUORVANE_INTEGRATIONS_URL", configured, 1);
    Runtime rt(2, 1);
    host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
    auto state = compose_app_state(paths, rt, host);
    ASSERT_TRUE(state);
    EXPECT_EQ(boost::asio::co_spawn(rt.executor(), app::read_api_origin(*state->vault),
                                    boost::asio::use_future)
                  .get(),
              kept)
        << configured;
    rt.shutdown();
  }
  ::unsetenv("QUORVANE_INTEGRATIONS_URL");
  std::filesystem::remove_all(dir);
}

// A start on a disk that is already full: the store cannot open, and the program says why in
// words the user can act on (the disk is full, and where), beside the store's place; every
// command answered from the state then answers that, not what its stand-ins would say (no Tally
// link, a sync started with a session id though nothing runs). Once there is room, the next
// start opens the store as before.
TEST(Composition, AStartOnAFullDiskSaysSoAndTheCommandsThatNeedTheStoreAnswerIt) {
  testing::FakeCloud cloud;
  ::setenv("QUORVANE_API_URL", (cloud.base_url() + "/").c_str(), 1);
  ::setenv("QUORVANE_INTEGRATIONS_URL", (cloud.base_url() + "/").c_str(), 1);
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_compose_full_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  AppPaths paths;
  paths.data = dir / "data";
  const std::string db = (*paths.data / "quorvane.db").string();
  const std::string folder = std::filesystem::weakly_canonical(dir).string() + "/data";
  const std::string reason = "the disk is full where the store is kept (" + folder +
                             "), and the store needs a little room on it to open. Free some "
                             "space on that disk, then start Quorvane again";

  // start: one run of the program over the data folder, as the set-up hook builds it.
  auto start = [&](ipc::DispatcherTestHost& app) {
    app.start_built([&](host::Host& host) { return compose_app_state(paths, app.runtime, host); });
  };
  auto stop = [](ipc::DispatcherTestHost& app) { app.stop(); };
  {
    ipc::DispatcherTestHost first;  // makes the store and its key
    start(first);
    const auto status = first.call("app_store_status");
    ASSERT_TRUE(status.body.is_object()) << status.status << " " << status.body.dump();
    ASSERT_EQ(status.body["state"], "open") << status.body.dump();
    stop(first);
  }
  ASSERT_TRUE(std::filesystem::exists(db));
  {
    adapters::sqlite::testing::FullDisk full(*paths.data);
    ipc::DispatcherTestHost app;
    start(app);
    EXPECT_EQ(app.call("app_store_status").body,
              (Json{{"state", "failed"}, {"path", db}, {"error", "database error: " + reason}}));
    const std::string said =
        "This needs the local store, which could not be opened: " + reason + ".";
    const std::pair<const char*, Json> commands[] = {{"tally_link_status", Json::object()},
                                                     {"tally_push_start", Json::object()},
                                                     {"tally_push_status", Json::object()},
                                                     {"busy_sync_start", {{"full", false}}},
                                                     {"auth_session", Json::object()}};
    for (const auto& [command, args] : commands) {
      SCOPED_TRACE(command);
      const auto r = app.call(command, args);
      EXPECT_EQ(r.status, 400) << r.body.dump();
      ASSERT_TRUE(r.body.is_object()) << r.body.dump();
      EXPECT_EQ(r.body["code"], "QX-STORE-001") << r.body.dump();
      EXPECT_EQ(r.body["detail"], said) << r.body.dump();
      EXPECT_FALSE(r.body.is_string()) << "a session id";
    }
    stop(app);
  }
  {
    ipc::DispatcherTestHost app;  // room again
    start(app);
    EXPECT_EQ(app.call("app_store_status").body["state"], "open");
    const auto link = app.call("tally_link_status");
    EXPECT_EQ(link.status, 200) << link.body.dump();
    EXPECT_EQ(link.body["gate"], "unbound") << link.body.dump();
    stop(app);
  }
  ::unsetenv("QUORVANE_API_URL");
  ::unsetenv("QUORVANE_INTEGRATIONS_URL");
  std::filesystem::remove_all(dir);
}

// An orderly stop closes the store only once the push worker's pass is over, and no pass begins
// after it: a worker woken as the program stops (a link made, a run let go, its wait ended)
// ends quietly rather than claim from a closed store and warn of a failure.
TEST(Composition, AnOrderlyStopEndsThePushWorkerBeforeTheStoreCloses) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_compose_stop_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  ::setenv("QUORVANE_INTEGRATIONS_URL", "http://127.0.0.1:9/", 1);
  AppPaths paths;
  paths.data = dir / "data";
  {
    Runtime rt(2, 1);
    host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
    auto state = compose_app_state(paths, rt, host);
    ASSERT_TRUE(state);
    host.states().manage<const app::AppState>(state);
    auto put = [&](const char* key, const char* value) {
      ASSERT_TRUE(boost::asio::co_spawn(rt.executor(),
                                        app::write_vault_text(*state->vault, key, value),
                                        boost::asio::use_future)
                      .get());
    };
    put("app.active_company_id", "7");
    put("tally.7.integration_id", "41");
    put("tally.7.company_guid", "G-ACME");
    telemetry::LogCapture logs;
    app::push::WorkerWaits waits;
    waits.idle = waits.unbound = waits.paused = std::chrono::hours(1);
    auto worker = boost::asio::co_spawn(
        rt.executor(),
        app::push::push_worker_task(state, std::make_shared<HostEventBus>(host), waits),
        boost::asio::use_future);

    close_store(host);
    state->link->worker_wake.ring();  // a wake that comes as the program stops
    auto claim_failed = [&] {
      for (const auto& r : logs.records())
        if (r["fields"].value("message", "") == "push worker claim failed") return true;
      return false;
    };
    bool ended = false;
    for (int i = 0; i < 1200 && !ended && !claim_failed(); ++i)
      ended = worker.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the worker runs on after the stop";
    EXPECT_FALSE(claim_failed());
    rt.shutdown();
  }
  ::unsetenv("QUORVANE_INTEGRATIONS_URL");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::desktop
