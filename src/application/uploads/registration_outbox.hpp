// The registration outbox: vouchers posted into Tally that the cloud has still to record. Each
// waits as a PendingRegistration in the vault entry `uploads.registration_outbox`, so it
// survives a restart. A flush sends the outbox in batches of at most 200 through the
// registration sweep; the outbox task schedules one 10 s after start and every 120 s after that
// while an entry the cloud has refused fewer than three times waits.
//
//   co_spawn(ex, app::uploads::outbox_registration_task(state), detached);
//   co_await app::uploads::schedule_registration_flush(state);  // after adding an entry
//
// Lock order: the flush lock before the outbox lock (both in PostingLocks).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_state.hpp"
#include "application/uploads/link_sweep.hpp"
#include "application/uploads/pending_links.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app::uploads {

inline constexpr std::string_view kOutboxKey = "uploads.registration_outbox";
// An entry the cloud refused this many times is never sent again by a flush.
inline constexpr std::uint32_t kRefusalLimit = 3;
inline constexpr std::size_t kFlushBatch = 200;

// PendingRegistration: one voucher in Tally whose registration with the cloud waits.
struct PendingRegistration {
  std::string entry_id;  // a version-4 UUID text, made when the entry is added without one
  std::int64_t company_id = 0;
  std::string resource_type;  // "purchase_invoice", "journal_entry", ...
  std::string record_id;
  std::string remote_id;  // the record marker the voucher carries in Tally
  std::string tally_company;
  std::string date;  // "%Y-%m-%d"
  std::optional<std::int64_t> last_vch_id;
  std::optional<std::string> known_guid;
  std::optional<ports::TallyPushSnapshot> snapshot;
  std::uint32_t attempts = 0;
  std::optional<std::string> pushed_at;
  std::uint32_t refusals = 0;
  std::optional<std::string> refused;
  bool needs_number = false;
};

// outbox_text / parse_outbox: the stored form (a compact JSON array, every member written, in
// field order). parse_outbox gives why when any part of the text is unreadable: one bad entry
// makes the whole outbox unreadable.
std::string outbox_text(const std::vector<PendingRegistration>& outbox);
Result<std::vector<PendingRegistration>, std::string> parse_outbox(std::string_view text);

// load_registration_outbox: for readers that only look; empty when there is none or it is
// unreadable.
Task<std::vector<PendingRegistration>> load_registration_outbox(ports::CredentialVault& vault);
// load_outbox_for_update: for a change, under the outbox lock; unreadable text is kept aside
// first, and none (write nothing) when the vault could not be read.
Task<std::optional<std::vector<PendingRegistration>>> load_outbox_for_update(
    ports::CredentialVault& vault);
// save_registration_outbox: writes the list, or deletes the entry for an empty list; the
// vault's error text when it did not take it.
Task<Result<void, std::string>> save_registration_outbox(ports::CredentialVault& vault,
                                                         std::vector<PendingRegistration> outbox);

// What the vault did not take waits in the posting state (`unsaved_registrations`,
// `unwritten_departures`) and is laid over the stored outbox: every flush sends it from there,
// and every later write of the outbox that succeeds (a post, a sweep, the outbox task) writes it.
//
// registrations_in_view: the outbox as it stands for this program: the stored entries less the
// departed ones, with the unsaved entries in place of those of the same record.
Task<std::vector<PendingRegistration>> registrations_in_view(const AppState& state);
// write_unsaved_registrations: writes what waits in memory, under the outbox lock; true when
// nothing waits any more.
Task<bool> write_unsaved_registrations(const AppState& state);
// note_posting_intent: before a voucher goes to Tally, its record is noted as a pending link
// (no MasterID, no attempts), so that a run that ends before the registration is saved leaves
// the link sweep something to find by the voucher's marker in the Day Book at the next start.
// The note is what makes the post safe to make: when the vault did not take it (its error text
// is the answer, and it is logged), the voucher is not sent to Tally.
Task<Result<void, std::string>> note_posting_intent(const AppState& state, PendingLink link);
// drop_posting_intent: the note goes once the registration is saved, or when Tally answered that
// it did not take the voucher; a link the sweep has made of it since is left alone.
Task<void> drop_posting_intent(const AppState& state, PendingLink link);
// unsaved_registration_count: how many entries wait in memory only.
std::size_t unsaved_registration_count(const AppState& state);
// disk_full_error: whether a vault error text is the operating system's "disk full".
bool disk_full_error(std::string_view error);

// sendable: refused fewer than kRefusalLimit times.
inline bool sendable(const PendingRegistration& e) { return e.refusals < kRefusalLimit; }

// derived_voucher_guid: the company GUID (trimmed), a hyphen and the MasterID in lower-case
// hexadecimal of at least 8 digits; none for an empty GUID or a MasterID of 0 or less.
std::optional<std::string> derived_voucher_guid(std::string_view company_guid,
                                                std::int64_t master_id);

// registration_for_entry: what the cloud is sent for an entry.
ports::PushRegistration registration_for_entry(const PendingRegistration& entry);

// record_refusal: one more refusal, logged; the third one is reported to the cloud once, in a
// task of its own that nobody waits for.
Task<PendingRegistration> record_refusal(AppStatePtr state, std::string token,
                                         PendingRegistration entry, std::string reason);

// run_registration_sweep: registers one batch, one call per cloud company in ascending
// order, and writes the outbox back (registered entries leave it; refused and unsent ones go to
// its end with one more attempt). True when every entry sent was registered.
Task<bool> run_registration_sweep(AppStatePtr state, std::vector<PendingRegistration> batch);

struct FlushTiming {
  std::chrono::milliseconds pause{1500};  // before each batch
  LinkSweepTiming links{};                // of the link sweep a drained flush schedules
};

// schedule_registration_flush: starts the flush unless one is waiting or running. The flush
// sends batches, `pause` apart, while each is registered in full, and ends at the first that
// is not or when nothing sendable is left. Returns once the flush is spawned, without waiting.
Task<void> schedule_registration_flush(AppStatePtr state, FlushTiming timing = {});

// enqueue_registration: adds a posted voucher's entry (a new time-ordered id when it has none),
// replacing every entry of the same company, resource type and record, at the end of the
// outbox. The caller then schedules a flush. When the vault does not take it, the entry waits
// in memory (sent by the flush, written by the next write that succeeds) and the vault's error
// text is the answer.
Task<Result<void, std::string>> enqueue_registration(const AppState& state,
                                                     PendingRegistration entry);
// remove_from_registration_outbox: drops the record's entries; writes only when one was there.
// Callers that take a voucher out of Tally hold the flush lock around it.
Task<void> remove_from_registration_outbox(const AppState& state, std::string resource_type,
                                           std::string record_id, std::int64_t company_id);

struct OutboxTiming {
  std::chrono::milliseconds start_delay{10000};
  std::chrono::milliseconds interval{120000};
};

// outbox_registration_task: after `start_delay`, and every `interval` after that, writes what
// waits in memory and schedules a flush while the outbox holds a sendable entry. Runs until the
// process ends.
Task<void> outbox_registration_task(AppStatePtr state, OutboxTiming timing = {},
                                    FlushTiming flush = {});

}  // namespace qx::app::uploads
