#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>

#include "testing/other_user_listener.hpp"

namespace qx::desktop::host {
namespace {

using Mode = SingleInstance::Mode;
using Why = SingleInstance::Refused::Why;

struct TempDirs {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qx_si_" + std::to_string(::getpid()));
  SingleInstance::Places places{root / "data", {root / "run"}, std::chrono::milliseconds(0)};
  TempDirs() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(places.lock_dir);
  }
  ~TempDirs() { std::filesystem::remove_all(root); }
  // socket_file: where a start on these folders has its socket.
  std::filesystem::path socket_file() const {
    return places.socket_dirs.at(0) / SingleInstance::socket_name(places.lock_dir);
  }
};

unsigned mode_of_folder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 ? st.st_mode & 07777 : 010000;
}

// SocketAt: the address of the socket file `path`, whatever the path's length: through a
// descriptor of its folder, as the program reaches it.
struct SocketAt {
  int dir = -1;
  sockaddr_un addr{};
  explicit SocketAt(const std::filesystem::path& path)
      : dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dir,
                  path.filename().c_str());
  }
  ~SocketAt() {
    if (dir >= 0) ::close(dir);
  }
  SocketAt(const SocketAt&) = delete;
  SocketAt& operator=(const SocketAt&) = delete;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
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
  EXPECT_EQ((*first)->socket_path(), dirs.socket_file());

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
  const SocketAt at(path);
  if (::bind(fd, at.get(), sizeof at.addr) != 0 || ::listen(fd, backlog)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, AStuckHolderIsNeverTakenAsToldAndNoStartHangsOnIt) {
  TempDirs dirs;
  dirs.places.hand_over_wait = std::chrono::milliseconds(100);
  std::filesystem::create_directories(dirs.places.socket_dirs[0]);
  const int holder =
      ::open((dirs.places.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const int stuck = listening_socket(dirs.socket_file(), 2);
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
  const SocketAt at((*first)->socket_path());
  ASSERT_EQ(::connect(silent, at.get(), sizeof at.addr), 0);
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
  std::filesystem::create_directories(dirs.socket_file() / "in-the-way");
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

// Records the arguments of each later start a primary takes, for a test to wait on.
struct Heard {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> firsts;  // each start's first argument
  SingleInstance::OnSecond callback() {
    return [this](std::vector<std::string> args, std::string) {
      std::lock_guard lock(mu);
      firsts.push_back(args.empty() ? "" : args[0]);
      cv.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return firsts.size() >= n; });
    return firsts;
  }
};

// A socket's folder whose path is longer than a socket address holds is reached all the same: a
// later window start hands over, a headless one is refused, and the next start after the first
// is the primary again. The socket is a file in that folder, gone once the first ends.
TEST(SingleInstance, ASocketFolderOfAnyLengthHandsOver) {
  for (const std::size_t length :
       {std::size_t{1}, std::size_t{100}, std::size_t{120}, std::size_t{250}}) {
    SCOPED_TRACE(length);
    TempDirs dirs;
    dirs.places.socket_dirs = {dirs.root / std::string(length, 'r')};
    Heard heard;
    auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", heard.callback());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE((*first)->primary());
    EXPECT_EQ((*first)->listen_error(), "");
    const auto socket_file = (*first)->socket_path();
    EXPECT_EQ(socket_file, dirs.socket_file());
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"file.xlsx"}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
    EXPECT_EQ(heard.wait_for(1), (std::vector<std::string>{"file.xlsx"}));
    auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.error().why, Why::Running);
    struct stat st {};
    ASSERT_EQ(::lstat(socket_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first->reset();
    later->reset();
    EXPECT_FALSE(std::filesystem::exists(socket_file));
    auto next = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_TRUE((*next)->primary());
  }
}

// Two data folders that share the socket's folder (one runtime folder for all of a user's
// starts) run side by side, and each later start reaches the program of its own data.
TEST(SingleInstance, DataFoldersThatShareTheSocketsFolderKeepApart) {
  TempDirs dirs;
  SingleInstance::Places other = dirs.places;
  other.lock_dir = dirs.root / "other-data";
  std::filesystem::create_directories(other.lock_dir);
  Heard heard_a, heard_b;
  auto a = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", heard_a.callback());
  auto b = SingleInstance::acquire(other, Mode::HandOver, {}, "/", heard_b.callback());
  ASSERT_TRUE(a && b);
  EXPECT_TRUE((*a)->primary() && (*b)->primary());
  EXPECT_NE((*a)->socket_path(), (*b)->socket_path());
  for (const auto* places : {&dirs.places, &other}) {
    const std::string arg = places == &other ? "to-b" : "to-a";
    auto later = SingleInstance::acquire(*places, Mode::HandOver, {arg}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
  }
  EXPECT_EQ(heard_a.wait_for(1), (std::vector<std::string>{"to-a"}));
  EXPECT_EQ(heard_b.wait_for(1), (std::vector<std::string>{"to-b"}));
}

// The socket goes in the first folder that is this user's alone. A symbolic link (even to a
// folder of ours), a file, a folder that cannot be made or a relative path is passed over for
// the next; a folder of ours that gave others rights is narrowed to the user and taken.
TEST(SingleInstance, TheSocketGoesInTheFirstFolderOfThisUsersAlone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& root)> make;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a folder yet to be made", [](const fs::path& root) { return root / "new" / "run"; }, true},
      {"a folder of ours open to all",
       [](const fs::path& root) {
         fs::create_directories(root / "open");
         fs::permissions(root / "open", static_cast<fs::perms>(01777));
         return root / "open";
       },
       true},
      {"a symbolic link to a folder of ours",
       [](const fs::path& root) {
         fs::create_directories(root / "target");
         fs::create_directory_symlink(root / "target", root / "link");
         return root / "link";
       },
       false},
      {"a file",
       [](const fs::path& root) {
         std::ofstream(root / "file") << "x";
         return root / "file";
       },
       false},
      {"below a file",
       [](const fs::path& root) {
         std::ofstream(root / "file") << "x";
         return root / "file" / "run";
       },
       false},
      {"a relative path", [](const fs::path&) { return fs::path("run"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirs dirs;
    const fs::path candidate = c.make(dirs.root);
    const fs::path fallback = dirs.root / "fallback";
    dirs.places.socket_dirs = {candidate, fallback};
    Heard heard;
    auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", heard.callback());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ((*first)->listen_error(), "");
    EXPECT_EQ((*first)->socket_path().parent_path(), c.taken ? candidate : fallback);
    if (c.taken) EXPECT_EQ(mode_of_folder(candidate), 0700u);
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"later"}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
    EXPECT_EQ(heard.wait_for(1), (std::vector<std::string>{"later"}));
  }
}

// No folder of this user's alone: the lock beside the data still keeps a second program off
// it (a window start is told why it reached nobody); without a data folder the lock would be
// in that folder too, so nothing makes sure the start is alone and it is refused.
TEST(SingleInstance, WithoutAFolderOfThisUsersAloneOnlyTheLockHolds) {
  TempDirs dirs;
  std::ofstream(dirs.root / "file") << "x";
  dirs.places.socket_dirs = {dirs.root / "file"};
  auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE((*first)->primary());
  EXPECT_NE((*first)->listen_error().find("not a folder"), std::string::npos)
      << (*first)->listen_error();
  auto window = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", {});
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().why, Why::NotAnswering);
  EXPECT_NE(window.error().text.find("not a folder"), std::string::npos) << window.error().text;
  auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().why, Why::Running);

  dirs.places.lock_dir.clear();
  auto no_data = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().why, Why::Failed);
  EXPECT_NE(no_data.error().text.find("instance lock"), std::string::npos);
}

