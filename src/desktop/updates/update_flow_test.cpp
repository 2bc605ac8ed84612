// The update commands through the real loopback host against a fake update server.
#include "desktop/updates/update_flow.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/updates/test_signer.hpp"
#include "testing/entry_state.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/other_user_listener.hpp"

namespace qx::desktop::updates {
namespace {

using testing::ScriptedReply;

// Returns the raw bytes; a file that cannot be opened reads as an empty string, which differs from
// both build texts the tests expect.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs a real host in a background thread, with a scripted update server and a throwaway program
// file. A test publishes a release with feed(), drives the commands over HTTP with call(), then
// looks at the program file, the recorded events and the restart count.
class UpdateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QX_UPDATE_CHANNEL");
    server_.start();
    // The process id keeps parallel test processes apart; the removal that follows clears what an
    // earlier process with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() / ("qx_update_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    program_ = dir_ / "quorvane-desktop";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // anything reads them.
    std::ofstream(program_, std::ios::binary) << "old build";

    host_ = std::make_unique<host::LoopbackHost>(
        std::make_shared<host::AssetBundle>(fixture_web_assets()), host::LoopbackHost::Options{});
    // The handler and both managed states are in place before start(), so no command can arrive
    // and find the updater not set up.
    host_->set_invoke_handler(ipc::Dispatcher({.host = host_.get(), .runtime = &runtime_}));
    host_->states().manage(std::make_shared<PendingUpdate>());
    updates_ = std::make_shared<Updates>();
    updates_->settings.stable_feed = server_.base_url() + "/desktop/latest.json";
    updates_->settings.beta_feed = server_.base_url() + "/desktop/beta/latest.json";
    // The setting holds base64 of the whole key file, comment line included, so the key itself is
    // encoded twice.
    updates_->settings.pubkey = TestSigner::b64(signer_.public_key_file());
    updates_->settings.host_name = "updates.example";
    // Every feed in these tests is measured against this version: 0.24.0 is an update, 0.23.1 is
    // current and 0.22.0 is a downgrade.
    updates_->settings.current_version = "0.23.1";
    updates_->settings.install_path = program_;
    updates_->http = http::HttpClient::create();
    // Counts instead of replacing the process. Because it returns, a successful install ends with
    // "the program could not restart", and tests take that reply as the sign of success.
    updates_->restart = [this] { ++restarts_; };
    host_->states().manage(updates_);
    // The lock is needed because events can be emitted off the test thread while events() reads
    // the list.
    host_->listen([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back(Json{{"event", std::string(name)}, {"payload", payload}});
    });
    ASSERT_TRUE(host_->start());
    // run() occupies its thread until an exit is requested, which leaves the test body free to
    // send commands.
    thread_ = std::thread([this] { host_->run(); });
  }
  void TearDown() override {
    // The exit request must precede the join, or the join would wait for a run() that has no
    // reason to end.
    host_->request_exit(0);
    thread_.join();
    server_.stop();
    std::filesystem::remove_all(dir_);
    ::unsetenv("QX_UPDATE_CHANNEL");
    ::unsetenv("QX_UPDATE_CHECK");
  }

