// Reconciliation manifest records: what one push run read from Tally, sent to the cloud in a
// header and chunks (UploadsGateway::send_recon_manifest / send_recon_chunk). The reconciliation
// code builds and stores them; the ports only carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace qx::ports {

// AlterIdPair: Tally's master and voucher alter-id counters; zeros when they could not be read.
struct AlterIdPair {
  std::int64_t master = 0;
  std::int64_t voucher = 0;
};

// ManifestHeader: what the run was.
struct ManifestHeader {
  std::string run_key;
  std::int64_t integration_id = 0;
  std::string tally_company_guid;
  std::string device_id;
  std::string trigger;
  std::optional<std::string> trigger_reason;
  AlterIdPair w0;
  AlterIdPair w1;
  bool pinned = false;
  bool rewound = false;
  bool complete = false;
  std::vector<std::string> batch_keys;
  Json skip_summary = Json::object();
  Json held_summary;  // null when it could not be built
  std::optional<std::string> balances_as_on;
  std::uint32_t chunks_expected = 0;
};

// ManifestLeg: one ledger's summed amount in a voucher. `ledger_name` is set exactly when
// `ledger_guid` is not.
struct ManifestLeg {
  std::optional<std::string> ledger_guid;
  std::optional<std::string> ledger_name;
  std::int64_t amount_paise = 0;
};

struct ManifestCostAllocation {
  std::optional<std::string> ledger_guid;
  std::optional<std::string> ledger_name;
  std::string cost_centre;
  std::optional<std::string> category;
  std::int64_t amount_paise = 0;
};

struct ManifestVoucher {
  std::string external_id;
  std::string voucher_type;
  std::optional<std::string> reserved_type;
  std::string date;
  std::optional<std::string> number;
  std::int64_t alter_id = 0;
  std::int64_t total_paise = 0;
  std::vector<ManifestLeg> legs;
  bool future_dated = false;
  std::optional<std::string> marker;
  std::vector<ManifestCostAllocation> cost_allocations;
};

struct ManifestBalance {
  std::string ledger_guid;
  std::string ledger_name;
  std::int64_t opening_paise = 0;
  std::int64_t closing_paise = 0;
  std::optional<std::string> parent;
};

struct ManifestStockItem {
  std::string item_guid;
  std::string name;
  std::optional<std::string> unit;
  std::optional<double> closing_qty;
  std::optional<std::int64_t> closing_value_paise;
  std::optional<double> closing_rate;
  std::optional<std::string> costing_method;
};

struct ManifestCostCentre {
  std::string guid;
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
};

// ManifestChunk: one chunk of a run's manifest. `cost_centres` is absent when they could not
// be read.
struct ManifestChunk {
  std::string run_key;
  std::int64_t integration_id = 0;
  std::string tally_company_guid;
  std::uint32_t chunk_no = 0;
  std::vector<ManifestVoucher> vouchers;
  std::vector<ManifestBalance> balances;
  std::vector<ManifestStockItem> stock_items;
  std::optional<std::vector<ManifestCostCentre>> cost_centres;
};

}  // namespace qx::ports
