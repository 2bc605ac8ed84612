// Every file the program says it saved is on the disk under its name first: each save runs
// through the program's own writer in a child process with the file calls recorded (the
// preloaded testing/fs_recorder), and the record must show the new file written, flushed, renamed
// over the target and the folder flushed after it, in that order. The recorder also fails one
// chosen call, and the save must then say it failed and leave the old file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "application/auditor/temp_dir.hpp"
#include "application/exports/export_commands.hpp"
#include "desktop/host/host.hpp"
#include "desktop/screen_scale/screen_scale.hpp"
#include "desktop/updates/test_signer.hpp"
#include "desktop/updates/updater.hpp"
#include "testing/block_on.hpp"
#include "testing/child_process.hpp"
#include "testing/entry_state.hpp"
#include "testing/headless_program.hpp"
#include "testing/other_user_listener.hpp"

namespace qx::desktop::saves {
namespace {

namespace fs = std::filesystem;
using Saved = Result<void, std::string>;

using adapters::sqlite::testing::kKey;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
::mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}
// named_like: the one file of the folder whose name starts so (empty when there is none).
fs::path named_like(const fs::path& dir, std::string_view prefix) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) return e.path();
  return {};
}

// The update both sides agree on: the package, its signer and the release that vouches for it.
struct Package {
  updates::TestSigner signer;
  std::string bytes = "new build";
  updates::Release release() const {
    const std::string file = "quorvane-desktop_0.24.0";
    return {.version = "0.24.0",
            .url = "https://updates.example/pkg/" + file,
            .signature = updates::TestSigner::b64(
                signer.sign(bytes, "timestamp:1\tfile:" + file + "\thashed"))};
  }
};
// install_update: the program's updater installing a package it verifies, signed here.
Saved install_update(const fs::path& program) {
  Package package;
  updates::UpdateSettings settings;
  settings.pubkey = updates::TestSigner::b64(package.signer.public_key_file());
  settings.install_path = program;
  updates::Updater updater(nullptr, "https://updates.example/desktop/latest.json", settings);
  if (auto installed = updater.install(package.bytes, package.release()); !installed)
    return fail(installed.error().message);
  return {};
}

void make_damaged_store(const fs::path& dir) {
  const std::string path = (dir / "quorvane.db").string();
  {
    auto h = adapters::sqlite::db::open(path, kKey);
    ASSERT_TRUE(h);
    adapters::sqlite::testing::sql(*h, "CREATE TABLE filler(x)");
    for (int i = 0; i < 20; ++i)
      adapters::sqlite::testing::sql(*h, "INSERT INTO filler VALUES (randomblob(3000))");
    ASSERT_TRUE(h->close());
  }
  std::string bytes = read(path);
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (std::size_t page = 1; page * 4096 < bytes.size(); ++page) bytes[page * 4096 + 200] ^= 0x33;
  write(path, bytes);
}

// SaveCase: one of the program's writers. `prepare` runs in the parent (not recorded), `save` in
// the recorded child; `target` names the file the save puts in place, `check` what it holds.
struct SaveCase {
  const char* name;
  std::function<void(const fs::path&)> prepare;
  std::function<Saved(const fs::path&)> save;
  std::function<fs::path(const fs::path&)> target;
  std::function<void(const fs::path&)> check;
};

