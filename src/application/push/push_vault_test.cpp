// The push entries through the real file vault.
#include "application/push/push_vault.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "adapters/tally/test_support.hpp"
#include "adapters/vault/file_vault.hpp"

namespace qx::app::push {
namespace {

using adapters::tally::run_task;

struct Vault {
  std::filesystem::path dir;
  std::shared_ptr<adapters::vault::FileVault> vault;
  Vault() {
    dir = std::filesystem::temp_directory_path() /
          ("qx-push-vault-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    vault = adapters::vault::FileVault::open(dir / "vault.json", {.use_secret_service = false});
  }
  ~Vault() { std::filesystem::remove_all(dir); }
  void set(std::string name, std::string text) {
    ASSERT_TRUE(
        run_task(vault->set(std::move(name), ports::SecretBytes(text.begin(), text.end()))));
  }
  std::optional<std::string> get(std::string name) {
    auto v = run_task(vault->get(std::move(name)));
    if (!v) return std::nullopt;
    return std::string(v->begin(), v->end());
  }
};

constexpr const char* kGuid = "1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809";

TEST(PushVault, IntegerEntries) {
  Vault v;
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {" 42 \n", 42},
      {"+7", 7},
      {"-3", -3},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"4x", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9223372036854775807", INT64_MAX}};
  for (auto [text, expected] : cases) {
    v.set("n", text);
    EXPECT_EQ(run_task(read_vault_int(*v.vault, "n")), expected) << text;
  }
  EXPECT_EQ(run_task(read_vault_int(*v.vault, "absent")), std::nullopt);
  run_task(write_vault_int(*v.vault, "n", -12));
  EXPECT_EQ(v.get("n"), "-12");
}

TEST(PushVault, StartingWatermarks) {
  struct Case {
    std::optional<std::string> local_m, local_v;
    std::optional<std::int64_t> server_m, server_v;
    Watermarks expected;
  };
  const Case cases[] = {
      {"150", "180", 100, 200, {100, 180}},
      {"150", "180", std::nullopt, std::nullopt, {0, 0}},  // no server watermark: from the start
      {std::nullopt, std::nullopt, 100, 200, {100, 200}},
      {"junk", "-5", 100, 200, {100, -5}},
  };
  for (const auto& c : cases) {
    Vault v;
    if (c.local_m) v.set("push.local_wm.1a2b3c4d.master", *c.local_m);
    if (c.local_v) v.set("push.local_wm.1a2b3c4d.voucher", *c.local_v);
    EXPECT_EQ(run_task(read_local_watermarks(*v.vault, kGuid, c.server_m, c.server_v)), c.expected);
  }
}

TEST(PushVault, HeldVouchersAndMarkers) {
  Vault v;
  run_task(save_held_vouchers(*v.vault, kGuid, {}));
  EXPECT_EQ(v.get("push.held.1a2b3c4d"), R"({"vouchers":{}})");
  HeldVouchers held;
  held.vouchers["g2"] = {
      .kind = "order", .voucher_type = "Sales Order", .alterid = 9, .date = "20240401"};
  held.vouchers["g1"] = {.kind = "stock",
                         .voucher_type = "Stock Journal",
                         .alterid = 3,
                         .date = "20240402",
                         .voucher_number = "7",
                         .master_id = 11};
  run_task(save_held_vouchers(*v.vault, kGuid, held));
  EXPECT_EQ(
      v.get("push.held.1a2b3c4d"),
      R"({"vouchers":{"g1":{"kind":"stock","voucher_type":"Stock Journal","alterid":3,"date":"20240402",)"
      R"("voucher_number":"7","master_id":11},"g2":{"kind":"order","voucher_type":"Sales Order",)"
      R"("alterid":9,"date":"20240401"}}})");

  EXPECT_FALSE(run_task(has_recheck_marker(*v.vault, kGuid)));
  v.set("push.ledger_repost_v1.1a2b3c4d", "");  // any value counts
  EXPECT_TRUE(run_task(has_recheck_marker(*v.vault, kGuid)));
}

TEST(PushVault, ClearingKeepsTheNumberingNotes) {
  Vault v;
  run_task(clear_push_state(*v.vault, kGuid));  // nothing there: nothing changes
  const char* entries[] = {"push.local_wm.1a2b3c4d.master",
                           "push.local_wm.1a2b3c4d.voucher",
                           "push.unsupported_rts.1a2b3c4d",
                           "push.backfill_due.1a2b3c4d",
                           "push.skips.1a2b3c4d",
                           "push.held.1a2b3c4d",
                           "push.restore_session.1a2b3c4d",
                           "push.number_series_seeded.1a2b3c4d",
                           "push.ledger_repost_v1.1a2b3c4d",
                           "push.unsent_wm.1a2b3c4d"};
  for (const char* e : entries) v.set(e, "1");
  v.set("push.numbering.1a2b3c4d", R"({"renumbering_types":[]})");
  v.set("push.skips.99999999", "other company");
  run_task(clear_push_state(*v.vault, "1a2b3c4d-different-tail"));  // same guid8, same entries
  for (const char* e : entries) EXPECT_EQ(v.get(e), std::nullopt) << e;
  EXPECT_TRUE(v.get("push.numbering.1a2b3c4d"));
  EXPECT_EQ(v.get("push.skips.99999999"), "other company");
}

}  // namespace
}  // namespace qx::app::push
