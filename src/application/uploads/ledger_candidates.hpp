// Small readers the uploads poster shares: the ledgers it tries, in order, for a document's
// income or expense side, and a party's name and GST number from a vendor or client lookup.
//
//   for (const auto& name : income_or_expense_ledgers(chosen, suggested, chart, "Purchases")) ...
//   auto [name, gst] = party_name_and_gst(co_await uploads->get_vendor(token, company, id));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ports/cloud_error.hpp"

namespace qx::app::uploads {

struct ChartLedger {
  std::string name;
  std::string group;
};

// income_or_expense_ledgers: the names of `first`, then of `second` (each trimmed, empty ones
// skipped), then every chart ledger under a sales, purchase, direct or indirect income or
// expense group (the group trimmed and lower-cased), then `last` once.
std::vector<std::string> income_or_expense_ledgers(const std::vector<std::string>& first,
                                                   const std::vector<std::string>& second,
                                                   const std::vector<ChartLedger>& chart,
                                                   const std::optional<std::string>& last);

struct PartyNameGst {
  std::string name;
  std::optional<std::string> gst_number;
};

// party_name_and_gst / client_name_and_gst: "name" (a client's "client_name") and
// "gst_number" as text (a number printed, empty when absent); a failed lookup gives an empty
// name and no GST number.
PartyNameGst party_name_and_gst(const Result<Json, ports::CloudError>& lookup);
PartyNameGst client_name_and_gst(const Result<Json, ports::CloudError>& lookup);

}  // namespace qx::app::uploads
