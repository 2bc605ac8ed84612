// The composition root builds the cloud account ports from QUORVANE_API_URL: the program talks
// to the cloud instead of answering with the signed-out stubs. It builds the Busy client too.
#include "desktop/composition.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/paths.hpp"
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

}  // namespace
}  // namespace qx::desktop
