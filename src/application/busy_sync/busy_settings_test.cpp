// The Busy settings as the vault holds them: which saved ports give a login, the list of
// companies with a login, what makes a link, and forgetting a login.
#include "application/busy_sync/busy_settings.hpp"

#include <gtest/gtest.h>

#include "application/busy_sync/busy_logins.hpp"
#include "testing/block_on.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app {
namespace {

using qx::testing::block_on;
using qx::testing::MemoryVault;

TEST(BusySettings, OnlyAPortBusyCanListenOnGivesALogin) {
  struct Case {
    const char* port;
    std::optional<std::uint16_t> loaded;
  };
  const Case cases[] = {{" 981 ", 981},          {"65535", 65535},     {"0", std::nullopt},
                        {"", std::nullopt},      {"+", std::nullopt},  {"-981", std::nullopt},
                        {"65536", std::nullopt}, {"98a", std::nullopt}};
  for (const auto& c : cases) {
    MemoryVault vault;
    vault.put("busy.7.port", c.port);
    vault.put("busy.7.user", "owner");
    vault.put("busy.7.password", "s3cret");
    auto login = block_on(load_busy_login(vault, 7));
    EXPECT_EQ(login ? std::optional(login->port) : std::nullopt, c.loaded) << "'" << c.port << "'";
  }
  MemoryVault part;  // a user but no password entry
  part.put("busy.7.port", "981");
  part.put("busy.7.user", "owner");
  auto login = block_on(load_busy_login(part, 7));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->password, std::nullopt);
  EXPECT_FALSE(usable_busy_login(login, "127.0.0.1"));
}

TEST(BusySettings, TheListOfCompaniesWithALogin) {
  struct Case {
    const char* stored;
    std::set<std::int64_t> read;
  };
  const Case cases[] = {
      {"[19,7,7]", {7, 19}}, {"{\"7\":true}", {}}, {"[1.5]", {}}, {"[7] x", {}}, {"[7,\"9\"]", {}}};
  for (const auto& c : cases) {
    MemoryVault vault;
    vault.put("busy.companies", c.stored);
    EXPECT_EQ(block_on(read_busy_companies(vault)), c.read) << c.stored;
  }
  MemoryVault vault;
  vault.put("busy.companies", "[19,7,7]");
  ASSERT_TRUE(block_on(save_busy_login(vault, 3, 981, "owner", "pw")));
  EXPECT_EQ(vault.peek("busy.companies"), "[3,7,19]");
  // Forgetting the login of a company that is not listed leaves the list as it is.
  vault.put("busy.5.port", "981");
  vault.put("busy.5.user", "u");
  vault.put("busy.5.password", "p");
  EXPECT_TRUE(block_on(forget_busy_login(vault, 5)));
  for (const char* gone : {"busy.5.port", "busy.5.user", "busy.5.password"})
    EXPECT_FALSE(vault.peek(gone)) << gone;
  EXPECT_EQ(vault.peek("busy.companies"), "[3,7,19]");
  // The last company out leaves the empty list, not a deleted entry.
  for (std::int64_t id : {3, 7, 19}) EXPECT_TRUE(block_on(forget_busy_login(vault, id)));
  EXPECT_EQ(vault.peek("busy.companies"), "[]");
}

TEST(BusySettings, ALinkNeedsAReadableIntegrationId) {
  auto linked = [](const char* integration_id) {
    MemoryVault vault;
    if (integration_id) vault.put("busy.7.integration_id", integration_id);
    vault.put("busy.7.company_key", "ct-20240401103000");
    vault.put("busy.7.company_name", "Acme");
    vault.put("busy.7.year_from", "2024-04-01");
    return block_on(load_busy_link(vault, 7));
  };
  EXPECT_FALSE(linked(nullptr));
  EXPECT_FALSE(linked("12a"));
  auto link = linked(" 12 ");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->integration_id, 12);
  EXPECT_EQ(link->books_from, std::nullopt);
  EXPECT_EQ(link->last_sync_at, std::nullopt);
  // A sign may stand before the digits; nothing else may.
  const std::pair<const char*, std::optional<std::int64_t>> ids[] = {
      {"+12", 12},
      {"-12", -12},
      {"+", std::nullopt},
      {"+-12", std::nullopt},
      {"9223372036854775808", std::nullopt}};
  for (const auto& [text, id] : ids) {
    auto l = linked(text);
    EXPECT_EQ(l ? std::optional(l->integration_id) : std::nullopt, id) << text;
  }
}

}  // namespace
}  // namespace qx::app
