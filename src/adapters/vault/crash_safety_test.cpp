// Kills a writer process with SIGKILL in the middle of vault writes, many times, and checks
// that the file always reads as one whole state: the one before a write or the one after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "adapters/vault/file_vault.hpp"
#include "testing/child_process.hpp"

namespace qx::adapters::vault {
namespace {

namespace fs = std::filesystem;
constexpr int kSlots = 5;
constexpr std::size_t kValueSize = 48 * 1024;  // big enough that a write takes a while
const KeyOptions kNoSecretService{.use_secret_service = false};

std::string value_for(int i) {
  auto head = std::to_string(i) + ":";
  std::string v = head;
  while (v.size() < kValueSize) v += char('a' + i % 26);
  return v;
}

// read_state: the numbers held by the slots, each checked to be a whole value.
std::set<int> read_state(FileVault& v) {
  std::set<int> out;
  for (int s = 0; s < kSlots; ++s) {
    auto r = v.get_now("slot." + std::to_string(s));
    if (!r) {
      EXPECT_EQ(r.error(), ports::VaultError::not_found()) << r.error().display();
      continue;
    }
    int i = std::atoi(r->c_str());
    EXPECT_EQ(*r, value_for(i)) << "slot " << s << " holds a torn value";
    out.insert(i);
  }
  return out;
}

// The writer: continues from what the file holds and writes until it is killed.
TEST(VaultCrashChild, WritesUntilKilled) {
  const char* dir = std::getenv("QX_VAULT_CRASH_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of the crash test";
  auto v = FileVault::open(fs::path(dir) / "vault.json", kNoSecretService);
  auto held = read_state(*v);
  int next = held.empty() ? 0 : *held.rbegin() + 1;
  for (bool announced = false;; ++next) {
    ASSERT_TRUE(v->set_now("slot." + std::to_string(next % kSlots), value_for(next)));
    if (!announced) {
      std::printf("READY\n");
      std::fflush(stdout);
      announced = true;
    }
  }
}

TEST(VaultCrashSafety, KilledWritersLeaveOldOrNewWholeState) {
  std::random_device rd;
  auto dir = fs::temp_directory_path() / ("qx_vault_crash_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto self = fs::read_symlink("/proc/self/exe").string();
  std::mt19937 rng(rd());
  int last_max = -1;
  for (int round = 0, rounds = qx::testing::crash_kill_rounds(); round < rounds; ++round) {
    {
      testing::ChildProcess child(self, {"--gtest_filter=VaultCrashChild.WritesUntilKilled"},
                                  {{"QX_VAULT_CRASH_DIR", dir.string()}});
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.read_line_starting("READY", std::chrono::seconds(20))) << child.output();
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    }  // SIGKILL
    auto v = FileVault::open(dir / "vault.json", kNoSecretService);
    EXPECT_FALSE(v->read_only()) << "round " << round;
    auto held = read_state(*v);
    ASSERT_FALSE(held.empty()) << "round " << round;
    int max = *held.rbegin();
    // After write n the slots hold n-4 .. n: one whole state, never a mix.
    std::set<int> want;
    for (int i = std::max(0, max - kSlots + 1); i <= max; ++i) want.insert(i);
    EXPECT_EQ(held, want) << "round " << round;
    EXPECT_GT(max, last_max) << "every child wrote at least once";
    last_max = max;
    for (auto& e : fs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with("vault.json.unreadable"))
          << "round " << round << ": the file was taken as unreadable";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qx::adapters::vault
