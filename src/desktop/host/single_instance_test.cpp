#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>

namespace qx::desktop::host {
namespace {

using Mode = SingleInstance::Mode;
using Why = SingleInstance::Refused::Why;

struct TempDirs {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qx_si_" + std::to_string(::getpid()));
  SingleInstance::Places places{root / "data", root / "run", std::chrono::milliseconds(0)};
  TempDirs() { std::filesystem::remove_all(root); }
  ~TempDirs() { std::filesystem::remove_all(root); }
};

TEST(SingleInstance, SecondWindowStartHandsOverItsArgumentsAndStandsDown) {
  TempDirs dirs;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> seen;
  auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/",
                                       [&](std::vector<std::string> args, std::string cwd) {
                                         std::lock_guard lock(mu);
                                         seen.emplace_back(std::move(args), std::move(cwd));
                                         cv.notify_all();
                                       });
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE((*first)->primary());
  EXPECT_TRUE(std::filesystem::exists(dirs.places.lock_dir / "instance.lock"));

  auto second = SingleInstance::acquire(dirs.places, Mode::HandOver, {"--flag", "file.xlsx"},
                                        "/home/user/books", {});
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_FALSE((*second)->primary());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].first, (std::vector<std::string>{"--flag", "file.xlsx"}));
    EXPECT_EQ(seen[0].second, "/home/user/books");
  }
  // A headless start beside a running program is refused, whatever that program is.
  auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().why, Why::Running);
  EXPECT_NE(headless.error().text.find("already running"), std::string::npos);

  // Once the first ends, the next start is the primary again.
  first->reset();
  second->reset();
  auto third = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE((*third)->primary());
}

TEST(SingleInstance, AHeldLockWithNobodyAnsweringIsNeverTakenOver) {
  TempDirs dirs;
  std::filesystem::create_directories(dirs.places.lock_dir);
  // A holder that took the lock and never listens (hung, or another kind of start).
  const int holder =
      ::open((dirs.places.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  for (Mode mode : {Mode::HandOver, Mode::Exclusive}) {
    auto start = SingleInstance::acquire(dirs.places, mode, {}, "/", {});
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().why, mode == Mode::HandOver ? Why::NotAnswering : Why::Running)
        << start.error().text;
  }
  // The holder is gone: the lock is free at once, so the next start runs.
  ::close(holder);
  auto start = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
  ASSERT_TRUE(start) << start.error().text;
  EXPECT_TRUE((*start)->primary());
}

}  // namespace
}  // namespace qx::desktop::host
