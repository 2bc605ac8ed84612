// Records that cross the Tally port: what the Tally client reads out of the books of the
// company open in Tally, and the requests the posting code hands it to write.
//
// Amounts, quantities, rates and dates read from Tally's reports stay the text Tally wrote
// (the consumers parse them), except ledger balances and stock values, which are paise.
// Optional fields are empty rather than holding a sentinel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compact_vector.hpp"
#include "common/optional_text.hpp"
#include "common/uuid.hpp"
#include "ports/port_types.hpp"

namespace qx::ports {

// TallyProduct: which Tally answered on the XML port. Texts: "prime", "erp9", "unknown".
enum class TallyProduct { Prime, Erp9, Unknown };

std::string_view to_text(TallyProduct p);

// TallyDetection: the answer of `detect_tally`. A successful detection sets all four flags;
// the stub's leaves them off.
struct TallyDetection {
  TallyProduct product = TallyProduct::Unknown;
  std::optional<std::string> company;  // the company Tally reports as open
  std::optional<std::string> banner;   // trimmed, at most 200 characters
  bool installed = false;
  bool running = false;
  bool odbc_enabled = false;
  bool port_reachable = false;
};

// TallyCompanyRef: the company open in Tally (also read as the first company of a reply).
struct TallyCompanyRef {
  std::string name;
  std::optional<std::string> guid;

  bool operator==(const TallyCompanyRef&) const = default;
};

// TallyCompanyEntry: one company loaded in Tally. `list_companies` fills only `name` and
// gives each entry a fresh version-7 id, so ids differ from one listing to the next; the
// other three fields are carried for the shape of the record and nothing fills them.
struct TallyCompanyEntry {
  Uuid id;
  std::string name;
  std::string guid;
  std::string path;
  std::optional<std::string> books_from;
};

// TallyGstRegistration: one GST registration (tax unit) of the open company.
struct TallyGstRegistration {
  std::string name;
  std::string gstin;
  std::optional<std::string> state;
  std::optional<std::string> registration_type;  // "Regular", "Composition", ...
  std::optional<std::string> gstr1_periodicity;  // "Monthly" or "Quarterly"
  std::optional<std::string> from_date;          // "YYYY-MM-DD"
  bool inactive = false;

  bool operator==(const TallyGstRegistration&) const = default;
};

// CompanyProfile: the open company, read to pre-fill a new cloud company.
struct CompanyProfile {
  std::string name;
  std::optional<std::string> guid;
  std::optional<std::string> legal_name;
  std::optional<std::string> gstin;    // the main GSTIN
  std::optional<std::string> address;  // the lines joined with ", "
  std::vector<std::string> address_lines;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> pincode;
  std::optional<std::string> country;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> mobile;
  std::optional<std::string> website;
  std::optional<std::string> pan;
  std::optional<std::string> cin;
  std::optional<std::string> financial_year_from;  // "YYYY-MM-DD"
  std::optional<std::string> books_from;           // "YYYY-MM-DD"
  std::vector<TallyGstRegistration> gst_registrations;

  bool operator==(const CompanyProfile&) const = default;
};

// StockPlaces: the godown and unit names of a company, each in Tally's order.
struct StockPlaces {
  std::vector<std::string> godowns;
  std::vector<std::string> units;

  bool operator==(const StockPlaces&) const = default;
};

// AlterIds: the highest master and voucher alter ids of the open company; 0 when not read.
struct AlterIds {
  std::int64_t master = 0;
  std::int64_t voucher = 0;

  bool operator==(const AlterIds&) const = default;
};

// DiagStep: one outcome of `probe`.
struct DiagStep {
  std::string name;
  bool ok = false;
  std::string detail;
};

// TallyDiagnostics: the report of `probe`, steps in the order run.
struct TallyDiagnostics {
  TallyProduct product = TallyProduct::Unknown;
  std::optional<std::string> banner;
  std::vector<DiagStep> steps;
};

// TallyGroup: one account group.
struct TallyGroup {
  std::string guid;
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> primary_group;
  std::int64_t alterid = 0;
  bool is_deleted = false;

