/*
 * Drives a real GTK window and web view end to end on a private X display, and skips when either
 * the display or GTK is unavailable. The page calls `echo`, then sends what it got back through
 * `report`, whose handler ends the main loop, so one exit code and two captured JSON values prove
 * the round trip. Window geometry and the plug-in queries are checked only after the loop has
 * returned, on the same thread.
 */
#ifdef QX_HAVE_GTK
#include "desktop/host/gtk_host.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/plugin_commands.hpp"
#include "testing/child_process.hpp"

namespace qx::desktop::host {
namespace {

using namespace std::chrono_literals;

// An X server of our own for the window; none when Xvfb cannot start.
std::unique_ptr<testing::ChildProcess> start_xvfb() {
  // With -displayfd 1 the server picks a free display number itself and prints it on stdout, so
  // parallel runs do not collide; a printed 99 becomes DISPLAY ":99".
  auto x = std::make_unique<testing::ChildProcess>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               "1920x1080x24"},
      std::map<std::string, std::string>{});
  if (!x->started()) return nullptr;
  auto line = x->read_line_starting("", 10s);
  if (!line || line->empty()) return nullptr;
  ::setenv("DISPLAY", (":" + *line).c_str(), 1);
  return x;
}

TEST(GtkHost, OneInvocationThroughTheWebViewAndBack) {
  // Must come before init, which opens whatever display DISPLAY names at that moment.
  auto xvfb = start_xvfb();
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  if (!GtkHost::init()) GTEST_SKIP() << "GTK could not open the Xvfb display";

  ApplicationContext context(std::make_shared<AssetBundle>(fixture_web_assets()));
  GtkHost host(context, {});
  std::optional<Json> echo_args, report;
  host.set_invoke_handler([&](Invocation& inv) {
    if (inv.command == "echo") {
      echo_args = std::get<Json>(inv.body);
      inv.responder->resolve(Reply::json(Json{{"echo", std::get<Json>(inv.body)["word"]}}));
      return true;
    }
    if (inv.command == "report") {
      report = std::get<Json>(inv.body);
      inv.responder->resolve(Reply::json(nullptr));
      // Ends run with 0, which the test tells apart from the timeout's 3.
      host.request_exit(0);
      return true;
    }
    return false;
  });
  auto window = host.window("main");
  ASSERT_TRUE(window);
  EXPECT_FALSE(host.window("other"));
  // The window's class is the application id, which names the desktop entry; it has an icon.
  EXPECT_STREQ(g_get_prgname(), "com.quorvane.desktop");
  EXPECT_STREQ(gdk_get_program_class(), "com.quorvane.desktop");
  GList* toplevels = gtk_window_list_toplevels();
  ASSERT_NE(toplevels, nullptr);
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(toplevels->data));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  // Frees the list cells only; the windows in it still belong to GTK.
  g_list_free(toplevels);
  // Safety net: a page that never reports ends the loop after 60 s.
  g_timeout_add_seconds(
      60,
      [](gpointer h) -> gboolean {
        static_cast<GtkHost*>(h)->request_exit(3);
        return G_SOURCE_REMOVE;
      },
      &host);
  window->show();
  EXPECT_EQ(host.run(), 0) << "the page never reported back";
  ASSERT_TRUE(echo_args);
  EXPECT_EQ(*echo_args, (Json{{"word", "ping"}}));
  ASSERT_TRUE(report);
  // "ping" went out as word, came back as echo, and the page wrapped that reply under reply.
  EXPECT_EQ(*report, (Json{{"reply", {{"echo", "ping"}}}}));

  auto monitor = window->current_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ(monitor->scale, 1.0);
  auto inner = window->inner_size();
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, (PhysicalSize{1280, 820}));

  // The window plug-in's queries read this window.
  auto plugins = with_plugin_commands(context, &host, nullptr);
  auto query = [&](const char* command) {
    std::optional<Outcome> out;
    Invocation inv;
    inv.command = command;
    inv.body = Json{{"label", "main"}};
    inv.responder = std::make_shared<Responder>([&](Outcome o) { out = std::move(o); });
    EXPECT_TRUE(plugins(inv));
    inv.responder.reset();
    // An empty body is parsed as null, since parsing empty text would throw. A missing outcome
    // also gives null, which equals neither false nor a size, so the checks below fail.
    return out ? Json::parse(out->reply.body.empty() ? "null" : out->reply.body) : Json();
  };
  EXPECT_EQ(query("plugin:window|is_fullscreen"), false);
  EXPECT_EQ(query("plugin:window|inner_size"), (Json{{"width", 1280}, {"height", 820}}));
}

}  // namespace
}  // namespace qx::desktop::host
#endif
