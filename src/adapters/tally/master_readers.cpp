/*
 * Turns Tally's XML replies into lists of masters, balances and stock items. Most readers pair a
 * working struct with a constexpr table of tags: walk::walk_records fills the struct from the
 * table, and a callback checks it and moves its texts into the finished record. The plain name
 * lists and the latest date need no table and step through XmlReader events themselves. The list
 * readers return what was read together with a fault, so a caller must look at the fault before
 * taking a list as whole. The two readers that return an optional report no fault.
 */
#include "adapters/tally/master_readers.hpp"

#include <unordered_set>

#include "adapters/tally/record_walk.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {
namespace {

using walk::Field;
using walk::kRecordLevel;
using walk::Prep;
using walk::RecordSpec;
using walk::Section;

// A missing NAME attribute and one that is blank after trimming both give nullopt, so callers need
// a single test for a record without a name.
std::optional<std::string> trimmed_name(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  if (!v) return std::nullopt;
  std::string t(trim_ws(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

// Emptiness is tested after clean_text, not before, so a name that cleans away to nothing counts
// as missing and the record goes the same way as one without the attribute.
std::optional<std::string> cleaned_name(const XmlEvent& e) {
  auto v = XmlReader::attribute(e, "NAME");
  if (!v) return std::nullopt;
  std::string t = clean_text(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// The event loops below end on is_last() alone. Asking the reader afterwards is what tells a reply
// read to its end from one that broke off, so call this once the loop is over.
std::optional<std::string> fault_of(const XmlReader& r) {
  if (r.failed()) return r.error();
  return std::nullopt;
}

// Sets the first two members of ReadList and leaves the rest at their defaults;
// read_ledger_balances fills in unreadable afterwards.
template <class T>
ReadList<T> listed(std::vector<T> items, std::optional<std::string> fault) {
  return ReadList<T>{std::move(items), std::move(fault)};
}

// Ledgers. The GSTIN and registration type may stand on the ledger or inside its
// registration details list; the ledger's own win. Texts are only trimmed here: the caller's
// records keep Tally's words, and the three coded fields are cleaned when the record is made.
struct LedgerB {
  // The ledger_ and reg_ pairs keep both candidates apart until the record is complete. The choice
  // between them then does not depend on which element came first in the reply.
  std::optional<std::string> name, guid, parent, primary, opening, ledger_gstin, reg_gstin, pan,
      state, country, ledger_reg_type, reg_reg_type, credit, email, phone, pincode;
  std::optional<std::int64_t> alter_id;
  std::optional<bool> bill_wise;
  std::vector<std::string> address;
};

constexpr std::uint8_t kRegistration = 1;

// The first non-empty answer stands. The test is whether bill_wise is set, not whether it is true,
// so "No" followed by "Yes" stays false. An empty text leaves it unset, which keeps "not stated"
// distinct from "no".
bool ledger_bill_wise(LedgerB& b, std::string&& t) {
  if (b.bill_wise || t.empty()) return false;
  b.bill_wise = iequals_ascii(t, "yes");
  return true;
}

// The last column ties a row to a level. GSTREGISTRATIONTYPE has two rows, one at record level and
// one inside the registration list, and each fills its own slot; without the levels the two could
// not be told apart. PARTYGSTIN and LEDGERGSTIN share one slot, as do LEDGERPHONE and
// LEDGERMOBILE, so a ledger ends up with one GSTIN of its own and one phone.
constexpr Field<LedgerB> kLedgerFields[] = {
    {"GUID", Prep::Trim, walk::first<&LedgerB::guid>},
    {"ALTERID", Prep::Raw, walk::first_int<&LedgerB::alter_id>},
    {"PARENT", Prep::Trim, walk::first<&LedgerB::parent>},
    {"_PRIMARYGROUP", Prep::Trim, walk::first<&LedgerB::primary>},
    {"OPENINGBALANCE", Prep::Trim, walk::first<&LedgerB::opening>},
    {"PARTYGSTIN", Prep::Trim, walk::first<&LedgerB::ledger_gstin>},
    {"LEDGERGSTIN", Prep::Trim, walk::first<&LedgerB::ledger_gstin>},
    {"GSTIN", Prep::Trim, walk::last<&LedgerB::reg_gstin>, kRegistration},
    {"INCOMETAXNUMBER", Prep::Trim, walk::first<&LedgerB::pan>},
    {"LEDSTATENAME", Prep::Trim, walk::first<&LedgerB::state>},
    {"COUNTRYNAME", Prep::Trim, walk::first<&LedgerB::country>, kRecordLevel},
    {"GSTREGISTRATIONTYPE", Prep::Trim, walk::first<&LedgerB::ledger_reg_type>, kRecordLevel},
    {"GSTREGISTRATIONTYPE", Prep::Trim, walk::last<&LedgerB::reg_reg_type>, kRegistration},
    {"ISBILLWISEON", Prep::Trim, ledger_bill_wise},
    {"CREDITLIMIT", Prep::Trim, walk::first<&LedgerB::credit>},
    {"EMAIL", Prep::Trim, walk::first<&LedgerB::email>},
    {"LEDGERPHONE", Prep::Trim, walk::first<&LedgerB::phone>},
    {"LEDGERMOBILE", Prep::Trim, walk::first<&LedgerB::phone>},
    {"ADDRESS", Prep::Trim, walk::append<&LedgerB::address>, kRecordLevel},
    {"PINCODE", Prep::Trim, walk::first<&LedgerB::pincode>},
};
constexpr Section<LedgerB> kLedgerSections[] = {{"LEDGSTREGDETAILS.LIST", kRegistration}};

// Inventory masters (units, stock groups, stock items): cleaned texts, the first one stands.
struct InventoryB {
  std::optional<std::string> name, guid, parent, base, opening, supply, hsn;
  std::optional<std::int64_t> alter_id;
};

// One table serves every kind of inventory master. A tag that a kind does not send leaves its
// optional unset, and the finished record passes that on.
constexpr Field<InventoryB> kInventoryFields[] = {
    {"GUID", Prep::Clean, walk::first<&InventoryB::guid>},
    {"PARENT", Prep::Clean, walk::first<&InventoryB::parent>},
    {"BASEUNITS", Prep::Clean, walk::first<&InventoryB::base>},
    {"OPENINGBALANCE", Prep::Clean, walk::first<&InventoryB::opening>},
    {"GSTTYPEOFSUPPLY", Prep::Clean, walk::first<&InventoryB::supply>},
    {"HSNCODE", Prep::Clean, walk::first<&InventoryB::hsn>},
    {"ALTERID", Prep::Raw, walk::first_int<&InventoryB::alter_id>},
};

// Groups and cost centres share one shape: a NAME attribute, GUID and PARENT, one more text
// field (the primary group, the category) and ALTERID.
struct SimpleB {
  std::optional<std::string> name, guid, parent, extra;
  std::optional<std::int64_t> alter_id;
};

// The array size N counts the literal's closing null, so the view takes N - 1 characters:
// "CATEGORY" arrives as nine and is matched as eight. Keeping the null would make the tag equal to
// no element name. The view points into the literal, which lives as long as the program, so the
// constexpr tables may hold it.
template <std::size_t N>
constexpr std::array<Field<SimpleB>, 4> simple_fields(const char (&extra_tag)[N]) {
  return {{
      {"GUID", Prep::Clean, walk::first<&SimpleB::guid>},
      {"PARENT", Prep::Clean, walk::first<&SimpleB::parent>},
      {std::string_view(extra_tag, N - 1), Prep::Clean, walk::first<&SimpleB::extra>},
      {"ALTERID", Prep::Raw, walk::first_int<&SimpleB::alter_id>},
  }};
}
constexpr auto kGroupFields = simple_fields("_PRIMARYGROUP");
constexpr auto kCostCentreFields = simple_fields("CATEGORY");

// Shared body of read_groups and read_cost_centres. Entries lacking a name or a GUID are skipped
// without a fault, and a missing ALTERID becomes 0.
template <class Record>
ReadList<Record> read_simple_masters(std::string_view reply, std::string_view tag,
                                     std::span<const Field<SimpleB>> fields) {
  std::vector<Record> out;
  RecordSpec<SimpleB> spec{
      .record = tag, .fields = fields, .begin = [](SimpleB& b, const XmlEvent& e) {
        b.name = cleaned_name(e);
      }};
  auto fault = walk::walk_records(reply, spec, [&](SimpleB& b) {
    if (b.name && b.guid) {
      Record rec;
      rec.name = std::move(*b.name);
      rec.guid = std::move(*b.guid);
      rec.parent = parent_unless_primary(b.parent);
      rec.alterid = b.alter_id.value_or(0);
      // The test must be made at compile time: each record type is only asked for the member its
      // own branch names, and a plain if would need both members in both types.
      if constexpr (std::is_same_v<Record, ports::TallyGroup>)
        rec.primary_group = std::move(b.extra);
      else
        rec.category = std::move(b.extra);
      out.push_back(std::move(rec));
    }
    return true;
  });
  return listed(std::move(out), std::move(fault));
}

// Voucher types with their number series and each series' restarts. A series counts when it
// has a name, a restart when it has both a date and a period.
struct VoucherTypeB : ports::TallyVoucherType {
  // These three are working state beside the inherited record. The open_ members hold the series
  // and the restart being read until their sections close; parent_text waits for the end of the
  // record, where it is turned into parent.
  std::optional<std::string> parent_text;
  ports::VoucherNumberSeries open_series;
  ports::NumberingRestart open_restart;
};

constexpr std::uint8_t kSeries = 1;
constexpr std::uint8_t kRestart = 2;

// Each ALTERID at record level overwrites the one before, and a text that is not a number sets 0.
// The other masters use first_int for this tag instead.
bool type_alter_id(VoucherTypeB& b, std::string&& t) {
  b.alterid = parse_tally_int(trim_ws(t)).value_or(0);
  return true;
}
// A blank element puts the flag back to unset, even after an earlier answer, so that blank is not
// read as "no".
bool type_is_active(VoucherTypeB& b, std::string&& t) {
  if (trim_ws(t).empty())
    b.is_active.reset();
  else
    b.is_active = is_yes(t);
  return true;
}
bool series_name(VoucherTypeB& b, std::string&& t) {
  b.open_series.name = std::move(t);
  return true;
}
// The table's handlers receive the whole VoucherTypeB, while the walk helpers here work on members
// of the series. This and the similar functions below pass open_series on to them.
bool series_method(VoucherTypeB& b, std::string&& t) {
  return walk::last<&ports::VoucherNumberSeries::method>(b.open_series, std::move(t));
}
bool series_style(VoucherTypeB& b, std::string&& t) {
  return walk::last<&ports::VoucherNumberSeries::style>(b.open_series, std::move(t));
}
// A text that is not a number clears the width instead of keeping an earlier one; series_begin and
// restart_begin treat their numbers the same way.
bool series_width(VoucherTypeB& b, std::string&& t) {
  b.open_series.width = parse_tally_int(trim_ws(t));
  return true;
}
bool series_begin(VoucherTypeB& b, std::string&& t) {
  b.open_series.begin = parse_tally_int(trim_ws(t));
  return true;
}
bool series_prevent(VoucherTypeB& b, std::string&& t) {
  return walk::yes_no<&ports::VoucherNumberSeries::prevent>(b.open_series, std::move(t));
}
bool series_prefill(VoucherTypeB& b, std::string&& t) {
  return walk::yes_no<&ports::VoucherNumberSeries::prefill>(b.open_series, std::move(t));
}
// The date is cleared first, so a bad text cannot leave an earlier date in place. Just eight
// characters are let through to the parser: "20240401" is stored in ISO form as 2024-04-01, while
// "1-Apr-2024" has ten and leaves the date empty. A restart with an empty date is dropped when its
// section closes.
bool restart_date(VoucherTypeB& b, std::string&& t) {
  std::string_view d = trim_ws(t);
  b.open_restart.date.clear();
  if (d.size() == 8) {
    if (auto date = parse_tally_xml_date(d)) b.open_restart.date = iso_date(*date);
  }
  return true;
}
bool restart_begin(VoucherTypeB& b, std::string&& t) {
  b.open_restart.begin = parse_tally_int(trim_ws(t));
  return true;
}
bool restart_period(VoucherTypeB& b, std::string&& t) {
  b.open_restart.period = std::move(t);
  return true;
}

// NUMBERINGMETHOD and PREVENTDUPLICATES occur both on the voucher type and inside a series, so
// each has a row per level. A row added without the right level could let a series' setting pass
// for that of the whole type.
constexpr Field<VoucherTypeB> kVoucherTypeFields[] = {
    {"GUID", Prep::Clean, walk::first<&VoucherTypeB::guid>, kRecordLevel},
    {"PARENT", Prep::Clean, walk::first<&VoucherTypeB::parent_text>, kRecordLevel},
    {"ALTERID", Prep::Raw, type_alter_id, kRecordLevel},
    {"RESERVEDNAME", Prep::Clean, walk::first<&VoucherTypeB::reserved_name>, kRecordLevel},
    {"NUMBERINGMETHOD", Prep::Clean, walk::first<&VoucherTypeB::numbering_method>, kRecordLevel},
    {"PREVENTDUPLICATES", Prep::Raw, walk::yes_no<&VoucherTypeB::prevent_duplicates>, kRecordLevel},
    {"ISACTIVE", Prep::Raw, type_is_active, kRecordLevel},
    {"ASMFGJRNL", Prep::Raw, walk::yes_no<&VoucherTypeB::as_mfg>, kRecordLevel},

    {"NAME", Prep::Clean, series_name, kSeries},
    {"NUMBERINGMETHOD", Prep::Clean, series_method, kSeries},
    {"NUMBERINGSUBMETHOD", Prep::Clean, series_style, kSeries},
    {"WIDTHOFNUMBER", Prep::Raw, series_width, kSeries},
    {"BEGINNINGNUMBER", Prep::Raw, series_begin, kSeries},
    {"PREVENTDUPLICATES", Prep::Raw, series_prevent, kSeries},
    {"PREFILLZERO", Prep::Raw, series_prefill, kSeries},

    {"DATE", Prep::Raw, restart_date, kRestart},
    {"PERIODBEGINNIGNUM", Prep::Raw, restart_begin, kRestart},
    {"RESTARTFROM", Prep::Clean, restart_period, kRestart},
};

// The two sections nest: a restart is moved into open_series when it closes, and the series is
// moved into the record when it closes in turn. Each opening resets its working struct, which both
// drops values of the previous entry and gives a moved-from struct a known state again. Without
// the reset, a second series lacking WIDTHOFNUMBER could show the width of the first.
constexpr Section<VoucherTypeB> kVoucherTypeSections[] = {
    {"VOUCHERNUMBERSERIES.LIST", kSeries, kRecordLevel, [](VoucherTypeB& b) { b.open_series = {}; },
     [](VoucherTypeB& b) {
       if (!b.open_series.name.empty()) b.series.push_back(std::move(b.open_series));
     }},
    {"RESTARTFROMLIST.LIST", kRestart, kSeries, [](VoucherTypeB& b) { b.open_restart = {}; },
     [](VoucherTypeB& b) {
       if (!b.open_restart.date.empty() && !b.open_restart.period.empty())
         b.open_series.restarts.push_back(std::move(b.open_restart));
     }},
};

// Ledger balances and the stock summary: the texts of the period report, the last one stands.
struct BalanceB {
  // Plain strings, not optionals: an element that is absent and one that is empty look alike here,
  // and the readers decide what an empty text means.
  std::string name, guid, opening, opening_dr, closing, closing_dr;
};

constexpr Field<BalanceB> kBalanceFields[] = {
    {"NAME", Prep::Trim, walk::assign<&BalanceB::name>},
    {"GUID", Prep::Trim, walk::assign<&BalanceB::guid>},
    {"OPENING", Prep::Trim, walk::assign<&BalanceB::opening>},
    {"OPENINGISDR", Prep::Trim, walk::assign<&BalanceB::opening_dr>},
    {"CLOSING", Prep::Trim, walk::assign<&BalanceB::closing>},
    {"CLOSINGISDR", Prep::Trim, walk::assign<&BalanceB::closing_dr>},
};

struct StockB {
  std::string name, guid, base, qty, value, rate, costing;
};

constexpr Field<StockB> kStockFields[] = {
    {"NAME", Prep::Trim, walk::assign<&StockB::name>},
    {"GUID", Prep::Trim, walk::assign<&StockB::guid>},
    {"BASEUNITS", Prep::Trim, walk::assign<&StockB::base>},
    {"CLOSINGQTY", Prep::Trim, walk::assign<&StockB::qty>},
    {"CLOSINGVALUE", Prep::Trim, walk::assign<&StockB::value>},
    {"CLOSINGRATE", Prep::Trim, walk::assign<&StockB::rate>},
    {"COSTINGMETHOD", Prep::Trim, walk::assign<&StockB::costing>},
};

// The first company of a listing: its NAME attribute, else its first NAME child.
struct CompanyB {
  std::optional<std::string> name, guid;
};

constexpr Field<CompanyB> kCompanyFields[] = {
    {"GUID", Prep::TrimKeepMarker, walk::last<&CompanyB::guid>},
    {"NAME", Prep::TrimKeepMarker, walk::first<&CompanyB::name>},
};

}  // namespace

// A ledger without a name or a GUID is skipped and the walk goes on, so the list may be shorter
// than the reply with no fault set. An alter_id of 0 stands for a missing or unreadable ALTERID.
ReadList<ports::TallyLedger> read_ledgers(std::string_view reply) {
  std::vector<ports::TallyLedger> out;
  RecordSpec<LedgerB> spec{
      .record = "LEDGER",
      .fields = kLedgerFields,
      .sections = kLedgerSections,
      .begin = [](LedgerB& b, const XmlEvent& e) { b.name = trimmed_name(e); }};
  auto fault = walk::walk_records(reply, spec, [&](LedgerB& b) {
    if (!b.name || !b.guid) return true;
    ports::TallyLedger l;
    l.name = std::move(*b.name);
    l.guid = std::move(*b.guid);
    l.alter_id = b.alter_id.value_or(0);
    l.parent = b.parent.value_or("");
    l.primary_group = std::move(b.primary);
    l.opening_balance = std::move(b.opening);
    // The choice rests on whether the ledger's own GSTIN was set, and cleaning comes after it. The
    // registration type below is chosen in the same order.
    l.gstin = clean_optional_text(b.ledger_gstin ? b.ledger_gstin : b.reg_gstin);
    l.pan = std::move(b.pan);
    l.state = std::move(b.state);
    l.country = clean_optional_text(b.country);
    l.gst_registration_type =
        clean_optional_text(b.ledger_reg_type ? b.ledger_reg_type : b.reg_reg_type);
    l.is_bill_wise = b.bill_wise;
    l.credit_limit = std::move(b.credit);
    l.email = std::move(b.email);
    l.phone = std::move(b.phone);
    // Address lines are joined in the order they were read, so "12 Main Road" and "Pune" become
    // "12 Main Road, Pune". With no lines the address is left untouched instead of being set to an
    // empty text.
    if (!b.address.empty()) l.address = join(b.address, ", ");
    l.pincode = std::move(b.pincode);
    out.push_back(std::move(l));
    return true;
  });
  return listed(std::move(out), std::move(fault));
}

// The tag selects the elements to read, while kind is only copied into each record. Nothing here
// checks that the two belong together, so the caller must pass a matching pair.
ReadList<ports::TallyInventoryMaster> read_inventory_masters(std::string_view reply,
                                                             std::string_view tag,
                                                             std::string_view kind) {
  std::vector<ports::TallyInventoryMaster> out;
  RecordSpec<InventoryB> spec{
      .record = tag, .fields = kInventoryFields, .begin = [](InventoryB& b, const XmlEvent& e) {
        b.name = cleaned_name(e);
      }};
  auto fault = walk::walk_records(reply, spec, [&](InventoryB& b) {
    if (!b.name || !b.guid) return true;
    ports::TallyInventoryMaster m;
    m.kind = std::string(kind);
    m.name = std::move(*b.name);
    m.guid = std::move(*b.guid);
    m.parent = std::move(b.parent);
    m.base_units = std::move(b.base);
    m.opening_balance = std::move(b.opening);
    m.gst_type_of_supply = std::move(b.supply);
    m.hsn_code = std::move(b.hsn);
    m.alter_id = b.alter_id.value_or(0);
    out.push_back(std::move(m));
    return true;
  });
  return listed(std::move(out), std::move(fault));
}

void push_name_attribute(const XmlEvent& element, std::vector<std::string>& names) {
  if (auto n = trimmed_name(element)) names.push_back(std::move(*n));
}

// Matches the tag at any depth, whether the element has content or closes itself. Repeated names
// are kept, unlike in read_company_names.
ReadList<std::string> read_element_names(std::string_view reply, std::string_view tag) {
  std::vector<std::string> out;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if ((e.kind == XmlEvent::Start || e.kind == XmlEvent::Empty) && e.name == tag) {
      push_name_attribute(e, out);
    }
  }
  return listed(std::move(out), fault_of(r));
}

// A company may give its name as an attribute, as a NAME child or both, and all of them are
// gathered. The open flag keeps out NAME elements that stand outside a COMPANY; a self-closing
// COMPANY does not set it, since no end event would follow to clear it.
ReadList<std::string> read_company_names(std::string_view reply) {
  std::vector<std::string> names;
  bool open = false, collecting = false;
  std::string buffer;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if ((e.kind == XmlEvent::Start || e.kind == XmlEvent::Empty) && e.name == "COMPANY") {
      push_name_attribute(e, names);
      if (e.kind == XmlEvent::Start) open = true;
    } else if (e.kind == XmlEvent::Start && open && e.name == "NAME") {
      collecting = true;
      buffer.clear();
    } else if (collecting && e.kind == XmlEvent::Text) {
      // For text events e.name carries the characters. A name with an entity in it comes in
      // pieces, so "A &amp; B" is put together in the buffer and trimmed only at the end tag;
      // trimming each piece would lose the inner spaces.
      buffer.append(e.name);
    } else if (collecting && e.kind == XmlEvent::Ref) {
      push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End && e.name == "NAME" && collecting) {
      collecting = false;
      std::string t(trim_ws(buffer));
      if (!t.empty()) names.push_back(std::move(t));
    } else if (e.kind == XmlEvent::End && e.name == "COMPANY") {
      open = false;
    }
  }
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  // Keeps the first occurrence of each name and the order of the reply. The set stores its own
  // copy, so moving n out afterwards does not disturb later comparisons.
  for (auto& n : names) {
    if (seen.insert(n).second) unique.push_back(std::move(n));
  }
  return listed(std::move(unique), fault_of(r));
}

// Companies without a name are passed over, so the result is the first one that has a name; its
// GUID may still be unset. A fault from the walk is not passed on: nullopt covers both an empty
// listing and a reply that broke before a named company was found.
std::optional<ports::TallyCompanyRef> read_first_company(std::string_view reply) {
  std::optional<ports::TallyCompanyRef> first;
  RecordSpec<CompanyB> spec{
      .record = "COMPANY",
      .fields = kCompanyFields,
      .begin = [](CompanyB& b, const XmlEvent& e) { b.name = trimmed_name(e); },
      .take_open_at_end = true};
  walk::walk_records(reply, spec, [&](CompanyB& b) {
    if (!b.name) return true;
    first = ports::TallyCompanyRef{std::move(*b.name), std::move(b.guid)};
    // Returning false ends the walk; going on would let a later company overwrite the first.
    return false;
  });
  return first;
}

ReadList<ports::TallyGroup> read_groups(std::string_view reply) {
  return read_simple_masters<ports::TallyGroup>(reply, "GROUP", kGroupFields);
}

ReadList<ports::TallyCostCentre> read_cost_centres(std::string_view reply) {
  return read_simple_masters<ports::TallyCostCentre>(reply, "COSTCENTRE", kCostCentreFields);
}

ReadList<ports::TallyVoucherType> read_voucher_types(std::string_view reply) {
  std::vector<ports::TallyVoucherType> out;
  RecordSpec<VoucherTypeB> spec{
      .record = "VOUCHERTYPE",
      .fields = kVoucherTypeFields,
      .sections = kVoucherTypeSections,
      .begin = [](VoucherTypeB& b, const XmlEvent& e) { b.name = cleaned_name(e).value_or(""); }};
  auto fault = walk::walk_records(reply, spec, [&](VoucherTypeB& b) {
    // Must come before the move below, because parent is part of the record being moved. The cast
    // then moves just the inherited record and leaves the working members behind.
    b.parent = parent_unless_blank_or_primary(b.parent_text);
    if (!b.name.empty() && !b.guid.empty())
      out.push_back(std::move(static_cast<ports::TallyVoucherType&>(b)));
    return true;
  });
  return listed(std::move(out), std::move(fault));
}

// Unlike the master readers, this one stops at the first named ledger whose amount cannot be read
// and reports it in unreadable. The ledgers before it are still returned, so both fault and
// unreadable have to be checked before the list is used as complete. An entry without a name is
// skipped before its amounts are looked at, and an empty GUID is accepted.
ReadList<ports::LedgerBalance> read_ledger_balances(std::string_view reply) {
  std::vector<ports::LedgerBalance> out;
  std::optional<std::string> unreadable;
  RecordSpec<BalanceB> spec{.record = "LEDGER", .fields = kBalanceFields};
  auto fault = walk::walk_records(reply, spec, [&](BalanceB& b) {
    std::string n(trim_ws(b.name));
    if (n.empty()) return true;
    auto o = parse_amount_paise(b.opening);
    auto c = parse_amount_paise(b.closing);
    // A ledger left out would read as one without a balance: the list would not be whole.
    if (!o || !c) {
      // If both amounts fail, the message names the opening one.
      unreadable = "ledger '" + n + "': its " + (o ? "closing" : "opening") + " balance '" +
                   std::string(trim_ws(o ? b.closing : b.opening)) + "' is not an amount";
      return false;
    }
    // Debit is positive and credit negative. An opening of 1500.00 gives 150000 paise when
    // OPENINGISDR is yes and -150000 otherwise; a missing flag counts as credit.
    out.push_back(ports::LedgerBalance{
        .name = n,
        .guid = std::string(trim_ws(b.guid)),
        .opening_paise = is_yes(b.opening_dr) ? *o : -*o,
        .closing_paise = is_yes(b.closing_dr) ? *c : -*c,
    });
    return true;
  });
  auto list = listed(std::move(out), std::move(fault));
  list.unreadable = std::move(unreadable);
  return list;
}

// Splits a quantity text into number and unit. "10 Nos" gives 10 and "Nos"; a missing or blank
// text leaves both unset. The words are views into the argument, so the unit is copied into the
// result.
StockQuantity parse_stock_quantity(const std::optional<std::string>& text) {
  StockQuantity q;
  if (!text) return q;
  auto words_of = [](std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && trim_ws(s.substr(i, 1)).empty()) ++i;
      std::size_t j = i;
      while (j < s.size() && !trim_ws(s.substr(j, 1)).empty()) ++j;
      if (j > i) words.push_back(s.substr(i, j - i));
      i = j;
    }
    return words;
  };
  std::vector<std::string_view> words = words_of(*text);
  if (words.empty()) return q;
  std::string number(words[0]);
  std::size_t rest = 1;
  // The minus may stand as a word of its own: "(-) 5 Box" becomes the number "-5", and rest moves
  // to 2 so that the unit is "Box" and not "5". A lone "(-)" has no second word to join and is
  // left as it is.
  if (number == "(-)" && words.size() > 1) {
    number = "-" + std::string(words[1]);
    rest = 2;
  }
  if (rest < words.size()) q.unit = std::string(words[rest]);
  bool compound = false;
  for (std::size_t i = rest; i < words.size(); ++i) {
    // A further word starting with a digit means a second quantity. "2 Box 5 Nos" therefore keeps
    // the unit "Box" but no quantity, since 2 alone would understate the stock. Reading the first
    // character is valid because words_of stores no empty words.
    compound = compound || (words[i][0] >= '0' && words[i][0] <= '9');
  }
  if (!compound) {
    if (auto d = parse_signed_number(number)) q.qty = tally_decimal_value(*d);
  }
  return q;
}

// An item needs a name and a GUID to be listed. A quantity, value or rate that cannot be read is
// merely left unset and the item stays, so unset must not be taken for zero.
ReadList<ports::TallyStockItem> read_stock_items(std::string_view reply) {
  std::vector<ports::TallyStockItem> out;
  RecordSpec<StockB> spec{.record = "STOCKITEM", .fields = kStockFields};
  auto fault = walk::walk_records(reply, spec, [&](StockB& b) {
    ports::TallyStockItem item;
    item.name = std::string(trim_ws(b.name));
    item.guid = std::string(trim_ws(b.guid));
    if (item.name.empty() || item.guid.empty()) return true;
    StockQuantity q = parse_stock_quantity(tally_optional_text(b.qty));
    item.closing_qty = q.qty;
    item.unit = tally_optional_text(b.base);
    // The item's own base unit comes first; the unit found in the quantity text only fills the
    // gap.
    if (!item.unit) item.unit = q.unit;
    // The sign is taken off before the amount is parsed and put back on the paise, so a magnitude
    // of 250.50 with a minus gives -25050.
    if (auto d = parse_signed_number(b.value)) {
      if (auto p = parse_amount_paise(d->magnitude))
        item.closing_value_paise = d->negative ? -*p : *p;
    }
    if (auto d = parse_signed_number(b.rate)) item.closing_rate = tally_decimal_value(*d);
    item.costing_method = tally_optional_text(b.costing);
    out.push_back(std::move(item));
    return true;
  });
  return listed(std::move(out), std::move(fault));
}

// Looks at DATE elements at any depth and passes over texts that are not dates. If the reply
// breaks off, the latest date found up to there is returned without any sign of the break.
std::optional<ports::Date> latest_date_in_reply(std::string_view reply) {
  std::optional<ports::Date> latest;
  bool in_date = false;  // inside a DATE element with no element of its own inside yet
  std::string buffer;
  XmlReader r(reply);
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start) {
      // Every start tag decides anew, so a child element opened inside DATE ends the collecting,
      // and the end tag of that child does not resume it.
      in_date = e.name == "DATE";
      buffer.clear();
    } else if (in_date && e.kind == XmlEvent::Text) {
      buffer.append(e.name);
    } else if (in_date && e.kind == XmlEvent::Ref) {
      push_entity_ref(e.name, buffer);
    } else if (e.kind == XmlEvent::End) {
      if (in_date && e.name == "DATE") {
        // Testing latest for a value first lets the first valid date in and keeps the comparison
        // from reading an empty optional.
        if (auto d = parse_tally_xml_date(buffer); d && (!latest || *d > *latest)) latest = d;
      }
      in_date = false;
    }
  }
  return latest;
}

}  // namespace qx::adapters::tally
