/*
 * Builds the JSON body for a new company from the port's input. `put_trimmed` decides for each
 * optional text whether its key appears at all, and the nested address and registrations are built
 * apart and attached only when something was put into them. The input is only read, so one value
 * can be converted repeatedly.
 */
#include "adapters/cloud/company_payload.hpp"

#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {
namespace {

void put_trimmed(Json& object, const char* key, const std::optional<std::string>& text) {
  // Absent, empty and blank texts are treated alike: no key is written.
  if (!text) return;
  std::string_view t = ports::trim(*text);
  if (t.empty()) return;
  object[key] = std::string(t);
}

}  // namespace

Json company_input_to_json(const ports::NewCompany& in) {
  Json body = Json::object();
  // Written even when the trimmed name is empty, unlike the optional texts.
  body["name"] = std::string(ports::trim(in.name));
  put_trimmed(body, "gst", in.gstin);
  put_trimmed(body, "legal_name", in.legal_name);
  put_trimmed(body, "pan", in.pan);
  put_trimmed(body, "constitution", in.constitution);
  put_trimmed(body, "taxpayer_type", in.taxpayer_type);
  put_trimmed(body, "state_name", in.state_name);
  put_trimmed(body, "registration_date", in.registration_date);
  put_trimmed(body, "email", in.email);
  put_trimmed(body, "phone_number", in.phone_number);
  put_trimmed(body, "website", in.website);
  put_trimmed(body, "trade_name", in.trade_name);
  put_trimmed(body, "company_type", in.company_type);

  Json address = Json::object();
  put_trimmed(address, "address_1", in.address_1);
  put_trimmed(address, "address_2", in.address_2);
  put_trimmed(address, "city", in.city);
  put_trimmed(address, "state", in.state);
  put_trimmed(address, "postal_code", in.postal_code);
  put_trimmed(address, "country", in.country);
  if (!address.empty()) body["address"] = std::move(address);

  Json gsts = Json::array();
  for (const auto& g : in.gsts) {
    std::string_view number = ports::trim(g.gst_number);
    // An entry without a number is dropped whole, along with its date and primary flag.
    if (number.empty()) continue;
    Json entry = {{"gst_number", std::string(number)}, {"is_primary", g.is_primary}};
    std::string_view date =
        g.registration_date ? ports::trim(*g.registration_date) : std::string_view();
    // Here a missing or blank date becomes an explicit null, so each entry has all three keys.
    entry["registration_date"] = date.empty() ? Json(nullptr) : Json(std::string(date));
    gsts.push_back(std::move(entry));
  }
  if (!gsts.empty()) body["gsts"] = std::move(gsts);

  if (!in.value_sources.empty()) {
    Json sources = Json::object();
    // Keys and values are not trimmed.
    for (const auto& [k, v] : in.value_sources) sources[k] = v;
    body["value_sources"] = std::move(sources);
  }
  return body;
}

}  // namespace qx::adapters::cloud
