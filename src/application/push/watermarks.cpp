/*
 * Works out from a session's batches what later runs may rely on. All three public functions rest
 * on the same idea of a settled batch, one that is done or that the server has deferred.
 * settled_class_watermark only computes, while the other two read and write vault entries named
 * after the company guid.
 */
#include "application/push/watermarks.hpp"

#include <algorithm>

#include "application/push/push_keys.hpp"
#include "application/push/push_vault.hpp"
#include "application/push/voucher_classes.hpp"
#include "common/json/record.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";

// Every resource type that is not a master type counts as a voucher type, so no batch falls
// outside both classes.
bool in_class(const ports::PushBatch& b, BatchClass cls) {
  return is_master_resource_type(b.resource_type) == (cls == BatchClass::Master);
}

bool settled(const ports::PushBatch& b) {
  return b.state == ports::BatchState::Done || is_deferred_batch(b);
}

}  // namespace

// The batch's state is not looked at: a dead-lettered batch with the status "coming_soon" is
// deferred as well.
bool is_deferred_batch(const ports::PushBatch& batch) {
  if (batch.dispatch_status && *batch.dispatch_status == "coming_soon") return true;
  return batch.last_error && batch.last_error->starts_with("unsupported");
}

std::optional<std::int64_t> settled_class_watermark(const std::vector<ports::PushBatch>& batches,
                                                    BatchClass cls) {
  bool any = false;
  std::int64_t high = 0;
  for (const auto& b : batches) {
    if (!in_class(b, cls)) continue;
    // One open batch withholds the whole class, since moving the watermark past it could leave its
    // records behind.
    if (!settled(b)) return std::nullopt;
    any = true;
    high = std::max(high, b.max_alterid);
  }
  if (!any || high <= 0) return std::nullopt;
  return high;
}

Task<void> update_unsupported_types(ports::CredentialVault& vault, std::string tally_company_guid,
                                    const std::vector<ports::PushBatch>& batches) {
  const std::string key = unsupported_types_key(tally_company_guid);
  std::vector<std::string> types;
  if (auto stored = co_await vault.get(key)) {
    auto read =
        json::read_text<std::vector<std::string>>(std::string(stored->begin(), stored->end()));
    // A stored text that does not parse is treated as an empty list and replaced at the next
    // change.
    if (read) types = std::move(*read);
  }
  bool changed = false;
  bool now_supported = false;
  for (const auto& b : batches) {
    // Looked up afresh for each batch, because an earlier one may have just added or removed the
    // type. Two deferred batches of one type therefore add it once.
    const bool listed = std::find(types.begin(), types.end(), b.resource_type) != types.end();
    if (is_deferred_batch(b)) {
      if (!listed) {
        types.push_back(b.resource_type);
        changed = true;
      }
    } else if (b.state == ports::BatchState::Done && listed) {
      std::erase(types, b.resource_type);
      changed = true;
      now_supported = true;
    }
  }
  if (changed) {
    const std::string text = json::write(types);
    kept(co_await vault.set(key, ports::SecretBytes(text.begin(), text.end())), key);
  }
  if (now_supported) {
    const std::string one = "1";
    std::string due = backfill_due_key(tally_company_guid);
    kept(co_await vault.set(due, ports::SecretBytes(one.begin(), one.end())), due);
    QX_INFO(kTarget,
            "server now accepts a previously-unsupported type — full backfill re-import due");
  }
}

Task<void> settle_ledger_repost(ports::CredentialVault& vault, std::string tally_company_guid,
                                const std::vector<ports::PushBatch>& batches) {
  bool any = false;
  for (const auto& b : batches) {
    // Batches without this mark in their key are ignored, even failed ones.
    if (b.batch_key.find("-r1-h") == std::string::npos) continue;
    // Nothing is written yet, so a later call with the same batches can still set the marker.
    if (!settled(b)) co_return;
    any = true;
  }
  if (!any) co_return;
  const bool marked = co_await has_recheck_marker(vault, tally_company_guid);
  if (marked) co_return;
  co_await write_recheck_marker(vault, tally_company_guid);
}

}  // namespace qx::app::push
