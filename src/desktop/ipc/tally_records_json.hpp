// The JSON forms of the Tally port's records that the Tally commands answer with (the open
// company's profile, godowns and units, the connection probe), keys in the order the screens
// read. Declared in the port's namespace so the record kit finds them.
#pragma once

#include "common/json/record.hpp"
#include "ports/tally_records.hpp"

namespace qx::ports {

// The unnamed pointer parameter is never read. Its type alone picks the overload, so a null
// TallyGstRegistration pointer is enough to select this one. The return type is deduced, so a
// caller needs this definition in view, not just a declaration, and inline lets several source
// files include it.
inline auto json_record(const TallyGstRegistration*) {
  using namespace qx::json;
  using R = TallyGstRegistration;
  // Each field pairs a hand-written key with a member pointer. Renaming a member breaks the build
  // here but leaves the JSON key as it was, while editing the string changes what the screens
  // receive.
  return record<R>("TallyGstRegistration", field("name", &R::name), field("gstin", &R::gstin),
                   field("state", &R::state), field("registration_type", &R::registration_type),
                   field("gstr1_periodicity", &R::gstr1_periodicity),
                   field("from_date", &R::from_date), field("inactive", &R::inactive));
}

inline auto json_record(const CompanyProfile*) {
  using namespace qx::json;
  using R = CompanyProfile;
  // The top-level gstin and the gst_registrations entry are bound separately, as are address and
  // address_lines; neither key of a pair is derived from the other here.
  return record<R>(
      "CompanyProfile", field("name", &R::name), field("guid", &R::guid),
      field("legal_name", &R::legal_name), field("gstin", &R::gstin), field("address", &R::address),
      field("address_lines", &R::address_lines), field("city", &R::city), field("state", &R::state),
      field("pincode", &R::pincode), field("country", &R::country), field("email", &R::email),
      field("phone", &R::phone), field("mobile", &R::mobile), field("website", &R::website),
      field("pan", &R::pan), field("cin", &R::cin),
      field("financial_year_from", &R::financial_year_from), field("books_from", &R::books_from),
      field("gst_registrations", &R::gst_registrations));
}

inline auto json_record(const StockPlaces*) {
  using namespace qx::json;
  return record<StockPlaces>("StockPlaces", field("godowns", &StockPlaces::godowns),
                             field("units", &StockPlaces::units));
}

inline auto json_record(const DiagStep*) {
  using namespace qx::json;
  // The detail key is bound with no condition on ok, so this description does not tie its presence
  // to a failed step.
  return record<DiagStep>("DiagStep", field("name", &DiagStep::name), field("ok", &DiagStep::ok),
                          field("detail", &DiagStep::detail));
}

// Enumerators are tied to text rather than to their numeric values: TallyProduct::Erp9 pairs with
// "erp9", so reordering the enum leaves the texts unchanged. A new enumerator needs its own row
// here.
inline auto json_enum(const TallyProduct*) {
  return qx::json::enumeration<TallyProduct>({{"prime", TallyProduct::Prime},
                                              {"erp9", TallyProduct::Erp9},
                                              {"unknown", TallyProduct::Unknown}});
}

inline auto json_record(const TallyDiagnostics*) {
  using namespace qx::json;
  using R = TallyDiagnostics;
  // Product, banner and steps are sibling keys, so the individual step results stay nested under
  // steps.
  return record<R>("TallyDiagnostics", field("product", &R::product), field("banner", &R::banner),
                   field("steps", &R::steps));
}

}  // namespace qx::ports
