// The local session reset against a vault that refuses one deletion: every other entry of the
// session and every Busy login still goes, the Busy ports stay, and a second reset changes
// nothing.
#include "application/session/local_session.hpp"

#include <gtest/gtest.h>

#include "application/session/session_vault.hpp"
#include "testing/block_on.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::session {
namespace {

TEST(LocalSession, ARefusedDeletionDoesNotStopTheRest) {
  auto vault = std::make_shared<qx::testing::MemoryVault>();
  for (auto key : keys::kClearOrder) vault->put(std::string(key), "x");
  for (const char* key :
       {"app.active_firm_id", "app.practice_view", "app.active_company_id", "busy.3.user",
        "busy.3.password", "busy.3.port", "busy.7.user", "busy.7.password", "busy.7.port"})
    vault->put(key, "x");
  vault->put("busy.companies", "[7,3]");
  vault->fill_disk({"auth.user_email"});  // this one deletion is refused

  AppState::Adapters a;
  a.vault = vault;
  auto state = AppState::create(std::move(a));
  qx::testing::block_on(clear_local_session(*state));

  auto left = vault->entries();
  EXPECT_EQ(left, (std::map<std::string, std::string>{
                      {"auth.user_email", "x"}, {"busy.3.port", "x"}, {"busy.7.port", "x"}}));
  qx::testing::block_on(clear_local_session(*state));
  EXPECT_EQ(vault->entries(), left);
}

}  // namespace
}  // namespace qx::app::session
