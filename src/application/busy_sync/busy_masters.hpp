// Busy masters (Master1 rows, with their MasterAddressInfo and Folio1 rows) turned into cloud
// records: the group tree indexed by code, the kind each master becomes, its payload with
// parent, primary group, opening balance and references, and a fingerprint of the payload.
// Pure computations over rows already read.
//
//   BusyMasterIndex index;
//   for (auto& row : index_rows) index_busy_master_row(index, row);
//   auto [records, warnings] = busy_masters_to_records(index, page, addresses, openings);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "application/busy_sync/busy_outcomes.hpp"
#include "ports/busy_client.hpp"

namespace qx::app {

struct BusyMasterEntry {
  std::optional<std::int64_t> master_type;
  std::string name;
  std::int64_t parent_group = 0;  // 0: no parent
};
using BusyMasterIndex = std::unordered_map<std::int64_t, BusyMasterEntry>;
using BusyAccountGroups = std::unordered_map<std::int64_t, std::string>;

struct BusyMasterRecord {
  std::string name;
  std::string payload;  // JSON members without the enclosing braces
  std::string fingerprint;
  std::int64_t code = 0;
  std::int64_t depth = -1;  // groups: ancestors on the chain; others -1 (sorts last unsigned)
  BusyResourceType resource_type = BusyResourceType::Account;
};

// index_busy_master_row: enters one index row; its code, or nothing when "Code" is unreadable.
std::optional<std::int64_t> index_busy_master_row(BusyMasterIndex& index,
                                                  const ports::BusyRow& row);

// group_ancestry: the ancestor codes nearest first, and whether the walk reached the top.
std::pair<std::vector<std::int64_t>, bool> group_ancestry(const BusyMasterIndex& index,
                                                          std::int64_t code);

struct BusyMastersConverted {
  std::vector<BusyMasterRecord> records;
  std::vector<BusySyncIssue> warnings;
};
BusyMastersConverted busy_masters_to_records(const BusyMasterIndex& index,
                                             const std::vector<ports::BusyRow>& masters,
                                             const std::vector<ports::BusyRow>& addresses,
                                             const std::vector<ports::BusyRow>& openings);

BusyAccountGroups busy_account_groups(const BusyMasterIndex& index);
BusySyncIssue unreadable_master_codes_issue(std::uint64_t count);

}  // namespace qx::app
