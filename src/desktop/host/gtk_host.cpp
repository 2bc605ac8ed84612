/*
 * Shows the program's page in a GTK 3 window with a WebKit view. Requests on the qx scheme are
 * answered from the embedded assets, except that POSTs under /ipc/ become Invocations, whose
 * outcome is the response to that same request. Events and channel frames go the other way, as
 * scripts that call the injected bridge's dispatch. GTK belongs to one thread: run_on_main moves
 * work there and waits, post_main does not wait. init must succeed before a GtkHost is made, and
 * the invoke handler should be set before run starts serving requests.
 */
#ifdef QX_HAVE_GTK
#include "desktop/host/gtk_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <future>
#include <sstream>

#include "common/text/ascii.hpp"
#include "common/version.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::host {

// The window's icon (the 256 px PNG of the package's icons, compiled in).
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

namespace {

// The closing slash matters in the prefix tests below: without it a host name that merely begins
// with "localhost" would match too.
constexpr std::string_view kOrigin = "qx://localhost/";
constexpr std::string_view kTarget = "quorvane_desktop_lib::host::window";

constexpr std::string_view kBridge = R"JS((() => {
  if (window.__QX_HOST__) return;
  const listeners = new Set();
  const decode = async (res) => {
    const type = res.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return new Uint8Array(await res.arrayBuffer());
    const text = await res.text();
    return text === '' ? null : JSON.parse(text);
  };
  window.__QX_HOST__ = Object.freeze({
    kind: 'window',
    async invoke(cmd, args, options) {
      const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
      const headers = Object.assign({'Content-Type': raw ? 'application/octet-stream' : 'application/json'},
                                    (options && options.headers) || {});
      const res = await fetch('/ipc/' + encodeURIComponent(cmd),
                              {method: 'POST', headers, body: raw ? args : JSON.stringify(args ?? {})});
      const value = await decode(res);
      if (!res.ok) throw value;
      return value;
    },
    listen(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    dispatch(message) { for (const fn of listeners) { try { fn(message); } catch (e) { console.error(e); } } },
  });
})();)JS";

// Travels as the user data of a dialog's "response" signal. It is allocated before the dialog is
// shown, and the response callback deletes it after answering.
struct DialogRequest {
  ResponderPtr responder;
  bool multiple = false;
};

// A thread owns the default context while it runs the main loop. Before the loop runs this is
// false even on the GTK thread; g_main_context_invoke then calls the function at once if it can
// acquire the context.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// work_area: the primary monitor's work area (the screen less its panels), or 0 x 0 when the
// display names no monitor.
GdkRectangle work_area() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display can have monitors without naming one as primary; the first one then stands in.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// run_on_main: runs `fn` on the GTK thread and waits for its result.
template <class F>
auto run_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // Queuing and waiting here would block forever, since the waiting thread is the one that has to
  // run the task.
  if (on_main_thread()) return fn();
  // A packaged task carries the result, or an exception, back through the future, so nothing is
  // thrown through GLib's C frames. The callback takes a single pointer, hence the shared pointer
  // on the heap.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  auto* heap = new std::shared_ptr<std::packaged_task<R()>>(task);
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data);
        (**t)();
        delete t;
        // Makes it a one-time call; a second one would use the task just deleted.
        return G_SOURCE_REMOVE;
      },
      heap);
  return future.get();
}

// Does not wait when called from another thread. On the thread that owns the main context `fn`
// runs at once, before this returns, so a caller must not hold a lock that `fn` takes. Nothing
// here catches exceptions, so `fn` must not throw.
void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      },
      heap);
}

