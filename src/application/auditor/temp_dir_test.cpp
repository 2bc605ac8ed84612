/*
 * Runs the checked saving of files and the per-user temporary folder against the real file system.
 * Name and path checks come first, then writes with and without a target, clearing, and the two
 * checks made ahead of the system viewer. The tests that write to the temporary folder share the
 * one path auditor_temp_dir gives, so they empty it before use; whatever must lie outside it goes
 * into a Folder. Messages and log reasons are compared word for word, so changing one in the
 * program means changing it here too.
 */
#include "application/auditor/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "telemetry/capture.hpp"
#include "testing/entry_state.hpp"

namespace qx::app {
namespace {

namespace fs = std::filesystem;

// A scratch folder holding an empty "sub", deleted with the object. The process id in its name
// keeps test processes apart, but two Folder objects in one process would share the path, so a
// test holds one at a time.
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("qx_save_" + std::to_string(::getpid()));
  Folder() {
    // A run that was killed skips the destructor, and a later process may get the same id, so
    // leftovers go first.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
  }
  ~Folder() { fs::remove_all(dir); }
};

// Binary mode keeps the bytes as written. A file that can't be opened reads as an empty string,
// not as an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AuditorFiles, FileNameAndPathChecks) {
  // A null second value means the name is accepted. Device names are refused in either case and
  // with any extension, as "CON.tar.gz" shows, but only as the whole first part: "com10" and
  // "null" merely begin like one and pass.
  const std::pair<const char*, const char*> names[] = {
      {"tool.EXE", "That kind of file can't be saved here. Use a name like report.pdf."},
      {"run.ps1", "That kind of file can't be saved here. Use a name like report.pdf."},
      {"x.command", "That kind of file can't be saved here. Use a name like report.pdf."},
      {"nul.csv", "Choose another file name."},
      {"COM1.pdf", "Choose another file name."},
      {"CON.tar.gz", "Choose another file name."},
      {"lpt9", "Choose another file name."},
      {"com10.pdf", nullptr},
      {"null.csv", nullptr},
      {"data.json", nullptr},
      {".env", nullptr},
      {"README", nullptr}};
  for (auto [name, want] : names) {
    auto r = check_save_file_name(name);
    if (!want) {
      EXPECT_TRUE(r) << name;
    } else {
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().code(), "QX-AUDITOR-PATH");
      EXPECT_EQ(r.error().detail(), want) << name;
    }
  }

  Folder f;
  const std::string d = f.dir.string();
  // The first row also covers trimming of the spaces around a path. "sub/.." is refused although
  // it would lead back to a good folder. The last row gives its length, 8, because a plain literal
  // would end at the zero byte and test "/tmp/a" instead.
  const std::pair<std::string, const char*> paths[] = {
      {"  " + d + "/q3.pdf  ", nullptr},
      {"", "Choose where to save the file."},
      {"reports/q3.pdf", "Choose where to save the file."},
      {d + "/sub/../q3.pdf", "That is not a place a file can be saved."},
      {d + "/none/q3.pdf", "That folder doesn't exist. Choose another place."},
      {d + "/sub", "Choose a file name, not a folder."},
      {d + "/sub/", "Choose a file name, not a folder."},
      {d + "/tool.sh", "That kind of file can't be saved here. Use a name like report.pdf."},
      {std::string("/tmp/a\0b", 8), "That is not a place a file can be saved."}};
  for (const auto& [path, want] : paths) {
    auto r = validate_save_path(path);
    if (!want) {
      ASSERT_TRUE(r) << path;
      // Holds for the single accepted row; another accepted path would need its own expected
      // value.
      EXPECT_EQ(*r, d + "/q3.pdf");
    } else {
      ASSERT_FALSE(r) << path;
      EXPECT_EQ(r.error().detail(), want) << path;
    }
  }
}