  // feed: a manifest for `version` whose package `package` is served as /pkg/<file> (by default
  // quorvane-desktop_<version>), signed by `by` over `signed_bytes` with a trusted comment that
  // names `signed_file` (by default the same file).
  void feed(const std::string& path, const std::string& version, const std::string& package,
            const TestSigner& by, const std::string& signed_bytes, int package_status = 200,
            std::string file = "", std::string signed_file = "") {
    if (file.empty()) file = "quorvane-desktop_" + version;
    // Must follow the default for file, since it copies the resolved name. Version 0.24.0 with
    // both left empty gives quorvane-desktop_0.24.0 for the two of them.
    if (signed_file.empty()) signed_file = file;
    Json manifest = {
        {"version", version},
        {"notes", "fixes"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.base_url() + "/pkg/" + file},
            {"signature", TestSigner::b64(by.sign(
                              signed_bytes, "timestamp:1\tfile:" + signed_file + "\thashed"))}}}}}};
    // Registering a path again replaces what the tests expect from it, so a test can call feed()
    // repeatedly to change the published release.
    server_.on("GET", path, {.status = 200, .body = manifest.dump()});
    server_.on(
        "GET", "/pkg/" + file,
        {.status = package_status, .body = package, .content_type = "application/octet-stream"});
  }

  // Posts an empty argument object with the host's token and gives back the status and the parsed
  // body. With no HTTP reply at all the status is 0, which cannot match the 200 or 400 that tests
  // expect.
  std::pair<int, Json> call(const std::string& command) {
    httplib::Client client("127.0.0.1", host_->port());
    // Leaves ample room for the 500 ms pause inside an install and for replies the server delays
    // on purpose.
    client.set_read_timeout(30, 0);
    auto res =
        client.Post("/ipc/" + command, {{"X-Qx-Token", host_->token()}}, "{}", "application/json");
    if (!res) return {0, nullptr};
    return {res->status, Json::parse(res->body)};
  }

  // Hands out a copy made under the lock, so a test can compare it while further events arrive.
  std::vector<Json> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  testing::LoopbackHttpServer server_;
  // Declared before host_, so it is destroyed after it: the host's invoke handler keeps a pointer
  // to this runtime.
  Runtime runtime_{4};
  std::unique_ptr<host::LoopbackHost> host_;
  std::shared_ptr<Updates> updates_;
  std::thread thread_;
  TestSigner signer_;
  std::filesystem::path dir_, program_;
  std::atomic<int> restarts_{0};
  std::mutex mu_;
  std::vector<Json> events_;
};

TEST_F(UpdateFlowTest, NoUpdate) {
  feed("/desktop/latest.json", "0.23.1", "same", signer_, "same");
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, nullptr}));
  // Nothing is parked, so the install asks the feed itself. It reports "already current" as a 400
  // with a sentence, whereas a check reports it as 200 with null.
  EXPECT_EQ(call("update_install"), (std::pair<int, Json>{400, "Already on the latest version."}));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(read(program_), "old build");
}

// With automatic checks off, the navigation heartbeat never asks the feed; the user's own check
// still does.
TEST_F(UpdateFlowTest, NavigationAsksNothingWithAutomaticChecksOff) {
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build");
  ::setenv("QX_UPDATE_CHECK", "OFF", 1);
  EXPECT_EQ(call("update_check"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, "0.24.0"}));
  // One request in total: a check reads the manifest but does not download the package.
  EXPECT_EQ(server_.requests().size(), 1u);
  ::unsetenv("QX_UPDATE_CHECK");
}

// The navigation heartbeat parks what it finds and answers null; within ten minutes of a check,
// its own or the user's, it asks nothing. The user's check that finds the build current leaves
// the parked update in place.
TEST_F(UpdateFlowTest, TheHeartbeatParksWhatItFindsAndWaitsTenMinutes) {
  // Counts manifest reads only, so requests for other paths cannot disturb the throttle
  // assertions.
  const auto manifest_reads = [&] {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/desktop/latest.json";
    return n;
  };
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, nullptr}));
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build");
  // The reply is null although an update was found; the find shows only in the parked version and
  // the event below.
  EXPECT_EQ(call("update_check"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(manifest_reads(), 1u);
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, "0.24.0"}));
  EXPECT_EQ(events(), (std::vector<Json>{{{"event", "qx-update-available"},
                                          {"payload", {{"version", "0.24.0"}}}}}));
  // Comes well within 600 s of the last check, so the manifest count must stay at 1.
  EXPECT_EQ(call("update_check"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(manifest_reads(), 1u);

  feed("/desktop/latest.json", "0.23.1", "same", signer_, "same");
  // The user's check passes the throttle, hence the second manifest read. It finds 0.23.1, which
  // is not newer, so it parks nothing and 0.24.0 stays in the slot.
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(manifest_reads(), 2u);
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, "0.24.0"}));
  // Still throttled, with the count staying at 2.
  EXPECT_EQ(call("update_check"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(manifest_reads(), 2u);
}

// Follows one release through the whole path: check, event, parked version, install, restart.
TEST_F(UpdateFlowTest, AnUpdateIsParkedAnnouncedAndInstalled) {
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build");
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, "0.24.0"}));
  EXPECT_EQ(events(), (std::vector<Json>{{{"event", "qx-update-available"},
                                          {"payload", {{"version", "0.24.0"}}}}}));
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, "0.24.0"}));
  // The restart is the test's own here, so the command comes back instead of exec'ing.
  EXPECT_EQ(call("update_install"), (std::pair<int, Json>{400, "the program could not restart"}));
  EXPECT_EQ(read(program_), "new build");
  EXPECT_EQ(restarts_.load(), 1);
  // The install took the release out of the slot, so nothing is pending afterwards.
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".quorvane-desktop.new"));
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  // The package download is the last request of the flow, so its Accept header is the one seen
  // here.
  EXPECT_EQ(requests.back().header("accept"), "application/octet-stream");
}

