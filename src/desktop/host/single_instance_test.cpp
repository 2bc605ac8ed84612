#include "desktop/host/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

namespace qx::desktop::host {
namespace {

TEST(SingleInstance, SecondStartHandsOverItsArgumentsAndStandsDown) {
  const auto dir = std::filesystem::temp_directory_path() / ("qx_si_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> seen;
  auto first = SingleInstance::acquire(dir, {}, "/", [&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::move(args), std::move(cwd));
    cv.notify_all();
  });
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE((*first)->primary());

  auto second = SingleInstance::acquire(dir, {"--flag", "file.xlsx"}, "/home/user/books", {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE((*second)->primary());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].first, (std::vector<std::string>{"--flag", "file.xlsx"}));
    EXPECT_EQ(seen[0].second, "/home/user/books");
  }
  // Once the first ends, the next start is the primary again.
  first->reset();
  second->reset();
  auto third = SingleInstance::acquire(dir, {}, "/", {});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE((*third)->primary());
  third->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::desktop::host
