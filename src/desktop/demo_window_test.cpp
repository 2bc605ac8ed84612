#ifdef QX_HAVE_GTK
// The first steps of the demo walk in the product's GTK window under Xvfb: the real set-up
// hook and dispatcher in a GtkHost over the embedded web UI, against the demo sandbox. The page
// is driven through its DOM (sign in, pick the company, link the company open in the demo Tally)
// and the web view is snapshotted after each step into web/test-results/demo-window-*.png; then
// the native file dialogs come up within the 1280 x 800 screen, and two uploaded files are read
// for what they say.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/runtime.hpp"
#include "desktop/app.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/host/asset_bundle.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/gtk_host.hpp"
#include "desktop/host/plugin_commands.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/paths.hpp"
#include "testing/child_process.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::unique_ptr<testing::ChildProcess> start_xvfb() {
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

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  WebKitWebView* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) found = find_view(GTK_WIDGET(it->data));
  g_list_free(children);
  return found;
}

// Page: runs scripts in the web view and snapshots it, each waiting on the main loop.
struct Page {
  WebKitWebView* view;

  std::string eval(const std::string& script) {
    struct Wait {
      bool done = false;
      std::string value;
    } wait;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          JSCValue* v =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (v) {
            char* text = jsc_value_to_string(v);
            w->value = text ? text : "";
            g_free(text);
            g_object_unref(v);
          }
          w->done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    return wait.value;
  }

  // until: spins the loop until the script answers "true"; false at the deadline.
  bool until(const std::string& script, std::chrono::seconds deadline = 60s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (eval(script) == "true") return true;
      const auto pause = std::chrono::steady_clock::now() + 100ms;
      while (std::chrono::steady_clock::now() < pause) g_main_context_iteration(nullptr, FALSE);
    }
    return false;
  }

  bool snapshot(const fs::path& png) {
    struct Wait {
      bool done = false;
      bool ok = false;
      fs::path path;
    } wait{.path = png};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          cairo_surface_t* s =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (s) {
            w->ok = cairo_surface_write_to_png(s, w->path.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(s);
          }
          w->done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    return wait.ok;
  }
};

// DOM helpers the steps use: text on the page, a field by its label, a button by its text.
constexpr std::string_view kHelpers = R"(
window.__qxt = {
  has: (t) => document.body.innerText.includes(t),
  matches: (re) => re.test(document.body.innerText),
  fill: (form, label, value) => {
    const f = document.querySelector(`form[aria-label="${form}"]`);
    const l = [...f.querySelectorAll('label')].find((x) => x.textContent.trim() === label);
    const input = document.getElementById(l.htmlFor);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return input.value === value;
  },
  click: (text, within) => {
    const root = within ? document.querySelector(within) : document;
    const all = [...root.querySelectorAll('button')];
    const b = all.find((x) => x.innerText.trim() === text) || all.find((x) => x.innerText.includes(text));
    if (!b) return false;
    b.click();
    return true;
  },
};
)";