std::string read_stream(GInputStream* stream) {
  std::string out;
  // A request without a body has no stream and gives an empty string.
  if (stream == nullptr) return out;
  char buf[64 * 1024];
  for (;;) {
    gsize n = 0;
    if (!g_input_stream_read_all(stream, buf, sizeof buf, &n, nullptr, nullptr) || n == 0) break;
    out.append(buf, n);
    // The call fills the buffer unless the stream ends, so a short chunk is the last one. A body
    // of exactly 64 KiB needs one more round, which reads 0 bytes.
    if (n < sizeof buf) break;
  }
  return out;
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body,
            const std::optional<std::string>& csp = std::nullopt,
            std::string_view cache = "no-store") {
  // The bytes are copied because WebKit may still read the stream after `body` is gone. The
  // references made here are dropped at the end, once the request has the response.
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", std::string(cache).c_str());
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// The window as the program sees it. Sizes are physical: GTK's application pixels times
// the monitor's scale.
class GtkWindowHandle final : public Window {
 public:
  // Both pointers are borrowed; the handle takes no reference to the widgets. The methods that
  // touch GTK go through run_on_main, so they can be called from other threads and block until the
  // GTK thread has answered.
  GtkWindowHandle(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}
  std::string label() const override { return std::string(kMainWindowLabel); }

  std::optional<Monitor> current_monitor() override {
    return run_on_main([this]() -> std::optional<Monitor> {
      // Realizing creates the GdkWindow that the monitor lookup needs, so the question can be
      // answered before the window is first shown.
      gtk_widget_realize(GTK_WIDGET(window_));
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
      GdkMonitor* m =
          gw ? gdk_display_get_monitor_at_window(gdk_display_get_default(), gw) : nullptr;
      return describe(m);
    });
  }
  std::optional<Monitor> primary_monitor() override {
    return run_on_main([]() -> std::optional<Monitor> {
      GdkDisplay* d = gdk_display_get_default();
      GdkMonitor* m = gdk_display_get_primary_monitor(d);
      if (m == nullptr && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
      return describe(m);
    });
  }
  std::optional<bool> is_maximized() override {
    return run_on_main([this] { return std::optional<bool>(gtk_window_is_maximized(window_)); });
  }
  std::optional<bool> is_fullscreen() override {
    return run_on_main([this] {
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
      // A window that is not realized has no GdkWindow and counts as not fullscreen.
      return std::optional<bool>(gw != nullptr &&
                                 (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    });
  }
  std::optional<PhysicalPosition> outer_position() override {
    return run_on_main([this] {
      gint x = 0, y = 0;
      gtk_window_get_position(window_, &x, &y);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      // At scale 2 a window at (100, 50) in GTK's pixels is reported at (200, 100).
      return std::optional(PhysicalPosition{x * s, y * s});
    });
  }
  std::optional<PhysicalSize> inner_size() override {
    return run_on_main([this] {
      gint w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      return std::optional(
          PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)});
    });
  }
  std::optional<PhysicalSize> outer_size() override {
    return run_on_main([this]() -> std::optional<PhysicalSize> {
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
      gint w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      // The frame extents take in the window manager's title bar and borders and are asked for
      // only while the window is visible. Taking the larger value per side keeps the result from
      // falling below the inner size.
      if (gw != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        w = std::max(w, r.width);
        h = std::max(h, r.height);
      }
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
    });
  }
  std::optional<double> scale_factor() override {
    return run_on_main(
        [this] { return std::optional<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_))); });
  }
  bool maximize() override {
    return run_on_main([this] {
      gtk_window_maximize(window_);
      return true;
    });
  }
  bool center() override {
    auto m = current_monitor();
    // A window that is on no known monitor is centered on the primary one.
    if (!m) m = primary_monitor();
    auto size = outer_size();
    if (!m || !size) return false;
    // Half the free space is added to the work area's origin: 1920 wide with a 1280 window gives
    // 320. The casts to signed come first because a window wider than the area makes the
    // difference negative: 1280 less 1400 gives -60, where unsigned values would wrap.
    const auto x = m->work_origin.x + (static_cast<std::int32_t>(m->work_size.width) -
                                       static_cast<std::int32_t>(size->width)) /
                                          2;
    const auto y = m->work_origin.y + (static_cast<std::int32_t>(m->work_size.height) -
                                       static_cast<std::int32_t>(size->height)) /
                                          2;
    return set_position({x, y});
  }
  bool set_inner_size(PhysicalSize size) override {
    return run_on_main([this, size] {
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      // Division by the scale undoes what inner_size multiplies. The lower limit of 1 is there
      // because GTK accepts only positive sizes, and a size of 1 at scale 2 would otherwise become
      // 0.
      gtk_window_resize(window_, std::max<int>(1, static_cast<int>(size.width) / s),
                        std::max<int>(1, static_cast<int>(size.height) / s));
      return true;
    });
  }
  bool set_position(PhysicalPosition pos) override {
    return run_on_main([this, pos] {
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
      gtk_window_move(window_, pos.x / s, pos.y / s);
      return true;
    });
  }
  bool set_min_inner_size_logical(double w, double h) override {
    return run_on_main([this, w, h] {
      // Logical sizes are GTK's own pixels, so no scale is applied. The flag tells GTK to read
      // just the two minimum fields.
      GdkGeometry g{};
      g.min_width = static_cast<gint>(w);
      g.min_height = static_cast<gint>(h);
      gtk_window_set_geometry_hints(window_, nullptr, &g, GDK_HINT_MIN_SIZE);
      return true;
    });
  }
  bool set_inner_size_logical(double w, double h) override {
    return run_on_main([this, w, h] {
      gtk_window_resize(window_, static_cast<gint>(w), static_cast<gint>(h));
      return true;
    });
  }
  bool set_zoom(double zoom) override {
    return run_on_main([this, zoom] {
      webkit_web_view_set_zoom_level(view_, zoom);
      return true;
    });
  }
  bool show() override {
    return run_on_main([this] {
      gtk_widget_show_all(GTK_WIDGET(window_));
      return true;
    });
  }
  bool focus() override {
    return run_on_main([this] {
      gtk_window_present(window_);
      return true;
    });
  }
  bool close() override {
    return run_on_main([this] {
      // Asks for a close as the user would, so the "delete-event" handler runs and saves the
      // geometry first.
      gtk_window_close(window_);
      return true;
    });
  }
  void on_moved(std::function<void()> listener) override {
    std::lock_guard lock(mu_);
    listeners_.push_back(std::move(listener));
  }
  void notify_moved() {
    // The listeners are called from a copy, outside the lock: one that calls on_moved again would
    // otherwise wait on a mutex its own thread holds.
    std::vector<std::function<void()>> copy;
    {
      std::lock_guard lock(mu_);
      copy = listeners_;
    }
    for (auto& l : copy) l();
  }

  // describe: a monitor in physical pixels. GTK 3 gives integer scales only; where the desktop
  // scales text through Xft.dpi above 96 at scale 1, that ratio stands in as the fraction.
  static std::optional<Monitor> describe(GdkMonitor* m) {
    if (m == nullptr) return std::nullopt;
    GdkRectangle geo, work;
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    const int s = gdk_monitor_get_scale_factor(m);
    double scale = s;
    if (s == 1) {
      gint xft = -1;
      g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xft, nullptr);
      // GTK gives this setting in 1/1024 of a dpi. 144 dpi reads as 147456, and divided by 98304
      // that is a scale of 1.5. An unset value of -1 leaves the scale at 1. Sizes below still use
      // the integer scale, so just the reported factor changes.
      if (xft > 96 * 1024) scale = xft / (96.0 * 1024.0);
    }
    Monitor out;
    out.size = {static_cast<std::uint32_t>(geo.width * s),
                static_cast<std::uint32_t>(geo.height * s)};
    out.work_origin = {work.x * s, work.y * s};
    out.work_size = {static_cast<std::uint32_t>(work.width * s),
                     static_cast<std::uint32_t>(work.height * s)};
    out.scale = scale;
    return out;
  }

  GtkWindow* window_;
  WebKitWebView* view_;

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> listeners_;
};