const std::vector<SaveCase>& save_cases() {
  static const std::vector<SaveCase> cases = {
      {"register export",
       [](const fs::path& dir) { write(dir / "register.xlsx", "an older export"); },
       [](const fs::path& dir) -> Saved {
         app::exports::TableExport table{.sheet = "Vouchers",
                                         .columns = {{.label = "Date"}, {.label = "Amount"}},
                                         .rows = {{"01-04-2026", 1250.5}}};
         app::SavePolicy policy{.issued = [](const fs::path&) { return true; }};
         auto done = testing::block_on(app::exports::vouchers_export_xlsx(
             (dir / "register.xlsx").string(), std::move(table), policy));
         if (!done) return fail(done.error().display());
         return {};
       },
       [](const fs::path& dir) { return dir / "register.xlsx"; },
       [](const fs::path& target) { EXPECT_TRUE(read(target).starts_with("PK\x03\x04")); }},
      {"user's save of a fetched file",
       [](const fs::path& dir) { write(dir / "statement.pdf", "an older statement"); },
       [](const fs::path& dir) -> Saved {
         auto saved = app::write_fetched_file(dir / "statement.pdf",
                                              {.bytes = "%PDF-1.7 the statement"}, "statement");
         if (!saved) return fail(saved.error().display());
         return {};
       },
       [](const fs::path& dir) { return dir / "statement.pdf"; },
       [](const fs::path& target) { EXPECT_EQ(read(target), "%PDF-1.7 the statement"); }},
      {"update install",
       [](const fs::path& dir) {
         write(dir / "quorvane-desktop", "old build");
         fs::permissions(dir / "quorvane-desktop", static_cast<fs::perms>(0750));
       },
       [](const fs::path& dir) { return install_update(dir / "quorvane-desktop"); },
       [](const fs::path& dir) { return dir / "quorvane-desktop"; },
       [](const fs::path& target) {
         EXPECT_EQ(read(target), "new build");
         EXPECT_EQ(mode_of(target), 0750u) << "the installed program's permissions";
       }},
      {"damaged store's copy", make_damaged_store,
       [](const fs::path& dir) -> Saved {
         auto opened = adapters::sqlite::db::open((dir / "quorvane.db").string(), kKey);
         if (opened) return fail(std::string("the damaged store opened"));
         const std::string text = opened.error().display();
         if (text.find("a copy is kept at ") == std::string::npos) return fail(text);
         return {};
       },
       [](const fs::path& dir) { return named_like(dir, "quorvane.db.damaged-"); },
       [](const fs::path& target) {
         EXPECT_EQ(read(target), read(target.parent_path() / "quorvane.db"));
         EXPECT_EQ(mode_of(target), 0600u);
       }},
      {"window state", [](const fs::path& dir) { write(dir / ".window-state.json", "{}"); },
       [](const fs::path& dir) {
         return host::write_window_state(dir / ".window-state.json",
                                         {.width = 1280, .height = 800, .x = 10, .y = 20});
       },
       [](const fs::path& dir) { return dir / ".window-state.json"; },
       [](const fs::path& target) {
         EXPECT_EQ(Json::parse(read(target))["main"]["width"], 1280);
         EXPECT_EQ(mode_of(target), 0600u);
       }},
      {"display density", [](const fs::path& dir) { write(dir / "display.json", "{}"); },
       [](const fs::path& dir) -> Saved {
         screen_scale::ScreenScale scale(dir / "display.json", 1.1);
         screen_scale::save_display_density(scale, 1.1);
         return {};
       },
       [](const fs::path& dir) { return dir / "display.json"; },
       [](const fs::path& target) {
         EXPECT_EQ(read(target), R"({"density":1.1})");
         EXPECT_EQ(mode_of(target), 0600u);
       }},
  };
  return cases;
}

// The child: one save of the case QX_DURABLE_SAVE_CASE in the folder the recorder watches,
// saved or refused as QX_DURABLE_SAVE_EXPECT says; the error text goes to standard output.
TEST(DurableSaveChild, SavesOneFile) {
  const char* name = std::getenv("QX_DURABLE_SAVE_CASE");
  if (!name) GTEST_SKIP() << "runs only as the child of the durable-save tests";
  const char* dir = std::getenv("QX_FS_RECORD_UNDER");
  ASSERT_NE(dir, nullptr);
  const SaveCase* found = nullptr;
  for (const auto& c : save_cases())
    if (c.name == std::string_view(name)) found = &c;
  ASSERT_NE(found, nullptr) << name;
  const Saved saved = found->save(dir);
  std::printf("SAVE %s\n", saved ? "ok" : saved.error().c_str());
  std::fflush(stdout);
  EXPECT_EQ(saved.has_value(), std::string_view(std::getenv("QX_DURABLE_SAVE_EXPECT")) == "saved")
      << (saved ? "" : saved.error());
}

struct Event {
  std::string verb, path, to;
};

struct Recorded {
  std::vector<Event> events;
  std::string text;  // the log as it was, for failure messages
  std::string said;  // the child's "SAVE" line
};

