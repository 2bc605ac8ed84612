// The program's own folders as the real program meets them at a start: what interrupted saves
// left in them is removed and nothing else; the user's own link to a folder of theirs at a
// folder's name is followed, and another user's link or folder, or a link to another user's
// folder, is not used and what stands behind it keeps its modes; and the folders a first run
// makes are each on the disk in their parent (the file calls recorded by the preloaded
// testing/fs_recorder) with their mode whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "adapters/vault/vault_key.hpp"
#include "common/fs/durable_file.hpp"
#include "common/uuid.hpp"
#include "common/version.hpp"
#include "testing/child_process.hpp"
#include "testing/entry_state.hpp"
#include "testing/headless_program.hpp"
#include "testing/other_user_listener.hpp"

namespace qx::desktop::folders {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = testing::OtherUserListener::kUid;

struct Home {
  fs::path root;
  explicit Home(const std::string& name)
      : root(fs::temp_directory_path() /
             ("qx_folders_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path app(const char* xdg) const { return root / xdg / "com.quorvane.desktop"; }
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}
std::string leftover(const std::string& name) {
  return "." + name + "." + Uuid::new_v4().to_string() + ".part";
}

testing::HeadlessProgram start(const Home& home, std::map<std::string, std::string> env = {}) {
  env.try_emplace("QUORVANE_LOG", "info");
  return testing::start_headless(testing::built_program(QX_DESKTOP_EXE), home.root.string(),
                                 std::move(env), /*merge_stderr=*/true);
}

// A start removes the temporary files saves stopped before their rename left in the program's
// folders (a rescue copy of the store under way, as large as the store, among them) and leaves
// every other entry: another name's shape, a link to such a file elsewhere, a folder of that
// name, another user's file, what is below the folders, and the user's own folders.
TEST(ProgramFolders, AStartRemovesWhatUnfinishedSavesLeftAndNothingElse) {
  Home home("leftovers");
  const fs::path data = home.app(".local/share"), config = home.app(".config"),
                 cache = home.app(".cache"), elsewhere = home.root / "Documents";
  const std::string uuid = Uuid::new_v4().to_string();
  const std::vector<fs::path> removed = {
      data / leftover("quorvane.db"), data / leftover("quorvane.db-wal.damaged-20260101T000000Z"),
      data / leftover("hard"), config / leftover("display.json"), cache / leftover("x")};
  write(removed[0], std::string(1 << 20, 'x'));
  for (const auto& f : {removed[1], removed[3], removed[4]}) write(f, "an unfinished save");
  // A leftover with a second name (a no-replace rename cut short between its link and unlink
  // leaves one) goes; its other name keeps the data.
  write(elsewhere / "kept.bin", "the user's file");
  fs::create_hard_link(elsewhere / "kept.bin", removed[2]);

  std::vector<fs::path> kept = {
      data / ("quorvane.db." + uuid + ".part"), data / (".quorvane.db." + uuid + ".partial"),
      data / (".quorvane.db.not-a-uuid.part"),
      data / "storage" / leftover("x"),       // below the folder
      elsewhere / leftover("register.xlsx"),  // beside a user's export
      elsewhere / leftover("target"),         // what the link below points at
  };
  for (const auto& f : kept) write(f, "not the program's to remove");
  const fs::path link = data / leftover("vault.json");
  fs::create_symlink(kept.back(), link);
  const fs::path folder = data / leftover("folder");
  fs::create_directories(folder);
  kept.push_back(link);
  kept.push_back(folder);
  if (::geteuid() == 0) {
    const fs::path theirs = data / leftover("theirs");
    write(theirs, "another user's");
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    kept.push_back(theirs);
  }

  auto h = start(home);
  ASSERT_NE(h.port, 0) << h.process->output();
  for (const auto& f : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(f))) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << f;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(kept[5]), "not the program's to remove");
  EXPECT_EQ(read(elsewhere / "kept.bin"), "the user's file");
  EXPECT_NE(h.process->output().find("removed what unfinished saves left"), std::string::npos)
      << h.process->output();
  EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
  EXPECT_EQ(h.process->terminate(60s), 0);
}

// A folder's name that holds a link is used only when the link is this user's and leads to a
// folder of this user's. At the cache and runtime folders' names (where another local user may
// plant one: a shared cache or runtime base) another user's link, a link of ours to another
// user's folder or to a file, and another user's folder are not used: the log says why (the
// instance socket goes to /tmp/quorvane-<uid>), and what stands there and behind it keeps its
// modes, its owners and its files (as root the program could narrow them).
TEST(ProgramFolders, AnotherUsersLinkOrFolderOrALinkToNoFolderOfOursIsNotUsedAndKeepsItsModes) {
  enum class At { TheirLink, LinkToTheirFolder, LinkToAFile, TheirFolder };
  struct Case {
    const char* name;
    At at;
  };
  for (const Case& c : {Case{"another user's link to a folder of ours", At::TheirLink},
                        Case{"a link of ours to another user's folder", At::LinkToTheirFolder},
                        Case{"a link of ours to a file", At::LinkToAFile},
                        Case{"another user's folder", At::TheirFolder}}) {
    SCOPED_TRACE(c.name);
    if (c.at != At::LinkToAFile && ::geteuid() != 0) {
      std::printf("(%s: needs root to give an entry to another user)\n", c.name);
      continue;
    }
    Home home("planted_" + std::to_string(static_cast<int>(c.at)));
    const fs::path cache_base = home.root / "shared-cache", run_base = home.root / "shared-run";
    fs::create_directories(cache_base);
    fs::create_directories(run_base);
    std::vector<std::pair<const char*, fs::path>> names = {
        {"cache", cache_base / "com.quorvane.desktop"},
        {"runtime", run_base / "com.quorvane.desktop"}};
    std::vector<std::pair<fs::path, std::map<std::string, std::string>>> before;
    std::vector<std::string> whys;
    for (const auto& [role, at] : names) {
      // What the program must leave as it is: behind the link, or at the name.
      const fs::path behind = c.at == At::TheirFolder ? at : home.root / (std::string(role) + "-t");
      if (c.at == At::LinkToAFile) {
        write(behind, "a file of ours");
      } else {
        testing::plant_tree(behind);
      }
      if (c.at == At::LinkToTheirFolder || c.at == At::TheirFolder) {
        for (const auto& e : fs::recursive_directory_iterator(behind))
          ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(behind.c_str(), kOtherUser, kOtherUser), 0);
      }
      if (c.at != At::TheirFolder) fs::create_symlink(behind, at);
      if (c.at == At::TheirLink) ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherUser), 0);
      const std::string user = std::to_string(kOtherUser);
      whys.push_back(
          c.at == At::TheirLink           ? ": a symbolic link of user " + user
          : c.at == At::LinkToTheirFolder ? ": a symbolic link to the folder of user " + user
          : c.at == At::LinkToAFile ? ": a symbolic link to " + behind.string() + ", not a folder"
                                    : ": the folder of user " + user);
      before.emplace_back(behind, testing::tree_state(behind));
      before.emplace_back(at, testing::tree_state(at));
    }
    auto h = start(
        home, {{"XDG_CACHE_HOME", cache_base.string()}, {"XDG_RUNTIME_DIR", run_base.string()}});
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
    EXPECT_EQ(h.process->terminate(60s), 0);
    const std::string out = h.process->output();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& [role, at] = names[i];
      EXPECT_NE(
          out.find(std::string("the ") + role + " folder is not used: " + at.string() + whys[i]),
          std::string::npos)
          << out;
    }
    for (const auto& [at, state] : before) EXPECT_EQ(testing::tree_state(at), state) << at;
  }
}