// The state behind GtkHost. The signal and scheme callbacks get a raw pointer to it, so it has to
// stay in place while the view and window can still call them. `alive_mu` guards `alive` and
// nothing else.
struct GtkHost::Impl {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<GtkWindowHandle> handle;
  std::shared_ptr<const AssetBundle> assets;
  InvokeHandler handler;
  Options options;
  int exit_code = 0;
  bool quit = false;
  bool load_failed = false;
  // Start values that no real event is expected to match, so the first configure event is reported
  // as a move.
  gint last_x = INT32_MIN, last_y = INT32_MIN, last_scale = 0;
  std::mutex alive_mu;
  bool alive = true;

  bool local_page() const {
    // The address is null until a first load has begun, which counts as not local.
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri).starts_with(kOrigin);
  }

  void deliver(std::string script) {
    post_main([this, script = std::move(script)] {
      {
        // Checked when the script is about to run and not when it is posted, as the window may
        // close in between. The lock is released before WebKit is called.
        std::lock_guard lock(alive_mu);
        if (!alive) return;
      }
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  // Paths outside /ipc/ are served as assets whatever the method. A command must pass the checks
  // for page and method and have a readable body before an Invocation is handed on; each refusal
  // finishes the request at once.
  void serve(WebKitURISchemeRequest* request) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!path.starts_with("/ipc/")) {
      auto served = serve_asset(*assets, path);
      if (!served) return finish(request, 500, "text/plain", "asset unreadable");
      return finish(request, 200, served->mime, std::move(served->body), served->csp,
                    served->cache);
    }
    // Commands only from this window's own page.
    if (webkit_uri_scheme_request_get_web_view(request) != view || !local_page()) {
      // Refusals are sent as JSON strings because the bridge parses the body before throwing it;
      // bare text would surface as a syntax error instead.
      return finish(request, 403, "application/json", to_compact(Json("origin not allowed")));
    }
    if (method == nullptr || std::string_view(method) != "POST") {
      return finish(request, 405, "application/json", to_compact(Json("use POST")));
    }
    Invocation inv;
    // Five characters are the "/ipc/" prefix. The bridge escapes the name, so
    // "plugin%3Adialog%7Copen" becomes "plugin:dialog|open" again.
    inv.command = percent_decode(path.substr(5));
    std::string body = read_stream(webkit_uri_scheme_request_get_http_body(request));
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    // A prefix test, so parameters after the type do no harm. A request without a Content-Type is
    // read as JSON.
    if (type != nullptr && std::string_view(type).starts_with("application/octet-stream")) {
      RawBody raw;
      raw.bytes = std::move(body);
      if (headers) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
              std::string n(name);
              text::ascii_lower_in_place(n);
              // With raw bytes as the body, headers are the place for further arguments. Just the
              // "x-" ones are passed on, with lower-case names, since HTTP header names ignore
              // case.
              if (n.starts_with("x-")) static_cast<RawBody*>(data)->headers.emplace_back(n, value);
            },
            &raw);
      }
      inv.body = std::move(raw);
    } else {
      auto parsed = parse_json_body(body);
      // Unreadable JSON is answered here with the parser's message, before a responder exists.
      if (!parsed)
        return finish(request, 400, "application/json", to_compact(Json(parsed.error())));
      inv.body = std::move(parsed->value);
      inv.repeated_keys = std::move(parsed->repeated);
    }
    // The answer may come long after this function has returned, so the request is kept alive
    // until the responder's task has finished it and drops this reference.
    g_object_ref(request);
    inv.responder = std::make_shared<Responder>([request](Outcome outcome) {
      // A command may answer from another thread, while WebKit must be called on the GTK thread.
      // The lambda is mutable so that a large reply body can be moved out rather than copied.
      post_main([request, outcome = std::move(outcome)]() mutable {
        if (outcome.ok) {
          // The content type tells the bridge how to decode: bytes arrive as a Uint8Array,
          // anything else is parsed as JSON.
          const bool bytes = outcome.reply.kind == Reply::Kind::Bytes;
          finish(request, 200, bytes ? "application/octet-stream" : "application/json",
                 std::move(outcome.reply.body));
        } else {
          finish(request, 400, "application/json", to_compact(outcome.error));
        }
        g_object_unref(request);
      });
    });
    inv.open_channel = [this](std::uint64_t id) -> ChannelPtr {
      return std::make_shared<Channel>(id, [this](std::uint64_t cid, std::uint64_t index,
                                                  std::string frame) {
        // The frame is pasted in unquoted as the value of "message", so it must already be JSON
        // text. The leading test makes the script do nothing in a document without the bridge.
        deliver("window.__QX_HOST__&&window.__QX_HOST__.dispatch({\"kind\":\"channel\",\"id\":" +
                std::to_string(cid) + ",\"index\":" + std::to_string(index) +
                ",\"message\":" + frame + "})");
      });
    };
    if ((inv.command == "plugin:dialog|open" || inv.command == "plugin:dialog|save") &&
        std::get_if<Json>(&inv.body)) {
      // The dialog commands are answered here, where the parent window is at hand, and do not
      // reach `handler`. With a raw body they go on to it like other commands.
      return open_dialog(std::move(inv));
    }
    if (inv.command == "plugin:dialog|message" && std::get_if<Json>(&inv.body))
      return message_dialog(std::move(inv));
    route_invocation(handler, std::move(inv));
  }

  // message_dialog: a native message box over the window with one button; answers null once
  // it is closed.
  void message_dialog(Invocation inv) {
    const Json& args = std::get<Json>(inv.body);
    // A key that is missing or not a string reads as empty, so odd arguments lead to the defaults
    // below and not to an exception.
    auto text = [&args](const char* key) {
      return args.contains(key) && args[key].is_string() ? args[key].get<std::string>()
                                                         : std::string();
    };
    const std::string kind = text("kind");
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // The message goes in through "%s", so a percent sign in it is shown as text and not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", text("message").c_str());
    const std::string title = text("title");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // "okLabel" is preferred, then "okButtonLabel"; if both are empty the button says "OK".
    const std::string ok = text("okLabel").empty() ? text("okButtonLabel") : text("okLabel");
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "OK" : ok.c_str(), GTK_RESPONSE_OK);
    auto* pending = new DialogRequest{inv.responder, false};
    // The response code is ignored: the button and closing the box both answer null. Nothing waits
    // here; message_dialog returns as soon as the box is shown, and the responder held by
    // `pending` outlives the invocation.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                       auto* p = static_cast<DialogRequest*>(data);
                       p->responder->resolve(Reply::json(nullptr));
                       delete p;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show(dialog);
  }

  // fit_own_chooser: where no desktop portal shows the chooser, GTK shows a file chooser window
  // of its own, made with the native dialog (a toplevel not in `before`), at the size the
  // chooser remembers or, the first time, a size made for a large screen. It is held to the
  // work area as the main window is, so its title bar and buttons stay on a small screen.
  static void fit_own_chooser(GList* before) {
    const GdkRectangle area = work_area();
    if (area.width <= 0 || area.height <= 0) return;
    GList* now = gtk_window_list_toplevels();
    for (GList* it = now; it; it = it->next) {
      // Windows that existed before the chooser was made are passed over, so a dialog opened
      // earlier keeps its limits.
      if (!GTK_IS_FILE_CHOOSER_DIALOG(it->data) || g_list_find(before, it->data)) continue;
      GdkGeometry hints{};
      hints.max_width = area.width;
      hints.max_height = area.height;
      gtk_window_set_geometry_hints(GTK_WINDOW(it->data), nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(now);
  }

  // open_dialog: the native file chooser; answers the chosen path(s), or null when cancelled.
  void open_dialog(Invocation inv) {
    const Json args = std::get<Json>(inv.body);
    // The settings may come nested under "options" or directly as the arguments.
    const Json options =
        args.contains("options") && args["options"].is_object() ? args["options"] : args;
    const bool save = inv.command == "plugin:dialog|save";
    // Saving yields a single path, so a "multiple" flag sent with it is ignored.
    const bool multiple = !save && options.value("multiple", false);
    const std::string title = options.contains("title") && options["title"].is_string()
                                  ? options["title"].get<std::string>()
                                  : "";
    // Taken before the chooser exists; fit_own_chooser finds the new window by comparing against
    // this list.
    GList* before = gtk_window_list_toplevels();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(window),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    fit_own_chooser(before);
    g_list_free(before);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      const std::string path = options["defaultPath"];
      // Just the last part of the path is suggested as the name: "/home/u/march.xlsx" offers
      // "march.xlsx".
      if (save)
        gtk_file_chooser_set_current_name(fc, std::filesystem::path(path).filename().c_str());
    }
    if (options.contains("filters") && options["filters"].is_array()) {
      for (const auto& f : options["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
          for (const auto& ext : f["extensions"]) {
            // Extensions are expected without a dot: "xlsx" becomes the pattern "*.xlsx".
            if (ext.is_string())
              gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
          }
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(fc, filter);
      }
    }
    auto* pending = new DialogRequest{inv.responder, multiple};
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       auto* p = static_cast<DialogRequest*>(data);
                       Json reply = nullptr;
                       // Other responses, such as cancel or a closed window, leave the reply null.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         Json paths = Json::array();
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* it = files; it; it = it->next) {
                           auto* name = static_cast<char*>(it->data);
                           // Recorded before the answer is sent, so a page that asks for the file
                           // right away finds its path already admitted.
                           DialogPaths::instance().add(name);
                           paths.push_back(std::string(name));
                           g_free(name);
                         }
                         // The names were freed one by one in the loop; this releases the list
                         // that held them.
                         g_slist_free(files);
                         // A request for several files gets an array even if one was chosen;
                         // otherwise the answer is a plain string.
                         if (!paths.empty()) reply = p->multiple ? paths : paths[0];
                       }
                       p->responder->resolve(Reply::json(reply));
                       delete p;
                       // Releases the reference from creating the chooser. It had to be held until
                       // now because a native chooser is not kept alive by GTK's list of windows.
                       g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // FALSE leaves the other decisions, such as those on responses, to WebKit's default.
      return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // Local addresses load in this view only. A request for a new window is refused even for a
    // local address, so no second view comes into being.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (target.starts_with(kOrigin) || target == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Anything else leaves the local content: an http(s) link opens in the user's browser.
    if ((target.starts_with("https://") || target.starts_with("http://")) &&
        shell_open_allowed(target)) {
      g_app_info_launch_default_for_uri(std::string(target).c_str(), nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page's own load is logged: that it loaded, or why it did not (a navigation the policy
  // turned away or one cut short by the next is no failure).
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // WebKit reports a finished load after a failed one too. The flag set in on_load_failed
    // suppresses the success line, and each new load clears it.
    if (event == WEBKIT_LOAD_STARTED) self->load_failed = false;
    if (event != WEBKIT_LOAD_FINISHED || self->load_failed) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    QX_INFO(kTarget, "the window's page is loaded", {"uri", uri ? uri : ""});
  }
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    static_cast<Impl*>(data)->load_failed = true;
    QX_WARN(kTarget, "the window's page could not be loaded", {"uri", uri ? uri : ""},
            {"err", error->message});
    // FALSE lets WebKit go on to show its own error page.
    return FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    // GTK sends this event for resizes as well; listeners hear of it only when the position or the
    // scale has changed.
    if (event->x != self->last_x || event->y != self->last_y || scale != self->last_scale) {
      self->last_x = event->x;
      self->last_y = event->y;
      self->last_scale = scale;
      self->handle->notify_moved();
    }
    // FALSE lets GTK's own handler run, which the window needs in order to follow the new size.
    return FALSE;
  }
};