// A release found again is announced again; one release stays parked.
TEST_F(UpdateFlowTest, TheSameReleaseFoundTwiceIsAnnouncedTwiceAndParkedOnce) {
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build");
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, "0.24.0"}));
  // The user's checks are not throttled, so the second one, moments later, reads the feed again
  // and emits a second event.
  EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, "0.24.0"}));
  const Json announced = {{"event", "qx-update-available"}, {"payload", {{"version", "0.24.0"}}}};
  EXPECT_EQ(events(), (std::vector<Json>{announced, announced}));
  EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, "0.24.0"}));
}

// Calls update_install with nothing parked, so every case runs the feed check first and, where
// that passes, the download and the verification. A release found this way is used directly and
// not parked, so no case leaves one behind for the next.
TEST_F(UpdateFlowTest, BadPackagesAreNeverInstalled) {
  TestSigner stranger;
  struct Case {
    const char* what;
    // package is what the server sends and signed_bytes is what the signature covers. A tampered
    // or cut-off download is simply a case where they differ, such as "new bu" against "new
    // build".
    std::string package, signed_bytes;
    const TestSigner* by;
    int status;
    std::string reply;
  };
  const std::string host_sentence = "Allow updates.example in it, then click the update again.";
  const std::vector<Case> cases = {
      {"bad signature", "evil build", "new build", &signer_, 200,
       "The update could not be installed: signature verification failed"},
      // Refused by the check itself, before anything is parked or downloaded.
      {"another key", "new build", "new build", &stranger, 200,
       "the signature was made with another key"},
      {"truncated download", "new bu", "new build", &signer_, 200,
       "The update could not be installed: signature verification failed"},
      {"refused download", "", "new build", &signer_, 403,
       "The update was blocked before it reached this computer (403). This is usually an antivirus "
       "or web "
       "filter stopping the download. " +
           host_sentence},
  };
  for (const auto& c : cases) {
    feed("/desktop/latest.json", "0.24.0", c.package, *c.by, c.signed_bytes, c.status);
    EXPECT_EQ(call("update_install"), (std::pair<int, Json>{400, c.reply})) << c.what;
    // Checked after each case, so a package that slipped through is reported under the case that
    // caused it.
    EXPECT_EQ(read(program_), "old build") << c.what;
  }
  EXPECT_EQ(restarts_.load(), 0);
}