// Without a data folder the lock is in the socket's folder, and starts meet there as they do
// beside the data.
TEST(SingleInstance, WithoutADataFolderTheLockIsBesideTheSocket) {
  TempDirs dirs;
  dirs.places.lock_dir.clear();
  Heard heard;
  auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", heard.callback());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE((*first)->primary());
  EXPECT_TRUE(std::filesystem::exists(dirs.places.socket_dirs[0] / "instance.lock"));
  auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"later"}, "/", {});
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_FALSE((*later)->primary());
  EXPECT_EQ(heard.wait_for(1), (std::vector<std::string>{"later"}));
  auto headless = SingleInstance::acquire(dirs.places, Mode::Exclusive, {}, "/", {});
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().why, Why::Running);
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

// Another local user took places first: a folder of theirs where ours would be first in line,
// listening there under our socket's name and answering every caller as if it took the start.
// Our first start listens in a folder of ours instead, and our later start hands over to it; the
// other user's program is never spoken to, and it cannot tell our program a start of its own.
// Then the other user listens under our name in a folder of ours that was open to all before a
// start narrowed it: a start asks it (our holder there never listens) and takes no answer from
// it.
TEST(SingleInstance, AnotherUsersFolderOrSocketIsNeverTakenNorTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  namespace fs = std::filesystem;
  TempDirs dirs;
  const fs::path theirs = dirs.root / "shared" / "theirs";
  fs::create_directories(theirs);
  fs::permissions(dirs.root / "shared", static_cast<fs::perms>(01777));
  ASSERT_EQ(
      ::chown(theirs.c_str(), testing::OtherUserListener::kUid, testing::OtherUserListener::kUid),
      0);
  ::chmod(theirs.c_str(), 0700);
  const fs::path ours = dirs.root / "run";
  dirs.places.socket_dirs = {theirs, ours};
  const std::string name = SingleInstance::socket_name(dirs.places.lock_dir);
  {
    testing::OtherUserListener squatter(theirs, {name});
    ASSERT_TRUE(squatter.listening());
    Heard heard;
    auto first = SingleInstance::acquire(dirs.places, Mode::HandOver, {}, "/", heard.callback());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ((*first)->listen_error(), "");
    EXPECT_EQ((*first)->socket_path(), ours / name);
    // 1: the intruder was answered as told; 0: it was not; 2: it could not connect at all.
    const SocketAt at(ours / name);
    const int told = as_other_user([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, at.get(), sizeof at.addr) != 0) return 2;
      const char message[] = R"({"args":["intruder"],"cwd":"/"})";
      if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) < 0) return 0;
      ::shutdown(fd, SHUT_WR);
      char ack = 0;
      return ::recv(fd, &ack, 1, 0) == 1 ? 1 : 0;
    });
    EXPECT_NE(told, 1);
    auto later = SingleInstance::acquire(dirs.places, Mode::HandOver, {"mine"}, "/", {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_FALSE((*later)->primary());
    EXPECT_EQ(heard.wait_for(1), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(squatter.callers(), 0);
  }
  // Our folder, open to all for a while; the other user listens in it under our name.
  dirs.places.socket_dirs = {ours};
  ::chmod(ours.c_str(), 01777);
  testing::OtherUserListener squatter(ours, {name});
  ASSERT_TRUE(squatter.listening());
  const int holder =
      ::open((dirs.places.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  auto start = SingleInstance::acquire(dirs.places, Mode::HandOver, {"secret.xlsx"}, "/", {});
  ::close(holder);
  ASSERT_FALSE(start) << "a start was handed to another user's program";
  EXPECT_EQ(start.error().why, Why::NotAnswering);
  EXPECT_EQ(mode_of_folder(ours), 0700u);
  EXPECT_EQ(squatter.callers(), 1);  // it was asked, and its answer was not taken
}

}  // namespace
}  // namespace qx::desktop::host
