// Master records: Tally groups, ledgers (accounts, clients, vendors), voucher types (number
// series) and stock items as the cloud's records, and the references of sent records read
// back out of a stored batch so a record error can name the party or voucher it concerns.
//
//   auto groups = push::group_guid_map(tally_groups);
//   push::add_record(set, push::ledger_bucket(ledger, parents), {ledger.alter_id,
//                                                       push::ledger_to_record(ledger, groups)});
//
// Records are compact JSON text with their keys in ascending byte order; amounts stay Tally's
// text. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/push/record_set.hpp"
#include "application/push/stored_records.hpp"
#include "application/push/voucher_classes.hpp"
#include "ports/integrations_records.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

// GroupGuids: each group's exact name to its GUID; a later group replaces an earlier one.
using GroupGuids = TextMap<std::string>;
GroupGuids group_guid_map(const std::vector<ports::TallyGroup>& groups);

// group_record: one account group ("parent" and "parent_guid" only when it has a parent).
std::string group_record(const ports::TallyGroup& group, const GroupGuids& guids);

// sort_by_group_depth: a stable sort by group_depth (limit 64), so every group follows its
// parent and groups of equal depth keep Tally's order.
void sort_by_group_depth(std::vector<ports::TallyGroup>& groups);

// ledger_bucket: ("client", "client") under "Sundry Debtors", ("vendor", "vendor") under
// "Sundry Creditors" (the primary group, or any group on the parent chain, trimmed;
// case-sensitive), else ("account", "account").
RecordKind ledger_bucket(const ports::TallyLedger& ledger, const GroupParents& parents);

// ledger_to_record: the ledger record. Its opening balance keeps Tally's digits (sign
// dropped, separators kept) with "opening_balance_side" "debit" for a leading "-"; a zero
// balance is "0.00" without a side; a blank or unreadable one gives neither key.
std::string ledger_to_record(const ports::TallyLedger& ledger, const GroupGuids& groups);

// voucher_type_to_record: the number-series record of a voucher type; the default series'
// settings appear at the top level as well as under "series".
std::string voucher_type_to_record(const ports::TallyVoucherType& type,
                                   const std::optional<std::string>& base_type);

// voucher_type_records: every type of the index when `all`, else those above the master
// watermark; sorted by alter id, then by the GUID's JSON text.
std::vector<PushRecord> voucher_type_records(const VoucherTypeIndex& index,
                                             std::int64_t master_watermark, bool all);

// stock_item_to_record: "type" is "service" when the GST type of supply is exactly
// "services" in any ASCII case, else "product".
std::string stock_item_to_record(const ports::TallyInventoryMaster& item);

// renumbering_types: the trimmed names of types that renumber after a deletion (from their
// series, and from the vouchers read whose own numbering style says so), sorted, unique.
std::vector<std::string> renumbering_types(const VoucherTypeIndex& index,
                                           const std::vector<ports::TallyVoucher>& vouchers);

// MasterCounts: how many records of each master kind a run built.
struct MasterCounts {
  std::uint64_t groups = 0;
  std::uint64_t ledgers = 0;
  std::uint64_t stock_items = 0;
  std::uint64_t number_series = 0;

  bool operator==(const MasterCounts&) const = default;
};

// MasterRows: the master reads of one run.
struct MasterRows {
  const std::vector<ports::TallyGroup>& groups;
  const std::vector<ports::TallyLedger>& ledgers;
  const std::vector<ports::TallyInventoryMaster>& inventory;
  const VoucherTypeIndex& voucher_types;
};

// collect_master_records: the master records of a run, each kind only for rows altered above
// the master watermark, in this order: groups (parents first, as sort_by_group_depth) into
// ("account", "account"); ledgers in read order into their ledger_bucket; stock items in read
// order; then the number series (every voucher type while `all_number_series`). Parent GUIDs
// come from every group read, not only the ones sent.
MasterCounts collect_master_records(RecordSet& set, const MasterRows& rows,
                                    std::int64_t master_watermark, bool all_number_series);

// RecordRefs: what identifies a sent record to the user.
struct RecordRefs {
  std::optional<std::string> name;
  std::optional<std::string> gstin;
  std::optional<std::string> voucher_number;
  std::optional<std::string> party;
  std::optional<std::string> date;

  bool operator==(const RecordRefs&) const = default;
};

// read_record_refs: GUID (as written) to the references of each record of a batch payload;
// empty when the payload is not a JSON array. Non-blank strings only, trimmed.
TextMap<RecordRefs> read_record_refs(std::string_view payload);

// enrich_record_errors: one RecordErr per error, in order: kind "failed" when absent, the
// record's references when its external id is in the payload, no batch key.
std::vector<RecordErr> enrich_record_errors(const std::vector<ports::RecordError>& errors,
                                            std::string_view payload);

}  // namespace qx::app::push
