#include "adapters/tally/company_profile.hpp"

#include <string>
#include <vector>

#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {
namespace {

struct Details {
  std::optional<std::string> state, from_date, periodicity, registration_type;
  bool inactive = false;
};

struct TaxUnit {
  std::string name;
  std::optional<std::string> gstin, used_for;
  std::vector<Details> details;
  std::optional<Details> open;
};

std::string name_attribute(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  return v ? std::string(trim_ws(*v)) : std::string();
}

void first_wins(std::optional<std::string>& field, const std::optional<std::string>& v) {
  if (!field && v) field = v;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::optional<ports::CompanyProfile> read_company_profile(std::string_view reply) {
  enum class Mode { Outside, Company, Unit } mode = Mode::Outside;
  std::optional<ports::CompanyProfile> kept;
  ports::CompanyProfile company;
  std::optional<std::string> own_gstin;
  std::optional<std::string> kept_own_gstin;
  TaxUnit unit;
  std::vector<ports::TallyGstRegistration> registrations;
  std::vector<std::string_view> stack;
  std::string buffer;

  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      if (mode == Mode::Outside) {
        if (e.name == "COMPANY") {
          company = ports::CompanyProfile{};
          company.name = name_attribute(e);
          own_gstin.reset();
          mode = Mode::Company;
        } else if (e.name == "TAXUNIT") {
          unit = TaxUnit{};
          unit.name = name_attribute(e);
          mode = Mode::Unit;
        }
        continue;
      }
      if (mode == Mode::Unit && stack.empty() && e.name == "GSTREGISTRATIONDETAILS.LIST") {
        unit.open = Details{};
      }
      stack.push_back(e.name);
      buffer.clear();
    } else if (e.kind == XmlEvent::Text) {
      if (!stack.empty()) buffer.append(e.name);
    } else if (e.kind == XmlEvent::Ref) {
      if (!stack.empty()) push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End) {
      if (mode == Mode::Outside) continue;
      if (!stack.empty()) {
        std::string_view name = stack.back();
        stack.pop_back();
        const std::size_t depth = stack.size();  // 0: a direct child
        auto v = profile_text(buffer);
        buffer.clear();
        if (mode == Mode::Company) {
          if (depth == 0) {
            if (name == "GUID") first_wins(company.guid, v);
            else if (name == "BASICCOMPANYFORMALNAME") first_wins(company.legal_name, v);
            else if (name == "GSTREGISTRATIONNUMBER") first_wins(own_gstin, v);
            else if (name == "STATENAME") first_wins(company.state, v);
            else if (name == "PINCODE") first_wins(company.pincode, v);
            else if (name == "COUNTRYNAME") first_wins(company.country, v);
            else if (name == "EMAIL") first_wins(company.email, v);
            else if (name == "PHONENUMBER") first_wins(company.phone, v);
            else if (name == "WEBSITE") first_wins(company.website, v);
            else if (name == "INCOMETAXNUMBER") first_wins(company.pan, v);
            else if (name == "CORPORATEIDENTITYNO") first_wins(company.cin, v);
            else if (name == "NAME") {
              if (trim_ws(company.name).empty() && v) company.name = *v;
            } else if (name == "STARTINGFROM" && v) {
              company.financial_year_from = set_profile_date(company.financial_year_from, *v);
            } else if (name == "BOOKSFROM" && v) {
              company.books_from = set_profile_date(company.books_from, *v);
            }
          } else if (depth == 1) {
            if (name == "ADDRESS" && stack[0] == "ADDRESS.LIST" && v) company.address_lines.push_back(*v);
            if (name == "MOBILENUMBERS" && stack[0] == "MOBILENUMBERS.LIST") first_wins(company.mobile, v);
          }
        } else {
          if (depth == 0) {
            if (name == "GSTREGNUMBER") unit.gstin = v;
            else if (name == "USEDFOR") unit.used_for = v;
            else if (name == "GSTREGISTRATIONDETAILS.LIST" && unit.open) {
              unit.details.push_back(*unit.open);
              unit.open.reset();
            }
          } else if (depth == 1 && unit.open && stack[0] == "GSTREGISTRATIONDETAILS.LIST") {
            if (name == "STATE") unit.open->state = v;
            else if (name == "FROMDATE") unit.open->from_date = v;
            else if (name == "GSTR1PERIODICITY") unit.open->periodicity = v;
            else if (name == "REGISTRATIONTYPE") unit.open->registration_type = v;
            else if (name == "ISINACTIVE") unit.open->inactive = v == "Yes";
          }
        }
        continue;
      }
      // The end of the COMPANY or TAXUNIT element itself.
      if (mode == Mode::Company) {
        if (!kept && !trim_ws(company.name).empty()) {
          kept = company;
          kept_own_gstin = own_gstin;
        }
      } else if ((!unit.used_for || *unit.used_for == "GST") && unit.gstin) {
        const Details* chosen = nullptr;
        for (const auto& d : unit.details) {
          if (!chosen) {
            chosen = &d;
          } else if (d.from_date && (!chosen->from_date || *d.from_date >= *chosen->from_date)) {
            chosen = &d;
          } else if (!d.from_date && !chosen->from_date) {
            chosen = &d;
          }
        }
        ports::TallyGstRegistration reg;
        reg.name = unit.name;
        reg.gstin = upper_ascii(*unit.gstin);
        if (chosen) {
          reg.state = chosen->state;
          reg.registration_type = chosen->registration_type;
          reg.gstr1_periodicity = chosen->periodicity;
          if (chosen->from_date) {
            if (auto d = parse_tally_date(*chosen->from_date)) reg.from_date = iso_date(*d);
          }
          reg.inactive = chosen->inactive;
        }
        bool seen = false;
        for (const auto& other : registrations) seen = seen || other.gstin == reg.gstin;
        if (!seen) registrations.push_back(std::move(reg));
      }
      mode = Mode::Outside;
    }
  }
  if (!kept) return std::nullopt;
  ports::CompanyProfile profile = std::move(*kept);
  if (!profile.address_lines.empty()) profile.address = join(profile.address_lines, ", ");
  profile.gst_registrations = std::move(registrations);
  if (kept_own_gstin) {
    profile.gstin = upper_ascii(*kept_own_gstin);
  } else {
    const ports::TallyGstRegistration* pick = nullptr;
    if (profile.state) {
      for (const auto& g : profile.gst_registrations) {
        if (!g.inactive && g.state == profile.state) {
          pick = &g;
          break;
        }
      }
    }
    if (!pick) {
      for (const auto& g : profile.gst_registrations) {
        if (!g.inactive) {
          pick = &g;
          break;
        }
      }
    }
    if (pick) profile.gstin = pick->gstin;
  }
  return profile;
}

}  // namespace qx::adapters::tally