// The user's own folders moved to another disk, each a link of theirs at the program's name:
// the data, config and cache folders are followed there, and the program answers and keeps its
// files in them (the vault and the store, the display density, the instance socket), each
// folder kept to the user; the links stay as they are. Beside them another user's link at the
// runtime folder's name is still not used, and nothing behind it changes.
TEST(ProgramFolders, TheUsersOwnLinksToTheirOwnFoldersAreFollowedAndTheFilesKeptThere) {
  Home home("own_links");
  const fs::path disk = home.root / "other-disk";
  const fs::path data = disk / "data", config = disk / "config", cache = disk / "cache";
  std::vector<std::pair<fs::path, fs::path>> links = {
      {home.app(".local/share"), data}, {home.app(".config"), config}, {home.app(".cache"), cache}};
  for (const auto& [at, to] : links) {
    fs::create_directories(to);
    fs::permissions(to, static_cast<fs::perms>(0755));
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(to, at);
  }
  const bool root = ::geteuid() == 0;
  const fs::path run_base = home.root / "shared-run", run = run_base / "com.quorvane.desktop",
                 theirs = home.root / "their-run";
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> theirs_before;
  if (root) {
    testing::plant_tree(theirs);
    fs::create_directories(run_base);
    fs::create_directory_symlink(theirs, run);
    ASSERT_EQ(::lchown(run.c_str(), kOtherUser, kOtherUser), 0);
    theirs_before = testing::tree_state(theirs);
    env["XDG_RUNTIME_DIR"] = run_base.string();
  } else {
    std::printf("(another user's link beside them: needs root to give a link to another user)\n");
  }

  auto h = start(home, env);
  ASSERT_NE(h.port, 0) << h.process->output();
  EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
  h.call("screen_scale_set", {{"multiplier", 1.1}});
  EXPECT_EQ(read(config / "display.json"), R"({"density":1.1})");
  bool socket = false;  // removed as the program ends
  for (const auto& e : fs::directory_iterator(cache)) socket |= fs::is_socket(e.symlink_status());
  EXPECT_TRUE(socket) << "the instance socket is in the cache folder";
  EXPECT_EQ(h.process->terminate(60s), 0);
  const std::string out = h.process->read_all(60s);
  for (const char* role : {"data", "config", "cache"})
    EXPECT_EQ(out.find(std::string("the ") + role + " folder is not used"), std::string::npos)
        << out;
  EXPECT_NE(out.find("durable store: SQLite (SQLCipher)"), std::string::npos) << out;
  EXPECT_NE(out.find((fs::canonical(data) / "quorvane.db").string()), std::string::npos) << out;
  for (const char* name : {"vault.json", "quorvane.db", "instance.lock"})
    EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
  for (const auto& [at, to] : links) {
    EXPECT_TRUE(fs::is_symlink(at)) << at;
    EXPECT_EQ(fs::read_symlink(at), to);
    EXPECT_EQ(mode_of(to), 0700u) << to;
  }
  if (root) {
    EXPECT_NE(out.find("the runtime folder is not used: " + run.string() +
                       ": a symbolic link of user " + std::to_string(kOtherUser)),
              std::string::npos)
        << out;
    EXPECT_EQ(testing::tree_state(theirs), theirs_before);
  }
}

