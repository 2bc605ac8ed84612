// The export requests of the company and master reads, built as one line of text each.
// Company names arrive here already escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::adapters::tally {

// collection_envelope: a collection export for one company: `id` names the request and the
// collection; `filter` and `formula` are inserted as given (empty for none).
std::string collection_envelope(std::string_view id, std::string_view company,
                                std::string_view type, std::string_view fetch,
                                std::string_view filter = {}, std::string_view formula = {});

std::string list_companies_envelope();
// company_profile_envelope: the company and its GST tax units, for one company idiom formula.
std::string company_profile_envelope(std::string_view company_formula);
// masters_since_envelope: the ledger masters, only those above `since` when given.
std::string masters_since_envelope(std::string_view company, std::optional<std::int64_t> since);

// Data exports of inline reports over a period ("YYYYMMDD").
std::string voucher_dates_envelope(std::string_view company, std::string_view from,
                                   std::string_view to);
std::string ledger_balances_envelope(std::string_view company, std::string_view from,
                                     std::string_view to);
std::string stock_report_envelope(std::string_view company, std::string_view from,
                                  std::string_view to);

}  // namespace qx::adapters::tally
