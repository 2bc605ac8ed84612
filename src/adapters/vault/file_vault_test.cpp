/*
 * Runs the vault against real files in a folder of its own per test, checking both what the
 * methods return and the text left on disk. Several tests open a second vault on the same path,
 * since a value read back from the first could come from its map alone. Failures are provoked
 * through the file system: a folder in the way of the temporary file, a size limit, a missing key
 * file or damaged text. The secret service is turned off, so the key sits in a file that the tests
 * can remove or change.
 */
#include "adapters/vault/file_vault.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "adapters/vault/base64.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"

namespace qx::adapters::vault {
namespace {

namespace fs = std::filesystem;
using ports::VaultError;

const KeyOptions kNoSecretService{.use_secret_service = false};

// The folder name joins the process id and a random number, so test processes running side by side
// do not share files. The destructor removes the folder with everything in it.
class VaultTest : public ::testing::Test {
 protected:
  VaultTest() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("qx_vault_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  ~VaultTest() override { fs::remove_all(dir_); }

  // The constructor does not make the data folder, so a test that begins with open also depends on
  // the folder being created on the way to the first write.
  fs::path path() const { return dir_ / "data" / "vault.json"; }
  std::shared_ptr<FileVault> open() { return FileVault::open(path(), kNoSecretService); }
  std::string file_text() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write_file(const std::string& text) {
    fs::create_directories(path().parent_path());
    std::ofstream(path(), std::ios::binary) << text;
  }
  // The parent folder must exist, as directory_iterator throws otherwise.
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(path().parent_path()))
      if (e.path().filename().string().starts_with("vault.json.unreadable-"))
        out.push_back(e.path());
    return out;
  }

