// The fake cloud's agent rails: the drafts (staged resources) the AI agent prepared for an
// upload, their saves with version checks, approval into records (a journal entry draft becomes
// a journal entry), discard and undo; journal entries and their posting; the agent lane; the
// reference lists of the draft forms, the card ledger and the TDS estimate. Stateful; script()
// still wins for refusals and garbled replies.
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

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

struct FakeAgentState {
  std::map<std::int64_t, Json> drafts;           // staged resources as the API writes them
  std::map<std::int64_t, Json> journal_entries;  // made by approving journal entry drafts
  std::int64_t next_id = 9000;
};

// add_agent_draft: a pending draft (version 1) from the given members; answers its id.
std::int64_t add_agent_draft(FakeCloud& cloud, Json draft);
// add_journal_entry: a journal entry as the API writes it; answers its id.
std::int64_t add_journal_entry(FakeCloud& cloud, Json entry);
// A copy of the agent state as it stands.
FakeAgentState fake_agent_state(FakeCloud& cloud);

}  // namespace qx::testing
