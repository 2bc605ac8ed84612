// An update installed from the program's window: the install closes the window, and the
// program goes on until the new build is in place and started.
#ifdef QX_HAVE_GTK
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/gtk_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/updates/test_signer.hpp"
#include "desktop/updates/update_flow.hpp"
#include "telemetry/capture.hpp"
#include "testing/child_process.hpp"
#include "testing/loopback_http_server.hpp"

namespace qx::desktop::updates {
namespace {

using namespace std::chrono_literals;

std::string program_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An X server of our own for the window; none when Xvfb cannot start.
std::unique_ptr<testing::ChildProcess> xvfb_for_the_window() {
  auto x = std::make_unique<testing::ChildProcess>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               "1280x800x24"},
      std::map<std::string, std::string>{});
  if (!x->started()) return nullptr;
  auto line = x->read_line_starting("", 10s);
  if (!line || line->empty()) return nullptr;
  ::setenv("DISPLAY", (":" + *line).c_str(), 1);
  return x;
}

// "update_install" in the window: the window closes for the install, the loop goes on, the new
// build is written and the program restarts into it. A restart that comes back (here the test's
// own) leaves no program without a window running: the loop ends with a failure status.
TEST(UpdateInWindow, TheWindowClosesAndTheProgramInstallsAndRestarts) {
  auto xvfb = xvfb_for_the_window();
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  if (!host::GtkHost::init()) GTEST_SKIP() << "GTK could not open the Xvfb display";
  ::unsetenv("QX_UPDATE_CHANNEL");

  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_update_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto program = dir / "quorvane-desktop";
  std::ofstream(program, std::ios::binary) << "old build";

  testing::LoopbackHttpServer server;
  server.start();
  TestSigner signer;
  const std::string file = "quorvane-desktop_0.24.0";
  const Json manifest = {
      {"version", "0.24.0"},
      {"notes", "fixes"},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.base_url() + "/pkg/" + file},
          {"signature", TestSigner::b64(signer.sign(
                            "new build", "timestamp:1\tfile:" + file + "\thashed"))}}}}}};
  server.on("GET", "/desktop/latest.json", {.status = 200, .body = manifest.dump()});
  server.on("GET", "/pkg/" + file,
            {.status = 200, .body = "new build", .content_type = "application/octet-stream"});

  Runtime runtime(2);
  host::ApplicationContext context(std::make_shared<host::AssetBundle>(fixture_web_assets()));
  host::GtkHost host(context, {});
  host.states().manage(std::make_shared<PendingUpdate>());
  auto updates = std::make_shared<Updates>();
  updates->settings.stable_feed = server.base_url() + "/desktop/latest.json";
  updates->settings.beta_feed = server.base_url() + "/desktop/beta/latest.json";
  updates->settings.pubkey = TestSigner::b64(signer.public_key_file());
  updates->settings.host_name = "updates.example";
  updates->settings.current_version = "0.23.1";
  updates->settings.install_path = program;
  updates->http = http::HttpClient::create();
  std::atomic<int> restarts{0};
  std::string installed_at_restart;
  updates->restart = [&] {
    installed_at_restart = program_text(program);
    ++restarts;
  };
  host.states().manage(updates);

  auto window = host.window(host::kMainWindowLabel);
  ASSERT_TRUE(window);
  window->show();
  // Safety net: a loop that nothing ends stops after 60 s.
  g_timeout_add_seconds(
      60,
      [](gpointer h) -> gboolean {
        static_cast<host::GtkHost*>(h)->request_exit(3);
        return G_SOURCE_REMOVE;
      },
      &host);
  // The command as the page sends it, through the program's dispatcher on the window's loop.
  ipc::Dispatcher dispatcher({.host = &host, .runtime = &runtime});
  std::promise<host::Outcome> answered;
  auto installed = answered.get_future();
  host.post_to_main([&] {
    host::Invocation inv{.command = "update_install",
                         .responder = std::make_shared<host::Responder>(
                             [&](host::Outcome o) { answered.set_value(std::move(o)); })};
    EXPECT_TRUE(dispatcher(inv));
  });
  const int status = host.run();
  EXPECT_EQ(restarts.load(), 1) << "the loop ended before the program restarted";
  EXPECT_EQ(installed_at_restart, "new build");
  EXPECT_NE(status, 0);  // the restart came back: the program ends rather than run windowless
  EXPECT_NE(status, 3) << "the loop ran on after the restart";
  ASSERT_EQ(installed.wait_for(60s), std::future_status::ready);
  const host::Outcome outcome = installed.get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "the program could not restart");
  EXPECT_EQ(program_text(program), "new build");
  // A later start while the update installs finds no window to bring forward: it is logged,
  // and nothing is asked of the window that closed.
  {
    telemetry::LogCapture logs;
    EXPECT_EQ(host.window(host::kMainWindowLabel), nullptr);
    on_second_instance(host, {"report.xlsx"}, "/home/user");
    bool logged = false;
    for (const auto& r : logs.records()) {
      if (r["fields"]["message"] != "second instance attempted; focusing main window") continue;
      logged = true;
      EXPECT_EQ(r["level"], "INFO");
      EXPECT_NE(r["fields"]["args"].dump().find("report.xlsx"), std::string::npos) << r.dump();
      EXPECT_EQ(r["fields"]["cwd"], "/home/user");
    }
    EXPECT_TRUE(logged);
  }
  runtime.shutdown();
  server.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::desktop::updates
#endif
