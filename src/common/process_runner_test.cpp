#include "common/process_runner.hpp"

#include <gtest/gtest.h>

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

  auto start = std::chrono::steady_clock::now();
  auto slow = run_process("sleep", {"5"}, 200ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, ProcessError::Kind::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  auto no_stdin = run_process("cat", {}, 5s);  // stdin is /dev/null: cat ends at once
  ASSERT_TRUE(no_stdin);
  EXPECT_EQ(no_stdin->out, "");
}

}  // namespace
}  // namespace qx
