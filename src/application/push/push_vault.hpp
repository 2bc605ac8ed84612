// The push engine's vault entries read and written as a whole: watermarks, held vouchers, the
// one-time re-check marker, and the dropping of a company's push entries with its link.
// Every write is best effort: a vault that cannot be written leaves the old entry, the refusal
// is logged, and the run goes on.
//
//   auto [master, voucher] = co_await push::read_local_watermarks(vault, guid, server_m, server_v);
//   co_await push::save_held_vouchers(vault, guid, held);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "application/push/stored_records.hpp"
#include "common/async_mutex.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/credential_vault.hpp"
#include "ports/store_error.hpp"

namespace qx::app::push {

// kept: whether a write of the sync's own entries or batch rows was taken; a refusal is logged
// at warn. These are written again by the next sync or pass that reaches the same point. A
// batch write answered "not as expected" (false) is no failure.
bool kept(const Result<void, ports::VaultError>& written, std::string_view key);
bool kept(const Result<void, ports::StoreError>& written, std::string_view what, Uuid batch);
bool kept(const Result<bool, ports::StoreError>& written, std::string_view what, Uuid batch);

// read_vault_int: the entry trimmed and read as a signed 64-bit decimal; none when absent,
// unreadable or not such a number.
Task<std::optional<std::int64_t>> read_vault_int(ports::CredentialVault& vault, std::string name);
// write_vault_int: whether the vault took it; a refusal is logged.
Task<bool> write_vault_int(ports::CredentialVault& vault, std::string name, std::int64_t value);

struct Watermarks {
  std::int64_t master = 0;
  std::int64_t voucher = 0;
  bool operator==(const Watermarks&) const = default;
};

// read_local_watermarks: per side the lower of the local watermark (the server's when absent)
// and the server's (0 when it has none), so the local entry can only pull a run back.
Task<Watermarks> read_local_watermarks(ports::CredentialVault& vault,
                                       std::string tally_company_guid,
                                       std::optional<std::int64_t> server_master,
                                       std::optional<std::int64_t> server_voucher);

// held_vouchers_lock: taken around every read-change-write of a held list, so a run
// rewriting it and dispatches dropping imported vouchers from it never undo each other.
AsyncMutex& held_vouchers_lock();

// load_held_vouchers: the held list; empty when absent or unreadable.
Task<HeldVouchers> load_held_vouchers(ports::CredentialVault& vault,
                                      std::string tally_company_guid);

// save_held_vouchers: the whole held list, an empty one included; whether the vault took it
// (a refusal is logged).
Task<bool> save_held_vouchers(ports::CredentialVault& vault, std::string tally_company_guid,
                              const HeldVouchers& held);

// load_skip_summary: the last run's skip summary ("push.skips.{guid8}"); none when absent or
// unreadable.
Task<std::optional<SkipSummary>> load_skip_summary(ports::CredentialVault& vault,
                                                   std::string tally_company_guid);

// The marker that every voucher was re-checked once after an update; any value counts.
Task<bool> has_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid);
Task<bool> write_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid);

// read_backfill_due: whether a full backfill re-import is due for the company
// ("push.backfill_due.{guid8}" is set); an unreadable vault answers no.
Task<bool> read_backfill_due(ports::CredentialVault& vault, std::string tally_company_guid);
// clear_backfill_due: the due mark removed; whether the vault took it.
Task<bool> clear_backfill_due(ports::CredentialVault& vault, std::string tally_company_guid);

// clear_push_state: every push entry of the company but its numbering notes, each deletion
// tried whatever the one before gave; whether every one was taken (a refusal is logged).
Task<bool> clear_push_state(ports::CredentialVault& vault, std::string tally_company_guid);

}  // namespace qx::app::push
