/*
 * Turns one reply into at most one company profile by walking the same text twice, once for
 * COMPANY records and once for TAXUNIT records. In each walk a field table ties a tag and its
 * section to a small setter, which cleans the text and stores it in a builder struct.
 * read_company_profile drives both walks and then merges them. The GSTIN is settled last, because
 * a company without one of its own takes it from the registrations.
 */
#include "adapters/tally/company_profile.hpp"

#include <string>
#include <vector>

#include "adapters/tally/record_walk.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {
namespace {

using walk::Field;
using walk::Prep;
using walk::RecordSpec;
using walk::Section;

std::string name_attribute(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  return v ? std::string(trim_ws(*v)) : std::string();
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The company record. Every field is a direct child of COMPANY (or of its address and mobile
// lists): the profile's fetch list also brings nested lists that carry tags of the same names.
struct CompanyB {
  ports::CompanyProfile profile;
  std::optional<std::string> own_gstin;
};

// The first usable value wins: a set field is left alone, while text that profile_text rejects
// leaves it empty for a later element. True means that this call filled the field.
template <auto M>
bool first_text(CompanyB& b, std::string&& t) {
  auto& field = b.profile.*M;
  if (field) return false;
  field = profile_text(t);
  return field.has_value();
}

// Kept outside the profile so that the merge can tell a GSTIN the company states from one borrowed
// from a registration.
bool own_gstin(CompanyB& b, std::string&& t) {
  if (b.own_gstin) return false;
  b.own_gstin = profile_text(t);
  return b.own_gstin.has_value();
}

// The NAME attribute, stored by the begin hook, has priority; a NAME child fills in only while the
// name is still missing or blank.
bool company_name(CompanyB& b, std::string&& t) {
  if (!trim_ws(b.profile.name).empty()) return false;
  auto v = profile_text(t);
  if (!v) return false;
  b.profile.name = std::move(*v);
  return true;
}

template <auto M>
bool profile_date(CompanyB& b, std::string&& t) {
  auto v = profile_text(t);
  if (!v) return false;
  b.profile.*M = set_profile_date(b.profile.*M, *v);
  return true;
}

bool address_line(CompanyB& b, std::string&& t) {
  auto v = profile_text(t);
  if (!v) return false;
  b.profile.address_lines.push_back(std::move(*v));
  return true;
}

// These ids link the two tables: ADDRESS is taken only inside the section that carries
// kAddressList, so the ids must stay distinct.
constexpr std::uint8_t kAddressList = 1;
constexpr std::uint8_t kMobileList = 2;

constexpr Section<CompanyB> kCompanySections[] = {
    {"ADDRESS.LIST", kAddressList},
    {"MOBILENUMBERS.LIST", kMobileList},
};

constexpr Field<CompanyB> kCompanyFields[] = {
    {"GUID", Prep::Raw, first_text<&ports::CompanyProfile::guid>, walk::kRecordLevel},
    {"BASICCOMPANYFORMALNAME", Prep::Raw, first_text<&ports::CompanyProfile::legal_name>,
     walk::kRecordLevel},
    {"GSTREGISTRATIONNUMBER", Prep::Raw, own_gstin, walk::kRecordLevel},
    {"STATENAME", Prep::Raw, first_text<&ports::CompanyProfile::state>, walk::kRecordLevel},
    {"PINCODE", Prep::Raw, first_text<&ports::CompanyProfile::pincode>, walk::kRecordLevel},
    {"COUNTRYNAME", Prep::Raw, first_text<&ports::CompanyProfile::country>, walk::kRecordLevel},
    {"EMAIL", Prep::Raw, first_text<&ports::CompanyProfile::email>, walk::kRecordLevel},
    {"PHONENUMBER", Prep::Raw, first_text<&ports::CompanyProfile::phone>, walk::kRecordLevel},
    {"WEBSITE", Prep::Raw, first_text<&ports::CompanyProfile::website>, walk::kRecordLevel},
    {"INCOMETAXNUMBER", Prep::Raw, first_text<&ports::CompanyProfile::pan>, walk::kRecordLevel},
    {"CORPORATEIDENTITYNO", Prep::Raw, first_text<&ports::CompanyProfile::cin>, walk::kRecordLevel},
    {"NAME", Prep::Raw, company_name, walk::kRecordLevel},
    {"STARTINGFROM", Prep::Raw, profile_date<&ports::CompanyProfile::financial_year_from>,
     walk::kRecordLevel},
    {"BOOKSFROM", Prep::Raw, profile_date<&ports::CompanyProfile::books_from>, walk::kRecordLevel},
    {"ADDRESS", Prep::Raw, address_line, kAddressList},
    {"MOBILENUMBERS", Prep::Raw, first_text<&ports::CompanyProfile::mobile>, kMobileList},
};

constexpr RecordSpec<CompanyB> kCompany{
    .record = "COMPANY",
    .fields = kCompanyFields,
    .sections = kCompanySections,
    .begin = [](CompanyB& b, const XmlEvent& e) { b.profile.name = name_attribute(e); },
    .direct_children_only = true,
};

// A GST registration (TAXUNIT) with its dated details; the latest dated details stand.
struct Details {
  std::optional<std::string> state, from_date, periodicity, registration_type;
  bool inactive = false;
};

struct TaxUnitB {
  std::string name;
  std::optional<std::string> gstin, used_for;
  std::vector<Details> details;
};

// The last element wins here, and one without usable text clears what an earlier one set.
template <auto M>
bool unit_text(TaxUnitB& b, std::string&& t) {
  b.*M = profile_text(t);
  return true;
}

// Writes to the newest Details entry, so one must exist: the section hook below adds it when a
// details list opens, and the field table ties these tags to that section.
template <auto M>
bool details_text(TaxUnitB& b, std::string&& t) {
  b.details.back().*M = profile_text(t);
  return true;
}

// Anything but exactly Yes, a missing value included, leaves the registration active.
bool details_inactive(TaxUnitB& b, std::string&& t) {
  b.details.back().inactive = profile_text(t) == "Yes";
  return true;
}

constexpr std::uint8_t kDetailsList = 1;

constexpr Section<TaxUnitB> kTaxUnitSections[] = {
    {"GSTREGISTRATIONDETAILS.LIST", kDetailsList, walk::kRecordLevel,
     [](TaxUnitB& b) { b.details.emplace_back(); }},
};

constexpr Field<TaxUnitB> kTaxUnitFields[] = {
    {"GSTREGNUMBER", Prep::Raw, unit_text<&TaxUnitB::gstin>, walk::kRecordLevel},
    {"USEDFOR", Prep::Raw, unit_text<&TaxUnitB::used_for>, walk::kRecordLevel},
    {"STATE", Prep::Raw, details_text<&Details::state>, kDetailsList},
    {"FROMDATE", Prep::Raw, details_text<&Details::from_date>, kDetailsList},
    {"GSTR1PERIODICITY", Prep::Raw, details_text<&Details::periodicity>, kDetailsList},
    {"REGISTRATIONTYPE", Prep::Raw, details_text<&Details::registration_type>, kDetailsList},
    {"ISINACTIVE", Prep::Raw, details_inactive, kDetailsList},
};

constexpr RecordSpec<TaxUnitB> kTaxUnit{
    .record = "TAXUNIT",
    .fields = kTaxUnitFields,
    .sections = kTaxUnitSections,
    .begin = [](TaxUnitB& b, const XmlEvent& e) { b.name = name_attribute(e); },
    .direct_children_only = true,
};

// registration: the unit as the company's GST registration, from its latest dated details
// (undated details count as the latest unless a dated one follows).
ports::TallyGstRegistration registration(const TaxUnitB& unit) {
  // Dates are compared as text, which follows the calendar for eight-digit, year-first values:
  // 20230401 replaces 20170701. On equal dates the later entry wins. An undated entry gives way to
  // a dated one and never replaces it.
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
  // The caller must have checked that the unit has a GSTIN; read_company_profile drops units
  // without one first.
  reg.gstin = upper_ascii(*unit.gstin);
  if (chosen) {
    reg.state = chosen->state;
    reg.registration_type = chosen->registration_type;
    reg.gstr1_periodicity = chosen->periodicity;
    if (chosen->from_date) {
      if (auto d = parse_tally_xml_date(*chosen->from_date)) reg.from_date = iso_date(*d);
    }
    reg.inactive = chosen->inactive;
  }
  return reg;
}

}  // namespace

ReadList<ports::CompanyProfile> read_company_profile(std::string_view reply) {
  ReadList<ports::CompanyProfile> out;
  std::optional<CompanyB> kept;
  // Returning true asks for the next record and false ends the walk, so nameless companies are
  // skipped and the first named one is kept.
  out.fault = walk::walk_records<CompanyB>(reply, kCompany, [&](CompanyB& b) {
    if (trim_ws(b.profile.name).empty()) return true;
    kept = std::move(b);
    return false;
  });

  std::vector<ports::TallyGstRegistration> registrations;
  auto units_fault = walk::walk_records<TaxUnitB>(reply, kTaxUnit, [&](TaxUnitB& unit) {
    if ((unit.used_for && *unit.used_for != "GST") || !unit.gstin) return true;
    auto reg = registration(unit);
    // Both sides are upper case by now, so spellings that differ only in case are one
    // registration. The first stays, even if a later duplicate is active.
    for (const auto& other : registrations) {
      if (other.gstin == reg.gstin) return true;
    }
    registrations.push_back(std::move(reg));
    return true;
  });
  // The first walk stops at the kept company, so a break further on shows only in the second walk,
  // whose callback never ends it early. A fault from the first walk takes precedence.
  if (!out.fault) out.fault = std::move(units_fault);
  if (!kept) return out;

  ports::CompanyProfile profile = std::move(kept->profile);
  if (!profile.address_lines.empty()) profile.address = join(profile.address_lines, ", ");
  profile.gst_registrations = std::move(registrations);
  if (kept->own_gstin) {
    profile.gstin = upper_ascii(*kept->own_gstin);
  } else {
    // No GSTIN of its own: the active registration in the company's state, else the first
    // active one.
    const ports::TallyGstRegistration* pick = nullptr;
    // Two empty optionals compare equal, so without this test a company with no state would prefer
    // a registration with no state. For the state Kerala and the registrations active Goa,
    // inactive Kerala, active Kerala, the third is picked; without that third one, Goa is.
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
    // With every registration inactive, or none at all, the GSTIN stays unset.
    if (pick) profile.gstin = pick->gstin;
  }
  out.items.push_back(std::move(profile));
  return out;
}

}  // namespace qx::adapters::tally
