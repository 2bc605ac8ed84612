// What a Busy sync tells the user: the kinds of records with their labels, the twelve
// progress groups, the issues (at most 200 kept, all counted), the run's states, and the live
// record (`BusySyncSnapshot`) the sync screens follow.
//
//   auto groups = busy_sync_groups();                 // accounts ... journals, all zero
//   groups[*busy_group_of(BusyResourceType::Client)].total += 3;
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "ports/integrations_records.hpp"

namespace qx::app {

// BusyResourceType: the 14 kinds of Busy records, sent by their names ("account" ...).
using BusyResourceType = ports::ResourceType;
inline constexpr std::size_t kBusyKinds = 14;

std::string_view busy_kind_name(BusyResourceType t);
std::string_view busy_kind_label(BusyResourceType t);  // "Accounts", ..., "Journals"
std::optional<BusyResourceType> busy_resource_type_from_name(std::string_view name);

struct BusySyncGroup {
  std::string resource_type;
  std::string label;
  std::uint64_t total = 0, sent = 0, created = 0, updated = 0, deleted = 0, skipped = 0, failed = 0;
  bool operator==(const BusySyncGroup&) const = default;
};

// busy_sync_groups: the twelve groups a run starts with, in their fixed order.
std::vector<BusySyncGroup> busy_sync_groups();
// busy_group_of: the group index of a kind; number_series and stock_voucher have none.
std::optional<std::size_t> busy_group_of(BusyResourceType t);

enum class BusyIssueKind : std::uint8_t { Error, Warning, Skipped };
std::string_view busy_issue_kind_name(BusyIssueKind k);

struct BusySyncIssue {
  BusyIssueKind kind = BusyIssueKind::Warning;
  std::optional<std::string> resource_type;
  std::optional<std::string> reference;
  std::string message;
  bool operator==(const BusySyncIssue&) const = default;
};

inline constexpr std::size_t kBusyIssuesKept = 200;

// BusyIssueList: the kept issues and the count of all.
struct BusyIssueList {
  std::vector<BusySyncIssue> kept;
  std::uint64_t total = 0;
  void push(BusySyncIssue issue) {
    ++total;
    if (kept.size() < kBusyIssuesKept) kept.push_back(std::move(issue));
  }
};

enum class BusySyncState : std::uint8_t {
  Reading,
  Sending,
  Done,
  DoneWithErrors,
  Failed,
  Cancelled
};
std::string_view busy_sync_state_name(BusySyncState s);

struct BusyReadProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const BusyReadProgress&) const = default;
};

// BusySyncSnapshot: the live record of one run.
struct BusySyncSnapshot {
  std::string session_id;
  BusySyncState state = BusySyncState::Reading;
  bool full = false;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string step;
  std::optional<BusyReadProgress> read;
  std::vector<BusySyncGroup> groups;
  std::vector<BusySyncIssue> issues;
  std::uint64_t issues_total = 0;
  std::optional<std::string> message;
};

// serialize_busy_sync_snapshot: the JSON object the sync start and status commands answer.
Json serialize_busy_sync_snapshot(const BusySyncSnapshot& s);

}  // namespace qx::app