bool GtkHost::init() {
  // The window's class and the Wayland app id are the program name: the application id, which
  // names the desktop entry and the icon too.
  const std::string id(kAppIdentifier);
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(kProductName).c_str());
  // Unlike gtk_init, this returns when no display can be opened, so the caller can handle it
  // instead of the process ending.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  gdk_set_program_class(id.c_str());  // after the display opened: GTK's start-up sets its own
  return true;
}

namespace {
GdkPixbuf* window_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, kWindowIconPng, kWindowIconPngSize, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the image. The extra reference keeps it past the loader's release, and the
    // caller has to drop it.
    if (icon != nullptr) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}
}  // namespace

// Builds from the inside out: storage, web context with the scheme, bridge script, view, window,
// then the saved geometry. Loading the page comes last, when the scheme, the bridge and the signal
// handlers are in place.
GtkHost::GtkHost(const ApplicationContext& context, Options options)
    : impl_(std::make_shared<Impl>()) {
  impl_->assets = context.assets_ptr();
  impl_->options = std::move(options);
  const WindowConfig& config = context.main_window();

  // The web view's storage: in the program's own folders, which the program opened and found
  // its user's (by their own path where the user's link at a name led to them); where either is
  // not used (another user's folder or link stands at its name, or a link to another user's
  // folder), nothing is written at all, as WebKit would otherwise write through that name.
  const auto& storage = impl_->options.web_storage;
  WebKitWebsiteDataManager* store =
      storage
          ? webkit_website_data_manager_new("base-data-directory", storage->data.c_str(),
                                            "base-cache-directory", storage->cache.c_str(), nullptr)
          : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(store);
  // The context holds its own reference from here on. The context and the content manager are
  // released in the same way once the view has them.
  g_object_unref(store);
  // Must happen before the view loads a qx address, which WebKit could not resolve otherwise.
  webkit_web_context_register_uri_scheme(web, "qx", &Impl::on_scheme, impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qx");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qx");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so the bridge exists before the page's own scripts run, and in the
  // top frame only, so an embedded frame does not get it.
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridge.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                             "user-content-manager", content, nullptr));
  g_object_unref(web);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_enable_developer_extras(settings, impl_->options.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl_.get());
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), impl_.get());
  g_signal_connect(impl_->view, "load-failed", G_CALLBACK(&Impl::on_load_failed), impl_.get());

  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(impl_->window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_icon_name(
      win, std::string(kAppIdentifier).c_str());  // the installed theme's, where there is one
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  // The window opens no larger than the screen's work area (a small screen or a tall panel).
  const GdkRectangle area = work_area();
  const WindowSize size = fit_to_work_area(
      {config.width, config.height, config.min_width, config.min_height}, area.width, area.height);
  gtk_window_set_default_size(win, size.width, size.height);
  GdkGeometry hints{};
  // The minimum comes from the fitted size, not from the configuration: on an 800-pixel screen a
  // configured minimum of 960 would force the window past the edge again.
  hints.min_width = size.min_width;
  hints.min_height = size.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  impl_->handle = std::make_shared<GtkWindowHandle>(win, impl_->view);
  g_signal_connect(impl_->window, "configure-event", G_CALLBACK(&Impl::on_configure), impl_.get());
  g_signal_connect(impl_->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* host = static_cast<GtkHost*>(data);
                     // The geometry has to be read now, while the window still exists. Returning
                     // FALSE then lets GTK destroy it.
                     host->save_window_state();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(impl_->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     {
                       // Cleared first, so from here on window() returns null and scripts already
                       // posted by deliver are dropped.
                       std::lock_guard lock(impl->alive_mu);
                       impl->alive = false;
                     }
                     impl->window = nullptr;  // gone: nothing asks it anything more
                     // The window closed for an update's install: the program goes on to
                     // install it and restart.
                     if (!impl->quit && !update_installing().load()) {
                       // Set before the loop is stopped, so neither request_exit nor the
                       // destructor acts a second time.
                       impl->quit = true;
                       gtk_main_quit();
                     }
                   }),
                   impl_.get());

  // The saved geometry comes back as the window is created; visibility is never restored.
  if (impl_->options.window_state_file) {
    std::ifstream in(*impl_->options.window_state_file);
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing without exceptions: a missing or damaged file gives a value that is not an object,
    // and the configured geometry stays.
    Json saved = Json::parse(ss.str(), nullptr, false);
    if (saved.is_object() && saved.contains(config.label) && saved[config.label].is_object()) {
      const Json& s = saved[config.label];
      if (s.value("width", 0) > 0 && s.value("height", 0) > 0) {
        // Zero minimums are passed because only the size is wanted here; the minimum hints set
        // above stay in force.
        const WindowSize saved_size = fit_to_work_area(
            {s.value("width", 0), s.value("height", 0), 0, 0}, area.width, area.height);
        gtk_window_resize(win, saved_size.width, saved_size.height);
      }
      if (s.contains("x") && s.contains("y")) {
        // Turns off the centering chosen above, which would otherwise compete with the saved
        // position. Saved values are GTK pixels, as save_window_state writes them, so no scale is
        // applied.
        gtk_window_set_position(win, GTK_WIN_POS_NONE);
        gtk_window_move(win, s.value("x", 0), s.value("y", 0));
      }
      if (s.value("maximized", false)) gtk_window_maximize(win);
      if (s.value("fullscreen", false)) gtk_window_fullscreen(win);
      if (s.contains("decorated")) gtk_window_set_decorated(win, s.value("decorated", true));
    }
  }
  // Shows the view but not the window, which stays hidden until the handle's show is called.
  gtk_widget_show(GTK_WIDGET(impl_->view));
  // The origin already ends in a slash, so the configured address is given without a leading one.
  webkit_web_view_load_uri(impl_->view, (std::string(kOrigin) + config.url).c_str());
}

