// The fake cloud's mention look-ups: a fixed catalogue of the company's records (ledgers,
// parties and invoices) searched by a term, grouped by kind, and typed labels resolved to the
// records whose label they name.
#include <algorithm>
#include <cctype>

#include "testing/fake_cloud.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Built on the first call and shared by reference afterwards, so both routes read the same records
// in the same order.
const Json& catalogue() {
  static const Json items = Json::array({
      {{"kind", "ledger"}, {"id", 11}, {"label", "Sales"}, {"slug", "sales"}},
      {{"kind", "ledger"}, {"id", 12}, {"label", "Sales Returns"}, {"slug", "sales-returns"}},
      {{"kind", "party"},
       {"id", "acme-traders"},
       {"label", "Acme Traders"},
       {"gstin", "29ABCDE1234F1Z5"}},
      {{"kind", "invoice"},
       {"id", 7},
       {"label", "INV-7"},
       {"party", "Acme Traders"},
       {"date", "2026-11-30"},
       {"amount", "1,180.00"},
       {"currency", "INR"}},
  });
  return items;
}

}  // namespace

void install_mentions_routes(FakeCloud& cloud) {
  cloud.route("GET", "/api/v1/mentions", [](FakeCall& call) {
    // An empty term is found at position 0 of every label, so it returns the whole catalogue.
    const std::string term = lower(call.query_value("term"));
    Json groups = Json::array();
    for (const auto& item : catalogue()) {
      if (lower(item["label"].get<std::string>()).find(term) == std::string::npos) continue;
      // Groups stand in the order their kind first matches: "sales" gives one ledger group holding
      // ids 11 and 12.
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const Json& g) { return g["kind"] == item["kind"]; });
      if (group == groups.end()) {
        groups.push_back({{"kind", item["kind"]}, {"items", Json::array()}});
        // push_back may move the array's storage, so the iterator is taken anew, pointing at the
        // group just added.
        group = groups.end() - 1;
      }
      (*group)["items"].push_back(item);
    }
    return json_reply(200, Json{{"groups", groups}});
  });
  cloud.route("POST", "/api/v1/mentions/resolve", [](FakeCall& call) {
    Json results = Json::array();
    for (const auto& label : row_value(call.body, "labels", Json::array())) {
      // Each label gets its own entry, in request order, so the caller can pair them by position.
      // A label that is not a string or names no record gets an empty array. The whole label must
      // be equal, apart from case: "sales" resolves to id 11 alone, not to "Sales Returns".
      Json matched = Json::array();
      for (const auto& item : catalogue())
        if (label.is_string() &&
            lower(item["label"].get<std::string>()) == lower(label.get<std::string>()))
          matched.push_back(item);
      results.push_back(matched);
    }
    return json_reply(200, Json{{"results", results}});
  });
}

}  // namespace qx::testing
