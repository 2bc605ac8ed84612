/*
 * Runs the loader on real files in a per-process temporary tree, root/a/b, always starting from
 * the deepest folder so that the upward walk is exercised. Each test checks both the returned path
 * and the process environment, which the tests share.
 */
#include "desktop/env_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qx::desktop {
namespace {

class EnvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("qx_env_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "a" / "b");
    // The loader leaves set variables alone, so a value left by an earlier test would hide what
    // this one loads.
    for (auto k : {"QX_T_ONE", "QX_T_TWO", "QX_T_THREE", "QX_T_KEEP"}) ::unsetenv(k);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string env(const char* k) {
    const char* v = std::getenv(k);
    // The marker tells an unset variable from an empty one.
    return v ? v : "<unset>";
  }
  std::filesystem::path root_;
};

TEST_F(EnvFileTest, FoundTwoFoldersUpAndEnvironmentWins) {
  write(root_ / ".env", "# comment\nQX_T_ONE=1\nexport QX_T_TWO=\"two words\"\nQX_T_KEEP=file\n");
  ::setenv("QX_T_KEEP", "env", 1);
  EXPECT_EQ(load_env_file(root_ / "a" / "b"), root_ / ".env");
  EXPECT_EQ(env("QX_T_ONE"), "1");
  EXPECT_EQ(env("QX_T_TWO"), "two words");
  EXPECT_EQ(env("QX_T_KEEP"), "env");
}

TEST_F(EnvFileTest, MalformedLineStopsLoadingAndDoesNotCount) {
  // ONE and TWO come before the bad line and stay set; THREE is not reached.
  write(root_ / "a" / ".env", "QX_T_ONE=1\nQX_T_TWO=2\nthis line is malformed\nQX_T_THREE=3\n");
  EXPECT_EQ(load_env_file(root_ / "a" / "b"), std::nullopt);
  EXPECT_EQ(env("QX_T_ONE"), "1");
  EXPECT_EQ(env("QX_T_TWO"), "2");
  EXPECT_EQ(env("QX_T_THREE"), "<unset>");
}

TEST_F(EnvFileTest, NearestFileWins) {
  write(root_ / ".env", "QX_T_ONE=far\n");
  write(root_ / "a" / ".env", "QX_T_ONE=near\n");
  EXPECT_EQ(load_env_file(root_ / "a" / "b"), root_ / "a" / ".env");
  EXPECT_EQ(env("QX_T_ONE"), "near");
}

}  // namespace
}  // namespace qx::desktop