TEST(AuditorFiles, SavesNeverCollideAndStayPrivate) {
  // The folder cleared here is this test process's own (its TMPDIR), never the folder of a
  // Quorvane running beside the tests.
  const fs::path users_folder =
      fs::path("/tmp") / ("quorvane-auditor-" + std::to_string(::getuid()));
  // These two are ASSERTs because the test must stop before the clear below: with EXPECT it would
  // go on and delete the folder it has just found to be the wrong one.
  ASSERT_NE(auditor_temp_dir(), users_folder);
  ASSERT_NE(auditor_temp_dir().parent_path(), fs::path("/tmp"));
  clear_auditor_temp_dir();
  FetchedFile report{.bytes = "%PDF-1.7", .file_name = std::string("q3 report.pdf")};
  auto a = write_fetched_file(std::nullopt, report, "report");
  auto b = write_fetched_file(std::nullopt, report, "report");
  ASSERT_TRUE(a && b);
  // Bytes and name are the same in both saves, so only the generated prefix can tell the paths
  // apart.
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(read(a->path), "%PDF-1.7");
  EXPECT_EQ(a->bytes, 8u);
  EXPECT_EQ(fs::path(a->path).parent_path(), auditor_temp_dir());
  struct stat st {};
  ASSERT_EQ(::stat(auditor_temp_dir().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. Comparing for equality makes one extra bit for
  // group or others fail the test.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(a->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(auditor_temp_dir().filename().string().find(std::to_string(::getuid())),
            std::string::npos);

  // With no name from the server, the default name follows the generated prefix.
  auto unnamed = write_fetched_file(std::nullopt, {.bytes = "x"}, "attachment");
  ASSERT_TRUE(unnamed);
  EXPECT_TRUE(unnamed->path.ends_with("-attachment")) << unnamed->path;
  auto program =
      write_fetched_file(std::nullopt, {.bytes = "x", .file_name = "setup.exe"}, "report");
  // A fetched name goes through the same check as a typed one, even when the file is bound for the
  // temporary folder.
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().code(), "QX-AUDITOR-PATH");

  Folder f;
  const auto target = f.dir / "q3.csv";
  // The stream is a temporary, so it is flushed and closed at the end of this statement and "old"
  // is on disk before the write.
  std::ofstream(target) << "old";
  auto saved = write_fetched_file(target, {.bytes = "a,b\n"}, "report");
  ASSERT_TRUE(saved);
  EXPECT_EQ(read(target), "a,b\n");
  // A third entry would be the file written beside the target and not renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator()), 2);  // sub, q3

  clear_auditor_temp_dir();
  EXPECT_FALSE(fs::exists(auditor_temp_dir()));
}

