// Voucher records: Tally vouchers as the cloud's records (header, ledger entries with bills,
// inventory entries with accounting and batch allocations), and the loop that turns the voucher
// rows of one read into records, held vouchers and counts.
//
//   auto index = push::index_voucher_types(types);
//   push::attach_voucher_types(index, vouchers);
//   auto masters = push::build_push_context(ledgers, groups, inventory, std::move(index));
//   auto invoices = push::build_invoice_guids(vouchers);
//   auto set = push::new_record_set();
//   auto outcome = push::collect_voucher_records(set, vouchers, watermark, masters, invoices,
//   held);
//
// Amounts, quantities and rates travel as the text Tally exported; dates go through
// parse_tally_date. Nothing here fails: a name missing from a lookup leaves its key out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/invoice_guids.hpp"
#include "application/push/record_set.hpp"
#include "application/push/stored_records.hpp"
#include "application/push/voucher_classes.hpp"
#include "ports/push_store.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

// MasterIndex: the lookups of one run, all by exact name; a later entry replaces an earlier.
struct MasterIndex {
  TextMap<std::string> ledger_guids;      // ledger name to GUID
  LedgerGroups ledger_groups;             // ledger name to primary group, else parent
  CashOrBankLedgers cash_or_bank;         // ledgers under Cash-in-Hand or Bank Accounts
  TextMap<std::string> stock_item_guids;  // stock item name to GUID
  TextMap<std::string> stock_item_units;  // stock item name to base unit, when it has one
  VoucherTypeIndex voucher_types;
};

// build_push_context: `groups` are the run's groups, whose chain tells a ledger under a cash
// or bank group.
MasterIndex build_push_context(const std::vector<ports::TallyLedger>& ledgers,
                               const std::vector<ports::TallyGroup>& groups,
                               const std::vector<ports::TallyInventoryMaster>& inventory,
                               VoucherTypeIndex voucher_types);

// sent_guid_hash: the hash a record's GUID is kept under among the records sent.
std::uint64_t sent_guid_hash(std::string_view guid);

// SentIndex: what the cloud was sent of the company's books before this run: record GUID
// hashes to the record kinds (bit i: row i of the record-kind table) they went to.
class SentIndex {
 public:
  SentIndex() = default;
  explicit SentIndex(std::vector<ports::SentKinds> kept) : kept_(std::move(kept)) {}
  std::uint32_t kinds_of(std::uint64_t hash) const;
  bool empty() const { return kept_.empty(); }

 private:
  std::vector<ports::SentKinds> kept_;  // by ascending hash
};

// master_kind_bits: the bits of the record-kind table's master kinds (the rest are vouchers').
std::uint32_t master_kind_bits();
// is_new_ref: a bill type that opens a bill ("New Ref", any letter case, nothing around it).
bool is_new_ref(const OptionalText& bill_type);
// build_invoice_guids: each "New Ref" bill of `vouchers` (a later voucher replaces an earlier
// one) to its voucher's GUID.
InvoiceGuids build_invoice_guids(const std::vector<ports::TallyVoucher>& vouchers);

// attach_voucher_types: attach_voucher_type on every row.
void attach_voucher_types(const VoucherTypeIndex& index, std::vector<ports::TallyVoucher>& rows);

// voucher_to_record: the record's compact JSON text. `kind` is passed for stock vouchers
// only; it adds "kind" and each inventory entry's "side".
std::string voucher_to_record(const ports::TallyVoucher& voucher, const MasterIndex& masters,
                              const InvoiceGuids& invoices,
                              std::optional<std::string_view> kind = std::nullopt);
// append_voucher_record: the same record written at the end of `out`.
void append_voucher_record(std::string& out, const ports::TallyVoucher& voucher,
                           const MasterIndex& masters, const InvoiceGuids& invoices,
                           std::optional<std::string_view> kind = std::nullopt);

// VoucherReadOutcome: what a read left besides the records put into the buckets.
struct VoucherReadOutcome {
  HeldSummary held_counts;  // by reason, then voucher type name (trimmed)
  std::uint32_t optional = 0;
  std::uint32_t non_posting = 0;
  std::uint32_t no_ledger_lines = 0;
  std::int64_t max_alterid_not_sent = 0;    // among held and skipped vouchers; 0 when none
  std::map<std::string, HeldVoucher> held;  // by voucher GUID; a later row replaces
  // The GUIDs sent that `reoffered` names: the held list, whose GUIDs `reoffered` holds, asks
  // about no others, and a set of every GUID sent would cost a node per record.
  TextSet guids_sent;
  TextSet reoffered_sent;
  std::uint64_t records_built = 0;
  // Copies withdrawn from a kind their voucher left (each a cancelled record there).
  std::uint64_t kinds_withdrawn = 0;
};

// collect_voucher_records: for each row in read order. A row at or below the watermark that
// is not re-offered is passed over entirely; held and skipped rows are counted (a cancelled
// held row only raises the highest alter id not sent); records go to the bucket of their
// refined kind. Rows must have been through attach_voucher_type. `sent`, when given, gets each
// record's GUID hash and its bucket's bit. A voucher that `before` says went to other voucher
// kinds (a receipt that gained or lost its bill, and moved between payments and journals) is
// withdrawn from each of them: its record, cancelled and without entries (as Tally keeps a
// cancelled voucher), goes there too, so the cloud never holds one GUID under two kinds.
VoucherReadOutcome collect_voucher_records(
    RecordSet& set, const std::vector<ports::TallyVoucher>& rows, std::int64_t voucher_watermark,
    const MasterIndex& masters, const InvoiceGuids& invoices, const TextSet& reoffered,
    std::vector<ports::SentKinds>* sent = nullptr, const SentIndex* before = nullptr);

// reimport_voucher_to_record: voucher_to_record with the kind passed only for stock vouchers.
std::string reimport_voucher_to_record(const ports::TallyVoucher& voucher, RecordKind kind,
                                       const MasterIndex& masters, const InvoiceGuids& invoices);

// reimport_batch_key: "tally-" prefix "-" resource type "-" kind "-reimport-" and up to 24
// ASCII letters and digits of the request id.
std::string reimport_batch_key(std::string_view guid_prefix, RecordKind kind,
                               std::string_view request_id);

}  // namespace qx::app::push