// The manifest is unsigned: only what the signature's trusted comment names is believed.
TEST_F(UpdateFlowTest, ReplayedDowngradedAndForgedReleasesAreRefused) {
  TestSigner forger;
  // The forger now carries the expected key id but still signs with its own secret key. A match on
  // the id alone is therefore not enough, and the failure has to come from the signature; a
  // stranger with its own id is turned away earlier, with another message.
  forger.claim_key_id_of(signer_);
  struct Case {
    const char* what;
    // Empty names take feed()'s defaults. In the first case file becomes quorvane-desktop_0.24.0
    // while the signature names quorvane-desktop_0.22.0, and that mismatch is what gets refused.
    std::string version, package, file, signed_file;
    const TestSigner* by;
    Json check;  // what update_check_now answers (400 with this text, or 200 with null)
    Json install;
  };
  // The cases cover a signed name that differs from the served one, a served name that does not
  // fit the manifest's version, versions that are not newer, and a wrong key. The versions that
  // are not newer count as "no update", not as errors.
  const std::vector<Case> cases = {
      {"old package and signature replayed as a newer version", "0.24.0", "0.22.0 build", "",
       "quorvane-desktop_0.22.0", &signer_,
       "the package signature is for quorvane-desktop_0.22.0, not quorvane-desktop_0.24.0",
       "the package signature is for quorvane-desktop_0.22.0, not quorvane-desktop_0.24.0"},
      {"replayed under its own file name", "0.24.0", "0.22.0 build", "quorvane-desktop_0.22.0", "",
       &signer_, "the package quorvane-desktop_0.22.0 is not version 0.24.0",
       "the package quorvane-desktop_0.22.0 is not version 0.24.0"},
      {"a beta package as the release", "0.24.0", "beta build", "quorvane-desktop_0.24.0-beta.1",
       "", &signer_, "the package quorvane-desktop_0.24.0-beta.1 is not version 0.24.0",
       "the package quorvane-desktop_0.24.0-beta.1 is not version 0.24.0"},
      {"downgrade, validly signed", "0.22.0", "0.22.0 build", "", "", &signer_, nullptr,
       "Already on the latest version."},
      {"the running version again", "0.23.1", "same build", "", "", &signer_, nullptr,
       "Already on the latest version."},
      {"another key under our key id", "0.24.0", "evil build", "", "", &forger,
       "the trusted comment's signature is not valid",
       "the trusted comment's signature is not valid"},
  };
  for (const auto& c : cases) {
    // The package is passed as the signed bytes too, so the signed content always matches the
    // download. Only the name, the version or the key can cause a refusal.
    feed("/desktop/latest.json", c.version, c.package, *c.by, c.package, 200, c.file,
         c.signed_file);
    const auto check = call("update_check_now");
    // The expected status follows from the expected body: null means 200 and a text means 400.
    EXPECT_EQ(check, (std::pair<int, Json>{c.check.is_null() ? 200 : 400, c.check})) << c.what;
    EXPECT_EQ(call("update_pending"), (std::pair<int, Json>{200, nullptr})) << c.what;
    // The refused check parked nothing, so the install asks the feed again and meets the same
    // refusal.
    EXPECT_EQ(call("update_install"), (std::pair<int, Json>{400, c.install})) << c.what;
    EXPECT_EQ(read(program_), "old build") << c.what;
  }
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(restarts_.load(), 0);
  // A named, versioned package of the signer's own still installs.
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build", 200,
       "quorvane-desktop_0.24.0_amd64.AppImage");
  // Text after the version is accepted here in the form "_amd64.AppImage", while "-beta.1" was
  // refused above because it makes a different version.
  EXPECT_EQ(call("update_install"), (std::pair<int, Json>{400, "the program could not restart"}));
  EXPECT_EQ(read(program_), "new build");
}