// walk: the steps, in a process of its own (the window, the runtime and the tasks are never torn
// down, as in the program).
void walk() {
  ASSERT_TRUE(host::GtkHost::init()) << "GTK could not open the Xvfb display";
  testing::ChildProcess sandbox(testing::built_program(QX_DEMO_SANDBOX_EXE), {}, {});
  ASSERT_TRUE(sandbox.read_line_starting("QX_DEMO_PASSWORD=", 20s)) << sandbox.output();
  auto value = [&](const std::string& key) {
    const auto at = sandbox.output().find(key + "=");
    return sandbox.output().substr(at + key.size() + 1,
                                   sandbox.output().find('\n', at) - at - key.size() - 1);
  };
  const fs::path home =
      fs::temp_directory_path() / ("qx_demo_window_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  for (auto [k, v] : std::vector<std::pair<const char*, std::string>>{
           {"HOME", home.string()},
           {"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_DATA_HOME", (home / "data").string()},
           {"XDG_CACHE_HOME", (home / "cache").string()},
           {"XDG_STATE_HOME", (home / "state").string()},
           {"QUORVANE_API_URL", value("QX_FAKE_CLOUD_URL")},
           {"QUORVANE_INTEGRATIONS_URL", value("QX_FAKE_INTEGRATIONS_URL")},
           {"QUORVANE_AUDITOR_URL", value("QX_FAKE_AUDITOR_URL")},
           {"QUORVANE_WEB_URL", value("QX_DEMO_WEB_URL")},
           {"QUORVANE_UPDATE_URL", value("QX_FAKE_UPDATE_URL")},
           {"QX_UPDATE_CHECK", "off"},
           {"TALLY_HOST", "127.0.0.1"},
           {"TALLY_PORT", value("QX_FAKE_TALLY_PORT")}}) {
    ::setenv(k, v.c_str(), 1);
  }
  const char* source = std::getenv("QX_SOURCE_DIR");
  const fs::path results = fs::path(source ? source : ".") / "web" / "test-results";
  fs::create_directories(results);

  static auto* context = new host::ApplicationContext(
      host::generated_context(std::make_shared<const host::AssetBundle>(embedded_web_assets())));
  static auto* runtime_ptr = new Runtime;
  static auto* gtk_ptr = new host::GtkHost(*context, {});
  Runtime& runtime = *runtime_ptr;
  host::GtkHost& gtk = *gtk_ptr;
  const AppPaths paths = AppPaths::resolve();
  gtk.set_invoke_handler(host::with_plugin_commands(
      *context, &gtk, ipc::Dispatcher({.host = &gtk, .runtime = &runtime})));
  ASSERT_TRUE(setup_app(gtk, runtime, paths, {}));

  GList* toplevels = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* it = toplevels; it && !view; it = it->next) view = find_view(GTK_WIDGET(it->data));
  g_list_free(toplevels);
  ASSERT_NE(view, nullptr);
  // On this 1280 x 800 screen the window, asked for 1280 x 820, fits the screen.
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), &width, &height);
  EXPECT_LE(width, 1280);
  EXPECT_LE(height, 800);
  Page page{view};
  auto ready = [&](const std::string& check) {
    std::string script(kHelpers);
    script.append("(").append(check).append(")");
    return page.until(script);
  };
  int step = 0;
  auto shot = [&](const char* name) {
    char file[64];
    std::snprintf(file, sizeof file, "demo-window-%02d-%s.png", ++step, name);
    EXPECT_TRUE(page.snapshot(results / file)) << file;
  };

  // 1. Sign in with the demo account.
  ASSERT_TRUE(
      ready("__qxt.has('Sign in to Quorvane') && !!document.querySelector('form[aria-label=\"Sign "
            "in with password\"]')"));
  ASSERT_EQ(page.eval("__qxt.fill('Sign in with password', 'Email', '" + value("QX_DEMO_EMAIL") +
                      "') && "
                      "__qxt.fill('Sign in with password', 'Password', '" +
                      value("QX_DEMO_PASSWORD") + "')"),
            "true");
  shot("sign-in");
  ASSERT_EQ(page.eval("__qxt.click('Sign in', 'form[aria-label=\"Sign in with password\"]')"),
            "true");
  // 2. Pick the company.
  ASSERT_TRUE(ready("__qxt.has('Select a company') && __qxt.has('Demo Traders')"));
  shot("select-company");
  ASSERT_EQ(page.eval("__qxt.click('Demo Traders')"), "true");
  // 3. Link the company open in the demo Tally.
  // The demo Tally's company is named for this financial year ("Demo Traders FY27").
  ASSERT_TRUE(ready("__qxt.has('Tally not linked') && __qxt.matches(/Demo Traders FY\\d\\d/)"));
  shot("tally-not-linked");
  ASSERT_EQ(page.eval("__qxt.click('Link…')"), "true");
  ASSERT_TRUE(ready("__qxt.has('Link Tally to Demo Traders?')"));
  ASSERT_EQ(page.eval("__qxt.click('Link Tally', '[role=dialog]')"), "true");
  ASSERT_TRUE(ready("__qxt.matches(/Tally · Demo Traders FY\\d\\d/)"));
  shot("linked");

  // 4. The file dialogs the page asks for (a statement to import, a place to save a report)
  // come up within the screen, title bar and buttons on it, and answer null when cancelled.
  for (const char* command : {"plugin:dialog|open", "plugin:dialog|save"}) {
    page.eval("window.__qxDialog = 'waiting'; window.__QX_HOST__.invoke('" + std::string(command) +
              "', {options: {title: 'Choose a file', defaultPath: 'report.xlsx'}})"
              ".then((v) => { window.__qxDialog = JSON.stringify(v); }, "
              "(e) => { window.__qxDialog = 'refused ' + e; }); true");
    GtkWindow* chooser = nullptr;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!chooser && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      GList* all = gtk_window_list_toplevels();
      for (GList* it = all; it; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
          chooser = GTK_WINDOW(it->data);
      g_list_free(all);
    }
    ASSERT_NE(chooser, nullptr) << command << ": no file chooser came up";
    // Let it settle at the size it takes, then read it.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    int w = 0, h = 0;
    gtk_window_get_size(chooser, &w, &h);
    std::printf("      %s: file chooser %d x %d on a 1280 x 800 screen\n", command, w, h);
    EXPECT_GT(w, 0);
    EXPECT_LE(w, 1280) << command;
    EXPECT_GT(h, 0);
    EXPECT_LE(h, 800) << command;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(ready("window.__qxDialog === 'null'")) << page.eval("window.__qxDialog");
  }

  // 5. An uploaded file is read for what it says: a page naming a supplier the book knows is
  // that supplier's bill for its total; a blank image names nobody and fails to read, rather
  // than turning into a bill of a party the book does not have.
  const auto blank_png = home / "scan-0412.png";  // a blank page, by its name a scan like any
  {
    cairo_surface_t* white = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
    cairo_t* cr = cairo_create(white);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(white, blank_png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(white);
  }
  const auto bill = home / "ravi-traders-bill.txt";
  std::ofstream(bill) << "Tax invoice RT-0503\nFrom: Ravi Traders\nTotal Rs 2,360.00\n";
  struct Read {
    fs::path file;
    std::string status, vendor;
    double amount;
  };
  for (const Read& want :
       {Read{blank_png, "failed", "", 0}, Read{bill, "parsed", "Ravi Traders", 2360}}) {
    const std::string name = want.file.filename().string();
    host::DialogPaths::instance().add(want.file);  // as if the open dialog had given it
    page.eval(
        "window.__qxUpload = 'waiting'; (async () => { const h = window.__QX_HOST__; "
        "const item = await h.invoke('uploads_upload_file', {path: '" +
        want.file.string() +
        "', onProgress: '__CHANNEL__:90'}); await h.invoke('uploads_create', {items: [item]}); "
        "window.__qxUpload = 'sent'; })().catch((e) => { window.__qxUpload = 'refused ' + "
        "JSON.stringify(e); }); true");
    ASSERT_TRUE(ready("window.__qxUpload === 'sent'")) << page.eval("window.__qxUpload");
    // Read on the sandbox's clock a few seconds later: its row leaves "processing".
    const std::string row =
        "(async () => { const l = await window.__QX_HOST__.invoke('uploads_list', {query: {term: "
        "'" +
        name + "'}}); const u = (l.data || []).find((x) => x.name === '" + name +
        "'); window.__qxRow = u && u.status !== 'processing' ? JSON.stringify(u) : ''; })(); "
        "!!window.__qxRow";
    page.eval("window.__qxRow = ''; true");
    ASSERT_TRUE(page.until(row, 60s)) << name;
    const Json got = Json::parse(page.eval("window.__qxRow"));
    EXPECT_EQ(got.value("status", ""), want.status) << got.dump();
    EXPECT_EQ(got.value("vendor", ""), want.vendor) << got.dump();
    EXPECT_EQ(got.value("amount", -1.0), want.amount) << got.dump();
  }

  sandbox.terminate(5s);
  fs::remove_all(home);
}

TEST(DemoWindow, SignInPickTheCompanyAndLinkInTheGtkWindow) {
  host::AssetBundle probe(embedded_web_assets());
  bool real_ui = false;
  probe.for_each([&](const host::AssetRecord& r) { real_ui = real_ui || r.path.ends_with(".js"); });
  if (!real_ui) GTEST_SKIP() << "the web UI is not built into this binary";
  auto xvfb = start_xvfb();
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  EXPECT_EXIT(
      {
        walk();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx::desktop
#endif
