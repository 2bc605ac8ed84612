/*
 * Runs real programs (sh, sleep, cat) through both launchers and checks what comes back: streams
 * and exit code from one, an early exit code or none from the other. In both, a program that
 * cannot be found must be an error, not an exit code.
 */
#include "common/process_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qx {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CapturesOutputExitCodeAndFailures) {
  auto ok = run_process("sh", {"-c", "echo out; echo err >&2; exit 3"}, 5s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->out, "out\n");
  EXPECT_EQ(ok->err, "err\n");
  EXPECT_EQ(ok->exit_code, 3);

  auto missing = run_process("no-such-tool-anywhere", {}, 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ProcessError::Kind::NotAvailable);

  // The 3 s bound sits between the 200 ms limit and the child's own 5 s, so it fails if the call
  // waits for sleep to end.
  auto start = std::chrono::steady_clock::now();
  auto slow = run_process("sleep", {"5"}, 200ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, ProcessError::Kind::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  auto no_stdin = run_process("cat", {}, 5s);  // stdin is /dev/null: cat ends at once
  ASSERT_TRUE(no_stdin);
  EXPECT_EQ(no_stdin->out, "");
}

TEST(LaunchProcess, GivesTheExitOfAQuickProgramAndLeavesASlowOneRunning) {
  auto said_no = launch_process("sh", {"-c", "exit 4"}, 30s);
  ASSERT_TRUE(said_no);
  EXPECT_EQ(*said_no, std::optional<int>(4));

  // The arguments reach the program as they are: nothing reads them as shell words.
  const std::string odd = "a b; $(echo boom) `x` 'q'";
  const auto out = std::filesystem::temp_directory_path() / "launched.txt";
  // sh takes the word after the script as $0, so `odd` is $1 and the path $2; printf %s adds no
  // newline, so the file must equal `odd` exactly.
  auto echoed = launch_process("sh", {"-c", "printf %s \"$1\" > \"$2\"", "sh", odd, out}, 30s);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, std::optional<int>(0));
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), odd);

  // With no time to settle, sleep is still running: the result holds a value, and the optional
  // inside it is empty.
  auto running = launch_process("sleep", {"1"}, 0ms);
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());

  auto missing = launch_process("no-such-tool-anywhere", {}, 30s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ProcessError::Kind::NotAvailable);
}

}  // namespace
}  // namespace qx
