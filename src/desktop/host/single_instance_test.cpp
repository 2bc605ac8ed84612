#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>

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
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return !seen.empty(); }));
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

// listening_socket: a Unix socket at `path` that listens and never accepts, as a stopped
// first start does.
int listening_socket(const std::filesystem::path& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, AStuckHolderIsNeverTakenAsToldAndNoStartHangsOnIt) {
  TempDirs dirs;
  dirs.places.hand_over_wait = std::chrono::milliseconds(100);
  std::filesystem::create_directories(dirs.places.lock_dir);
  std::filesystem::create_directories(dirs.places.socket_dir);
  const int holder =
      ::open((dirs.places.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const int stuck = listening_socket(dirs.places.socket_dir / "instance.sock", 2);
  ASSERT_GE(stuck, 0);
  // More starts than its listen queue holds: each says it could not hand over, in bounded time.
  for (int i = 0; i < 12; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto start = SingleInstance::acquire(dirs.places, Mode::HandOver, {"--x"}, "/", {});
    ASSERT_FALSE(start) << "start " << i << " was taken as handed over";
    EXPECT_EQ(start.error().why, Why::NotAnswering);
    EXPECT_NE(start.error().text.find("did not take this start"), std::string::npos);
    // Bounded: a start that hung on the stuck holder would never come back; a loaded machine
    // may still take seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "start " << i;
  }
  ::close(stuck);
  ::close(holder);
}

TEST(SingleInstance, ASilentClientOnTheSocketDelaysNoLaterStart) {
  TempDirs dirs;
  dirs.places.hand_over_wait = std::chrono::milliseconds(1500);
  std::mutex mu;
  std::vector<std::string> seen;
  auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/",
                                       [&](std::vector<std::string> args, std::string) {
                                         std::lock_guard lock(mu);
                                         seen.push_back(args.at(0));
                                       });
  ASSERT_TRUE(first) << first.error().text;
  // Connects and sends nothing, and stays.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = dirs.places.socket_dir / "instance.sock";
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (int i = 0; i < 3; ++i) {
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {std::to_string(i)}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2"}));
  }
  ::close(silent);
}

// A runtime folder too long for a socket path takes nothing from the lock: a second start on the
// same data is still refused.
TEST(SingleInstance, TheLockHoldsWhenNoSocketCanBeMade) {
  TempDirs dirs;
  dirs.places.socket_dir = dirs.root / std::string(120, 'r');
  auto first = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE((*first)->primary());
  EXPECT_NE((*first)->listen_error().find("too long"), std::string::npos);
  auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().why, Why::Running);
  auto window = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().why, Why::NotAnswering);
}

}  // namespace
}  // namespace qx::desktop::host