// Whatever stands at the name the new program is written to is never written through: a
// half-written new program or a hard link of this user's is only a name there, removed for a new
// file of the install's own; a symbolic link or another user's file refuses the install in words
// that say so, before the windows close and in the install itself, and stays as it was. Nothing
// outside the program's name changes, and the installed program stays this user's, with its
// permissions.
TEST_F(UpdateFlowTest, WhatStandsAtTheNewProgramsNameIsNeverWrittenThrough) {
  namespace fs = std::filesystem;
  feed("/desktop/latest.json", "0.24.0", "new build", signer_, "new build");
  const std::string file = "quorvane-desktop_0.24.0";
  // Built by hand with a valid signature, so that install() can be called directly below, without
  // a check or a download before it.
  const Release release{.version = "0.24.0",
                        .url = server_.base_url() + "/pkg/" + file,
                        .signature = TestSigner::b64(
                            signer_.sign("new build", "timestamp:1\tfile:" + file + "\thashed"))};
  // Gets no HTTP client because the test calls only install() on it, with the bytes passed in.
  const Updater updater(nullptr, updates_->settings.stable_feed, updates_->settings);
  const bool root = ::geteuid() == 0;
  const uid_t them = testing::OtherUserListener::kUid;
  const fs::path beside = dir_ / ".quorvane-desktop.new";
  const fs::path elsewhere = dir_ / "elsewhere";
  // The middle of the refusal sentence: each case puts what was found in front and the advice
  // behind, so the user reads both the cause and the path.
  const std::string at = " stands at " + beside.string() + ", where the new program is written. ";
  const std::string theirs =
      "Ask its owner or the computer's administrator to remove it, then click the update again.";
  struct Case {
    const char* what;
    bool needs_root;
    // Runs inside the loop, after the directory elsewhere has been rebuilt, so the files it links
    // to exist by then.
    std::function<void()> plant;
    std::string refusal;  // empty: the install goes ahead
  };
  const std::vector<Case> cases = {
      {"a half-written new program of this user's", false,
       [&] {
         std::ofstream(beside, std::ios::binary) << "new bu";
         // Opens every permission on the leftover. Were the file reused, the installed program
         // would end up with mode 0777 and not the 0750 checked at the end.
         fs::permissions(beside, fs::perms::all);
       },
       ""},
      {"a hard link to a file of this user elsewhere", false,
       [&] { fs::create_hard_link(elsewhere / "notes.txt", beside); }, ""},
      {"a symbolic link to a file of this user", false,
       [&] { fs::create_symlink(elsewhere / "notes.txt", beside); },
       "a symbolic link" + at + "Remove it, then click the update again."},
      {"a file of another user", true,
       [&] {
         std::ofstream(beside, std::ios::binary) << "their build";
         fs::permissions(beside, fs::perms::all);
         // chown to another user needs root, hence needs_root. A failed ASSERT leaves only this
         // lambda, so the loop checks HasFatalFailure after calling it.
         ASSERT_EQ(::chown(beside.c_str(), them, them), 0);
       },
       "a file of another user" + at + theirs},
      {"a hard link to a file of another user", true,
       [&] { fs::create_hard_link(elsewhere / "theirs.txt", beside); },
       "a file of another user" + at + theirs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // An earlier case may have installed "new build", so each round puts the old content back.
    std::ofstream(program_, std::ios::binary | std::ios::trunc) << "old build";
    // A mode unlike the usual defaults, so the check at the end shows that the permissions were
    // carried over and not set afresh.
    fs::permissions(program_, static_cast<fs::perms>(0750));
    std::ofstream(elsewhere / "notes.txt", std::ios::binary) << "my notes";
    fs::permissions(elsewhere / "notes.txt", static_cast<fs::perms>(0640));
    if (root) {
      std::ofstream(elsewhere / "theirs.txt", std::ios::binary) << "their notes";
      fs::permissions(elsewhere / "theirs.txt", fs::perms::all);
      ASSERT_EQ(::chown((elsewhere / "theirs.txt").c_str(), them, them), 0);
    }
    // Recorded before planting and compared at the end of the round, to show that no linked file
    // changed in content or state.
    const auto outside = testing::tree_state(elsewhere);
    c.plant();
    // Stops the whole test if planting failed, since the later expectations would describe a file
    // that is not there.
    if (HasFatalFailure()) return;
    const std::string planted = testing::entry_state(beside);
    // The counter runs on across cases, so each round compares with its own starting value and not
    // with zero.
    const int restarts = restarts_.load();
    if (c.refusal.empty()) {
      EXPECT_EQ(call("update_install"),
                (std::pair<int, Json>{400, "the program could not restart"}));
      EXPECT_EQ(read(program_), "new build");
      // The planted name must be gone: the new program was written to a fresh file that then left
      // this name.
      EXPECT_EQ(testing::entry_state(beside), "nothing");
      EXPECT_EQ(restarts_.load(), restarts + 1);
    } else {
      // The install itself, as it runs once the windows are closed.
      const auto installed = updater.install("new build", release);
      ASSERT_FALSE(installed);
      // install() gives the bare refusal; the command wraps the same text in "The update could not
      // be installed: ". Checking both covers the early refusal and the one inside the install.
      EXPECT_EQ(installed.error().message, c.refusal);
      EXPECT_EQ(call("update_install"),
                (std::pair<int, Json>{400, "The update could not be installed: " + c.refusal}));
      EXPECT_EQ(read(program_), "old build");
      // A refused entry must be left exactly as planted, not removed or altered.
      EXPECT_EQ(testing::entry_state(beside), planted);
      EXPECT_EQ(restarts_.load(), restarts) << "the windows were closed";
      // The refusal left the entry in place, and the next case could not create its own link or
      // file under an occupied name.
      fs::remove(beside);
    }
    EXPECT_EQ(testing::tree_state(elsewhere), outside);
    struct stat st {};
    // lstat does not follow links, so the next check proves that the program's name is itself a
    // regular file and not a link to one.
    ASSERT_EQ(::lstat(program_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask 07777 includes the setuid, setgid and sticky bits, so none of them may have
    // appeared either.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
  }
  if (!root) GTEST_SKIP() << "another user's files need root (chown); the other cases ran";
}

// The two feeds offer different results, so the reply tells which one was read: a version means
// beta, null means the stable feed, which is at the running version.
TEST_F(UpdateFlowTest, BetaFeedByChannelSetting) {
  feed("/desktop/beta/latest.json", "0.24.0-beta.2", "beta build", signer_, "beta build");
  feed("/desktop/latest.json", "0.23.1", "x", signer_, "x");
  // Letter case does not matter, but the rest must match exactly: "beta " with a trailing space
  // and "beta1" both fall back to the stable feed.
  const std::vector<std::pair<const char*, Json>> cases = {{"Beta", "0.24.0-beta.2"},
                                                           {"BETA", "0.24.0-beta.2"},
                                                           {"beta ", nullptr},
                                                           {"beta1", nullptr},
                                                           {"", nullptr}};
  for (const auto& [value, want] : cases) {
    ::setenv("QX_UPDATE_CHANNEL", value, 1);
    // The variable changes while the host runs, so this also shows that the channel is looked up
    // at each check and not once at start.
    EXPECT_EQ(call("update_check_now"), (std::pair<int, Json>{200, want})) << "[" << value << "]";
  }
}

// Tells parallel from serial handling by finishing order: the first command gets the 1500 ms reply
// and the second the 100 ms one. Handled one after the other, they would finish as first, second.
TEST_F(UpdateFlowTest, TwoSlowCommandsRunAtOnce) {
  Json manifest = {{"version", "0.23.1"}};
  server_.on_sequence(
      "GET", "/desktop/latest.json",
      {{.status = 200, .body = manifest.dump(), .delay = std::chrono::milliseconds(1500)},
       {.status = 200, .body = manifest.dump(), .delay = std::chrono::milliseconds(100)}});
  std::vector<std::string> order;
  std::mutex mu;
  std::thread first([&] {
    call("update_check_now");
    std::lock_guard lock(mu);
    order.push_back("first");
  });
  while (server_.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Started only after the server has seen the first request, so the slow reply is sure to belong
  // to the first command.
  std::thread second([&] {
    call("update_check_now");
    std::lock_guard lock(mu);
    order.push_back("second");
  });
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(UpdateSettings, TheUpdateServerSettingMovesBothFeedsAndTheNamedHost) {
  const auto builtin = UpdateSettings::builtin();
  struct Case {
    const char* value;  // nullptr: unset
    std::string stable, beta, host;
  };
  // Spaces around the value and a trailing slash are dropped, and a path such as /qx is kept in
  // front of the feed paths. The host name is lower-cased while the feed keeps its spelling:
  // Mirror.example gives mirror.example. An empty value, another scheme or a missing scheme gives
  // the built-in settings.
  const Case cases[] = {
      {nullptr, builtin.stable_feed, builtin.beta_feed, builtin.host_name},
      {" http://127.0.0.1:8123/ ", "http://127.0.0.1:8123/desktop/latest.json",
       "http://127.0.0.1:8123/desktop/beta/latest.json", "127.0.0.1"},
      {"https://Mirror.example/qx", "https://Mirror.example/qx/desktop/latest.json",
       "https://Mirror.example/qx/desktop/beta/latest.json", "mirror.example"},
      {"", builtin.stable_feed, builtin.beta_feed, builtin.host_name},
      {"ftp://mirror.example", builtin.stable_feed, builtin.beta_feed, builtin.host_name},
      {"mirror.example", builtin.stable_feed, builtin.beta_feed, builtin.host_name},
  };
  for (const auto& c : cases) {
    // Unset and empty are separate cases, since the environment can tell them apart even though
    // both lead to the built-in feeds.
    if (c.value) {
      ::setenv("QUORVANE_UPDATE_URL", c.value, 1);
    } else {
      ::unsetenv("QUORVANE_UPDATE_URL");
    }
    const auto s = UpdateSettings::configured();
    const char* label = c.value ? c.value : "(unset)";
    EXPECT_EQ(s.stable_feed, c.stable) << label;
    EXPECT_EQ(s.beta_feed, c.beta) << label;
    EXPECT_EQ(s.host_name, c.host) << label;
    EXPECT_EQ(s.pubkey, builtin.pubkey) << label << ": packages are checked with the built-in key";
  }
  ::unsetenv("QUORVANE_UPDATE_URL");
}

TEST(PendingUpdate, NavigationThrottle) {
  PendingUpdate p;
  // Passing explicit times lets the test step through minutes without sleeping; only the distances
  // from t0 matter.
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  EXPECT_TRUE(p.update_check_due(false, t0));                               // first
  EXPECT_FALSE(p.update_check_due(false, t0 + std::chrono::seconds(599)));  // 599 s later
  // One millisecond short of 600 s is still refused, so the limit is not rounded to whole seconds.
  EXPECT_FALSE(p.update_check_due(false, t0 + std::chrono::milliseconds(599999)));
  EXPECT_TRUE(p.update_check_due(false, t0 + std::chrono::seconds(600)));  // records t0+600
  // 1000 s after t0 but only 400 s after the check recorded at t0+600, so it is refused.
  EXPECT_FALSE(p.update_check_due(false, t0 + std::chrono::seconds(1000)));
  EXPECT_TRUE(p.update_check_due(true, t0 + std::chrono::seconds(1001)));  // forced always runs
  // The forced check moved the record to t0+1001, so this comes 499 s later. Measured from t0+600
  // it would have been allowed.
  EXPECT_FALSE(p.update_check_due(false, t0 + std::chrono::seconds(1500)));
  EXPECT_FALSE(p.update_check_due(false, t0));  // a time before the last
}

TEST(Versions, Precedence) {
  // The third value is the sign of the comparison, or nullopt when a version cannot be read: "1.0"
  // lacks a part and "01.0.0" has a leading zero. Numbers compare as numbers, so 0.23.10 is above
  // 0.23.9 and beta.2 below beta.10. A pre-release ranks below its release, a word above a number,
  // and build metadata does not count.
  const std::vector<std::tuple<const char*, const char*, std::optional<int>>> cases = {
      {"0.24.0", "0.23.1", 1},        {"0.23.1", "0.23.1", 0},
      {"v0.23.2", "0.23.1", 1},       {"0.23.10", "0.23.9", 1},
      {"1.0.0-beta.2", "1.0.0", -1},  {"1.0.0-beta.2", "1.0.0-beta.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1},  {"1.0.0+build", "1.0.0", 0},
      {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt},
  };
  for (const auto& [a, b, want] : cases)
    EXPECT_EQ(compare_versions(a, b), want) << a << " vs " << b;
}

TEST(UpdateErrorMessage, ByKind) {
  const std::string host = "Allow updates.quorvane.com in it, then click the update again.";
  // For the Http kind the detail "timed out" does not appear in the sentence; the user gets advice
  // on the connection and on filters.
  EXPECT_EQ(update_error_message({UpdaterError::Kind::Http, "timed out"}, "updates.quorvane.com"),
            "The update could not be downloaded. Check the internet connection; if it is fine, an "
            "antivirus or web "
            "filter may be stopping the download. " +
                host);
  // For the Status kind the detail is shown in parentheses, and a text without a separator appears
  // there whole.
  EXPECT_EQ(
      update_error_message({UpdaterError::Kind::Status, "no separator"}, "updates.quorvane.com"),
      "The update was blocked before it reached this computer (no separator). This is usually an "
      "antivirus or "
      "web filter stopping the download. " +
          host);
  // The Other kind appends its detail and leaves the host out, since the download was not what
  // failed.
  EXPECT_EQ(update_error_message({UpdaterError::Kind::Other, "bad"}, "x"),
            "The update could not be installed: bad");
}

}  // namespace
}  // namespace qx::desktop::updates
