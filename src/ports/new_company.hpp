// NewCompany: the input that creates a cloud company, for a signed-in user (AuthGateway) or as
// a client of a CA firm (FirmGateway). The ports pass it on unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::ports {

// NewCompanyGst: one GST registration of the new company.
struct NewCompanyGst {
  std::string gst_number;
  bool is_primary = false;
  std::optional<std::string> registration_date;
};

struct NewCompany {
  std::string name;
  std::optional<std::string> gstin;
  std::optional<std::string> legal_name;
  std::optional<std::string> pan;
  std::optional<std::string> constitution;
  std::optional<std::string> taxpayer_type;
  std::optional<std::string> state_name;
  std::optional<std::string> registration_date;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::optional<std::string> website;
  std::optional<std::string> trade_name;
  std::optional<std::string> company_type;
  std::optional<std::string> address_1;
  std::optional<std::string> address_2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::vector<NewCompanyGst> gsts;
  // value_sources: field name to where its value came from ("tally", "worked_out", "typed").
  std::map<std::string, std::string> value_sources;
};

}  // namespace qx::ports
