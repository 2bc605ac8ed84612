// The Tally GUID link sweep: the background run that learns the Tally GUIDs of posted vouchers
// waiting as pending links, and registers them with the cloud.
//
// One run, under the links lock from start to end: the parked links (no longer looked for in
// Tally) are checked with the cloud and kept only while their record exists; the others are
// read from Tally's Day Book one Tally company and calendar month at a time and found by the
// record marker in their narration, else by their MasterID; once a company's voucher GUIDs are
// shown to be its GUID and the MasterID in hex, the links of later months are worked out
// without reading Tally. The list is saved after every month read. The run never fails: what
// it cannot finish stays in the list for the next one, and its outcome is logged.
//
//   co_await schedule_link_sweep(state, /*wait_for_quiet=*/true);   // after a flush drains
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_state.hpp"
#include "application/uploads/pending_links.hpp"
#include "common/task.hpp"
#include "ports/port_types.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::uploads {

struct LinkWindow {
  std::string tally_company;
  ports::Date from;
  ports::Date to;
  std::vector<PendingLink> links;
};

struct ResolvedLink {
  PendingLink link;
  std::string guid;
};

// group_links_by_month: one window per (Tally company, year, month) of the links' dates, in
// that order; a date that is not "%Y-%m-%d" counts as `today`.
std::vector<LinkWindow> group_links_by_month(std::vector<PendingLink> links, ports::Date today);

// The marker indexes of one read: marker to GUID, and marker to trimmed voucher number;
// cancelled vouchers are in neither, and a later voucher with the same marker wins.
std::map<std::string, std::string> index_guids_by_marker(
    const std::vector<ports::TallyVoucher>& rows);
std::map<std::string, std::string> index_numbers_by_marker(
    const std::vector<ports::TallyVoucher>& rows);

enum class SchemeJudgement { Holds, DoesNotHold, Undecided };
// judge_guid_scheme: decided by the first resolved link with a MasterID above 0.
SchemeJudgement judge_guid_scheme(std::string_view company_guid,
                                  const std::vector<ResolvedLink>& resolved);

struct DerivedLinks {
  std::vector<ResolvedLink> derived;
  std::vector<PendingLink> rest;
};
// derive_scheme_guids: the links of `company_name` with a MasterID above 0 that need no number
// get their derived GUID; the others are the rest. Both keep input order.
DerivedLinks derive_scheme_guids(std::vector<PendingLink> links, std::string_view company_name,
                                 std::string_view company_guid);

// check_parked_links: the parked links whose records the cloud still has, in groups of company
// and document kind, 100 records per question; a question that fails, or whose answer cannot be
// read, keeps its links.
Task<std::vector<PendingLink>> check_parked_links(const AppState& state, const std::string& token,
                                                  std::vector<PendingLink> parked);

struct LinkSweepTiming {
  std::chrono::milliseconds quiet_step{5000};  // the wait while an upload push is recent
};

// schedule_link_sweep: asks for one run unless one waits or runs, in which case that one runs
// once more when it ends; returns at once. With `wait_for_quiet`, the run waits in steps while
// an upload push began less than 45 s ago; an asking without it cuts such a wait short.
Task<void> schedule_link_sweep(AppStatePtr state, bool wait_for_quiet, LinkSweepTiming timing = {});
// run_link_sweep: one run, as above.
Task<void> run_link_sweep(AppStatePtr state);

}  // namespace qx::app::uploads
