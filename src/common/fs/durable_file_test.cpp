#include "common/fs/durable_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>

namespace qx::durable {
namespace {

namespace stdfs = std::filesystem;

class DurableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() / ("qx_durable_" + std::to_string(::getpid()));
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  stdfs::path at(const std::string& name) const { return dir_ / name; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir_)) out.insert(e.path().filename());
    return out;
  }
  static std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static ::mode_t mode_of(const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  stdfs::path dir_;
};

// A write replaces the whole file and leaves nothing else in the folder; the mode is the one
// asked for, narrowed by the umask unless it is to be exact.
TEST_F(DurableFile, ReplacesTheWholeFileWithTheModeAskedFor) {
  const ::mode_t was = ::umask(027);
  struct Case {
    const char* what;
    Options options;
    ::mode_t want;
  };
  const Case cases[] = {
      {"default", {}, 0640},
      {"private", {.mode = 0600}, 0600},
      {"exact", {.mode = 0755, .exact_mode = true}, 0755},
  };
  for (const auto& c : cases) {
    { std::ofstream(at("f.csv")) << "older and much longer content"; }
    stdfs::permissions(at("f.csv"), stdfs::perms::owner_read | stdfs::perms::owner_write);
    ASSERT_TRUE(write_file(at("f.csv"), "new", c.options)) << c.what;
    EXPECT_EQ(read(at("f.csv")), "new") << c.what;
    EXPECT_EQ(mode_of(at("f.csv")), c.want) << c.what;
    EXPECT_EQ(names(), std::set<std::string>{"f.csv"}) << c.what;
  }
  ::umask(was);
}

// Every failing step fails the write with the system's words, removes the temporary file and
// leaves the file that was there as it was.
TEST_F(DurableFile, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  struct Case {
    const char* what;
    stdfs::path target;
    std::string bytes;
    Options options;
    std::function<void()> around;  // set up before the write (and undone after)
    std::string error;
  };
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const Case cases[] = {
      {"its folder is missing", at("missing/f.csv"), "x", {}, nullptr, "No such file or directory"},
      {"a folder stands at the target", at("sub"), "x", {}, nullptr, "Is a directory"},
      {"a file exists and may not be replaced",
       at("old.csv"),
       "x",
       {.replace = false},
       nullptr,
       "File exists"},
      {"the disk takes only part of the bytes",
       at("old.csv"),
       std::string(64 * 1024, 'b'),
       {},
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit small = limit;
         small.rlim_cur = 4096;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       "File too large"},
  };
  stdfs::create_directory(at("sub"));
  { std::ofstream(at("old.csv")) << "old"; }
  const auto before = names();
  for (const auto& c : cases) {
    if (c.around) c.around();
    auto written = write_file(c.target, c.bytes, c.options);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), c.error) << c.what;
    EXPECT_EQ(names(), before) << c.what;
    EXPECT_EQ(read(at("old.csv")), "old") << c.what;
  }
}

// A named temporary file left by an earlier write gives way to a new one in the mode asked for;
// a file that does not exist yet is made when it may not replace one.
TEST_F(DurableFile, ANamedTemporaryFileLeftBeforeIsTakenOverWhole) {
  { std::ofstream(at("vault.json.tmp")) << "a long half-written earlier attempt"; }
  stdfs::permissions(at("vault.json.tmp"), stdfs::perms::all);
  ASSERT_TRUE(write_file(at("vault.json"), "{}",
                         {.mode = 0600, .exact_mode = true, .temp = at("vault.json.tmp")}));
  EXPECT_EQ(read(at("vault.json")), "{}");
  EXPECT_EQ(mode_of(at("vault.json")), 0600u);
  EXPECT_EQ(names(), std::set<std::string>{"vault.json"});

  ASSERT_TRUE(write_file(at("kept"), "copy", {.replace = false}));
  EXPECT_EQ(read(at("kept")), "copy");
}

