// The real program as a user meets it: its command line, its files, a second start, the end
// on SIGTERM and the report of a fatal signal sent at the next start.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "adapters/sqlite/wal_log.hpp"
#include "common/json.hpp"
#include "common/version.hpp"
#include "desktop/host/asset_bundle.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/single_instance.hpp"
#include "testing/child_process.hpp"
#include "testing/entry_state.hpp"
#include "testing/fake_update_feed.hpp"
#include "testing/headless_program.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/other_user_listener.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

struct Home {
  fs::path root;
  explicit Home(const std::string& name)
      : root(fs::temp_directory_path() / ("qx_prog_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  // A window's helper processes may still write their caches for a moment after it ends, so
  // the folder is removed again until it is gone (never thrown from here: a throw would end
  // the test program with its children still holding the test runner's output).
  ~Home() {
    std::error_code ec;
    for (int i = 0; i < 100 && (fs::remove_all(root, ec), ec); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fs::path app(const char* xdg) const { return root / xdg / "com.quorvane.desktop"; }
  Env env(Env extra = {}) const {
    Env e = {{"HOME", root.string()}, {"QUORVANE_LOG", "warn"}, {"SENTRY_DSN", ""}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
};

std::unique_ptr<testing::ChildProcess> start(const Home& home, std::vector<std::string> args,
                                             Env extra = {}) {
  return std::make_unique<testing::ChildProcess>(testing::built_program(QX_DESKTOP_EXE),
                                                 std::move(args), home.env(std::move(extra)),
                                                 home.root.string(),
                                                 /*merge_stderr=*/true);
}

// start_headless: the program, once it printed its loopback URL (port 0 when it did not).
using Headless = testing::HeadlessProgram;
Headless start_headless(const Home& home, Env extra = {}) {
  return testing::await_url(start(home, {"--headless"}, std::move(extra)));
}

bool answers(const Headless& h) {
  auto info = h.post("app_info", "");
  return info && info->status == 200;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST(Program, CommandLine) {
  Home home("cli");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, {"Usage:", "--headless", "--port=N", "--version", "--help"}},
      {{"-h"}, 0, {"--headless"}},
      {{"--version"}, 0, {"quorvane-desktop 0.23.1\n"}},
      {{"--bogus"}, 2, {"Unknown option --bogus", "Try 'quorvane-desktop --help'"}},
      {{"--headless", "--port", "70000"},
       2,
       {"--port needs a number from 0 to 65535, got '70000'", "--help"}},
      {{"--headless", "--port"}, 2, {"Missing argument for --port"}},
  };
  for (const auto& c : cases) {
    auto p = start(home, c.args);
    // Generous deadlines: a loaded machine may take a while to start a process.
    const std::string out = p->read_all(60s);
    EXPECT_EQ(p->wait(60s), c.status) << c.args[0];
    for (const auto& s : c.said)
      EXPECT_NE(out.find(s), std::string::npos) << "[" << s << "] not in:\n" << out;
    if (c.status == 0) {
      EXPECT_EQ(out.find("{\"timestamp\""), std::string::npos) << "nothing else is started";
      EXPECT_EQ(out.find("FILE"), std::string::npos) << "no file is opened, none is offered";
    }
  }
  // No display: one line that points at --headless, exit 1. Nothing else may stand in for
  // the display, so the variables are cleared.
  auto p = start(home, {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  const std::string out = p->read_all(60s);
  EXPECT_EQ(p->wait(60s), 1);
#ifdef QX_HAVE_GTK
  EXPECT_NE(out.find("cannot open a display"), std::string::npos) << out;
  EXPECT_NE(out.find("use --headless"), std::string::npos) << out;
#endif
}

TEST(Program, FoldersAndFilesAreTheUsersAloneAndSigtermEndsCleanly) {
  Home home("modes");
  // What the web view left from an earlier run, with the umask's modes.
  const fs::path data = home.app(".local/share"), state = home.app(".local/state");
  fs::create_directories(data / "storage");
  fs::create_directories(data / "mediakeys");
  { std::ofstream(data / "hsts-storage.sqlite") << "x"; }
  fs::permissions(data / "storage", static_cast<fs::perms>(0755));
  fs::permissions(data / "mediakeys", static_cast<fs::perms>(0755));
  fs::permissions(data / "hsts-storage.sqlite", static_cast<fs::perms>(0644));
  fs::permissions(data, static_cast<fs::perms>(0755));
  fs::remove_all(home.root / ".config");  // base folders the program makes itself
  fs::remove_all(home.root / ".cache");
  const mode_t old_mask = ::umask(0);  // the widest: nothing may depend on it
  auto h = start_headless(home, {{"QUORVANE_LOG", "info"}});
  ::umask(old_mask);
  ASSERT_NE(h.port, 0) << h.process->output();
  for (int i = 0; i < 400; ++i) {
    if (h.process->output().find("log file attached") != std::string::npos) break;
    h.process->read_line_starting("{", 10s);
  }
  ASSERT_NE(h.process->output().find("log file attached"), std::string::npos)
      << h.process->output();
  EXPECT_EQ(h.process->terminate(60s), 0);

  for (const fs::path& dir : {data, home.app(".config"), home.app(".cache"), state, state / "logs",
                              data / "storage", data / "mediakeys", home.root / ".config",
                              home.root / ".cache", home.root / ".local/state"}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  std::vector<fs::path> files = {data / "quorvane.db", data / "vault.json",
                                 data / "hsts-storage.sqlite"};
  fs::path app_log;  // quorvane-app.log.<date>, beside the host's log
  for (const auto& e : fs::directory_iterator(state / "logs")) {
    files.push_back(e.path());
    if (e.path().filename().string().starts_with("quorvane-app.log")) app_log = e.path();
  }
  ASSERT_FALSE(app_log.empty()) << "no log file was written";
  for (const auto& f : files) EXPECT_EQ(mode_of(f), 0600u) << f;
  // The start-up lines written before the file was attached are in it.
  std::ifstream in(app_log);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("quorvane desktop starting"), std::string::npos) << log.substr(0, 2000);
}

TEST(Program, ASecondHeadlessStartIsRefused) {
  Home home("second");
  auto first = start_headless(home);
  ASSERT_NE(first.port, 0) << first.process->output();
  auto second = start(home, {"--headless"});
  const std::string out = second->read_all(20s);
  EXPECT_EQ(second->wait(60s), 1);
  EXPECT_NE(out.find("another instance is already running"), std::string::npos) << out;
  EXPECT_EQ(out.find("QX_LOOPBACK_URL="), std::string::npos);
  EXPECT_TRUE(answers(first));
  EXPECT_EQ(first.process->terminate(60s), 0);
  // With the first gone, the next start runs.
  auto third = start_headless(home);
  EXPECT_NE(third.port, 0) << third.process->output();
  EXPECT_EQ(third.process->terminate(60s), 0);
}

// A lock that cannot be taken for another reason than a holder (here its file is a folder)
// proves nothing about other starts: the program says so and does not run.
TEST(Program, AStartThatCannotTakeTheInstanceLockIsRefused) {
  Home home("nolock");
  fs::create_directories(home.app(".local/share") / "instance.lock");
  auto p = start(home, {"--headless"});
  const std::string out = p->read_all(20s);
  EXPECT_EQ(p->wait(60s), 1);
  EXPECT_NE(out.find("quorvane-desktop: cannot make sure no other copy of the program runs on "
                     "this data folder (cannot open the instance lock"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("QX_LOOPBACK_URL="), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(home.app(".local/share") / "quorvane.db"));
}

#ifdef QX_HAVE_GTK
std::unique_ptr<testing::ChildProcess> start_xvfb(std::string& display) {
  auto x = std::make_unique<testing::ChildProcess>(
      "/usr/bin/Xvfb",
      // -noreset: the server otherwise resets as its last client leaves, and a window started
      // in that moment (a busy machine stretches it) finds no display.
      std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                               "1600x1000x24"},
      Env{});
  if (!x->started()) return nullptr;
  auto line = x->read_line_starting("", 10s);
  if (!line || line->empty()) return nullptr;
  display = ":" + *line;
  return x;
}

// A later window start hands over to the running window, with the runtime folder in its usual
// place and with a cache folder (where the runtime folder is without XDG_RUNTIME_DIR) whose path
// is too long for a socket address.
TEST(Program, WindowModeHandsALaterStartOverAndEndsCleanlyOnSigterm) {
  std::string display;
  auto xvfb = start_xvfb(display);
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  for (const bool long_cache : {false, true}) {
    SCOPED_TRACE(long_cache ? "a cache folder too long for a socket path" : "the usual folders");
    Home home(long_cache ? "window_long" : "window");
    Env x = {{"DISPLAY", display}, {"QUORVANE_LOG", "info"}};
    if (long_cache) {
      const fs::path cache = home.root / std::string(120, 'c');
      ASSERT_GT((cache / "com.quorvane.desktop" / "instance.sock").string().size(), 108u);
      x["XDG_CACHE_HOME"] = cache.string();
    }
    auto first = start(home, {}, x);
    ASSERT_TRUE(first->read_line_starting("{", 20s));
    for (int i = 0; i < 400 && first->output().find("log file attached") == std::string::npos;
         ++i) {
      if (!first->read_line_starting("{", 20s)) break;
    }
    ASSERT_NE(first->output().find("log file attached"), std::string::npos) << first->output();
    EXPECT_EQ(first->output().find("later starts cannot reach this one"), std::string::npos)
        << first->output();

    auto later = start(home, {}, x);
    EXPECT_EQ(later->wait(60s), 0) << later->read_all(1s);  // handed over to the first
    // The first was told: it logs the start it took and brings its window forward.
    for (int i = 0;
         i < 400 && first->output().find("second instance attempted") == std::string::npos; ++i) {
      if (!first->read_line_starting("{", 20s)) break;
    }
    EXPECT_NE(first->output().find("second instance attempted"), std::string::npos)
        << first->output();
    Env headless_env = x;
    headless_env.erase("DISPLAY");
    auto headless = start(home, {"--headless"}, headless_env);
    EXPECT_EQ(headless->wait(60s), 1) << headless->read_all(1s);

    EXPECT_EQ(first->terminate(60s), 0);
    if (const fs::path placed = home.app(".config") / ".window-state.json"; fs::exists(placed)) {
      EXPECT_EQ(mode_of(placed), 0600u);
    }
  }
}

// Another local user took the places a window start could have used first: the runtime folder's
// entry for the program is that user's folder (its path too long for a socket address beside
// it), and that user listens in it and on the abstract socket named from it, answering every
// caller as if it took the start. The first start keeps its socket in a folder of its own
// user's (the cache folder) and a later start still hands over to it.
TEST(Program, ALaterWindowStartHandsOverWhenAnotherUserTookThePlacesFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  std::string display;
  auto xvfb = start_xvfb(display);
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  Home home("squatted");
  const fs::path runtime = home.root / std::string(110, 'r');
  const fs::path theirs = runtime / "com.quorvane.desktop";
  fs::create_directories(theirs);
  ASSERT_EQ(
      ::chown(theirs.c_str(), testing::OtherUserListener::kUid, testing::OtherUserListener::kUid),
      0);
  const fs::path data = home.app(".local/share");
  fs::create_directories(data);
  const std::string name = host::SingleInstance::socket_name(data);
  // The abstract socket a start named from the folder's socket path when that path was too long.
  const std::string old_path = (theirs / "instance.sock").string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(old_path.data(), old_path.size(), digest, &size, EVP_sha256(), nullptr);
  std::string abstract = "@quorvane-instance-";
  for (unsigned int i = 0; i < size; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    abstract += hex;
  }
  testing::OtherUserListener squatter(theirs, {name, "instance.sock", abstract});
  ASSERT_TRUE(squatter.listening());

  const Env x = {
      {"DISPLAY", display}, {"QUORVANE_LOG", "info"}, {"XDG_RUNTIME_DIR", runtime.string()}};
  auto first = start(home, {}, x);
  for (int i = 0; i < 400 && first->output().find("log file attached") == std::string::npos; ++i) {
    if (!first->read_line_starting("{", 20s)) break;
  }
  ASSERT_NE(first->output().find("log file attached"), std::string::npos) << first->output();
  EXPECT_EQ(first->output().find("later starts cannot reach this one"), std::string::npos)
      << first->output();
  EXPECT_TRUE(fs::exists(home.app(".cache") / name));

  auto later = start(home, {"from-the-later-start.xlsx"}, x);
  EXPECT_EQ(later->wait(60s), 0) << later->read_all(1s);
  for (int i = 0; i < 400 && first->output().find("second instance attempted") == std::string::npos;
       ++i) {
    if (!first->read_line_starting("{", 20s)) break;
  }
  EXPECT_NE(first->output().find("second instance attempted"), std::string::npos)
      << first->output();
  EXPECT_NE(first->output().find("from-the-later-start.xlsx"), std::string::npos)
      << first->output();
  EXPECT_EQ(first->terminate(60s), 0);
  EXPECT_EQ(squatter.callers(), 0);
}

TEST(Program, TheWindowWritesNothingToStandardOutput) {
  std::string display;
  auto xvfb = start_xvfb(display);
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  Home home("window_quiet");
  // The program's records at info, and one of GLib's own: a warning that the file-system module
  // asked for is missing (it falls back to the plain one), as a desktop's dconf warnings come.
  testing::ChildProcess window(
      testing::built_program(QX_DESKTOP_EXE), {},
      home.env({{"DISPLAY", display}, {"QUORVANE_LOG", "info"}, {"GIO_USE_VFS", "qx-none"}}),
      home.root.string(), /*merge_stderr=*/false);
  const fs::path logs = home.app(".local/state") / "logs";
  auto attached = [&] {
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(logs, ec)) {
      std::ifstream in(f.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find("log file attached") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 600 && !attached(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(attached()) << "the window never came up";
  EXPECT_EQ(window.terminate(60s), 0);
  EXPECT_EQ(window.read_all(5s), "") << "standard output carries only the loopback URL line";
  std::ifstream host_log(logs / "quorvane-host.log");
  const std::string kept((std::istreambuf_iterator<char>(host_log)), {});
  EXPECT_NE(kept.find("qx-none"), std::string::npos) << "GLib's warning is kept in the host log";
}

// await_line: reads the program's log until a line holds `text`; false when none came.
bool await_line(testing::ChildProcess& p, std::string_view text) {
  for (int i = 0; i < 400 && p.output().find(text) == std::string::npos; ++i) {
    if (!p.read_line_starting("{", 20s)) break;
  }
  return p.output().find(text) != std::string::npos;
}

// What WebKit makes at the top of the folders it keeps the web view's storage in: each origin's
// storage (its local storage in "localstorage"), the media keys' salt; its caches, HSTS list.
const std::vector<std::string> kWebViewData = {"storage", "localstorage", "mediakeys"};
const std::vector<std::string> kWebViewCache = {"WebKitCache", "CacheStorage",
                                                "hsts-storage.sqlite"};

// The window's web view keeps what its page stores in the program's data and cache folders, the
// places WebKit kept it in before, and follows them where the user's own links at their names
// lead to folders of the user's (moved to another disk). Where the program does not use a folder
// (another user's link or folder at its name, a link of ours to another user's folder or to a
// file), the web view writes nothing at all: nothing behind the name, and nothing in the other
// folder either.
TEST(Program, TheWebViewKeepsItsStorageInTheFoldersTheProgramUsesAndNothingBehindOneItRefuses) {
  std::string display;
  auto xvfb = start_xvfb(display);
  if (!xvfb) GTEST_SKIP() << "no X server: Xvfb could not be started here";
  const Env x = {{"DISPLAY", display}, {"QUORVANE_LOG", "info"}};
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "the user's own links to their folders" : "the program's own folders");
    Home home(linked ? "webview_linked" : "webview_storage");
    fs::path data = home.app(".local/share"), cache = home.app(".cache");
    if (linked) {
      for (auto* at : {&data, &cache}) {
        const fs::path to = home.root / "other-disk" / at->parent_path().filename();
        fs::create_directories(to);
        fs::create_directories(at->parent_path());
        fs::create_directory_symlink(to, *at);
        *at = to;
      }
    }
    auto window = start(home, {}, x);
    ASSERT_TRUE(await_line(*window, "the window's page is loaded")) << window->output();
    const fs::path storage = data / "storage", web_cache = cache / "WebKitCache";
    // WebKit makes them as its processes start: waited for, a minute at most.
    for (int i = 0; i < 600 && !(fs::exists(storage) && fs::exists(web_cache)); ++i)
      std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(storage))) << storage;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(web_cache))) << web_cache;
    EXPECT_EQ(window->output().find("in memory only"), std::string::npos) << window->output();
    EXPECT_EQ(window->terminate(60s), 0);
  }

  enum class At { TheirLink, LinkToTheirFolder, LinkToAFile, TheirFolder };
  struct Case {
    const char* name;
    const char* xdg;  // the folder whose name is taken
    At at;
  };
  for (const Case& c :
       {Case{"another user's link at the cache folder's name", ".cache", At::TheirLink},
        Case{"a link of ours to a file at the cache folder's name", ".cache", At::LinkToAFile},
        Case{"a link of ours to another user's folder at the data folder's name", ".local/share",
             At::LinkToTheirFolder},
        Case{"another user's cache folder", ".cache", At::TheirFolder}}) {
    SCOPED_TRACE(c.name);
    if (c.at != At::LinkToAFile && ::geteuid() != 0) {
      std::printf("(%s: needs root to give an entry to another user)\n", c.name);
      continue;
    }
    Home home("webview_planted");
    const fs::path at = home.app(c.xdg),
                   theirs = c.at == At::TheirFolder ? at : home.root / "theirs";
    constexpr uid_t kOther = testing::OtherUserListener::kUid;
    if (c.at == At::LinkToAFile) {
      std::ofstream(theirs) << "a file of ours";
    } else {
      testing::plant_tree(theirs);
    }
    if (c.at == At::LinkToTheirFolder || c.at == At::TheirFolder) {
      for (const auto& e : fs::recursive_directory_iterator(theirs))
        ASSERT_EQ(::chown(e.path().c_str(), kOther, kOther), 0);
      ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    }
    if (c.at != At::TheirFolder) {
      fs::create_directories(at.parent_path());
      fs::create_symlink(theirs, at);
    }
    if (c.at == At::TheirLink) ASSERT_EQ(::lchown(at.c_str(), kOther, kOther), 0);
    const auto before = testing::tree_state(theirs);
    auto window = start(home, {}, x);
    const bool data_taken = std::string_view(c.xdg) == ".local/share";
    if (data_taken) {
      // Without its data folder the program does not start; its window was open a moment.
      const std::string out = window->read_all(60s);
      EXPECT_EQ(window->wait(60s), 1) << out;
      EXPECT_NE(out.find("app data dir unavailable"), std::string::npos) << out;
    } else {
      EXPECT_TRUE(await_line(*window, "the window's page is loaded")) << window->output();
      EXPECT_TRUE(await_line(*window, "log file attached")) << window->output();
      EXPECT_EQ(window->terminate(60s), 0);
    }
    EXPECT_NE(window->output().find("the window keeps what its page stores in memory only"),
              std::string::npos)
        << window->output();
    EXPECT_EQ(testing::tree_state(theirs), before);
    const fs::path other = home.app(data_taken ? ".cache" : ".local/share");
    for (const auto& name : data_taken ? kWebViewCache : kWebViewData)
      EXPECT_FALSE(fs::exists(fs::symlink_status(other / name))) << other / name;
  }
}
#endif

TEST(Program, AnUpdateCheckAsksOnlyTheUpdateServerItsSettingNames) {
  // The demo sandbox's feed: it names this build, so there is nothing to offer.
  testing::LoopbackHttpServer feed;
  testing::serve_update_feed(feed, kAppVersion);
  feed.start();
  struct Case {
    const char* channel;
    const char* path;
  };
  for (const Case c :
       {Case{"", "/desktop/latest.json"}, Case{"beta", "/desktop/beta/latest.json"}}) {
    feed.clear_requests();
    Home home(std::string("update_") + c.channel);
    auto h = start_headless(
        home, {{"QUORVANE_UPDATE_URL", feed.base_url() + "/"}, {"QX_UPDATE_CHANNEL", c.channel}});
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(h.call("update_check_now"), Json(nullptr)) << c.path << ": " << h.process->output();
    const auto asked = feed.requests();
    ASSERT_EQ(asked.size(), 1u) << c.path;
    EXPECT_EQ(asked[0].path, c.path);
    EXPECT_EQ(h.process->terminate(60s), 0);
  }
}

TEST(Program, AFatalSignalIsReportedAtTheNextStart) {
  qx::testing::LoopbackHttpServer sentry;
  sentry.on("POST", "/api/42/envelope/", {.status = 200, .body = "{}"});
  sentry.start();
  // ASAN_OPTIONS: in the sanitizer build ASan's SEGV handler is the one ours hands the signal
  // back to, and it would end the child with its own report instead of the signal.
  const Env dsn = {{"SENTRY_DSN", "http://0123456789abcdef0123456789abcdef@127.0.0.1:" +
                                      std::to_string(sentry.port()) + "/42"},
                   {"ASAN_OPTIONS", "handle_segv=0"}};
  for (const auto& [sig, name] :
       std::vector<std::pair<int, std::string>>{{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}}) {
    Home home("crash" + std::to_string(sig));
    const fs::path crashes = home.app(".local/state") / "crashes";
    {
      auto h = start_headless(home, dsn);
      ASSERT_NE(h.port, 0) << h.process->output();
      ::kill(h.process->pid(), sig);
      EXPECT_EQ(h.process->wait(60s), -sig) << "the signal still ends the process";
    }
    std::size_t records = 0;
    for (const auto& e : fs::directory_iterator(crashes))
      records += e.path().extension() == ".crash";
    ASSERT_EQ(records, 1u) << name;
    EXPECT_EQ(mode_of(crashes), 0700u);

    sentry.clear_requests();
    auto next = start_headless(home, dsn);
    ASSERT_NE(next.port, 0) << next.process->output();
    Json report;
    for (int i = 0; i < 2000 && report.is_null(); ++i) {
      for (const auto& r : sentry.requests()) {
        const auto lines = r.body.find('\n');
        const auto second = r.body.find('\n', lines + 1);
        Json event = Json::parse(r.body.substr(second + 1), nullptr, false);
        if (event.is_object() && event.contains("exception")) report = event;
      }
      if (report.is_null()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(report.is_object()) << name << " was not reported";
    const Json& ex = report["exception"]["values"][0];
    EXPECT_EQ(ex["type"], name);
    EXPECT_EQ(ex["mechanism"]["type"], "signalhandler");
    EXPECT_EQ(ex["mechanism"]["handled"], false);
    EXPECT_EQ(ex["mechanism"]["meta"]["signal"]["number"], sig);
    EXPECT_FALSE(ex["stacktrace"]["frames"].empty());
    EXPECT_EQ(report["level"], "fatal");
    EXPECT_EQ(report["release"], "quorvane-desktop@0.23.1");
    bool program_listed = false;
    for (const auto& image : report["debug_meta"]["images"]) {
      if (image["code_file"].get<std::string>().ends_with("/quorvane-desktop")) {
        program_listed = image.contains("debug_id") && image["image_size"].get<std::uint64_t>() > 0;
      }
    }
    EXPECT_TRUE(program_listed) << report["debug_meta"].dump(1).substr(0, 3000);
    records = 0;
    for (const auto& e : fs::directory_iterator(crashes))
      records += e.path().extension() == ".crash";
    EXPECT_EQ(records, 0u) << "a record is sent once";
    EXPECT_EQ(next.process->terminate(60s), 0);
  }
}

Json store_status(const Headless& h) {
  httplib::Client client("127.0.0.1", h.port);
  auto r = client.Post("/ipc/app_store_status", {{"X-Qx-Token", h.token}}, "", "application/json");
  return r && r->status == 200 ? Json::parse(r->body, nullptr, false) : Json();
}

TEST(Program, AStoreThatCannotBeOpenedIsSaidWithItsPlaceAndLeftAlone) {
  Home home("store");
  const fs::path db = home.app(".local/share") / "quorvane.db";
  {
    auto h = start_headless(home);
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(store_status(h),
              (Json{{"state", "open"}, {"path", db.string()}, {"error", nullptr}}));
    EXPECT_EQ(h.process->terminate(60s), 0);
  }
  // A damaged file (a user's copy gone wrong): the program runs without it and says so.
  fs::remove(fs::path(db.string() + "-wal"));
  fs::remove(fs::path(db.string() + "-shm"));
  const std::string garbage(8192, '\x5a');
  { std::ofstream(db, std::ios::binary | std::ios::trunc) << garbage; }
  fs::permissions(db, static_cast<fs::perms>(0644));
  auto h = start_headless(home);
  ASSERT_NE(h.port, 0) << h.process->output();
  const Json status = store_status(h);
  EXPECT_EQ(status["state"], "failed") << status.dump();
  EXPECT_EQ(status["path"], db.string());
  EXPECT_TRUE(status["error"].is_string() && !status["error"].get<std::string>().empty())
      << status.dump();
  EXPECT_EQ(h.process->terminate(60s), 0);
  EXPECT_EQ(mode_of(db), 0644u) << "its mode was changed";
  std::ifstream in(db, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(after, garbage) << "the file was changed";
}

// The write-ahead log lives only while the program runs: an orderly stop (SIGTERM, as a closed
// window) folds it into the database. A log left by a killed first start whose last commit a cut
// left short (at a 512-byte block of its page) ends before that commit, as SQLite reads it: the
// store opens with the commits before it, with nothing to say and no copy of the log.
TEST(Program, AnOrderlyStopFoldsTheLogInAndALogTornByACutOpensWithoutANotice) {
  Home home("wal");
  const fs::path db = home.app(".local/share") / "quorvane.db";
  const fs::path wal = db.string() + "-wal";
  {
    auto h = start_headless(home);
    ASSERT_NE(h.port, 0) << h.process->output();
    ASSERT_EQ(store_status(h)["state"], "open");
    EXPECT_EQ(h.process->terminate(60s), 0);
    EXPECT_FALSE(fs::exists(wal)) << "the log outlived an orderly stop";
  }
  // A killed first start leaves its migrations in the log.
  fs::remove_all(home.app(".local/share"));
  {
    auto h = start_headless(home);
    ASSERT_NE(h.port, 0) << h.process->output();
    ::kill(h.process->pid(), SIGKILL);
    h.process->wait(60s);
  }
  ASSERT_TRUE(fs::exists(wal));
  std::string bytes;
  {
    std::ifstream in(wal, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto whole = adapters::sqlite::read_log(bytes);
  ASSERT_FALSE(whole.drops());
  ASSERT_GE(whole.commits, 2u) << "the migrations commit more than once";
  // The last commit's frame cut at the first 512-byte block that starts inside its page.
  const std::size_t frame = 24 + whole.page_size;
  const std::size_t last = 32 + (whole.frames - 1) * frame;
  bytes.resize((last + 24 + 511) / 512 * 512);
  ASSERT_LT(bytes.size(), last + frame);
  { std::ofstream(wal, std::ios::binary | std::ios::trunc) << bytes; }
  ASSERT_EQ(adapters::sqlite::read_log(bytes).commits_dropped, 1u);

  auto h = start_headless(home);
  ASSERT_NE(h.process, nullptr);
  ASSERT_NE(h.port, 0) << h.process->output();
  EXPECT_EQ(store_status(h), (Json{{"state", "open"}, {"path", db.string()}, {"error", nullptr}}));
  for (const auto& e : fs::directory_iterator(db.parent_path()))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
  EXPECT_EQ(h.process->terminate(60s), 0);
  EXPECT_FALSE(fs::exists(wal));
  // The next start opens it as before.
  auto next = start_headless(home);
  ASSERT_NE(next.port, 0) << next.process->output();
  EXPECT_EQ(store_status(next)["state"], "open") << store_status(next).dump();
  EXPECT_EQ(next.process->terminate(60s), 0);
}

// Two starts on one fresh data folder, with a runtime folder too long for the instance socket:
// one runs with its store, the other is refused, and the store opens at every later start (a
// second program racing the first to make the keys would lose the database for good).
TEST(Program, TwoStartsOnOneFreshFolderNeverShareItAndTheStoreOpensAfter) {
  for (int trial = 0; trial < 20; ++trial) {
    Home home("race" + std::to_string(trial));
    const Env env = {{"XDG_RUNTIME_DIR", (home.root / std::string(110, 'r')).string()}};
    auto a = start(home, {"--headless"}, env);
    auto b = start(home, {"--headless"}, env);
    // Both have decided before either is ended.
    std::vector<Headless> both;
    both.push_back(testing::await_url(std::move(a)));
    both.push_back(testing::await_url(std::move(b)));
    int ran = 0;
    for (auto& h : both) {
      if (h.port == 0) {
        EXPECT_EQ(h.process->wait(60s), 1) << "trial " << trial << ": " << h.process->output();
        EXPECT_NE(h.process->output().find("another instance is already running"),
                  std::string::npos)
            << h.process->output();
        continue;
      }
      ++ran;
      EXPECT_EQ(store_status(h)["state"], "open") << "trial " << trial;
      EXPECT_EQ(h.process->terminate(60s), 0);
    }
    EXPECT_EQ(ran, 1) << "trial " << trial;
    auto later = start_headless(home, env);
    ASSERT_NE(later.port, 0) << later.process->output();
    EXPECT_EQ(store_status(later)["state"], "open") << "trial " << trial;
    EXPECT_EQ(later.process->terminate(60s), 0);
  }
}

TEST(Program, TheWebBundleCarriesTheFontsOnceAsWoff2) {
  host::AssetBundle bundle(embedded_web_assets());
  std::vector<std::string> woff, woff2;
  bundle.for_each([&](const host::AssetRecord& r) {
    if (r.path.ends_with(".woff")) woff.emplace_back(r.path);
    if (r.path.ends_with(".woff2")) woff2.emplace_back(r.path);
  });
  EXPECT_TRUE(woff.empty()) << woff.front();
  EXPECT_EQ(woff2.size(), 4u);  // Inter 400, 500, 600, 700
}

}  // namespace
}  // namespace qx::desktop