  bool operator==(const TallyGroup&) const = default;
};

// TallyMasterKind: the kind of a master `pull_masters_since` reads; every one is a ledger.
enum class TallyMasterKind : std::uint8_t { Ledger };

// TallyMaster: one master, as `pull_masters_since` reads it. Balances and limits stay Tally's
// text.
struct TallyMaster {
  std::string name;
  std::string guid;
  std::int64_t alter_id = 0;
  std::string parent;  // empty when Tally gave none
  std::optional<std::string> primary_group;
  std::optional<std::string> opening_balance;
  std::optional<std::string> gstin;
  std::optional<std::string> pan;
  std::optional<std::string> state;
  std::optional<std::string> country;
  std::optional<std::string> gst_registration_type;
  std::optional<std::string> credit_limit;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> pincode;
  std::optional<bool> is_bill_wise;
  bool is_deleted = false;
  TallyMasterKind kind = TallyMasterKind::Ledger;

  bool operator==(const TallyMaster&) const = default;
};
using TallyLedger = TallyMaster;  // every master read is a ledger

// TallyLedgerBalance: one ledger's balances for a period, in paise; positive is a debit.
struct TallyLedgerBalance {
  std::string name;
  std::string guid;  // may be empty
  std::int64_t opening_paise = 0;
  std::int64_t closing_paise = 0;

  bool operator==(const TallyLedgerBalance&) const = default;
};
using LedgerBalance = TallyLedgerBalance;

// TallyInventoryMaster: one unit, stock group or stock item, tagged with its kind
// ("unit", "stock_group" or "stock_item").
struct TallyInventoryMaster {
  std::string kind;
  std::string name;
  std::string guid;
  std::optional<std::string> parent;
  std::optional<std::string> base_units;
  std::optional<std::string> opening_balance;
  std::optional<std::string> gst_type_of_supply;
  std::optional<std::string> hsn_code;
  std::int64_t alter_id = 0;
  bool is_deleted = false;

  bool operator==(const TallyInventoryMaster&) const = default;
};

// TallyStockBalance: one stock item's closing position for a period.
struct TallyStockBalance {
  std::string name;
  std::string guid;
  std::optional<std::string> unit;
  std::optional<double> closing_qty;
  std::optional<std::int64_t> closing_value_paise;
  std::optional<double> closing_rate;
  std::optional<std::string> costing_method;

  bool operator==(const TallyStockBalance&) const = default;
};
using TallyStockItem = TallyStockBalance;

// TallyCostCentre: one cost centre.
struct TallyCostCentre {
  std::string guid;
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::int64_t alterid = 0;

  bool operator==(const TallyCostCentre&) const = default;
};

// NumberingRestart: one restart window of a number series.
struct NumberingRestart {
  std::string date;  // "YYYY-MM-DD", empty when Tally's text was not a date
  std::optional<std::int64_t> begin;
  std::string period;

  bool operator==(const NumberingRestart&) const = default;
};

// VoucherNumberSeries: one number series of a voucher type.
struct VoucherNumberSeries {
  std::string name;
  std::optional<std::string> method;
  std::optional<std::string> style;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> begin;
  bool prevent = false;
  bool prefill = false;
  std::vector<NumberingRestart> restarts;

  bool operator==(const VoucherNumberSeries&) const = default;
};

// TallyVoucherType: one voucher type with its numbering settings.
struct TallyVoucherType {
  std::string guid;
  std::string name;
  std::optional<std::string> parent;
  std::int64_t alterid = 0;
  std::optional<std::string> reserved_name;
  std::optional<std::string> numbering_method;
  bool prevent_duplicates = false;
  std::optional<bool> is_active;
  bool as_mfg = false;
  std::vector<VoucherNumberSeries> series;

