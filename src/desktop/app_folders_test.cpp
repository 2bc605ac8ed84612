// The program's own folders as the real program meets them at a start: what interrupted saves
// left in them is removed and nothing else; a folder's name that holds a link or another user's
// folder is not used, and what stands behind it keeps its modes; and the folders a first run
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

// tree_changes: what is no longer so of a tree testing::plant_tree made.
std::string tree_changes(const fs::path& top) {
  std::string out;
  std::set<fs::path> entries;
  for (const auto& e : fs::recursive_directory_iterator(top)) entries.insert(e.path());
  if (entries != std::set<fs::path>{top / "file", top / "sub", top / "sub" / "file"})
    out += "entries made or removed in " + top.string() + "; ";
  for (const auto& [at, mode] :
       {std::pair{top, 0755u}, std::pair{top / "sub", 0755u}, std::pair{top / "file", 0644u},
        std::pair{top / "sub" / "file", 0644u}}) {
    if (mode_of(at) != mode) out += at.string() + " is " + std::to_string(mode_of(at)) + "; ";
  }
  return out;
}

// A link planted at the cache and runtime folders' names (where another local user may plant
// one: a shared cache or runtime base) is not followed: neither folder is used (the instance
// socket goes to /tmp/quorvane-<uid>), the log says why, and the link's target keeps its modes,
// the files below it too. Another user's folders at those names are not used either, and keep
// theirs (as root the program could narrow them).
TEST(ProgramFolders, ALinkOrAnotherUsersFolderAtAFoldersNameIsNotUsedAndKeepsItsModes) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "links" : "another user's folders");
    if (!link && ::geteuid() != 0) {
      std::printf("(another user's folders: needs root to give a folder to another user)\n");
      continue;
    }
    Home home(link ? "planted_links" : "planted_theirs");
    const fs::path cache_base = home.root / "shared-cache", run_base = home.root / "shared-run";
    const fs::path cache = cache_base / "com.quorvane.desktop",
                   run = run_base / "com.quorvane.desktop";
    // The trees the program must leave as they are: behind the links, or at the names.
    const fs::path cache_tree = link ? home.root / "their-cache" : cache,
                   run_tree = link ? home.root / "their-run" : run;
    testing::plant_tree(cache_tree);
    testing::plant_tree(run_tree);
    fs::create_directories(cache_base);
    fs::create_directories(run_base);
    if (link) {
      fs::create_directory_symlink(cache_tree, cache);
      fs::create_directory_symlink(run_tree, run);
    } else {
      for (const auto& d : {cache, run}) ASSERT_EQ(::chown(d.c_str(), kOtherUser, kOtherUser), 0);
    }
    auto h = start(
        home, {{"XDG_CACHE_HOME", cache_base.string()}, {"XDG_RUNTIME_DIR", run_base.string()}});
    ASSERT_NE(h.port, 0) << h.process->output();
    EXPECT_EQ(h.call("app_info").value("version", ""), kAppVersion);
    EXPECT_EQ(h.process->terminate(60s), 0);
    const std::string out = h.process->output();
    const std::string why = link ? ": a symbolic link or not a folder"
                                 : ": the folder of user " + std::to_string(kOtherUser);
    for (const auto& [role, at] : {std::pair{"cache", cache}, std::pair{"runtime", run}}) {
      EXPECT_NE(out.find(std::string("the ") + role + " folder is not used: " + at.string() + why),
                std::string::npos)
          << out;
      EXPECT_EQ(fs::is_symlink(at), link) << at;
    }
    EXPECT_EQ(tree_changes(cache_tree), "");
    EXPECT_EQ(tree_changes(run_tree), "");
  }
}

// The data folder cannot go unused as the others do: with a link at its name the start stops
// with the reason, and neither the vault nor the store is made behind the link.
TEST(ProgramFolders, ALinkAtTheDataFoldersNameStopsTheStartAndMakesNothingBehindIt) {
  Home home("planted_data");
  const fs::path theirs = home.root / "their-data", data = home.app(".local/share");
  testing::plant_tree(theirs);
  fs::create_directories(data.parent_path());
  fs::create_directory_symlink(theirs, data);
  auto h = start(home);
  EXPECT_EQ(h.port, 0);
  const std::string out = h.process->read_all(60s);
  EXPECT_EQ(h.process->wait(60s), 1) << out;
  EXPECT_NE(out.find("set-up failed: app data dir unavailable: " + data.string() +
                     ": a symbolic link or not a folder"),
            std::string::npos)
      << out;
  EXPECT_EQ(tree_changes(theirs), "");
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
std::pair<std::string, std::vector<std::string>> recorded(const std::string& name,
                                                          const fs::path& dir,
                                                          const std::string& fault = "") {
  const fs::path log = dir.string() + ".log";
  fs::remove(log);
  std::map<std::string, std::string> env = {{"LD_PRELOAD", testing::built_program(QX_FS_RECORDER)},
                                            {"QX_FS_RECORD", log.string()},
                                            {"QX_FS_RECORD_UNDER", dir.string()},
                                            {"QX_FOLDERS_CASE", name},
                                            {"QUORVANE_LOG", "off"}};
  if (!fault.empty()) env["QX_FS_FAIL"] = fault;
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

}  // namespace
}  // namespace qx::desktop::folders
