// What a settled session leaves for the next run: the resource types the server does not take
// yet (and the backfill due once it does), the watermark each class of batches may move to,
// and the one-time re-check marker.
//
//   co_await push::update_unsupported_types(vault, guid, batches);
//   auto master = push::settled_class_watermark(batches, push::BatchClass::Master);
//   co_await push::settle_ledger_repost(vault, guid, batches);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/task.hpp"
#include "ports/credential_vault.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

enum class BatchClass { Master, Voucher };

// is_deferred_batch: the server answered "coming_soon", or a last error that begins
// "unsupported".
bool is_deferred_batch(const ports::PushBatch& batch);

// settled_class_watermark: the highest max alter id of the class once every batch of it is done
// or deferred; none when the class has no batch, one is unsettled, or the highest is 0 or less.
std::optional<std::int64_t> settled_class_watermark(const std::vector<ports::PushBatch>& batches,
                                                    BatchClass cls);

// update_unsupported_types: a deferred batch's type joins the stored list; a done batch of a
// listed type takes it out and sets the backfill-due flag.
Task<void> update_unsupported_types(ports::CredentialVault& vault, std::string tally_company_guid,
                                    const std::vector<ports::PushBatch>& batches);

// settle_ledger_repost: writes the re-check marker once every "-r1-h" batch is done or deferred.
Task<void> settle_ledger_repost(ports::CredentialVault& vault, std::string tally_company_guid,
                                const std::vector<ports::PushBatch>& batches);

}  // namespace qx::app::push
