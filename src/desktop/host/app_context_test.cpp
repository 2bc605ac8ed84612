/*
 * Checks the host's gatekeeping without opening a window: which targets may go to the system
 * opener, which plugin commands a page may call, and how a wanted window size is cut to the
 * screen. The command tests build an ApplicationContext over the fixture assets, then either ask
 * it directly or drive the handler that with_plugin_commands wraps around the program's own.
 */
#include "desktop/host/app_context.hpp"

#include <gtest/gtest.h>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/plugin_commands.hpp"

namespace qx::desktop::host {
namespace {

TEST(ShellOpenScope, AdmitsOnlyItsThreeForms) {
  // An accepted extension is not enough: "books.xlsx" passes behind a drive letter but fails as a
  // relative path and as a network share. The last entry hides a second line behind ".xlsx", which
  // a check that stops at the line's end would let through.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://app.quorvane.com/x", true},
      {"http://localhost:5173/a?b", true},
      {"mailto:someone@example.com", false},
      {"file:///home/u/report.pdf", false},
      {"C:\\Users\\u\\books.xlsx", true},
      {"C:/Users/u/books.csv", true},
      {"d:\\a\\b.jpeg", true},
      {"C:\\Users\\u\\report.PDF", false},
      {"C:\\Users\\u\\setup.exe", false},
      {"reports\\books.xlsx", false},
      {"\\\\server\\share\\books.xlsx", false},
      {"/home/u/export.webp", true},
      {"/home/u/notes.txt", true},
      {"/home/u/run.sh", false},
      {"/home/u/export.xlsx\nrm", false},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(shell_open_allowed(target), want) << target;
}

TEST(HostGrants, MainWindowLocalContentOnly) {
  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  // The exact count makes a grant that is added or dropped show up here, even when no case below
  // names it.
  EXPECT_EQ(context.granted_command_count(), 106u);
  struct Case {
    const char* name;
    const char* window;
    bool local, want;
  };
  // "plugin:shell|open" appears three times with one thing changed each time, so the window label
  // and the local flag are both shown to be needed.
  const std::vector<Case> cases = {
      {"plugin:shell|open", "main", true, true},
      {"plugin:dialog|save", "main", true, true},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:shell|open", "other", true, false},
      {"plugin:shell|open", "main", false, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:os|hostname", "main", true, false},
      {"plugin:window-state|restore_state", "main", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context.host_command_allowed(c.name, c.window, c.local), c.want) << c.name;
  EXPECT_EQ(context.main_window().width, 1280);
  EXPECT_FALSE(context.main_window().visible);
  EXPECT_EQ(context.plugin_settings()["updater"]["pubkey"].get<std::string>().size(), 152u);
}

TEST(WindowFit, TheWindowFitsTheScreensWorkArea) {
  // The order is width, height, smallest width, smallest height. On an 800 x 480 area both
  // smallest sides (960 and 520) shrink too, as they would otherwise push the window past the
  // screen.
  const WindowSize want{1280, 820, 960, 520};
  struct Case {
    int area_w, area_h;
    WindowSize got;
  };
  const std::vector<Case> cases = {
      {1920, 1040, want},                       // room to spare: as asked
      {1280, 800 - 27, {1280, 773, 960, 520}},  // an 800-px screen less its panel
      {800, 480, {800, 480, 800, 480}},         // smaller than the smallest size
      {0, 0, want},                             // no monitor known
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_to_work_area(want, c.area_w, c.area_h), c.got) << c.area_w << "x" << c.area_h;
}

TEST(HostGrants, PluginCommandsNeverReachTheProgram) {
  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  bool reached = false;
  auto handler = with_plugin_commands(context, [&](Invocation&) { return reached = true; });
  auto run = [&](std::string name, Json args) {
    std::optional<Outcome> out;
    Invocation inv;
    inv.command = std::move(name);
    inv.body = std::move(args);
    inv.responder = std::make_shared<Responder>([&](Outcome o) { out = std::move(o); });
    // A refused command still counts as handled: the refusal travels in the outcome's error, not
    // in the return value.
    EXPECT_TRUE(handler(inv));
    inv.responder.reset();
    // Reading the outcome here relies on the plugin commands used below answering before the
    // handler returns.
    return *out;
  };
  EXPECT_EQ(run("plugin:shell|execute", Json::object()).error,
            Json(not_allowed_text("plugin:shell|execute")));
  EXPECT_EQ(run("plugin:shell|open", Json{{"path", "mailto:x@y"}}).error,
            Json("the target is outside the shell open scope"));
  EXPECT_EQ(run("plugin:os|platform", Json::object()).reply.body, "\"linux\"");
  EXPECT_FALSE(reached);
  // The counterpart to the check above: a name without the plugin prefix must reach the program,
  // which also proves that the flag can change at all.
  Invocation own;
  own.command = "app_info";
  own.responder = std::make_shared<Responder>([](Outcome) {});
  EXPECT_TRUE(handler(own));
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace qx::desktop::host
