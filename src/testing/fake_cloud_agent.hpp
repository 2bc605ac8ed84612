// The fake cloud's agent rails: the drafts (staged resources) the AI agent prepared for an
// upload, their saves with version checks, approval into records (a journal entry draft becomes
// a journal entry, numbered in its voucher type's series), discard and undo; journal entries and
// their posting; the agent lane; the reference lists of the draft forms, the card ledger and the
// TDS estimate. Stateful; script() still wins for refusals and garbled replies.
//
//   FakeCloud cloud;
//   auto id = add_agent_draft(cloud, {{"kind", "journal_entry"}, {"vasp_upload_id", 9},
//                                     {"document", {...}}});
//   ... list, save and approve through the client ...
//   auto entry = fake_agent_state(cloud).journal_entries.at(entry_id);
//
// A draft whose "still_needed" is not empty is refused on approval, with the first sentence as
// its reason and all of them as its warnings.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// FakeVoucherSeries: how the cloud numbers the vouchers it makes (a journal entry approved from a
// draft, a bank line posted to a ledger or against a document): each Tally voucher type
// ("Payment", "Receipt", "Journal", "Contra") its own series, carried on from the last number the
// company's books hold of it, as Tally's automatic numbering carries a series on. Shared by every
// area that makes a voucher.
struct FakeVoucherSeries {
  std::map<std::string, std::int64_t> last;  // by type, as `next` names it
  // next: the type's next number ("payment" and "Payment" are one series; none is "Journal").
  std::string next(const std::string& voucher_type);
};

// number_vouchers_on_from: the cloud's series carry on from these last numbers, by type.
void number_vouchers_on_from(FakeCloud& cloud, std::map<std::string, std::int64_t> last);

struct FakeAgentState {
  std::map<std::int64_t, Json> drafts;           // staged resources as the API writes them
  std::map<std::int64_t, Json> journal_entries;  // made by approving journal entry drafts
  std::int64_t next_id = 9000;
};

// add_agent_draft: a pending draft (version 1) from the given members; answers its id.
std::int64_t add_agent_draft(FakeCloud& cloud, Json draft);
// stage_agent_draft: the same, inside a route handler that already holds the cloud's state.
std::int64_t stage_agent_draft(FakeCloudState& state, Json draft);
// add_journal_entry: a journal entry as the API writes it; answers its id.
std::int64_t add_journal_entry(FakeCloud& cloud, Json entry);
// A copy of the agent state as it stands.
FakeAgentState fake_agent_state(FakeCloud& cloud);

}  // namespace qx::testing