// The data folder cannot go unused as the others do: with another user's link at its name, or a
// link of ours to another user's folder, the start stops with the reason, and neither the vault
// nor the store is made behind the link.
TEST(ProgramFolders, ALinkAtTheDataFoldersNameNotOursToOursStopsTheStartAndMakesNothingBehindIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link or a folder to another user";
  for (const bool their_link : {true, false}) {
    SCOPED_TRACE(their_link ? "another user's link" : "a link to another user's folder");
    Home home(their_link ? "planted_data_link" : "planted_data_folder");
    const fs::path theirs = home.root / "their-data", data = home.app(".local/share");
    testing::plant_tree(theirs);
    fs::create_directories(data.parent_path());
    fs::create_directory_symlink(theirs, data);
    if (their_link) {
      ASSERT_EQ(::lchown(data.c_str(), kOtherUser, kOtherUser), 0);
    } else {
      for (const auto& e : fs::recursive_directory_iterator(theirs))
        ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    }
    const auto before = testing::tree_state(theirs);
    auto h = start(home);
    EXPECT_EQ(h.port, 0);
    const std::string out = h.process->read_all(60s);
    EXPECT_EQ(h.process->wait(60s), 1) << out;
    const std::string why =
        their_link ? ": a symbolic link of user " : ": a symbolic link to the folder of user ";
    EXPECT_NE(out.find("set-up failed: app data dir unavailable: " + data.string() + why +
                       std::to_string(kOtherUser)),
              std::string::npos)
        << out;
    EXPECT_EQ(testing::tree_state(theirs), before);
  }
}