  fs::path dir_;
};

TEST_F(VaultTest, FirstSetCreatesTheFileWithNoPlainValue) {
  auto v = open();
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(v->get_now("app.db_key").error(), VaultError::not_found());
  EXPECT_EQ(v->contains_now("app.db_key").value(), false);

  const std::string secret = "super-secret-token-value";
  ASSERT_TRUE(v->set_now("auth.token", secret));
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_FALSE(fs::exists(path().string() + ".tmp"));
  auto text = file_text();
  EXPECT_EQ(text.find(secret), std::string::npos);
  // A plain entry would hold the base64 of the value, so the raw search alone would miss it.
  EXPECT_EQ(text.find(base64_encode(secret)), std::string::npos);
  EXPECT_NE(text.find("\"auth.token\": \"qxsealed1:"), std::string::npos) << text;
  EXPECT_EQ(v->get_now("auth.token").value(), secret);
  // Both files are the user's alone.
  for (auto p : {path(), key_file_path(path())}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  // A second open reads the same value back with the same key.
  EXPECT_EQ(open()->get_now("auth.token").value(), secret);
}

TEST_F(VaultTest, PortOperationsAndTheEmptyCases) {
  auto v = open();
  using testing::block_on;
  // An empty value differs from an absent one: get succeeds with no bytes and contains is true.
  ASSERT_TRUE(block_on(v->set("empty", {})));
  auto empty = block_on(v->get("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(block_on(v->contains("empty")).value());
  ASSERT_TRUE(block_on(v->set("b", {1, 2, 255})));
  EXPECT_EQ(block_on(v->get("b")).value(), (ports::SecretBytes{1, 2, 255}));

  // Removing an absent name still rewrites the file.
  fs::remove(path());
  ASSERT_TRUE(block_on(v->remove("never-set")));
  EXPECT_TRUE(fs::exists(path()));

  ASSERT_TRUE(block_on(v->remove("empty")));
  ASSERT_TRUE(block_on(v->remove("b")));
  EXPECT_EQ(file_text(), "{}");
  EXPECT_EQ(block_on(v->get("b")).error().display(), "vault entry not found");
}

TEST_F(VaultTest, AwkwardNamesRoundTripThroughTheFile) {
  const std::vector<std::string> names = {"quote\"d",
                                          "back\\slash",
                                          "line\nbreak",
                                          "tab\there",
                                          std::string("ctl\x01\x1f", 5),
                                          "ünïcødé ₹",
                                          ""};
  {
    auto v = open();
    for (const auto& n : names) ASSERT_TRUE(v->set_now(n, "v:" + n)) << n;
  }
  auto text = file_text();
  EXPECT_NE(text.find("\"ctl\\u0001\\u001f\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"line\\nbreak\""), std::string::npos);
  EXPECT_NE(text.find("ünïcødé ₹"), std::string::npos);
  auto v = open();
  for (const auto& n : names) EXPECT_EQ(v->get_now(n).value(), "v:" + n) << n;
  EXPECT_FALSE(v->set_now("bad\xff", "x"));
}

TEST_F(VaultTest, FileFormatIsOneEntryPerLine) {
  EXPECT_EQ(FileVault::serialize({}), "{}");
  EXPECT_EQ(FileVault::serialize({{"a", "b"}}), "{\n  \"a\": \"b\"\n}");
  auto two = FileVault::serialize({{"a", "1"}, {"b", "2"}});
  EXPECT_TRUE(two == "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}" ||
              two == "{\n  \"b\": \"2\",\n  \"a\": \"1\"\n}")
      << two;
}

TEST_F(VaultTest, PlainEntriesReadAndAreRewrittenProtectedAtOpen) {
  // "====" decodes to one zero byte and "" to no bytes, so both get sealed. The repeated dup keeps
  // its last value, "QUI=", which is "AB". "QUJ" has only three characters and "QU*D" has one
  // outside the alphabet, so both stay as written.
  write_file(R"({"abc": "QUJD", "ab": "QUI=", "a": "QQ==", "zero": "====", "none": "",
                 "short": "QUJ", "star": "QU*D", "dup": "QQ==", "dup": "QUI="})");
  auto v = open();
  struct Case {
    const char* name;
    Result<std::string, VaultError> want;
  } cases[] = {
      {"abc", std::string("ABC")},
      {"ab", std::string("AB")},
      {"a", std::string("A")},
      {"zero", std::string(1, '\0')},
      {"none", std::string()},
      {"dup", std::string("AB")},
      {"short", fail(VaultError::backend("decode error: invalid base64 length"))},
      {"star", fail(VaultError::backend("decode error: invalid base64 character"))},
  };
  for (const auto& c : cases) EXPECT_EQ(v->get_now(c.name), c.want) << c.name;
  // Decodable plain values are protected on disk already; undecodable ones stay as they were.
  auto text = file_text();
  // The quotes are part of the search, so only a whole stored value matches, not a piece of sealed
  // base64.
  for (const char* plain : {"\"QUJD\"", "\"QUI=\"", "\"QQ==\"", "\"====\""})
    EXPECT_EQ(text.find(plain), std::string::npos) << plain << "\n" << text;
  EXPECT_NE(text.find("\"QUJ\""), std::string::npos);
  EXPECT_EQ(open()->get_now("abc").value(), "ABC");
}

TEST_F(VaultTest, UnreadableFileIsKeptAsideAndNeverOverwritten) {
  // One case each of a non-string member, text after the object, no text, blanks, a non-object,
  // bytes that are not UTF-8 and no JSON at all.
  const std::string cases[] = {
      R"({"a": 1})", R"({"a": "QQ=="} trailing)", "",         "   \n",
      "[\"QQ==\"]",  "{\"a\": \"\xff\"}",         "not json",
  };
  for (const auto& content : cases) {
    // A fresh folder per case lets the count below expect exactly one set-aside file.
    fs::remove_all(path().parent_path());
    write_file(content);
    // Must exist before open, which is where the error is logged.
    telemetry::LogCapture cap;
    auto v = open();
    EXPECT_FALSE(v->contains_now("a").value()) << content;
    auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_NE(aside[0].extension(), ".json");
    std::ifstream in(aside[0], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), content);
    bool logged = false;
    for (auto& r : cap.records_for("qx_adapter_vault")) logged = logged || r["level"] == "ERROR";
    EXPECT_TRUE(logged) << content;
    // The vault works on; writing does not touch the kept file.
    ASSERT_TRUE(v->set_now("a", "new"));
    EXPECT_EQ(v->get_now("a").value(), "new");
  }
}

// A change whose file write fails is not made: the map and the file keep agreeing, so what a
// caller was told failed is not in force for the rest of the run and lost at the next start.
TEST_F(VaultTest, AFailedWriteChangesNeitherTheFileNorTheMap) {
  auto v = open();
  ASSERT_TRUE(v->set_now("k", "old"));
  ASSERT_TRUE(v->set_now("gone", "kept"));
  auto before = file_text();
  // A folder where the temporary file must go makes every write fail, even for root.
  fs::create_directory(path().string() + ".tmp");
  // The three failed calls cover each way to undo: k gets its old text back, fresh is erased again
  // and gone is put back.
  auto r = v->set_now("k", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), VaultError::Kind::Backend);
  EXPECT_FALSE(v->set_now("fresh", "x"));
  EXPECT_FALSE(v->remove_now("gone"));
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(v->get_now("k").value(), "old");
  EXPECT_FALSE(v->contains_now("fresh").value());
  EXPECT_EQ(v->get_now("gone").value(), "kept");
  fs::remove(path().string() + ".tmp");
  ASSERT_TRUE(v->set_now("k", "newer"));  // the next good write stores the map as it stands
  auto again = open();
  EXPECT_EQ(again->get_now("k").value(), "newer");
  EXPECT_EQ(again->get_now("gone").value(), "kept");
  EXPECT_FALSE(again->contains_now("fresh").value());
}

TEST_F(VaultTest, AKeyFileOthersCouldReadIsTheUsersAloneOnceOpened) {
  {
    auto v = open();
    ASSERT_TRUE(v->set_now("k", "v"));
  }
  // 0644 lets the group and others read the key; opening must narrow it to 0600 and still use the
  // same key.
  fs::permissions(key_file_path(path()), static_cast<fs::perms>(0644));
  auto v = open();
  EXPECT_EQ(v->get_now("k").value(), "v");
  struct stat st {};
  ASSERT_EQ(::stat(key_file_path(path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that cannot finish (a full disk) leaves the old file and no temporary file.
TEST_F(VaultTest, AnUnfinishedWriteLeavesNoTemporaryFile) {
  auto v = open();
  ASSERT_TRUE(v->set_now("k", "old"));
  const auto before = file_text();
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit was{};
  ::getrlimit(RLIMIT_FSIZE, &was);
  // Sixteen bytes is less than any file holding the 200-character value. Going past the limit
  // raises SIGXFSZ, whose default action ends the process; with it ignored, the write fails with
  // an error instead. Only the soft limit is lowered, so it can be raised again.
  const rlimit tiny{16, was.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  // The limit holds for the whole process, so it is put back before the checks, which may write
  // output of their own.
  auto r = v->set_now("k", std::string(200, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &was);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), VaultError::Kind::Backend);
  EXPECT_EQ(file_text(), before);
  EXPECT_FALSE(fs::exists(path().string() + ".tmp"));
}

TEST_F(VaultTest, MissingKeyNeverGetsReplacedWhileProtectedValuesExist) {
  {
    auto v = open();
    ASSERT_TRUE(v->set_now("app.db_key", std::string(64, 'a')));
  }
  auto before = file_text();
  // With the key gone and a sealed entry present, open may not create a new key. The name is still
  // known, but its value fails as Backend and not as not found, so a caller can tell a lost key
  // from an entry never set.
  fs::remove(key_file_path(path()));
  auto v = open();
  EXPECT_TRUE(v->read_only());
  EXPECT_FALSE(fs::exists(key_file_path(path())));
  EXPECT_TRUE(v->contains_now("app.db_key").value());
  auto got = v->get_now("app.db_key");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), VaultError::Kind::Backend);
  EXPECT_FALSE(v->set_now("x", "y"));
  EXPECT_FALSE(v->remove_now("app.db_key"));
  EXPECT_EQ(file_text(), before);
}

TEST_F(VaultTest, DamagedOrForeignSealedValuesFailOnlyThemselves) {
  auto v = open();
  ASSERT_TRUE(v->set_now("one", "1"));
  ASSERT_TRUE(v->set_now("two", "2"));
  auto doc = nlohmann::json::parse(file_text());
  auto one = doc["one"].get<std::string>();
  // A sealed value moved under another name does not open; a flipped byte does not either.
  doc["two"] = one;
  // Base64 ends in at most two "=", so the third character from the end is not padding, and the
  // choice of A or B makes sure it changes.
  one[one.size() - 3] = one[one.size() - 3] == 'A' ? 'B' : 'A';
  doc["one"] = one;
  // Four characters pass the length check, but "@" is outside the alphabet, so this one fails
  // before the sealer is used.
  doc["three"] = "qxsealed1:@@@@";
  write_file(doc.dump());
  auto w = open();
  for (const char* n : {"one", "two", "three"}) {
    auto r = w->get_now(n);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind(), VaultError::Kind::Backend) << n;
  }
  // Entries that do not open leave the vault writable.
  ASSERT_TRUE(w->set_now("four", "4"));
  EXPECT_EQ(w->get_now("four").value(), "4");
}

// Each set rewrites the whole file from the shared map, so a lost update would show as a missing
// name among the 80 after reopening.
TEST_F(VaultTest, ConcurrentWritersEachLandWhole) {
  auto v = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(v->set_now("t" + std::to_string(t) + "." + std::to_string(i), "v"));
    });
  for (auto& th : threads) th.join();
  auto again = open();
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(again->get_now("t" + std::to_string(t) + "." + std::to_string(i)).value(), "v");
}

}  // namespace
}  // namespace qx::adapters::vault
