#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>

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

// A socket that cannot be made (its place is taken by a folder) takes nothing from the lock: a
// second start on the same data is still refused.
TEST(SingleInstance, TheLockHoldsWhenNoSocketCanBeMade) {
  TempDirs dirs;
  std::filesystem::create_directories(dirs.places.socket_dir / "instance.sock" / "in-the-way");
  auto first = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE((*first)->primary());
  EXPECT_NE((*first)->listen_error().find("cannot listen"), std::string::npos);
  auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().why, Why::Running);
  auto window = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().why, Why::NotAnswering);
}

// A runtime folder whose path is too long for a socket address is reached all the same (on the
// abstract socket named from it): a later window start hands over, a headless one is refused,
// and the next start after the first is the primary again. The socket itself leaves no file.
TEST(SingleInstance, ARuntimeFolderOfAnyLengthHandsOver) {
  for (const std::size_t length :
       {std::size_t{1}, std::size_t{100}, std::size_t{120}, std::size_t{250}}) {
    TempDirs dirs;
    dirs.places.socket_dir = dirs.root / std::string(length, 'r');
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> seen;
    auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/",
                                         [&](std::vector<std::string> args, std::string) {
                                           std::lock_guard lock(mu);
                                           seen.push_back(args.at(0));
                                           cv.notify_all();
                                         });
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE((*first)->primary());
    EXPECT_EQ((*first)->listen_error(), "") << length;
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"file.xlsx"}, "/", {});
    ASSERT_TRUE(later) << length << ": " << later.error().text;
    EXPECT_FALSE((*later)->primary());
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return !seen.empty(); }));
      EXPECT_EQ(seen, (std::vector<std::string>{"file.xlsx"}));
    }
    auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.error().why, Why::Running);
    const auto socket_file = dirs.places.socket_dir / "instance.sock";
    EXPECT_EQ(std::filesystem::exists(socket_file), socket_file.string().size() < 108) << length;
    first->reset();
    later->reset();
    auto next = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_TRUE((*next)->primary()) << length;
  }
}

// abstract_address: the socket that stands for a socket path too long to bind. Its name is what
// two builds of the program must agree on to hand over: "quorvane-instance-" and the SHA-256 of
// the path in hexadecimal.
std::pair<sockaddr_un, socklen_t> abstract_address(const std::filesystem::path& socket_path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::string path = socket_path.string();
  EVP_Digest(path.data(), path.size(), digest, &size, EVP_sha256(), nullptr);
  std::string name = "quorvane-instance-";
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    name += hex;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// as_other_user: runs `fn` in a child process under the uid and gid of "nobody"; its exit
// status (`fn`'s result), or -1.
int as_other_user(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Any local user can reach an abstract socket: a start of another user is not taken by ours,
// and ours does not hand its start to another user's program that listens under our name.
TEST(SingleInstance, OnTheAbstractSocketOnlyTheSameUserIsHeardOrTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  TempDirs dirs;
  dirs.places.socket_dir = dirs.root / std::string(120, 'r');
  const auto [addr, len] = abstract_address(dirs.places.socket_dir / "instance.sock");
  {
    std::atomic<int> heard{0};
    auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/",
                                         [&](std::vector<std::string>, std::string) { ++heard; });
    ASSERT_TRUE(first) << first.error().text;
    // 0: the intruder was not answered as told; 1: it was; 2: it could not connect at all.
    const int told = as_other_user([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) return 2;
      const char message[] = R"({"args":["intruder"],"cwd":"/"})";
      if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) < 0) return 0;
      ::shutdown(fd, SHUT_WR);
      char ack = 0;
      return ::recv(fd, &ack, 1, 0) == 1 ? 1 : 0;
    });
    EXPECT_EQ(told, 0);
    // Our own later start is still heard, after the intruder.
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"mine"}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
    EXPECT_EQ(heard.load(), 1);
  }
  // Another user listens under our name and would answer every start as taken; the lock is held
  // (by a holder of ours that never listens), so a start asks the socket.
  std::filesystem::create_directories(dirs.places.lock_dir);
  const int holder =
      ::open((dirs.places.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0)
      ::_exit(101);
    [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c >= 0) {
        [[maybe_unused]] auto s = ::send(c, "1", 1, MSG_NOSIGNAL);
      }
    }
  }
  ASSERT_GT(squatter, 0);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  auto start = SingleInstance::acquire(dirs.places, Mode::HandOver, {"secret.xlsx"}, "/", {});
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(holder);
  ASSERT_FALSE(start) << "a start was handed to another user's program";
  EXPECT_EQ(start.error().why, Why::NotAnswering);
}

}  // namespace
}  // namespace qx::desktop::host