// start_refused: a start where the data or the cache folder is not used for `why`: without its
// data folder the start stops with it; without the cache folder the program answers, and says it.
void start_refused(const Home& home, bool data, const std::string& why) {
  auto h = start(home);
  if (data) {
    EXPECT_EQ(h.port, 0);
    const std::string out = h.process->read_all(60s);
    EXPECT_EQ(h.process->wait(60s), 1) << out;
    EXPECT_NE(out.find("set-up failed: app data dir unavailable: " + why), std::string::npos)
        << out;
  } else {
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
    EXPECT_EQ(h.process->terminate(60s), 0);
    EXPECT_NE(h.process->output().find("the cache folder is not used: " + why), std::string::npos)
        << h.process->output();
  }
}

// The user's own link at a folder's name that leads on through another user's link (planted in a
// shared sticky folder, last on the way or midway) is not used, whether the other link leads to
// a folder of the user's or on to one: the log says why, the data folder's start stops with it,
// and nothing there changes, neither the other user's link nor the user's folder behind it (as
// root the program could narrow it, and put the store and the vault in it).
TEST(ProgramFolders, TheUsersOwnLinkThroughAnotherUsersLinkIsNotUsedAndNothingBehindItNarrowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Case {
    const char* name;
    const char* xdg;
    bool midway;  // the other user's link leads to the folder above the user's, not to it
  };
  for (const Case& c :
       {Case{"at the cache folder's name, their link last", ".cache", false},
        Case{"at the cache folder's name, their link midway", ".cache", true},
        Case{"at the data folder's name, their link midway", ".local/share", true}}) {
    SCOPED_TRACE(c.name);
    Home home(std::string("through_theirs_") + (c.xdg[1] == 'c' ? "cache" : "data") +
              (c.midway ? "_midway" : ""));
    const fs::path shared = home.root / "shared", private_dir = home.root / "private",
                   theirs = shared / "theirs", at = home.app(c.xdg);
    fs::create_directories(shared);
    fs::permissions(shared, static_cast<fs::perms>(01777));
    testing::plant_tree(private_dir);
    fs::create_directory_symlink(c.midway ? home.root : private_dir, theirs);
    ASSERT_EQ(::lchown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    // The user's link: midway, relative, from the link's own folder.
    const fs::path target =
        c.midway ? fs::path(c.xdg[1] == 'c' ? "../" : "../../") / "shared/theirs/private" : theirs;
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(target, at);
    ASSERT_EQ(fs::canonical(at), private_dir) << "the kernel would follow it there";
    const auto shared_before = testing::tree_state(shared);
    const auto private_before = testing::tree_state(private_dir);
    const std::string why = at.string() + ": a symbolic link to " + target.string() +
                            ", which leads through " + theirs.string() +
                            ": a symbolic link of user " + std::to_string(kOtherUser);
    start_refused(home, std::string_view(c.xdg) == ".local/share", why);
    EXPECT_EQ(testing::tree_state(shared), shared_before);
    EXPECT_EQ(testing::tree_state(private_dir), private_before);
    EXPECT_EQ(fs::read_symlink(at), target);
  }
}

// A chain of the user's own links at the data and cache folders' names is followed, relative and
// absolute targets, through a shared sticky folder the links sit in, and `..` after a link as
// the kernel takes it (the folder above where the link led, not above the link): the store and
// the vault are made where the chain ends, each folder there is kept to the user with what it
// holds, and a second start opens the same store; the links, and the folder a `..` taken by the
// words alone would reach, stay as they are.
TEST(ProgramFolders, AChainOfTheUsersOwnLinksIsFollowedWhereTheKernelWouldFollowIt) {
  Home home("own_chain");
  const fs::path links = home.root / "links", disk = home.root / "disk", far = home.root / "far";
  for (const auto& f : {links, disk / "x", far / "deep"}) fs::create_directories(f);
  fs::permissions(links, static_cast<fs::perms>(01777));
  const fs::path data = far / "data", decoy = disk / "data", cache = home.root / "disk2" / "cache";
  for (const auto& f : {data, decoy, cache}) testing::plant_tree(f);
  const fs::path data_at = home.app(".local/share"), cache_at = home.app(".cache");
  fs::create_directories(data_at.parent_path());
  fs::create_directories(cache_at.parent_path());
  fs::create_directory_symlink(links / "data-1", data_at);
  fs::create_directory_symlink("data-2", links / "data-1");
  fs::create_directory_symlink("../disk/./x/../up/../data", links / "data-2");
  fs::create_directory_symlink(far / "deep", disk / "up");
  fs::create_directory_symlink("../links/cache-1", cache_at);
  fs::create_directory_symlink(cache, links / "cache-1");
  ASSERT_EQ(fs::canonical(data_at), data) << "the kernel follows the chain there";
  ASSERT_EQ(fs::canonical(cache_at), cache);
  const auto links_before = testing::tree_state(links);
  const auto decoy_before = testing::tree_state(decoy);

  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(std::string(run) + " start");
    auto h = start(home);
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
    EXPECT_EQ(h.process->terminate(60s), 0);
    const std::string out = h.process->read_all(60s);
    for (const char* role : {"data", "cache"})
      EXPECT_EQ(out.find(std::string("the ") + role + " folder is not used"), std::string::npos)
          << out;
    EXPECT_NE(out.find("durable store: SQLite (SQLCipher)"), std::string::npos) << out;
    EXPECT_NE(out.find((data / "quorvane.db").string()), std::string::npos) << out;
    for (const char* name : {"vault.json", "quorvane.db"})
      EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    for (const auto& f : {data, data / "sub", cache, cache / "sub"})
      EXPECT_EQ(mode_of(f), 0700u) << f;
    for (const auto& f : {data / "file", cache / "sub" / "file"}) EXPECT_EQ(mode_of(f), 0600u) << f;
    EXPECT_EQ(testing::tree_state(links), links_before);
    EXPECT_EQ(testing::tree_state(decoy), decoy_before);
  }
}

