// The window, event and shell plug-ins as the page calls them, through the loopback host: the
// event plug-in's commands reach the host, a host without windows says so to a window query,
// and the shell's open hands the desktop only what it may open.
#include "desktop/host/plugin_commands.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_opener.hpp"

namespace qx::desktop::host {
namespace {

// Drives the handler through real HTTP calls, so that the grants check, the splitting of the name
// and the replies are tested together. The wrapped handler returns false, so the expected replies
// can only come from the plug-in branches.
TEST(PluginCommands, EventAndWindowPluginsAnswerThePage) {
  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  LoopbackHost host(context.assets_ptr(), LoopbackHost::Options{});
  host.set_invoke_handler(with_plugin_commands(context, &host, [](Invocation&) { return false; }));
  // The listener is called while the host runs on another thread, so both it and the final checks
  // take this lock.
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
  host.listen([&](std::string_view name, const Json& payload) {
    std::lock_guard lk(mu);
    events.emplace_back(std::string(name), payload);
  });
  ASSERT_TRUE(host.start());
  std::thread loop([&] { host.run(); });
  httplib::Client client("127.0.0.1", host.port());
  auto call = [&](std::string command, const Json& args) {
    // Escapes the first colon and the first bar for the URL path: "plugin:event|emit" becomes
    // "plugin%3Aevent%7Cemit". A command must contain both, since replace throws when find gives
    // npos.
    for (auto [from, to] : {std::pair{":", "%3A"}, std::pair{"|", "%7C"}})
      command.replace(command.find(from), 1, to);
    auto r = client.Post("/ipc/" + command, {{"X-Qx-Token", host.token()}}, args.dump(),
                         "application/json");
    // A failed connection becomes status 0 with a null reply, which the status check then catches.
    return r ? std::pair{r->status, Json::parse(r->body)} : std::pair{0, Json()};
  };

  struct Case {
    const char* command;
    Json args;
    int status;
    Json reply;
  };
  // Only the first two emits carry an event name, so only they may reach the listener. The two
  // window cases stop at different points: is_fullscreen is granted and fails at the window
  // lookup, while set_fullscreen is refused by the grants before any lookup.
  const Case cases[] = {
      {"plugin:event|emit", {{"event", "qx-demo"}, {"payload", {{"n", 1}}}}, 200, nullptr},
      {"plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "qx-demo"}}, 200, nullptr},
      {"plugin:event|emit",
       {{"payload", 2}},
       400,
       "invalid args `event` for command `emit`: command emit missing required key event"},
      {"plugin:event|unlisten", {{"event", "qx-demo"}, {"eventId", 1}}, 200, nullptr},
      {"plugin:window|is_fullscreen", {{"label", "main"}}, 400, "window not found: main"},
      {"plugin:window|set_fullscreen",
       {{"label", "main"}},
       400,
       not_allowed_text("plugin:window|set_fullscreen")},
      {"plugin:log|log",
       {{"level", "warn"},
        {"message", "tally post auto: failed"},
        {"keyValues", {{"upload_id", "41"}, {"reason", "Tally refused it."}}}},
       200,
       nullptr},
      {"plugin:log|log", {{"level", "panic"}, {"message", "x"}}, 400, "unknown log level"},
  };
  // Must exist before the calls are made, so that the forwarded line is captured.
  qx::telemetry::LogCapture logs;
  for (const auto& c : cases) {
    auto [status, reply] = call(c.command, c.args);
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // The page's line lands in the program's log with its key-values.
  const auto web = logs.records_for("webview");
  // Exactly one, because the "panic" case is refused before it logs anything.
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web[0]["level"], "WARN");
  EXPECT_EQ(web[0].dump().find("tally post auto: failed") != std::string::npos, true) << web[0];
  EXPECT_EQ(web[0].dump().find("Tally refused it.") != std::string::npos, true) << web[0];
  // Kept out of the table because the id comes from a counter shared by the whole process; the
  // test checks its kind, not its value.
  auto [status, id] = call("plugin:event|listen", {{"event", "qx-demo"}, {"handler", 7}});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(id.is_number_unsigned()) << id.dump();
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<std::string, Json>{"qx-demo", {{"n", 1}}}));
    // The emit_to case gave no payload, so the listener sees null.
    EXPECT_EQ(events[1], (std::pair<std::string, Json>{"qx-demo", nullptr}));
  }
  // Makes run return so that the join can finish; the thread uses the host by reference and has to
  // end before the host is destroyed.
  host.request_exit(0);
  loop.join();
}