// record: the case's save in a child with the recorder preloaded, `fault` (QX_FS_FAIL) failing
// one call; the save must come out `saved` or not.
Recorded record(const SaveCase& c, const fs::path& dir, bool saved, const std::string& fault = "") {
  const fs::path log = dir.string() + ".log";
  fs::remove(log);
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", testing::built_program(QX_FS_RECORDER)},
      {"QX_FS_RECORD", log.string()},
      {"QX_FS_RECORD_UNDER", dir.string()},
      {"QX_DURABLE_SAVE_CASE", c.name},
      {"QX_DURABLE_SAVE_EXPECT", saved ? "saved" : "refused"},
      {"QUORVANE_LOG", "off"},
  };
  if (const char* tmp = std::getenv("TMPDIR")) env["TMPDIR"] = tmp;
  if (!fault.empty()) env["QX_FS_FAIL"] = fault;
  testing::ChildProcess child(fs::read_symlink("/proc/self/exe").string(),
                              {"--gtest_filter=DurableSaveChild.SavesOneFile"}, env);
  Recorded r;
  EXPECT_TRUE(child.started());
  auto said = child.read_line_starting("SAVE ", std::chrono::seconds(120));
  r.said = said.value_or("(no SAVE line)");
  child.read_all(std::chrono::seconds(120));
  EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0) << c.name << " " << fault << "\n"
                                                      << child.output();
  r.text = read(log);
  std::istringstream lines(r.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    Event e;
    words >> e.verb >> e.path >> e.to;
    r.events.push_back(e);
  }
  return r;
}

// durable_order: empty when the events show `target` written through a temporary file in its
// folder that was flushed after its last write, then renamed (or linked) to the target, then the
// folder flushed, and nothing written after; else what is missing.
std::string durable_order(const std::vector<Event>& ev, const fs::path& target) {
  std::size_t renamed = ev.size();
  for (std::size_t i = 0; i < ev.size(); ++i)
    if ((ev[i].verb == "rename" || ev[i].verb == "link") && ev[i].to == target.string())
      renamed = i;  // a file system without the no-replace rename gets a link
  if (renamed == ev.size()) return "no rename onto the target";
  const std::string temp = ev[renamed].path;
  if (fs::path(temp).parent_path() != target.parent_path())
    return "the temporary file is not in the target's folder";
  std::size_t last_write = ev.size(), flushed = ev.size();
  for (std::size_t i = 0; i < renamed; ++i) {
    if (ev[i].verb == "write" && ev[i].path == temp) last_write = i, flushed = ev.size();
    if (ev[i].verb == "fsync" && ev[i].path == temp && last_write != ev.size()) flushed = i;
  }
  if (last_write == ev.size()) return "nothing was written to the temporary file";
  if (flushed == ev.size()) return "the temporary file was not flushed after its last write";
  bool folder = false;
  for (std::size_t i = renamed + 1; i < ev.size(); ++i) {
    if (ev[i].verb == "write" && (ev[i].path == temp || ev[i].path == target.string()))
      return "written after the rename";
    if (ev[i].verb == "fsync" && ev[i].path == target.parent_path().string()) folder = true;
  }
  if (!folder) return "the folder was not flushed after the rename";
  return "";
}

class DurableSaves : public ::testing::Test {
 protected:
  fs::path fresh(const SaveCase& c) {
    std::string name = c.name;
    for (char& ch : name)
      if (ch == ' ' || ch == '\'') ch = '_';
    fs::path dir = fs::temp_directory_path() / ("qx_durable_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.prepare(dir);
    return dir;
  }
};

TEST_F(DurableSaves, EachSaveFlushesTheFileRenamesItAndFlushesTheFolder) {
  for (const auto& c : save_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh(c);
    if (HasFatalFailure()) return;
    const Recorded r = record(c, dir, true);
    EXPECT_EQ(r.said, "SAVE ok");
    const fs::path target = c.target(dir);
    ASSERT_FALSE(target.empty()) << "nothing was kept";
    EXPECT_EQ(durable_order(r.events, target), "") << r.text;
    c.check(target);
  }
}

// A failing write, flush or rename fails the save with the system's words, removes the
// temporary file and leaves the old file; a folder that cannot be flushed fails the save too,
// though the new file is then in place.
TEST_F(DurableSaves, AFailedStepIsSaidAndLeavesTheOldFile) {
  struct Fault {
    const char* call;
    bool replaced;  // the rename happened before the failure
  };
  const Fault faults[] = {
      {"write", false}, {"fsync-file", false}, {"rename", false}, {"fsync-folder", true}};
  const std::set<std::string> failing = {"register export", "user's save of a fetched file",
                                         "update install", "window state"};
  for (const auto& c : save_cases()) {
    if (!failing.contains(c.name)) continue;
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + f.call);
      const fs::path dir = fresh(c);
      const fs::path target = c.target(dir);
      const std::string old = read(target);
      const auto before = names(dir);
      const Recorded r = record(c, dir, false, f.call);
      EXPECT_NE(r.text.find("failed "), std::string::npos) << r.text;
      if (std::string_view(f.call) != "write" || std::string_view(c.name) != "register export")
        EXPECT_NE(r.said.find("Input/output error"), std::string::npos) << r.said;
      EXPECT_EQ(names(dir), before) << r.text;
      if (f.replaced)
        c.check(target);
      else
        EXPECT_EQ(read(target), old);
    }
  }
}

