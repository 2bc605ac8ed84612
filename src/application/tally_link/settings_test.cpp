/*
 * Checks the vault settings against an in-memory vault: how ids parse, when a binding exists, what
 * the firm view hides, how the machine id is kept, and how old global link entries move to
 * per-company keys. Each test seeds raw entries, runs the coroutines to completion with block_on
 * and then looks at the entries themselves. The migration tests also capture the log, because the
 * "moved" event must appear only when a copy was completed in that run.
 */
#include "application/tally_link/settings.hpp"

#include <gtest/gtest.h>

#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app {
namespace {

using testing::block_on;
using testing::MemoryVault;

// The white space around 42 includes U+3000 and U+00A0, so trimming only ASCII blanks would fail
// here. "+-5" is refused because once the plus is taken off, the minus is no longer accepted as a
// sign. The last two numbers straddle the signed 64-bit limit: the larger one is all digits, yet
// it overflows and reads as no id.
TEST(VaultIdRule, ReadsTrimmedSignedDecimalsOnly) {
  const struct {
    const char* text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {" 42 ", 42},
      {"\u3000"
       "42\u00a0",
       42},
      {"-7", -7},
      {"+5", 5},
      {"42a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"4 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vault_id(c.text), c.id) << "'" << c.text << "'";
}

// The integration id alone decides: company 5 is bound with neither GUID nor name.
TEST(TallyBinding, ExistsExactlyWhenTheIntegrationIdParses) {
  auto vault = std::make_shared<MemoryVault>();
  vault->put("tally.5.integration_id", "17");
  auto b = block_on(load_tally_binding(*vault, 5));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->integration_id, 17);
  EXPECT_FALSE(b->company_guid);
  EXPECT_FALSE(b->company_name);

  // The reverse case: GUID and name are present, but "x17" is no id, so company 6 has no binding.
  vault->put("tally.6.integration_id", "x17");
  vault->put("tally.6.company_guid", "g");
  vault->put("tally.6.company_name", "n");
  EXPECT_FALSE(block_on(load_tally_binding(*vault, 6)));

  // Bytes that are not UTF-8 read as absent.
  vault->put("tally.5.company_name", "Acme\xff");
  EXPECT_FALSE(block_on(load_tally_binding(*vault, 5))->company_name);
}

TEST(CompanySettings, FirmViewHidesTheActiveCompanyAndFirstSyncNeedsItsOwnId) {
  auto vault = std::make_shared<MemoryVault>();
  EXPECT_EQ(block_on(active_company_id_text(*vault)), "");
  vault->put("app.active_company_id", "5");
  vault->put("tally.5.integration_id", "17");
  EXPECT_EQ(block_on(viewed_company_id(*vault)), 5);
  // The flag counts by its presence, so even the text "false" turns the firm view on.
  vault->put("app.practice_view", "false");
  EXPECT_EQ(block_on(viewed_company_id(*vault)), std::nullopt);

  // The firm view flag is still set in this loop; the first-sync check goes by the active company
  // and its binding and ignores it. The marker is trimmed and compared as text with the bound id,
  // so "6" under company 5 does not count.
  for (const auto& [marker, pending] : std::vector<std::pair<std::string, bool>>{
           {"5", true}, {" 5 ", true}, {"6", false}, {"yes", false}}) {
    vault->put("tally.5.first_sync_pending", marker);
    EXPECT_EQ(block_on(is_first_sync_pending(*vault)), pending) << marker;
  }
}

// In the 8-4-4-4-12 layout of a UUID, index 14 is the version digit. The second call finds the id
// in the vault and returns that one.
TEST(MachineId, MadeOnceAndKept) {
  auto vault = std::make_shared<MemoryVault>();
  AppState::Adapters a;
  a.vault = vault;
  auto state = AppState::create(std::move(a));
  const auto id = block_on(ensure_machine_id(*state));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(vault->peek("app.machine_id"), id);
  EXPECT_EQ(block_on(ensure_machine_id(*state)), id);
}

// Seeds a complete link of the old layout for company 9. No active company is set, so a test that
// needs one adds it afterwards.
void put_global_link(MemoryVault& v) {
  v.put("tally.qx_company_id", "9");
  v.put("tally.integration_id", "31");
  v.put("tally.company_guid", "guid-9");
  v.put("tally.company_name", "Acme Traders");
  v.put("tally.first_sync_pending", "9");
  v.put("tally.unlinked_notice", "gone");
}

// Accepts the event name either under "fields" or at the top level of a record, and counts a
// record once at most.
std::size_t migrated_logs(const telemetry::LogCapture& cap) {
  std::size_t n = 0;
  for (const auto& r : cap.records())
    if (r.contains("fields") && r["fields"].value("event", "") == "link_keys_migrated")
      ++n;
    else if (r.value("event", "") == "link_keys_migrated")
      ++n;
  return n;
}

// With no active company in the vault, the move also makes company 9 the active one.
TEST(MigrateLinkKeys, MovesTheSixOldEntriesOnce) {
  telemetry::LogCapture cap;
  MemoryVault vault;
  put_global_link(vault);
  block_on(migrate_link_keys(vault, "https://int.example"));

  EXPECT_EQ(vault.peek("app.api_origin"), "https://int.example");
  EXPECT_EQ(vault.peek("tally.9.integration_id"), "31");
  EXPECT_EQ(vault.peek("tally.9.company_guid"), "guid-9");
  EXPECT_EQ(vault.peek("tally.9.company_name"), "Acme Traders");
  EXPECT_EQ(vault.peek("tally.9.first_sync_pending"), "9");
  EXPECT_EQ(vault.peek("tally.9.unlinked_notice"), "gone");
  EXPECT_EQ(vault.peek("app.active_company_id"), "9");
  for (const char* k : {"tally.qx_company_id", "tally.integration_id", "tally.company_guid",
                        "tally.company_name", "tally.first_sync_pending", "tally.unlinked_notice"})
    EXPECT_FALSE(vault.peek(k)) << k;
  EXPECT_EQ(migrated_logs(cap), 1u);

  // The second start finds no `tally.qx_company_id`, so it stops right after writing the origin.
  // Setting the origin back in the copy lets one comparison prove that no other entry changed.
  const auto before = vault.entries();
  block_on(migrate_link_keys(vault, "https://other.example"));
  auto after = vault.entries();
  EXPECT_EQ(after["app.api_origin"], "https://other.example");
  after["app.api_origin"] = "https://int.example";
  EXPECT_EQ(after, before);
  EXPECT_EQ(migrated_logs(cap), 1u);
}

// An existing `tally.9.integration_id` means the move was already done. Nothing is copied, so 77
// is not overwritten by 31 and the GUID stays absent; the active company stays 3 because its write
// belongs to the skipped step. The old entries are still deleted, without a "moved" event.
TEST(MigrateLinkKeys, KeepsAnActiveCompanyAndAnExistingPerCompanyLink) {
  telemetry::LogCapture cap;
  MemoryVault vault;
  put_global_link(vault);
  vault.put("app.active_company_id", "3");
  vault.put("tally.9.integration_id", "77");
  block_on(migrate_link_keys(vault, "o"));
  EXPECT_EQ(vault.peek("tally.9.integration_id"), "77");
  EXPECT_FALSE(vault.peek("tally.9.company_guid"));
  EXPECT_FALSE(vault.peek("tally.integration_id"));
  EXPECT_EQ(vault.peek("app.active_company_id"), "3");
  EXPECT_EQ(migrated_logs(cap), 0u);
}

TEST(MigrateLinkKeys, ACopyThatDoesNotReadBackKeepsTheOldEntries) {
  telemetry::LogCapture cap;
  MemoryVault vault;
  put_global_link(vault);
  // Company name is the second field copied. The migration judges a copy by reading it back, not
  // by the write's answer, so it stops here: the GUID is already across, the marker, notice and
  // integration id are not.
  vault.drop_writes_to("tally.9.company_name");
  block_on(migrate_link_keys(vault, "o"));

  for (const char* k : {"tally.qx_company_id", "tally.integration_id", "tally.company_guid",
                        "tally.company_name", "tally.first_sync_pending", "tally.unlinked_notice"})
    EXPECT_TRUE(vault.peek(k)) << k;
  EXPECT_EQ(vault.peek("tally.9.company_guid"), "guid-9");  // copied before the failure, kept
  EXPECT_FALSE(vault.peek("tally.9.first_sync_pending"));   // nothing after it
  EXPECT_FALSE(vault.peek("tally.9.integration_id"));       // so the move is not marked done
  EXPECT_FALSE(vault.peek("app.active_company_id"));
  EXPECT_EQ(migrated_logs(cap), 0u);
  // The text is searched in the whole dumped record, and the failed field must be named in the
  // same record as the message.
  bool logged = false;
  for (const auto& r : cap.records())
    if (r.dump().find("could not copy the Tally link to its per-company key") !=
            std::string::npos &&
        r.dump().find("company_name") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);

  // The next start, with a vault that keeps the write, finishes the move.
  MemoryVault next;
  // Carries the half-moved state over as it is. The integration id is still missing there, so all
  // five fields are copied again, the GUID included.
  for (const auto& [k, v] : vault.entries()) next.put(k, v);
  block_on(migrate_link_keys(next, "o"));
  EXPECT_EQ(next.peek("tally.9.company_name"), "Acme Traders");
  EXPECT_EQ(next.peek("tally.9.integration_id"), "31");
  EXPECT_FALSE(next.peek("tally.qx_company_id"));
}

// The origin scopes local records by server: one the vault refuses is said at warn, the move
// goes on, and the next start writes it.
TEST(MigrateLinkKeys, AnOriginTheVaultRefusesIsLoggedAndTheMoveGoesOn) {
  telemetry::LogCapture cap;
  MemoryVault vault;
  put_global_link(vault);
  vault.put("app.api_origin", "https://old.example");
  // Only the origin entry is refused, which keeps the failure apart from the copies that follow.
  vault.fill_disk({"app.api_origin"});
  block_on(migrate_link_keys(vault, "https://int.example"));
  EXPECT_EQ(vault.peek("app.api_origin"), "https://old.example");
  EXPECT_EQ(vault.peek("tally.9.integration_id"), "31");
  EXPECT_FALSE(vault.peek("tally.qx_company_id"));
  EXPECT_EQ(migrated_logs(cap), 1u);
  std::size_t warned = 0;
  for (const auto& r : cap.records_for("qx_application::tally_link"))
    warned +=
        r["level"] == "WARN" &&
        r["fields"]["message"] == "the API origin could not be saved; the next start writes it";
  EXPECT_EQ(warned, 1u);

  // The old entries are gone by now, so this call does nothing but write the origin.
  vault.free_disk();
  block_on(migrate_link_keys(vault, "https://int.example"));
  EXPECT_EQ(vault.peek("app.api_origin"), "https://int.example");
}

}  // namespace
}  // namespace qx::app