// The user's own link that leads to nothing (a disk not mounted) is not used, and the log says
// it is a link to nothing and where it points; nothing is made there (not the folders of the
// disk's mount point). Without its data folder the start stops with those words.
TEST(ProgramFolders, TheUsersOwnLinkToNothingIsNotUsedAndTheLogSaysWhereItPoints) {
  for (const char* xdg : {".cache", ".local/share"}) {
    SCOPED_TRACE(xdg);
    const bool data = std::string_view(xdg) == ".local/share";
    Home home(data ? "to_nothing_data" : "to_nothing_cache");
    const fs::path mount = home.root / "media" / "disk", at = home.app(xdg),
                   target = mount / "quorvane";
    fs::create_directories(mount);
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(target, at);
    const std::string why = "cannot make " + at.string() +
                            ": a symbolic link to nothing (it points to " + target.string() + ")";
    start_refused(home, data, why);
    EXPECT_TRUE(fs::is_empty(mount));
    EXPECT_EQ(fs::read_symlink(at), target);
  }
}

// The recorded child: the case QX_FOLDERS_CASE in the folder the recorder watches, under the
// umask 0277 (which would leave the folders' owner no right to write); it says what came of it.
TEST(FoldersChild, MakesTheFolders) {
  const char* name = std::getenv("QX_FOLDERS_CASE");
  if (!name) GTEST_SKIP() << "runs only as the child of the folder tests";
  const fs::path dir = std::getenv("QX_FS_RECORD_UNDER");
  ::umask(0277);
  Result<void, std::string> made;
  if (std::string_view(name) == "folders") made = durable::create_folders(dir / "a/b/c", 0750);
  if (std::string_view(name) == "vault")
    made = adapters::vault::write_private_file(dir / "share/com.quorvane.desktop/vault.json", "{}");
  std::printf("MADE %s\n", made ? "ok" : made.error().c_str());
  std::fflush(stdout);
}

