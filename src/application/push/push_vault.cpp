/*
 * Keeps the push run's small per-company entries in the credential vault: watermarks, the skip
 * summary, held vouchers and two flags, each under a key made from the Tally company GUID. Numbers
 * are stored as decimal text and records as JSON text. Reads turn a failure into "nothing there",
 * and writes answer a bool after logging a refusal, so callers carry on without handling vault
 * errors.
 */
#include "application/push/push_vault.hpp"

#include <algorithm>

#include "application/push/push_keys.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";

ports::SecretBytes bytes_of(std::string_view text) {
  return ports::SecretBytes(text.begin(), text.end());
}

}  // namespace

// Turns a write's result into a bool and logs a refusal with its key; the error goes no further
// than the log.
bool kept(const Result<void, ports::VaultError>& written, std::string_view key) {
  if (written) return true;
  QX_WARN(kTarget, "a sync entry could not be saved — written again by the next sync",
          {"key", std::string(key)}, {"error", written.error().display()});
  return false;
}

namespace {

// The shared end of the two overloads below, whose Result types differ: each passes a pointer to
// its error, or null for success. The pointer is used during the call only.
bool batch_kept(const ports::StoreError* refused, std::string_view what, Uuid batch) {
  if (!refused) return true;
  QX_WARN(kTarget, "a batch's state could not be saved — the batch is taken up again as it was",
          {"what", std::string(what)}, {"batch_id", batch.to_string()},
          {"error", refused->display()});
  return false;
}

}  // namespace

bool kept(const Result<void, ports::StoreError>& written, std::string_view what, Uuid batch) {
  return batch_kept(written ? nullptr : &written.error(), what, batch);
}

// Looks at whether the store answered, not at the bool it answered: a successful "false" counts as
// kept too.
bool kept(const Result<bool, ports::StoreError>& written, std::string_view what, Uuid batch) {
  return batch_kept(written ? nullptr : &written.error(), what, batch);
}

// A failed read gives none just like a missing entry, so the caller cannot tell the two apart.
Task<std::optional<std::int64_t>> read_vault_int(ports::CredentialVault& vault, std::string name) {
  auto value = co_await vault.get(std::move(name));
  if (!value) co_return std::nullopt;
  co_return read_watermark_text(std::string(value->begin(), value->end()));
}

Task<bool> write_vault_int(ports::CredentialVault& vault, std::string name, std::int64_t value) {
  // The name is passed on as a copy, not moved, because the log line may still need it.
  co_return kept(co_await vault.set(name, bytes_of(std::to_string(value))), name);
}

// Master and voucher sides are settled separately, each from its local and its server value, so
// one side can lack a local entry without touching the other.
Task<Watermarks> read_local_watermarks(ports::CredentialVault& vault,
                                       std::string tally_company_guid,
                                       std::optional<std::int64_t> server_master,
                                       std::optional<std::int64_t> server_voucher) {
  auto local_master = co_await read_vault_int(
      vault, local_watermark_key(tally_company_guid, WatermarkSide::Master));
  auto local_voucher = co_await read_vault_int(
      vault, local_watermark_key(tally_company_guid, WatermarkSide::Voucher));
  co_return Watermarks{starting_watermark(local_master, server_master),
                       starting_watermark(local_voucher, server_voucher)};
}

// None covers a failed read, a missing entry and text that no longer reads as a SkipSummary. The
// bytes are parsed in place, so `value` has to outlive the parse.
Task<std::optional<SkipSummary>> load_skip_summary(ports::CredentialVault& vault,
                                                   std::string tally_company_guid) {
  auto value = co_await vault.get(skip_summary_key(tally_company_guid));
  if (!value) co_return std::nullopt;
  auto skips = json::read_text<SkipSummary>(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  if (!skips) co_return std::nullopt;
  co_return std::move(*skips);
}

// One lock for the whole process, created on first use. Neither the load nor the save below takes
// it: code that loads, changes and saves must hold it across all three steps, or a concurrent
// change can be overwritten.
AsyncMutex& held_vouchers_lock() {
  static AsyncMutex lock;
  return lock;
}

// An entry that is missing or cannot be read gives an empty set; saving after that replaces
// whatever was stored.
Task<HeldVouchers> load_held_vouchers(ports::CredentialVault& vault,
                                      std::string tally_company_guid) {
  auto value = co_await vault.get(held_vouchers_key(tally_company_guid));
  if (!value) co_return HeldVouchers{};
  auto held = json::read_text<HeldVouchers>(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  if (!held) co_return HeldVouchers{};
  co_return std::move(*held);
}

Task<bool> save_held_vouchers(ports::CredentialVault& vault, std::string tally_company_guid,
                              const HeldVouchers& held) {
  const std::string text = json::write(held);
  // Empty text means the record could not be written as JSON; stopping here leaves the earlier
  // entry in place.
  if (text.empty()) co_return false;
  std::string key = held_vouchers_key(tally_company_guid);
  co_return kept(co_await vault.set(key, bytes_of(text)), key);
}

// A vault that cannot answer counts as "no marker".
Task<bool> has_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid) {
  auto present = co_await vault.contains(recheck_marker_key(tally_company_guid));
  co_return present&&* present;
}

Task<bool> write_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid) {
  std::string key = recheck_marker_key(tally_company_guid);
  // Only the entry's presence is tested by has_recheck_marker, not its content. The info line
  // below follows a successful write only.
  if (!kept(co_await vault.set(key, bytes_of("1")), key)) co_return false;
  QX_INFO(kTarget, "every voucher re-checked after the update");
  co_return true;
}

// Carries on after a failed removal so that as many entries as possible go; the answer is false if
// even one stayed.
Task<bool> clear_push_state(ports::CredentialVault& vault, std::string tally_company_guid) {
  bool cleared = true;
  for (auto& key : cleared_push_keys(tally_company_guid)) {
    auto removed = co_await vault.remove(key);
    if (removed) continue;
    cleared = false;
    QX_WARN(kTarget, "a sync entry of the old link could not be removed", {"key", std::string(key)},
            {"error", removed.error().display()});
  }
  co_return cleared;
}

// A failed lookup reads as "not due".
Task<bool> read_backfill_due(ports::CredentialVault& vault, std::string tally_company_guid) {
  auto due = co_await vault.contains(backfill_due_key(tally_company_guid));
  co_return due&&* due;
}

Task<bool> clear_backfill_due(ports::CredentialVault& vault, std::string tally_company_guid) {
  co_return co_await delete_vault_entry(vault, backfill_due_key(tally_company_guid));
}

}  // namespace qx::app::push