  bool operator==(const TallyVoucherType&) const = default;
};

// The voucher records: one TallyVoucherRecord per voucher of the report, with its nested lines.
// Amounts, quantities, rates and dates are Tally's text. A read brings tens of thousands of
// these, most of their optional texts absent, so those are OptionalText and the texts always
// there CompactText (one pointer each; the reader takes their bytes from shared chunks), and the
// lists mostly empty or short (stock lines, bills, cost-centre shares) CompactVector.

// TallyBillAllocation: one bill of a ledger entry.
struct TallyBillAllocation {
  CompactText name;
  OptionalText bill_type;
  CompactText amount;  // empty when Tally gave none
  OptionalText forex_amount;

  bool operator==(const TallyBillAllocation&) const = default;
};

// TallyCostAllocation: one cost-centre share, carrying the category around it.
struct TallyCostAllocation {
  OptionalText category;
  CompactText cost_centre;
  CompactText amount;  // empty when Tally gave none

  bool operator==(const TallyCostAllocation&) const = default;
};

// TallyAccountingAllocation: one ledger share of an inventory entry.
struct TallyAccountingAllocation {
  CompactText ledger_name;
  bool is_deemed_positive = false;
  CompactText amount;  // empty when Tally gave none
  CompactVector<TallyCostAllocation> cost_allocations;

  bool operator==(const TallyAccountingAllocation&) const = default;
};

// TallyBatchAllocation: one godown/batch line of an inventory entry.
struct TallyBatchAllocation {
  OptionalText godown_name;
  OptionalText batch_name;
  OptionalText order_no;
  OptionalText tracking_number;
  OptionalText order_due_date;
  OptionalText actual_qty;
  OptionalText amount;

  bool operator==(const TallyBatchAllocation&) const = default;
};

// TallyVoucherEntry: one ledger posting.
struct TallyVoucherEntry {
  CompactText ledger;
  CompactText amount;               // empty when Tally gave none
  bool is_deemed_positive = false;  // Tally's debit side
  OptionalText forex_amount;
  OptionalText rate_of_exchange;
  CompactVector<TallyBillAllocation> bill_allocations;
  CompactVector<TallyCostAllocation> cost_allocations;

  bool operator==(const TallyVoucherEntry&) const = default;
};

// TallyVoucherItem: one stock line.
struct TallyVoucherItem {
  CompactText stock_item;
  OptionalText billed_qty;
  OptionalText actual_qty;
  OptionalText rate;
  OptionalText amount;
  OptionalText discount;
  OptionalText hsn;
  std::optional<bool> is_deemed_positive;  // empty when Tally said neither yes nor no
  std::vector<TallyAccountingAllocation> accounting_allocations;
  std::vector<TallyBatchAllocation> batch_allocations;

  bool operator==(const TallyVoucherItem&) const = default;
};

// TallyVoucherRecord: one voucher as the books hold it.
struct TallyVoucherRecord {
  CompactText guid;
  std::int64_t alterid = 0;
  CompactText date;  // as the report writes it, e.g. "20-Nov-26"; empty when none
  CompactText voucher_type;
  OptionalText voucher_number;
  OptionalText party;
  OptionalText narration;
  OptionalText reference;
  OptionalText amount;
  OptionalText place_of_supply;
  OptionalText country_of_residence;
  bool is_cancelled = false;
  bool is_optional = false;
  bool is_post_dated = false;
  bool is_invoice = false;
  std::optional<std::int64_t> master_id;
  OptionalText persisted_view;
  OptionalText reference_date;
  OptionalText irn;
  OptionalText gst_registration;
  OptionalText voucher_type_guid;  // not in the report; filled from the types
  OptionalText reserved_type;      // likewise
  OptionalText numbering_method;   // likewise
  OptionalText voucher_number_series;
  OptionalText numbering_style;
  std::vector<TallyVoucherEntry> entries;
  CompactVector<TallyVoucherItem> inventory_entries;

  bool operator==(const TallyVoucherRecord&) const = default;
};
using TallyVoucher = TallyVoucherRecord;

}  // namespace qx::ports
