// The serialised form of NewCompany as the web UI sends it to the create-company commands:
// `name` is required, every other text may be absent or null, `gsts` and `value_sources` are
// empty when absent. A registration by position holds one to three values.
//
//   QX_ARG(ports::NewCompany input, call.args().required<ports::NewCompany>("input"));
#pragma once

#include "common/json/record.hpp"
#include "ports/new_company.hpp"

namespace qx::ports {

inline auto json_record(const NewCompanyGst*) {
  using namespace qx::json;
  return record<NewCompanyGst>("NewCompanyGst", field("gst_number", &NewCompanyGst::gst_number),
                               field("is_primary", &NewCompanyGst::is_primary).defaulted(false),
                               field("registration_date", &NewCompanyGst::registration_date))
      .optionals_may_end_array();
}

inline auto json_record(const NewCompany*) {
  using namespace qx::json;
  using C = NewCompany;
  return record<C>(
      "NewCompany", field("name", &C::name), field("gstin", &C::gstin),
      field("legal_name", &C::legal_name), field("pan", &C::pan),
      field("constitution", &C::constitution), field("taxpayer_type", &C::taxpayer_type),
      field("state_name", &C::state_name), field("registration_date", &C::registration_date),
      field("email", &C::email), field("phone_number", &C::phone_number),
      field("website", &C::website), field("trade_name", &C::trade_name),
      field("company_type", &C::company_type), field("address_1", &C::address_1),
      field("address_2", &C::address_2), field("city", &C::city), field("state", &C::state),
      field("postal_code", &C::postal_code), field("country", &C::country),
      field("gsts", &C::gsts).defaulted(), field("value_sources", &C::value_sources).defaulted());
}

}  // namespace qx::ports