// A file another writer makes under the pending name: committed it replaces the target,
// dropped it is removed; a writer that never made it fails the commit.
TEST_F(DurableFile, AFileMadeByAnotherWriterIsCommittedOrRemoved) {
  { std::ofstream(at("book.xlsx")) << "old"; }
  {
    auto pending = PendingFile::beside(at("book.xlsx"));
    { std::ofstream(pending.temp_path()) << "abandoned"; }
  }
  EXPECT_EQ(names(), std::set<std::string>{"book.xlsx"});

  auto pending = PendingFile::beside(at("book.xlsx"));
  EXPECT_EQ(pending.temp_path().parent_path(), dir_);
  { std::ofstream(pending.temp_path()) << "new workbook"; }
  ASSERT_TRUE(pending.commit());
  EXPECT_EQ(read(at("book.xlsx")), "new workbook");
  EXPECT_EQ(names(), std::set<std::string>{"book.xlsx"});

  auto never = PendingFile::beside(at("book.xlsx"));
  EXPECT_FALSE(never.commit());
  EXPECT_EQ(read(at("book.xlsx")), "new workbook");
}

// A copy larger than one read holds every byte; a copy of a file that is not there fails and
// makes nothing.
TEST_F(DurableFile, CopiesEveryByteOrNothing) {
  std::string big(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  { std::ofstream(at("store.db"), std::ios::binary) << big; }
  ASSERT_TRUE(
      durable::copy_file(at("store.db"), at("store.db.copy"), {.mode = 0600, .replace = false}));
  EXPECT_EQ(read(at("store.db.copy")), big);
  EXPECT_FALSE(durable::copy_file(at("gone.db"), at("gone.db.copy")));
  EXPECT_EQ(names(), (std::set<std::string>{"store.db", "store.db.copy"}));
}

TEST_F(DurableFile, CreatesMissingFolders) {
  ASSERT_TRUE(create_folders(at("a/b/c"), 0700));
  EXPECT_TRUE(stdfs::is_directory(at("a/b/c")));
  EXPECT_TRUE(create_folders(at("a/b"), 0700));
  { std::ofstream(at("plain")) << "x"; }
  EXPECT_FALSE(create_folders(at("plain/sub"), 0700));
  // A link where a folder is missing is not followed: nothing is made where it points.
  stdfs::create_directory_symlink(at("elsewhere"), at("link"));
  const auto through = create_folders(at("link/sub"), 0700);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), "cannot make " + at("link").string() +
                                 ": a symbolic link to nothing (it points to " +
                                 at("elsewhere").string() + ")");
  EXPECT_FALSE(stdfs::exists(at("elsewhere")));
}

// Only the exact name a save gives its temporary file counts as its leftover.
TEST(DurableLeftovers, OnlyTheSavesOwnNameShapeIsALeftover) {
  const std::string id = "0b6f8f4e-3c1a-4d2e-9f00-1234567890ab";
  const struct {
    std::string name;
    bool leftover;
  } cases[] = {
      {".quorvane.db." + id + ".part", true},
      {".register.xlsx." + id + ".part", true},
      {".a." + id + ".part", true},
      {"quorvane.db." + id + ".part", false},  // not hidden
      {".." + id + ".part", false},            // no name before the id
      {"." + id + ".part", false},
      {".quorvane.db-" + id + ".part", false},  // no dot before the id
      {".quorvane.db." + id + ".part.1", false},
      {".quorvane.db." + id + ".partial", false},
      {".quorvane.db.0B6F8F4E-3C1A-4D2E-9F00-1234567890AB.part", false},  // not as written
      {".quorvane.db.0193c1a2-7b3e-7f01-8a2c-5d9e0f112233.part", false},  // not a random id
      {".quorvane.db.0b6f8f4e3c1a-4d2e-9f00-1234567890abc.part", false},
      {".quorvane.db.tmp.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_leftover_name(c.name), c.leftover) << c.name;
}

}  // namespace
}  // namespace qx::durable