GtkHost::~GtkHost() {
  {
    std::lock_guard lock(impl_->alive_mu);
    impl_->alive = false;
  }
  if (impl_->window != nullptr && !impl_->quit) {
    // Set before the window is destroyed: the "destroy" handler runs inside that call and would
    // otherwise stop a main loop that may not be running.
    impl_->quit = true;
    gtk_widget_destroy(impl_->window);
  }
}

void GtkHost::set_invoke_handler(InvokeHandler handler) { impl_->handler = std::move(handler); }

int GtkHost::run() {
  // If the window is gone or an exit was requested before this point, the request to stop has
  // already passed and gtk_main would not return.
  if (!impl_->quit) gtk_main();
  return impl_->exit_code;
}

bool GtkHost::save_window_state() {
  if (!impl_->options.window_state_file) return false;
  return run_on_main([this] {
    // After the window is destroyed there is nothing to measure, and the file keeps its last
    // contents.
    if (impl_->window == nullptr) return false;
    GtkWindow* win = GTK_WINDOW(impl_->window);
    gint x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &w, &h);
    GdkWindow* gw = gtk_widget_get_window(impl_->window);
    const bool fullscreen =
        gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    const WindowGeometry main{.width = w,
                              .height = h,
                              .x = x,
                              .y = y,
                              .maximized = static_cast<bool>(gtk_window_is_maximized(win)),
                              .decorated = static_cast<bool>(gtk_window_get_decorated(win)),
                              .fullscreen = fullscreen};
    return write_window_state(*impl_->options.window_state_file, main).has_value();
  });
}

