// The fake cloud's reconciliation: what the bank lines of a company's booked statements become
// (the twelve line states, matches, ledgers, postings), matching runs over an account, and the
// ordered matching rules with their passes. Used by the banking routes of fake_cloud_banking.cpp;
// the state lives in FakeBankingCompany.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_banking.hpp"

namespace qx::testing::recon {

// The line states a seeded statement's lines take, one line each.
inline const std::vector<std::string> kSeedStates = {"awaiting_matching", "unmatched", "ambiguous",
                                                     "matched",           "posted",    "ignored"};

// seed_line: gives a seeded line its state and what that state carries (a posted line's voucher
// numbered in `series`).
void seed_line(FakeBankingState& st, FakeVoucherSeries& series, FakeBankingCompany& co, Json& line);
void seed_rules(FakeBankingState& st, FakeBankingCompany& co);

// booked: the line's statement is in the books, so the line is on the reconciliation page.
bool booked(const FakeBankingCompany& co, const Json& line);

// link_made_record: the line a record was made from (a draft started on it, then approved)
// names that record as its document, first among its candidates, and reads as matched.
void link_made_record(Json& line, const Json& record_type, const Json& record_id,
                      const Json& record_number);
// release_made_record: the lines naming a record that is gone (its approval undone) let it go
// and are open again.
void release_made_record(FakeBankingCompany& co, const Json& record_type, const Json& record_id);

ScriptedReply entries_list(const FakeCall& c, const FakeBankingCompany& co);
ScriptedReply summary(const FakeCall& c, const FakeBankingCompany& co);
Json entry_view(const FakeBankingCompany& co, const Json& line);

// Single-line writes: the new line, or the refusal.
ScriptedReply entry_write(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& line,
                          const std::string& action);
ScriptedReply entries_post(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co);
ScriptedReply entries_bulk(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co);
// reconcile: matches the account's (or the picked) New and open lines at once; the run is
// recorded as completed and its event kept for the live channel.
ScriptedReply reconcile(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co);
ScriptedReply rule_draft(const FakeBankingCompany& co, const Json& line);
// entry_rules: the rules that fit one line, each with whether it acts on it and why not.
ScriptedReply entry_rules(const FakeBankingCompany& co, const Json& line);

ScriptedReply rules_list(const FakeCall& c, const FakeBankingCompany& co);
ScriptedReply rule_create(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co);
ScriptedReply rule_update(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& rule);
ScriptedReply rule_move(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& rule);
ScriptedReply rule_delete(FakeCall& c, FakeBankingCompany& co, Json& rule);
ScriptedReply rules_preview(FakeCall& c, const FakeBankingCompany& co);
// rule_restore: a deleted rule back at its old place when free, else the bottom.
ScriptedReply rule_restore(FakeBankingState& st, FakeBankingCompany& co, Json& rule);
// rule_test: a pasted narration tried against one rule, as the service's tester answers.
ScriptedReply rule_test(FakeCall& c, const FakeBankingCompany& co, const Json& rule);
ScriptedReply rules_apply(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co);
// rules_impact: the dry run of a rule change (move, enable, disable, delete, save) over the lines.
ScriptedReply rules_impact(FakeCall& c, const FakeBankingCompany& co);

// match_line_now: the fake's matcher on one line (the first open document of its amount), as a
// run on the server would; answers whether it matched.
bool match_line_now(FakeBankingCompany& co, Json& line);

}  // namespace qx::testing::recon
