// Pending Tally GUID links: vouchers the cloud has registered under their record marker whose
// Tally GUID (or, for a voucher Tally numbered itself, whose number) is still to be read back
// from Tally. They wait as one JSON list in the vault entry `uploads.link_pending` until the
// link sweep finds them in Tally's Day Book and registers their GUIDs, or gives them up.
//
//   auto links = co_await load_pending_links(*state->vault);       // empty when unreadable
//   auto held = co_await state->posting_locks->links.lock();       // before any change
//   auto stored = co_await load_pending_links_for_update(*state->vault);
//   if (stored) co_await save_pending_links(*state->vault, merge_links(*stored, fresh));
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app::uploads {

inline constexpr std::string_view kPendingLinksKey = "uploads.link_pending";
// A link missed by this many sweeps is no longer looked for in Tally (journal entries aside).
inline constexpr std::uint32_t kLinkAttempts = 3;

struct PendingLink {
  std::int64_t company_id = 0;
  std::string resource_type;  // "purchase_invoice", "journal_entry", ...
  std::string record_id;
  std::string remote_id;  // the record marker the voucher carries in its narration
  std::string tally_company;
  std::string date;                         // "%Y-%m-%d"
  std::optional<std::int64_t> last_vch_id;  // 0: Tally took the import but saved no voucher
  std::uint32_t attempts = 0;               // sweeps that missed the voucher, at most 3
  bool needs_number = false;                // Tally numbered it: its number is still to be read

  bool operator==(const PendingLink&) const = default;
};

// The stored form: a compact array of objects, all nine members in field order, with
// "last_vch_id" null when absent. parse_pending_links gives why for text it cannot read whole.
std::string pending_links_text(const std::vector<PendingLink>& links);
Result<std::vector<PendingLink>, std::string> parse_pending_links(std::string_view text);

// load_pending_links: for readers that only look; empty when absent or unreadable.
Task<std::vector<PendingLink>> load_pending_links(ports::CredentialVault& vault);
// load_pending_links_for_update: for a change, under the links lock; unreadable text is kept
// aside first, and none (write nothing) when the vault could not be read.
Task<std::optional<std::vector<PendingLink>>> load_pending_links_for_update(
    ports::CredentialVault& vault);
// save_pending_links: an empty list deletes the entry; false (and a warning) when the vault did
// not take it, the saved list then staying as it was.
Task<bool> save_pending_links(ports::CredentialVault& vault, std::vector<PendingLink> links);
// store_pending_links: the same, answering the vault's error text when it did not take it.
Task<Result<void, std::string>> store_pending_links(ports::CredentialVault& vault,
                                                    std::vector<PendingLink> links);

// The list as this program holds it. When the vault does not take a write (a full disk), the
// list waits in the posting state (`unsaved_links`): every reader and every change starts from
// there, and the next write that succeeds stores it. Writers hold the links lock.
//
// links_in_view: for readers that only look.
Task<std::vector<PendingLink>> links_in_view(const AppState& state);
// links_for_change: for a change, under the links lock; none when the vault could not be read.
Task<std::optional<std::vector<PendingLink>>> links_for_change(const AppState& state);
// keep_links: stores the list, under the links lock. When the vault does not take it, the list
// waits in memory (unless `hold` is false: then what waited before still does) and the vault's
// error text is the answer.
Task<Result<void, std::string>> keep_links(const AppState& state, std::vector<PendingLink> links,
                                           bool hold = true);
// write_unsaved_links: writes the list that waits in memory, taking the links lock; true when
// nothing waits any more.
Task<bool> write_unsaved_links(const AppState& state);

// needs_push: a voucher Tally never saved (MasterID 0) or never showed in three sweeps; the
// sweep parks such links. Journal entries are always looked for.
bool needs_push(const PendingLink& link);
// same_link: the same (company, resource type, record).
bool same_link(const PendingLink& a, const PendingLink& b);
// merge_links: `stored` without the records of `fresh`, then `fresh` with no attempts.
std::vector<PendingLink> merge_links(std::vector<PendingLink> stored,
                                     std::vector<PendingLink> fresh);
// in_id_filter: no filter passes every record; an empty one passes none.
bool in_id_filter(const std::string& record_id, const std::optional<std::set<std::string>>& ids);

}  // namespace qx::app::uploads