// Sends an event two ways: posted to the page as a script, and to the listeners inside the program
// by a call on the caller's thread. The message is JSON text, which can stand in the script as a
// value.
void GtkHost::emit(std::string_view event, const Json& payload) {
  Json message = {{"kind", "event"}, {"event", std::string(event)}, {"payload", payload}};
  impl_->deliver("window.__QX_HOST__&&window.__QX_HOST__.dispatch(" + to_compact(message) + ")");
  notify_listeners(event, payload);
}

WindowPtr GtkHost::window(std::string_view label) {
  if (label != kMainWindowLabel) return nullptr;
  // A window closed for an update's install is no window any more.
  std::lock_guard lock(impl_->alive_mu);
  return impl_->alive ? impl_->handle : nullptr;
}

void GtkHost::post_to_main(std::function<void()> fn) { post_main(std::move(fn)); }

void GtkHost::request_exit(int code) {
  // Captures the shared state and not the host, so the task stays valid if the host is gone when
  // it runs. The exit code is stored even when the loop is already ending, and the later call
  // wins.
  post_main([impl = impl_, code] {
    impl->exit_code = code;
    if (!impl->quit) {
      impl->quit = true;
      gtk_main_quit();
    }
  });
}

std::string_view host_bridge_script() { return kBridge; }

}  // namespace qx::desktop::host

// The window module's entry point (window_host.hpp).
extern "C" __attribute__((visibility("default"))) const qx::desktop::host::WindowModule*
qx_window_module() {
  using namespace qx::desktop::host;
  // Static, so the returned pointer stays valid after the call. The lambda captures nothing, which
  // is what lets it stand as a plain function pointer.
  static const WindowModule module{
      .init = &GtkHost::init,
      .create = [](const ApplicationContext& context,
                   WindowHost::Options options) -> std::unique_ptr<WindowHost> {
        return std::make_unique<GtkHost>(context, std::move(options));
      }};
  return &module;
}
#endif  // QX_HAVE_GTK
