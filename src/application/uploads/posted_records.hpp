// What this computer remembers of the records it put into Tally, and the commands the web UI
// uses around a push to read and clear the queue of Tally GUID links.
//
// - The pushed map (`uploads.pushed.{company}`): the records this computer posted, each with the
//   ledger it was posted with, keyed by `tally_voucher_number` ("41", "QX-CN-7").
// - `record_already_in_tally`: a document the pre-flight found in Tally already is remembered
//   as pushed and queued for registration, without a second voucher.
// - `report_voucher_out_of_tally`: a voucher gone from Tally leaves the outbox and the cloud is
//   told, under the flush lock.
// - uploads_link_status / uploads_link_retry / uploads_forget_links / uploads_release_unsaved.
//
//   auto status = co_await uploads_link_status(*state, std::nullopt);  // {"pending": 2, ...}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/uploads/record_marker.hpp"
#include "application/uploads/upload_commands.hpp"

namespace qx::app::commands {

using PushedMap = std::map<std::string, std::string>;

// load_pushed_map: an object of texts, else the older array of keys (each with an empty
// value), else empty. For reading only: a change goes through remember_pushed or forget_pushed.
// Given the state, the changes the vault did not take yet are laid over it.
Task<PushedMap> load_pushed_map(ports::CredentialVault& vault, std::int64_t company_id);
Task<PushedMap> load_pushed_map(const AppState& state, std::int64_t company_id);
// remember_pushed / forget_pushed: one change of the map at a time (the `pushed` lock). A
// stored map that does not read is kept aside before the change (as the stored lists are). A
// change the vault does not take (or a map that cannot be read or kept aside) waits in memory,
// laid over every read of the map, and is written with the next write that succeeds; the
// vault's error text is the answer. forget_pushed writes only when one of the keys was there.
Task<Result<void, std::string>> remember_pushed(const AppState& state, std::string key,
                                                std::string value, std::int64_t company_id);
Task<Result<void, std::string>> forget_pushed(const AppState& state, std::int64_t company_id,
                                              std::vector<std::string> keys);
// write_unsaved_pushed: writes the changes that wait in memory; true when none waits any more.
Task<bool> write_unsaved_pushed(const AppState& state);

// save_party_ledger: tells the cloud the Tally ledger a GSTIN was posted to; nothing when either
// text is blank or no one is signed in; a failure is logged.
Task<void> save_party_ledger(const AppState& state, std::string gstin, std::string ledger_name,
                             std::int64_t company_id);

struct AlreadyInTally {
  std::optional<std::string> known_guid;
  std::string via;  // how the pre-flight found it: "marker", "fingerprint", "document"
  std::string resource_type;
  std::string record_id;
  std::string remote_id;
  std::string tally_company;
  std::string date;
  PostingKind kind = PostingKind::Purchase;
  std::string ledger_name;  // trimmed
  std::string gstin;
  std::int64_t company_id = 0;
};
// record_already_in_tally: the words of unsaved_post_notice when what records it here was not
// all saved.
Task<std::optional<std::string>> record_already_in_tally(AppStatePtr state, AlreadyInTally found);

// unsaved_post_notice: the words of a post that is in Tally while its registration, or the
// record of it on this computer, could not be saved; none when both were.
std::optional<std::string> unsaved_post_notice(const Result<void, std::string>& registration,
                                               const Result<void, std::string>& pushed);
// unnoted_post_error: the refusal of a post whose note could not be saved before Tally was to
// take it (QX-UPLOAD-TALLY-SAVE): nothing was sent, and why, given the vault's error text.
AppError unnoted_post_error(std::string_view vault_error);

// outbox_resource_type / cloud_resource_type: "purchase_invoice" / "PurchaseInvoice", ...
std::string_view outbox_resource_type(PostingKind kind);
// report_voucher_out_of_tally: takes the flush lock itself, so the caller must hold none.
Outcome<std::monostate> report_voucher_out_of_tally(const AppState& state, const std::string& token,
                                                    std::int64_t company_id, std::string record_id,
                                                    std::string reason, PostingKind kind);

// The link queue commands. `record_ids`: none counts every record; an empty list counts none.
Outcome<Json> uploads_link_status(const AppState& state,
                                  std::optional<std::vector<std::string>> record_ids);
// uploads_link_retry: a link sweep at once (unless one waits or runs), then the status.
Outcome<Json> uploads_link_retry(AppStatePtr state);
Outcome<Json> uploads_forget_links(const AppState& state, std::vector<std::string> record_ids);
// uploads_release_unsaved: the vouchers Tally never saved leave the link queue, the outbox and
// the pushed map, and the cloud is told, so the next push posts them afresh; the released ones.
Outcome<Json> uploads_release_unsaved(const AppState& state,
                                      std::optional<std::vector<std::string>> record_ids);

}  // namespace qx::app::commands