// Clearing the temporary folder (at each start, sign-out and company change) removes it only when
// it is this user's own real folder; a link there (and what it leads to), a file, or another
// user's folder of that name with their files stays as it is, and the log says why.
TEST(AuditorFiles, ClearingRemovesOnlyTheUsersOwnTemporaryFolder) {
  const fs::path dir = auditor_temp_dir();
  Folder elsewhere;
  std::ofstream(elsewhere.dir / "sub" / "kept.pdf") << "%PDF";
  const auto elsewhere_before = testing::tree_state(elsewhere.dir);
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;  // the log's reason when it stays; none: removed
    bool needs_root = false;
  };
  const Case cases[] = {
      {"this user's folder",
       [&] {
         fs::create_directories(dir / "inner");
         std::ofstream(dir / "inner" / "q3.pdf") << "%PDF";
       },
       nullptr},
      {"a link to a folder of ours",
       [&] { fs::create_directory_symlink(elsewhere.dir / "sub", dir); }, "a symbolic link"},
      {"a file", [&] { std::ofstream(dir) << "x"; }, "not a folder"},
      {"another user's folder",
       [&] {
         fs::create_directories(dir);
         std::ofstream(dir / "theirs.pdf") << "%PDF";
         // The user id given here is the one the expected log reason ends with. The file changes
         // hands too, so the case covers a folder with foreign contents.
         for (const auto& p : {dir, dir / "theirs.pdf"}) ::chown(p.c_str(), 65534, 65534);
       },
       "the folder of user 65534", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("(%s: needs root to give a folder to another user)\n", c.name);
      continue;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);  // what the case before left (a link itself, not what it leads to)
    c.plant();
    // Taken after planting, so the comparison covers what the clear did and not the set-up.
    const auto before = testing::tree_state(dir);
    // A fresh capture for each case keeps the reason logged for the case before out of this one.
    telemetry::LogCapture log;
    clear_auditor_temp_dir();
    std::string said;
    for (const auto& r : log.records())
      if (r["fields"].value("message", "") == "the auditor's temporary folder is left as it is")
        said = r["fields"].value("why", "");
    // For the removed folder this also checks that the log did not claim it was left.
    EXPECT_EQ(said, c.why ? c.why : "");
    if (c.why) {
      EXPECT_EQ(testing::tree_state(dir), before);
    } else {
      // symlink_status looks at the name itself; exists(dir) alone would follow a link and report
      // a dangling one as gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
    }
    // Checked after each case that runs; a clear that followed the link would have lost
    // sub/kept.pdf.
    EXPECT_EQ(testing::tree_state(elsewhere.dir), elsewhere_before);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(AuditorFiles, OnlyDocumentsOpenWithTheViewer) {
  // Nothing is created under /t, so the answer comes from the name alone. "b.CSV" shows that case
  // is ignored.
  for (const char* ok : {"/t/a.pdf", "/t/b.CSV", "/t/c.xlsx", "/t/d.png", "/t/e.txt"})
    EXPECT_TRUE(may_open_with_viewer(ok)) << ok;
  for (const char* no : {"/t/a.desktop", "/t/b.AppImage", "/t/c.sh", "/t/d.py", "/t/e", "/t/f.html",
                         "/t/g.exe", "/t/h.jar"})
    EXPECT_FALSE(may_open_with_viewer(no)) << no;
}

TEST(AuditorFiles, OnlyAFileSavedToBeOpenedMayBeOpened) {
  clear_auditor_temp_dir();
  auto saved = write_fetched_file(std::nullopt, {.bytes = "%PDF", .file_name = "q3.pdf"}, "report");
  ASSERT_TRUE(saved);
  const fs::path dir = auditor_temp_dir();
  const std::string p = saved->path;
  Folder elsewhere;
  std::ofstream(elsewhere.dir / "mine.pdf") << "%PDF";
  // The link has an allowed extension and leads to a file of this user, so being a link is all
  // that can refuse it.
  fs::create_symlink(elsewhere.dir / "mine.pdf", dir / "link.pdf");
  std::ofstream(dir / "run.sh") << "echo";
  fs::create_directory(dir / "sub");
  std::ofstream(dir / "sub" / "deep.pdf") << "%PDF";
  std::ofstream(dir / "later.pdf") << "%PDF";

  // Each refused path breaks a rule while looking otherwise plausible. Joining paths does not
  // normalize them, so the "." and ".." rows keep their dots and are refused although they name
  // the accepted later.pdf.
  const std::pair<std::string, bool> cases[] = {
      {p, true},
      {(dir / "later.pdf").string(), true},  // any regular file of ours in the folder
      {(elsewhere.dir / "mine.pdf").string(), false},
      {(dir / "link.pdf").string(), false},
      {(dir / "run.sh").string(), false},
      {(dir / "sub" / "deep.pdf").string(), false},
      {(dir / "sub" / ".." / "later.pdf").string(), false},
      {(dir / "." / "later.pdf").string(), false},
      {(dir / "missing.pdf").string(), false},
      {fs::path(p).filename().string(), false},
      {"", false}};
  for (const auto& [path, want] : cases) EXPECT_EQ(openable_saved_file(path), want) << path;

  // A folder that is no longer private is not trusted.
  fs::permissions(dir, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  // The same path passed in the table above. Adding group read and execute turns 0700 into 0750,
  // which alone changes the answer.
  EXPECT_FALSE(openable_saved_file(p));
  clear_auditor_temp_dir();
}

}  // namespace
}  // namespace qx::app
