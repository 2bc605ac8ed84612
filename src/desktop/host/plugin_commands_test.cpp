// The window and event plug-ins as the page calls them, through the loopback host: the event
// plug-in's commands reach the host, and a host without windows says so to a window query.
#include "desktop/host/plugin_commands.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "telemetry/capture.hpp"

namespace qx::desktop::host {
namespace {

TEST(PluginCommands, EventAndWindowPluginsAnswerThePage) {
  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  LoopbackHost host(context.assets_ptr(), LoopbackHost::Options{});
  host.set_invoke_handler(with_plugin_commands(context, &host, [](Invocation&) { return false; }));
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
    for (auto [from, to] : {std::pair{":", "%3A"}, std::pair{"|", "%7C"}})
      command.replace(command.find(from), 1, to);
    auto r = client.Post("/ipc/" + command, {{"X-Qx-Token", host.token()}}, args.dump(),
                         "application/json");
    return r ? std::pair{r->status, Json::parse(r->body)} : std::pair{0, Json()};
  };

  struct Case {
    const char* command;
    Json args;
    int status;
    Json reply;
  };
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
  qx::telemetry::LogCapture logs;
  for (const auto& c : cases) {
    auto [status, reply] = call(c.command, c.args);
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // The page's line lands in the program's log with its key-values.
  const auto web = logs.records_for("webview");
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web[0]["level"], "WARN");
  EXPECT_EQ(web[0].dump().find("tally post auto: failed") != std::string::npos, true) << web[0];
  EXPECT_EQ(web[0].dump().find("Tally refused it.") != std::string::npos, true) << web[0];
  auto [status, id] = call("plugin:event|listen", {{"event", "qx-demo"}, {"handler", 7}});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(id.is_number_unsigned()) << id.dump();
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<std::string, Json>{"qx-demo", {{"n", 1}}}));
    EXPECT_EQ(events[1], (std::pair<std::string, Json>{"qx-demo", nullptr}));
  }
  host.request_exit(0);
  loop.join();
}

}  // namespace
}  // namespace qx::desktop::host