// recorded: the case in a child with the recorder preloaded (`fault`, QX_FS_FAIL, failing one
// call); the child's word and the recorded calls, one a line.
std::pair<std::string, std::vector<std::string>> recorded(
    const std::string& name, const fs::path& dir, const std::string& fault = "",
    const std::map<std::string, std::string>& extra = {}) {
  // Made here: one the child made under its umask would let a plain user append once at most.
  const fs::path log = dir.string() + ".log";
  write(log, "");
  std::map<std::string, std::string> env = {{"LD_PRELOAD", testing::built_program(QX_FS_RECORDER)},
                                            {"QX_FS_RECORD", log.string()},
                                            {"QX_FS_RECORD_UNDER", dir.string()},
                                            {"QX_FOLDERS_CASE", name},
                                            {"QUORVANE_LOG", "off"}};
  if (!fault.empty()) env["QX_FS_FAIL"] = fault;
  env.insert(extra.begin(), extra.end());
  testing::ChildProcess child(fs::read_symlink("/proc/self/exe").string(),
                              {"--gtest_filter=FoldersChild.MakesTheFolders"}, env);
  const std::string said = child.read_line_starting("MADE ", 120s).value_or("(no MADE line)");
  child.read_all(120s);
  EXPECT_EQ(child.wait(120s), 0) << child.output();
  std::vector<std::string> calls;
  std::istringstream lines(read(log));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return {said, calls};
}

// Each folder made is flushed into its parent before the next one is made below it, and has the
// mode asked for whatever the umask: the folders of a first sign-in's vault are on the disk
// before the vault is. A parent that cannot be flushed fails the call, naming it.
TEST(ProgramFolders, EachNewFolderIsFlushedIntoItsParentWithItsModeWhateverTheUmask) {
  Home home("made");
  const fs::path dir = home.root / "folders";
  fs::create_directories(dir);
  auto [said, calls] = recorded("folders", dir);
  EXPECT_EQ(said, "MADE ok");
  const std::string d = dir.string();
  EXPECT_EQ(calls, (std::vector<std::string>{"mkdir " + d + "/a", "fsync " + d,
                                             "mkdir " + d + "/a/b", "fsync " + d + "/a",
                                             "mkdir " + d + "/a/b/c", "fsync " + d + "/a/b"}));
  for (const char* f : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir / f), 0750u) << f;

  const fs::path vault_dir = home.root / "vault";
  fs::create_directories(vault_dir);
  std::tie(said, calls) = recorded("vault", vault_dir);
  EXPECT_EQ(said, "MADE ok");
  const std::string share = vault_dir.string() + "/share", id = share + "/com.quorvane.desktop";
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"mkdir " + share, "fsync " + vault_dir.string(),
                                      "mkdir " + id, "fsync " + share}));
  EXPECT_EQ(calls.back(), "fsync " + id) << "the vault's own folder flushed after its rename";
  EXPECT_EQ(read(id + "/vault.json"), "{}");
  for (const auto& f : {share, id}) EXPECT_EQ(mode_of(f), 0700u) << f;

  const fs::path failing = home.root / "failing";
  fs::create_directories(failing);
  std::tie(said, calls) = recorded("folders", failing, "fsync-folder");
  EXPECT_EQ(said, "MADE cannot flush " + failing.string() + ": Input/output error");
}

// A folder made at a missing name in the moment between the look and the mkdir (the recorder
// makes it first, 0777) is taken as one made here only when it is this user's: one of another
// user's keeps its mode, nothing is made in it, and the call fails naming it.
TEST(ProgramFolders, AFolderMadeMeanwhileAtAMissingNameIsTakenOnlyWhenItIsThisUsers) {
  struct Case {
    const char* name;
    uid_t owner;
  };
  for (const Case& c : {Case{"this user's", ::geteuid()}, Case{"another user's", kOtherUser}}) {
    SCOPED_TRACE(c.name);
    const bool ours = c.owner == ::geteuid();
    if (!ours && ::geteuid() != 0) {
      std::printf("(%s: needs root to give a folder to another user)\n", c.name);
      continue;
    }
    Home home(ours ? "taken_ours" : "taken_theirs");
    const fs::path dir = home.root / "folders", first = dir / "a";
    fs::create_directories(dir);
    auto [said, calls] =
        recorded("folders", dir, "", {{"QX_FS_MKDIR_TAKEN", std::to_string(c.owner)}});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "taken " + first.string());
    struct stat st {};
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    if (ours) {
      EXPECT_EQ(said, "MADE ok");
      EXPECT_EQ(mode_of(first), 0750u);
      EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    } else {
      EXPECT_EQ(said, "MADE cannot make " + first.string() + ": the folder of user " +
                          std::to_string(kOtherUser));
      EXPECT_EQ(mode_of(first), 0777u);
      EXPECT_TRUE(fs::is_empty(first));
    }
  }
}

}  // namespace
}  // namespace qx::desktop::folders
