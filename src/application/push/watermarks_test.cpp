/*
 * Tests what a finished session leaves behind. The watermark cases are plain values in a table,
 * while the other two tests run the coroutines against a real file vault in a temporary directory
 * and read the stored entries back. No server is involved: batch() sets the state, status and
 * error that an answer would have left.
 */
#include "application/push/watermarks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "adapters/tally/test_support.hpp"
#include "adapters/vault/file_vault.hpp"
#include "telemetry/capture.hpp"

namespace qx::app::push {
namespace {

using adapters::tally::run_task;
using ports::BatchState;
using ports::PushBatch;

// Status comes before error, so a case that needs only an error passes {} for the status.
PushBatch batch(std::string type, BatchState state, std::int64_t max_alterid, std::string key = "k",
                std::optional<std::string> status = std::nullopt,
                std::optional<std::string> error = std::nullopt) {
  PushBatch b;
  b.resource_type = std::move(type);
  b.state = state;
  b.max_alterid = max_alterid;
  b.batch_key = std::move(key);
  b.dispatch_status = std::move(status);
  b.last_error = std::move(error);
  return b;
}

TEST(Watermarks, SettledClass) {
  using O = std::optional<std::int64_t>;
  struct Case {
    const char* what;
    std::vector<PushBatch> batches;
    // The expected watermarks of the same batch list, one for each class; {} stands for none.
    O master, voucher;
  };
  // In the first case the deferred 90 does not block the class and the maximum of 120 and 90 is
  // kept. In the fourth the dead-lettered 40 counts for masters, while the pending 9 leaves
  // vouchers without a value.
  const Case cases[] = {
      {"a deferred voucher batch counts as settled",
       {batch("sales_invoice", BatchState::Done, 120),
        batch("credit_note", BatchState::Failed, 90, "k", {}, "unsupported: soon")},
       {},
       120},
      {"a failed master batch holds masters only",
       {batch("account", BatchState::Failed, 50, "k", "failed"),
        batch("sales_invoice", BatchState::Done, 70)},
       {},
       70},
      {"all at 0",
       {batch("account", BatchState::Done, 0), batch("sales_invoice", BatchState::Done, 0)},
       {},
       {}},
      {"coming soon, and a pending voucher batch",
       {batch("number_series", BatchState::DeadLetter, 40, "k", "coming_soon"),
        batch("sales_invoice", BatchState::Pending, 9)},
       40,
       {}},
      {"no batches", {}, {}, {}},
      {"\"unsupported\" must lead",
       {batch("vendor", BatchState::Failed, 5, "k", {}, "not unsupported")},
       {},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settled_class_watermark(c.batches, BatchClass::Master), c.master) << c.what;
    EXPECT_EQ(settled_class_watermark(c.batches, BatchClass::Voucher), c.voucher) << c.what;
  }
}

// A file vault in its own directory, removed again at the end. The process id and the test name
// keep parallel runs apart. Two instances alive within one test would share the directory, and the
// second would wipe the first's file.
struct Vault {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("qx-watermarks-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<adapters::vault::FileVault> vault;
  Vault() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Keeps the test to the file, independent of any secret service on the machine.
    vault = adapters::vault::FileVault::open(dir / "vault.json", {.use_secret_service = false});
  }
  ~Vault() { std::filesystem::remove_all(dir); }
  void set(std::string name, std::string text) {
    (void)run_task(vault->set(std::move(name), ports::SecretBytes(text.begin(), text.end())));
  }
  // A name that is not stored and a failed read both come back as nullopt.
  std::optional<std::string> get(std::string name) {
    auto v = run_task(vault->get(std::move(name)));
    if (!v) return std::nullopt;
    return std::string(v->begin(), v->end());
  }
};

// Longer than eight characters on purpose of the checks below: the vault keys contain only
// 1a2b3c4d, so the XYZ must be cut off.
constexpr const char* kGuid = "1a2b3c4dXYZ";

TEST(Watermarks, UnsupportedTypesAndBackfill) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<PushBatch> batches;
    std::optional<std::string> after;
    bool backfill;
  };
  // The first case lists a type once although two batches defer it. The second accepts blanks
  // around the stored JSON and takes the finished type out. The third has text after the array, so
  // the old list is dropped and only debit_note remains. In the fourth a plain failure is neither
  // deferred nor done and changes nothing.
  const Case cases[] = {
      {std::nullopt,
       {batch("credit_note", BatchState::Failed, 1, "k", "coming_soon"),
        batch("credit_note", BatchState::Failed, 2, "k", {}, "unsupported"),
        batch("sales_invoice", BatchState::Done, 3)},
       R"(["credit_note"])",
       false},
      {R"( ["credit_note","debit_note"] )",
       {batch("credit_note", BatchState::Done, 4)},
       R"(["debit_note"])",
       true},
      {R"(["credit_note"] x)",
       {batch("debit_note", BatchState::Failed, 1, "k", "coming_soon")},
       R"(["debit_note"])",
       false},
      {R"(["credit_note"])",
       {batch("credit_note", BatchState::Failed, 1, "k", "failed")},
       R"(["credit_note"])",
       false},
  };
  for (const auto& c : cases) {
    Vault v;
    if (c.stored) v.set("push.unsupported_rts.1a2b3c4d", *c.stored);
    // Must exist before the call, as it can only hold what is logged during its lifetime.
    telemetry::LogCapture cap;
    run_task(update_unsupported_types(*v.vault, kGuid, c.batches));
    EXPECT_EQ(v.get("push.unsupported_rts.1a2b3c4d"), c.after);
    EXPECT_EQ(v.get("push.backfill_due.1a2b3c4d").has_value(), c.backfill);
    // The single log record belongs to the backfill notice. Merely adding a type stays silent.
    EXPECT_EQ(cap.records_for("qx_application::push").size(), c.backfill ? 1u : 0u);
  }
}

TEST(Watermarks, RecheckMarkerOnceEveryRecheckBatchSettled) {
  Vault v;
  // Two batches carry the "-r1-h" mark, one of them still pending. The failed account batch has no
  // such mark and must not hold the marker back.
  std::vector<PushBatch> run = {
      batch("sales_invoice", BatchState::Done, 5,
            "tally-1a2b3c4d-sales_invoice-sales-001-5-r1-h0a0b0c0d"),
      batch("sales_invoice", BatchState::Pending, 6,
            "tally-1a2b3c4d-sales_invoice-sales-002-6-r1-h0a0b0c0e"),
      batch("account", BatchState::Failed, 7, "tally-1a2b3c4d-account-account-001-7", "failed")};
  run_task(settle_ledger_repost(*v.vault, kGuid, run));
  EXPECT_EQ(v.get("push.ledger_repost_v1.1a2b3c4d"), std::nullopt);
  // With this the last marked batch is settled, and the same call now writes the marker.
  run[1].state = BatchState::Done;
  run_task(settle_ledger_repost(*v.vault, kGuid, run));
  EXPECT_EQ(v.get("push.ledger_repost_v1.1a2b3c4d"), "1");
  // A session without any marked batch returns early and leaves the existing marker as it was.
  run_task(settle_ledger_repost(*v.vault, kGuid,
                                {batch("account", BatchState::Done, 1)}));  // no re-check batch
  EXPECT_EQ(v.get("push.ledger_repost_v1.1a2b3c4d"), "1");
}

}  // namespace
}  // namespace qx::app::push