// Takes paths through both gates, the open scope and may_open_file, and then compares what the
// opener really received with what was let through.
TEST(PluginCommands, ShellOpenHandsTheDesktopOnlyAddressesAndTheFilesItMayOpen) {
  testing::FakeOpener fake;
  const auto saved = std::filesystem::temp_directory_path() / "opener-saved";
  std::filesystem::create_directories(saved);
  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  LoopbackHost host(context.assets_ptr(), LoopbackHost::Options{});
  // The rule compares the parent path as written, without resolving it. That is why
  // saved/../other.pdf is refused: its parent is saved/.., which differs from saved.
  host.set_invoke_handler(with_plugin_commands(
      context, &host, [](Invocation&) { return false; },
      {.opener = std::make_shared<XdgOpener>(fake.program(), std::chrono::seconds(30)),
       .may_open_file = [&](const std::filesystem::path& p) { return p.parent_path() == saved; }}));
  ASSERT_TRUE(host.start());
  std::thread loop([&] { host.run(); });
  httplib::Client client("127.0.0.1", host.port());
  auto open = [&](const std::string& path) {
    // Post returns only once the reply is in, and the reply is sent after the opener has finished,
    // so the list of opened targets is complete when it is checked.
    auto r = client.Post("/ipc/plugin%3Ashell%7Copen", {{"X-Qx-Token", host.token()}},
                         Json{{"path", path}}.dump(), "application/json");
    return r ? std::pair{r->status, Json::parse(r->body)} : std::pair{0, Json()};
  };
  // A name with shell words in it reaches the opener as one argument, unread.
  const std::string odd = (saved / "q3 report; $(touch boom) `id`.pdf").string();
  const std::string scope = "the target is outside the shell open scope";
  const std::string not_ours = "only a file this program saved to be opened can be opened";
  struct Case {
    std::string path;
    int status;
    Json reply;
  };
  // Targets with the scope text fail the first gate. The last two pass it as paths but lie outside
  // the saved directory, so they fail the second. The no-viewer file passes both and is turned
  // down by the opener itself, whose error becomes the reply.
  const Case cases[] = {
      {"https://app.quorvane.com/help", 200, nullptr},
      {odd, 200, nullptr},
      {(saved / "no-viewer.pdf").string(), 400,
       "no program on this computer opens this kind of file"},
      {"/etc/passwd", 400, scope},
      {"file:///etc/hosts.pdf", 400, scope},
      {"mailto:a@b.c", 400, scope},
      {(saved / "run.sh").string(), 400, scope},
      {"/home/someone/secret.pdf", 400, not_ours},
      {(saved / ".." / "other.pdf").string(), 400, not_ours},
  };
  for (const auto& c : cases) {
    auto [status, reply] = open(c.path);
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(reply, c.reply) << c.path;
  }
  // The no-viewer file is listed although its call failed, because it was handed over; none of the
  // refused targets may appear.
  EXPECT_EQ(fake.opened(), (std::vector<std::string>{"https://app.quorvane.com/help", odd,
                                                     (saved / "no-viewer.pdf").string()}));
  host.request_exit(0);
  loop.join();
  std::filesystem::remove_all(saved);
}

}  // namespace
}  // namespace qx::desktop::host