// InstalledProgram: the built program under its installed name in a folder of its own, with a
// home folder beside it, removed with the folder at the end.
struct InstalledProgram {
  fs::path dir, program, home;
  explicit InstalledProgram(const std::string& name) {
    const fs::path built = testing::built_program(QX_DESKTOP_EXE);
    // A link in the build's own folder, on the same disk: the program knows itself by that path.
    dir = built.parent_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    home = dir / "home";
    fs::create_directories(home);
    program = dir / "quorvane-desktop";
    fs::create_hard_link(built, program);
  }
  ~InstalledProgram() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  InstalledProgram(const InstalledProgram&) = delete;
  InstalledProgram& operator=(const InstalledProgram&) = delete;
  testing::HeadlessProgram start() const {
    return testing::start_headless(program.string(), home.string());
  }
};

// A start finds the new program an install left half-written beside it (a power cut or a kill
// before the rename) and removes it; the installed program is the one that started.
TEST(UpdateStart, AHalfWrittenNewProgramBesideTheInstalledOneIsRemoved) {
  const InstalledProgram installed("qx_update_start");
  const fs::path& dir = installed.dir;
  const fs::path& program = installed.program;
  const fs::path left = updates::unfinished_install_path(program);
  ASSERT_EQ(left, dir / ".quorvane-desktop.new");
  write(left, std::string(1000, '\x7f'));
  const auto size = fs::file_size(program);

  auto started = installed.start();
  ASSERT_NE(started.port, 0) << started.process->output();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(fs::file_size(program), size);
  EXPECT_EQ(started.call("update_pending"), nullptr);
  started.process->terminate();
}

// A start removes from that name only a regular file of this user (a hard link among them: the
// file's other name keeps its bytes). Anything else there is left as it is, and nothing a link
// there points at is touched.
TEST(UpdateStart, OnlyAFileOfThisUsersOwnIsRemovedFromTheNewProgramsName) {
  const bool root = ::geteuid() == 0;
  const uid_t them = testing::OtherUserListener::kUid;
  const InstalledProgram installed("qx_update_entries");
  const fs::path left = updates::unfinished_install_path(installed.program);
  const fs::path elsewhere = installed.dir / "elsewhere";
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void()> plant;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"a hard link to a file of this user elsewhere", false,
       [&] { fs::create_hard_link(elsewhere / "notes.txt", left); }, true},
      {"a file of another user", true,
       [&] {
         write(left, "their build");
         ASSERT_EQ(::chown(left.c_str(), them, them), 0);
       },
       false},
      {"a symbolic link to a file", false,
       [&] { fs::create_symlink(elsewhere / "notes.txt", left); }, false},
      {"a symbolic link to a folder", false,
       [&] { fs::create_directory_symlink(elsewhere / "folder", left); }, false},
      {"a folder", false, [&] { fs::create_directory(left); }, false},
      {"a fifo", false, [&] { ASSERT_EQ(::mkfifo(left.c_str(), 0600), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere / "folder");
    write(elsewhere / "notes.txt", "my notes");
    fs::permissions(elsewhere / "notes.txt", static_cast<fs::perms>(0640));
    write(elsewhere / "folder" / "inside.txt", "kept inside");
    const auto outside = testing::tree_state(elsewhere);
    c.plant();
    if (::testing::Test::HasFatalFailure()) return;
    const std::string planted = testing::entry_state(left);

    auto started = installed.start();
    ASSERT_NE(started.port, 0) << started.process->output();
    EXPECT_EQ(testing::entry_state(left), c.removed ? "nothing" : planted);
    EXPECT_EQ(testing::tree_state(elsewhere), outside);
    EXPECT_EQ(started.process->terminate(), 0) << started.process->output();
    fs::remove_all(left);
  }
  if (!root) GTEST_SKIP() << "another user's file needs root (chown); the other cases ran";
}

}  // namespace
}  // namespace qx::desktop::saves
