/*
 * Builds the XML texts that import masters and vouchers into Tally, and the one that deletes a
 * voucher. The functions keep no state: they return strings made from their arguments, and larger
 * messages are put together from smaller ones. Document and payment vouchers share one layout:
 * vouchers_head, the ledger masters the voucher needs, voucher_open, the entries, and
 * kVouchersTail to close what is still open. Amounts come in unsigned with a deemed-positive flag,
 * and a deemed-positive entry is written with a minus, so the entries of a balanced voucher sum to
 * zero. Text is escaped with xml_text just before it is placed, so callers pass plain text.
 */
#include "adapters/tally/message_builders.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_text.hpp"
#include "ports/naming_rules.hpp"

namespace qx::adapters::tally {
namespace {

// Opens the wrapper around one master or one voucher. Masters close it with kMessageClose, whereas
// a voucher leaves that to kVouchersTail.
constexpr std::string_view kMessageOpen = "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
constexpr std::string_view kMessageClose = "</TALLYMESSAGE>";

std::string_view yes_no(bool v) { return v ? "Yes" : "No"; }

bool blank(std::string_view s) { return trim_ws(s).empty(); }
// Needed beside the other two: a std::string converts equally well to a string_view and to an
// optional, so without an exact match the call would be ambiguous.
bool blank(const std::string& s) { return trim_ws(s).empty(); }
// An absent value counts as blank, so a caller may dereference the optional once this has returned
// false.
bool blank(const std::optional<std::string>& s) { return !s || blank(*s); }

// Turns "2024-04-01" into "20240401". Nothing is validated: a date without hyphens passes through
// unchanged.
std::string without_hyphens(std::string_view date) {
  std::string out;
  for (char c : date) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

// Writes the text as given, so it must be escaped already or be a fixed word such as Yes.
std::string element(std::string_view tag, std::string_view text) {
  std::string out = "<";
  out += tag;
  out += ">";
  out += text;
  out += "</";
  out += tag;
  out += ">";
  return out;
}

// Leaves LEDGER and its TALLYMESSAGE open so that party_ledger_message can add fields; whoever
// calls it must close both. The cost-centre flag is written only when on, while the bill-wise flag
// is written either way.
std::string ledger_head(std::string_view name, std::string_view parent, bool bill_wise,
                        bool cost_centres) {
  const std::string n = xml_text(name);
  std::string out(kMessageOpen);
  out += "<LEDGER NAME=\"" + n + "\" ACTION=\"Create\"><NAME.LIST><NAME>" + n +
         "</NAME></NAME.LIST><PARENT>" + xml_text(parent) + "</PARENT><ISBILLWISEON>" +
         std::string(yes_no(bill_wise)) + "</ISBILLWISEON>";
  if (cost_centres) out += "<ISCOSTCENTRESON>Yes</ISCOSTCENTRESON>";
  return out;
}

// The opening of a voucher message: TALLYMESSAGE, VOUCHER with its attributes, and the dates
// and type name.
std::string voucher_open(std::string_view remote_id, std::string_view type, std::string_view view,
                         std::string_view date) {
  std::string out(kMessageOpen);
  out += "<VOUCHER";
  // Without an id the attribute is left out altogether, not written empty.
  if (!blank(remote_id)) out += " REMOTEID=\"" + xml_text(remote_id) + "\"";
  const std::string t = xml_text(type);
  const std::string d = xml_text(without_hyphens(date));
  // The view goes in unescaped, so it has to be a fixed text. VOUCHER and TALLYMESSAGE stay open
  // on return for the caller's entries.
  out += " VCHTYPE=\"" + t + "\" ACTION=\"Create\" OBJVIEW=\"" + std::string(view) + "\">";
  out += element("DATE", d) + element("EFFECTIVEDATE", d) + element("VOUCHERTYPENAME", t);
  return out;
}

// The spellings that normalize_state_name returns. Keep the size equal to the number of rows: a
// spare slot would hold an empty name, whose key is empty too, and a text of punctuation alone
// would then match it and come back as an empty string.
constexpr std::array<std::string_view, 36> kStates = {"Andaman & Nicobar Islands",
                                                      "Andhra Pradesh",
                                                      "Arunachal Pradesh",
                                                      "Assam",
                                                      "Bihar",
                                                      "Chandigarh",
                                                      "Chhattisgarh",
                                                      "Dadra & Nagar Haveli and Daman & Diu",
                                                      "Delhi",
                                                      "Goa",
                                                      "Gujarat",
                                                      "Haryana",
                                                      "Himachal Pradesh",
                                                      "Jammu & Kashmir",
                                                      "Jharkhand",
                                                      "Karnataka",
                                                      "Kerala",
                                                      "Ladakh",
                                                      "Lakshadweep",
                                                      "Madhya Pradesh",
                                                      "Maharashtra",
                                                      "Manipur",
                                                      "Meghalaya",
                                                      "Mizoram",
                                                      "Nagaland",
                                                      "Odisha",
                                                      "Puducherry",
                                                      "Punjab",
                                                      "Rajasthan",
                                                      "Sikkim",
                                                      "Tamil Nadu",
                                                      "Telangana",
                                                      "Tripura",
                                                      "Uttar Pradesh",
                                                      "Uttarakhand",
                                                      "West Bengal"};

// The number categories are tested separately because the alphabetic property does not cover
// digits or signs such as ½.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Makes a key for comparison, not for display: lower case, "&" read as "and", and each run of
// other characters cut to a single blank. "Jammu&Kashmir" and "JAMMU  &  KASHMIR" both give "jammu
// and kashmir".
std::string normalise_state(std::string_view text) {
  std::string lowered = lower_unicode(text);
  std::string spaced;
  for (char c : lowered) {
    // The blanks around "and" matter: without them "Jammu&Kashmir" would run together into one
    // word and miss its row.
    if (c == '&')
      spaced += " and ";
    else
      spaced.push_back(c);
  }
  std::string out, word;
  // Ends the current word. An empty word is ignored and the blank is put before a word, not after
  // it, so repeated separators collapse and the key has no blank at either end.
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += word;
    word.clear();
  };
  const char* s = spaced.data();
  int32_t i = 0, n = static_cast<int32_t>(spaced.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // Moves i past one whole code point and sets c negative on malformed UTF-8. Such bytes
    // therefore act as separators, and start remembers where the character's original bytes begin.
    U8_NEXT(s, i, n, c);
    if (c >= 0 && is_alphanumeric(c))
      word.append(s + start, static_cast<std::size_t>(i - start));
    else
      flush();
  }
  // A word that reaches the end of the text has no separator after it; without this call "goa"
  // would give an empty key.
  flush();
  return out;
}

}  // namespace

// The voucher type name as written into the voucher, with a blank in "Credit Note". It is not
// interchangeable with direction_name, which writes "CreditNote". The return after the switch
// covers a value outside the enumeration.
std::string_view direction_voucher_type(ports::VoucherDirection d) {
  switch (d) {
    case ports::VoucherDirection::Purchase:
      return "Purchase";
    case ports::VoucherDirection::Sales:
      return "Sales";
    case ports::VoucherDirection::CreditNote:
      return "Credit Note";
    case ports::VoucherDirection::DebitNote:
      return "Debit Note";
  }
  return "Purchase";
}

std::string_view direction_name(ports::VoucherDirection d) {
  switch (d) {
    case ports::VoucherDirection::Purchase:
      return "Purchase";
    case ports::VoucherDirection::Sales:
      return "Sales";
    case ports::VoucherDirection::CreditNote:
      return "CreditNote";
    case ports::VoucherDirection::DebitNote:
      return "DebitNote";
  }
  return "Purchase";
}

// A complete master with nothing beyond the head's fields, ready to stand before a voucher or
// inside all_masters_envelope.
std::string ledger_master_xml(std::string_view name, std::string_view parent, bool bill_wise,
                              bool cost_centres) {
  return ledger_head(name, parent, bill_wise, cost_centres) + "</LEDGER>" +
         std::string(kMessageClose);
}

// A party is written bill-wise and without cost centres. Optional fields that are absent or blank
// leave no element behind, and a registration type is written only together with a GSTIN.
std::string party_ledger_message(const ports::NewPartyLedger& l) {
  std::string out = ledger_head(l.name, l.group, true, false);
  // Trims before escaping and returns nothing for a blank value, so each field below needs just
  // one test.
  auto sent = [](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (blank(v)) return std::nullopt;
    return xml_text(trim_ws(*v));
  };
  if (auto v = sent(l.gstin)) {
    out += element("PARTYGSTIN", *v) + "<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>";
  }
  if (auto v = sent(l.pan)) out += element("INCOMETAXNUMBER", *v);
  if (auto v = sent(l.address))
    out += "<ADDRESS.LIST TYPE=\"String\">" + element("ADDRESS", *v) + "</ADDRESS.LIST>";
  // The state does not go through sent, because the lookup needs unescaped text. An escaped "Jammu
  // &amp; Kashmir" would give the key "jammu and amp kashmir" and match no row. Escaping therefore
  // comes last, on the spelling found.
  if (!blank(l.state))
    out += element("LEDSTATENAME", xml_text(normalize_state_name(trim_ws(*l.state))));
  if (auto v = sent(l.pincode)) out += element("PINCODE", *v);
  if (auto v = sent(l.country)) out += element("COUNTRYNAME", *v);
  if (auto v = sent(l.phone)) out += element("LEDGERPHONE", *v);
  if (auto v = sent(l.email)) out += element("EMAIL", *v);
  return out + "</LEDGER>" + std::string(kMessageClose);
}

// A missing or blank category falls back to kDefaultCostCategory. write_cost_allocations uses the
// same fallback, so a centre is created in the category its allocations name; change both
// together.
std::string cost_centre_message(std::string_view name, std::optional<std::string_view> category) {
  const std::string n = xml_text(trim_ws(name));
  std::string c = category && !blank(*category) ? xml_text(trim_ws(*category))
                                                : std::string(kDefaultCostCategory);
  return std::string(kMessageOpen) + "<COSTCENTRE NAME=\"" + n +
         "\" ACTION=\"Create\"><NAME.LIST><NAME>" + n + "</NAME></NAME.LIST><CATEGORY>" + c +
         "</CATEGORY></COSTCENTRE>" + std::string(kMessageClose);
}

// Switches cost centres on for a ledger that exists already. It carries no other field, and the
// name goes in untrimmed.
std::string ledger_alter_cost_centres_message(std::string_view name) {
  return std::string(kMessageOpen) + "<LEDGER NAME=\"" + xml_text(name) +
         "\" ACTION=\"Alter\"><ISCOSTCENTRESON>Yes</ISCOSTCENTRESON></LEDGER>" +
         std::string(kMessageClose);
}

// The company is escaped here, but messages is placed as it stands, because it is XML already: the
// joined output of the master builders above and below.
std::string all_masters_envelope(std::string_view company, std::string_view messages) {
  return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
         "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>" +
         xml_text(company) + "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>" +
         std::string(messages) + "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// Ends inside REQUESTDATA, so masters and a voucher can follow directly. The text is not well
// formed until kVouchersTail has been added.
std::string vouchers_head(std::string_view company) {
  return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
         "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>" +
         xml_text(company) + "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>";
}

bool tag_counts(const ports::CostCentreTag& tag) { return !blank(tag.name) && tag.amount >= 0.005; }

namespace {
// Visits the tags that count, ledger legs first and inventory lines after.
// build_cost_centre_masters relies on this order when two tags name the same centre.
template <class F>
void cost_allocation_iter(const ports::DocumentVoucher& v, F&& f) {
  for (const auto& leg : v.legs)
    for (const auto& t : leg.cost_centres)
      if (tag_counts(t)) f(t);
  for (const auto& line : v.inventory)
    for (const auto& t : line.cost_centres)
      if (tag_counts(t)) f(t);
}
}  // namespace

bool voucher_has_cost_centres(const ports::DocumentVoucher& voucher) {
  bool any = false;
  cost_allocation_iter(voucher, [&any](const ports::CostCentreTag&) { any = true; });
  return any;
}

// Writes a master for each tagged centre that is not among the known ones. Names are compared by
// lower_key; of several tags with the same key the first decides both the spelling and the
// category.
std::string build_cost_centre_masters(const ports::DocumentVoucher& voucher,
                                      const std::vector<ports::TallyCostCentre>& known) {
  std::unordered_set<std::string> known_keys, used;
  for (const auto& c : known) known_keys.insert(lower_key(c.name));
  std::string out;
  cost_allocation_iter(voucher, [&](const ports::CostCentreTag& t) {
    std::string key = lower_key(t.name);
    // The insert is test and mark in one: it fails for a key already written. Known centres are
    // skipped before it is reached.
    if (known_keys.contains(key) || !used.insert(key).second) return;
    std::optional<std::string_view> category;
    if (t.category) category = *t.category;
    out += cost_centre_message(t.name, category);
  });
  return out;
}

// Lists each ledger once, in the spelling met first, with the legs ahead of the inventory lines.
// Later spellings with the same lower_key are dropped.
std::vector<std::string> ledgers_with_cost_centres(const ports::DocumentVoucher& voucher) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto consider = [&](const std::string& ledger, const std::vector<ports::CostCentreTag>& tags) {
    bool qualifies = false;
    for (const auto& t : tags) qualifies = qualifies || t.amount >= 0.005;
    if (qualifies && seen.insert(lower_key(ledger)).second) out.push_back(ledger);
  };
  for (const auto& leg : voucher.legs) consider(leg.ledger, leg.cost_centres);
  for (const auto& line : voucher.inventory) consider(line.ledger, line.cost_centres);
  return out;
}

// Sorts the records from pull_inventory into two lookups by lower_key and ignores other kinds,
// such as stock groups.
InventoryIndex index_inventory(const std::vector<ports::TallyInventoryMaster>& masters) {
  InventoryIndex index;
  for (const auto& m : masters) {
    std::string key = lower_key(m.name);
    if (m.kind == "unit") {
      index.units.insert(std::move(key));
    } else if (m.kind == "stock_item") {
      // An item without a base unit is still entered, with an empty text. build_inventory_masters
      // then knows the item exists, while adopt_tally_units sees there is no unit to take over.
      index.stock_item_units[std::move(key)] =
          m.base_units ? std::string(trim_ws(*m.base_units)) : std::string();
    }
  }
  return index;
}

// Returns a copy in which lines for items Tally already has take that item's base unit: a line in
// "Pcs" for an item kept in "Nos" becomes "Nos". Quantity and amount stay as they are. Run it
// before build_inventory_masters, so that no master is written for a unit that gets replaced.
std::vector<ports::InventoryLine> adopt_tally_units(const std::vector<ports::InventoryLine>& lines,
                                                    const InventoryIndex& index) {
  std::vector<ports::InventoryLine> out = lines;
  if (index.stock_item_units.empty()) return out;
  for (auto& line : out) {
    auto it = index.stock_item_units.find(lower_key(line.stock_item));
    if (it != index.stock_item_units.end() && !it->second.empty()) line.unit = it->second;
  }
  return out;
}

// Writes the missing units first and the missing items second, because BASEUNITS in an item refers
// to a unit by name. Items found in the index are skipped entirely, so their HSN code and rate are
// left alone.
std::string build_inventory_masters(const std::vector<ports::InventoryLine>& lines,
                                    const InventoryIndex& index) {
  // Shared by both loops; the prefixes "u:" and "i:" keep a unit and an item of the same name, say
  // "Box", from hiding each other.
  std::unordered_set<std::string> used;
  std::string out;
  // The "Nos" default must match the one in document_voucher_envelope, or a voucher line would
  // name a unit that no master was written for.
  auto unit_of = [](const ports::InventoryLine& l) {
    std::string u(trim_ws(l.unit));
    return u.empty() ? std::string("Nos") : u;
  };
  for (const auto& line : lines) {
    std::string unit = unit_of(line);
    if (index.units.contains(lower_unicode(unit))) continue;
    if (!used.insert("u:" + unit).second) continue;
    const std::string u = xml_text(unit);
    out += std::string(kMessageOpen) + "<UNIT NAME=\"" + u + "\" ACTION=\"Create\"><NAME>" + u +
           "</NAME><ISSIMPLEUNIT>Yes</ISSIMPLEUNIT></UNIT>" + std::string(kMessageClose);
  }
  for (const auto& line : lines) {
    if (index.stock_item_units.contains(lower_key(line.stock_item))) continue;
    if (!used.insert("i:" + line.stock_item).second) continue;
    const std::string item = xml_text(line.stock_item);
    const std::string unit = xml_text(unit_of(line));
    out += std::string(kMessageOpen) + "<STOCKITEM NAME=\"" + item +
           "\" ACTION=\"Create\"><NAME.LIST><NAME>" + item + "</NAME></NAME.LIST><BASEUNITS>" +
           unit + "</BASEUNITS>";
    // Declared outside the block because the GST details further down repeat the same code.
    std::optional<std::string> hsn;
    if (!blank(line.hsn)) {
      hsn = xml_text(trim_ws(*line.hsn));
      out += "<HSNCODE>" + *hsn +
             "</HSNCODE><HSNDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM>"
             "<HSNCODE>" +
             *hsn +
             "</HSNCODE><SRCOFHSNDETAILS>Specify Details Here</SRCOFHSNDETAILS>"
             "</HSNDETAILS.LIST>";
    }
    // An absent, zero, negative or non-finite rate leaves out the whole GST block, and the item
    // goes out without tax details.
    if (line.gst_rate && std::isfinite(*line.gst_rate) && *line.gst_rate > 0) {
      const double rate = *line.gst_rate;
      // CGST and SGST take half the rate each, IGST the full one: 18 gives 9, 9 and 18. Three
      // decimals are kept for the sake of small rates: 0.25 halves to 0.125, which two decimals
      // could not hold.
      const std::string half = shortest_decimal(std::round(rate * 0.5 * 1000) / 1000);
      const std::string full = shortest_decimal(std::round(rate * 1000) / 1000);
      auto detail = [](std::string_view head, const std::string& r) {
        return "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>" + std::string(head) +
               "</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
               "Value</GSTRATEVALUATIONTYPE><GSTRATE>" +
               r + "</GSTRATE></RATEDETAILS.LIST>";
      };
      // The "&#4;" here and before "Any" is a ready-made character reference. Passing these
      // literals through xml_text would escape the ampersand and change the value.
      out +=
          "<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE><GSTTYPEOFSUPPLY>Goods</GSTTYPEOFSUPPLY>"
          "<GSTDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM><CALCULATIONTYPE>On Value"
          "</CALCULATIONTYPE>";
      if (hsn) out += "<HSNCODE>" + *hsn + "</HSNCODE>";
      out +=
          "<TAXABILITY>Taxable</TAXABILITY><SRCOFGSTDETAILS>Specify Details Here</SRCOFGSTDETAILS>"
          "<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME>" +
          detail("CGST", half) + detail("SGST/UTGST", half) + detail("IGST", full) +
          "</STATEWISEDETAILS.LIST></GSTDETAILS.LIST>";
    }
    out += "</STOCKITEM>" + std::string(kMessageClose);
  }
  return out;
}

// Gives the table's spelling for a state however it was punctuated or cased, so "jammu and
// kashmir" becomes "Jammu & Kashmir". An unknown text comes back unchanged. Input and result are
// both plain text, so the caller escapes afterwards.
std::string normalize_state_name(std::string_view text) {
  const std::string key = normalise_state(text);
  for (std::string_view row : kStates) {
    if (normalise_state(row) == key) return std::string(row);
  }
  return std::string(text);
}

// Splits one entry over its cost centres, grouped by category. entry_amount is the entry's
// unsigned amount. With no tag that counts, or an amount below 0.005, the result is empty and the
// entry carries no allocation section.
std::string write_cost_allocations(const std::vector<ports::CostCentreTag>& tags,
                                   bool deemed_positive, double entry_amount) {
  // Holds pointers into tags, which is fine as long as the list is not changed within this call.
  std::vector<const ports::CostCentreTag*> kept;
  for (const auto& t : tags) {
    if (tag_counts(t)) kept.push_back(&t);
  }
  if (kept.empty() || entry_amount < 0.005) return {};
  double total = 0;
  for (const auto* t : kept) total += t->amount;
  // Tags are scaled down when they exceed the entry, but not scaled up when they fall short. Two
  // tags of 600 on an entry of 1000 get the factor 0.8333 and go out as 500 each; two of 300 stay
  // at 300. The 0.005 margin absorbs floating-point noise in the sum.
  const double factor = total > entry_amount + 0.005 ? entry_amount / total : 1.0;
  auto category_of = [](const ports::CostCentreTag& t) {
    return blank(t.category) ? std::string(kDefaultCostCategory)
                             : std::string(trim_ws(*t.category));
  };
  // Collects the distinct categories in order of first appearance, so each gets a single section
  // below with all its centres inside.
  std::vector<std::string> categories;
  for (const auto* t : kept) {
    std::string c = category_of(*t);
    if (std::find(categories.begin(), categories.end(), c) == categories.end())
      categories.push_back(c);
  }
  std::string out;
  for (const auto& c : categories) {
    out += "<CATEGORYALLOCATIONS.LIST><CATEGORY>" + xml_text(c) + "</CATEGORY><ISDEEMEDPOSITIVE>" +
           std::string(yes_no(deemed_positive)) + "</ISDEEMEDPOSITIVE>";
    for (const auto* t : kept) {
      if (category_of(*t) != c) continue;
      double allocation = std::round(t->amount * factor * 100) / 100;
      // The allocations must carry the same sign as the entry they split, which write_ledger_entry
      // negates in the same way.
      if (deemed_positive) allocation = -allocation;
      out += "<COSTCENTREALLOCATIONS.LIST><NAME>" + xml_text(trim_ws(t->name)) + "</NAME><AMOUNT>" +
             amount_text(allocation) + "</AMOUNT></COSTCENTREALLOCATIONS.LIST>";
    }
    out += "</CATEGORYALLOCATIONS.LIST>";
  }
  return out;
}

namespace {
// Writes the part common to both entry kinds and leaves the tag open. A bill makes the entry the
// party's: ISPARTYLEDGER is Yes exactly when one is given, and the bill takes the entry's full
// signed amount. The bill type is written unescaped, so it must be a fixed text.
std::string entry_head(std::string_view tag, std::string_view ledger, bool deemed_positive,
                       const std::string& signed_amount,
                       const std::optional<BillAllocation>& bill) {
  std::string out = "<" + std::string(tag) + ">";
  out += element("LEDGERNAME", xml_text(ledger));
  out += element("ISPARTYLEDGER", yes_no(bill.has_value()));
  out += element("ISDEEMEDPOSITIVE", yes_no(deemed_positive));
  out += element("AMOUNT", signed_amount);
  if (bill) {
    out += "<BILLALLOCATIONS.LIST>" + element("NAME", xml_text(bill->name)) +
           element("BILLTYPE", bill->type) + element("AMOUNT", signed_amount) +
           "</BILLALLOCATIONS.LIST>";
  }
  return out;
}
}  // namespace

// Takes the amount unsigned: 1180 goes out as -1180 when deemed positive and as 1180 otherwise.
// The cost allocations get the unsigned amount too, since they apply the sign themselves.
std::string write_ledger_entry(std::string_view tag, std::string_view ledger, bool deemed_positive,
                               double amount, const std::optional<BillAllocation>& bill,
                               const std::vector<ports::CostCentreTag>& tags) {
  const std::string signed_amount = amount_text(deemed_positive ? -amount : amount);
  return entry_head(tag, ledger, deemed_positive, signed_amount, bill) +
         write_cost_allocations(tags, deemed_positive, amount) + "</" + std::string(tag) + ">";
}

// The form for payments and receipts: a fixed tag and no cost allocations.
std::string write_payment_entry(std::string_view ledger, bool deemed_positive, double amount,
                                const std::optional<BillAllocation>& bill) {
  const std::string signed_amount = amount_text(deemed_positive ? -amount : amount);
  return entry_head("ALLLEDGERENTRIES.LIST", ledger, deemed_positive, signed_amount, bill) +
         "</ALLLEDGERENTRIES.LIST>";
}

// Writes no ledger masters, unlike the payment and document envelopes, so the ledgers named in the
// lines have to exist in Tally beforehand. The lines go out in the given order and with the given
// sides, and balancing them is up to the caller.
std::string build_journal_envelope(const ports::TallyJournalVoucher& v) {
  // Every text of a journal goes flattened and trimmed: the agent's notes and picks may carry
  // line breaks and blanks at their ends.
  auto clean = [](std::string_view text) { return std::string(trim_ws(xml_text(text))); };
  const std::string_view type = ports::tally_voucher_type_for_kind(v.kind);
  std::string out =
      "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
      "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>" +
      clean(v.company) + "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>";
  out += voucher_open(trim_ws(v.remote_id), type, "Accounting Voucher View", v.date);
  std::optional<std::string_view> method;
  if (v.numbering_method) method = *v.numbering_method;
  // The number is sent only under manual numbering and when there is one; otherwise the element is
  // left out and numbering is left to Tally. The method is a view into v, so it must not outlive
  // the voucher.
  if (ports::numbering_is_manual(method) && !blank(v.number)) {
    out += element("VOUCHERNUMBER", clean(v.number));
  }
  if (!blank(v.narration)) out += element("NARRATION", clean(*v.narration));
  for (const auto& line : v.lines) {
    out += "<ALLLEDGERENTRIES.LIST>" + element("LEDGERNAME", clean(line.ledger)) +
           element("ISDEEMEDPOSITIVE", yes_no(line.is_deemed_positive)) +
           element("AMOUNT", amount_text(line.is_deemed_positive ? -line.amount : line.amount)) +
           "</ALLLEDGERENTRIES.LIST>";
  }
  return out + std::string(kVouchersTail);
}

// Creates the bank and charge ledgers ahead of the voucher, but writes no master for the party.
// The entries follow as party, charges, bank, and the bank takes whatever balances the other two.
std::string payment_voucher_envelope(const ports::PaymentVoucher& v) {
  const bool receipt = v.voucher_type == ports::PaymentVoucherType::Receipt;
  const std::string_view type = receipt ? "Receipt" : "Payment";
  std::string out = vouchers_head(v.company);
  out += ledger_master_xml(v.bank_ledger, v.bank_group, false, false);
  for (const auto& c : v.charges) out += ledger_master_xml(c.ledger, c.group, false, false);
  out += voucher_open(v.remote_id, type, "Accounting Voucher View", v.date);
  std::optional<std::string_view> method;
  if (v.numbering_method) method = *v.numbering_method;
  if (ports::numbering_is_manual(method) && !blank(v.voucher_number)) {
    out += element("VOUCHERNUMBER", xml_text(v.voucher_number));
  }
  out += element("PARTYLEDGERNAME", xml_text(v.party_ledger));
  if (v.narration && !v.narration->empty()) out += element("NARRATION", xml_text(*v.narration));
  // A receipt credits the party and a payment debits it. The bill is either a fresh advance or a
  // settlement against an existing reference.
  out += write_payment_entry(v.party_ledger, !receipt, v.amount,
                             BillAllocation{v.bill_ref, v.advance ? "Advance" : "Agst Ref"});
  double charges = 0;
  for (const auto& c : v.charges) {
    // Charges are a debit in both directions, which is why they lower the bank side of a receipt
    // and raise that of a payment.
    out += write_payment_entry(c.ledger, true, c.amount, std::nullopt);
    charges += c.amount;
  }
  // For 1000 with charges of 10, a receipt brings 990 into the bank and a payment takes 1010 out.
  // Rounding removes the noise of adding doubles, so the entries still cancel at two decimals.
  const double bank = round_half_away((receipt ? -charges : charges) + v.amount, 2);
  out += write_payment_entry(v.bank_ledger, receipt, bank, std::nullopt);
  return out + std::string(kVouchersTail);
}

std::string document_voucher_envelope(const ports::DocumentVoucher& v,
                                      const std::set<std::string>& existing) {
  using ports::VoucherDirection;
  // Two independent questions decide the layout. purchase_side picks the ledger groups and the tax
  // prefix, while credited says whether the party is credited. They differ for notes: a debit note
  // is on the purchase side but debits the party, and a credit note is on the sales side but
  // credits it.
  const bool purchase_side =
      v.direction == VoucherDirection::Purchase || v.direction == VoucherDirection::DebitNote;
  const bool note =
      v.direction == VoucherDirection::CreditNote || v.direction == VoucherDirection::DebitNote;
  const bool credited =
      v.direction == VoucherDirection::Purchase || v.direction == VoucherDirection::CreditNote;
  const std::string_view type = direction_voucher_type(v.direction);
  const std::string_view party_group = purchase_side ? "Sundry Creditors" : "Sundry Debtors";
  const std::string_view default_group = purchase_side ? "Purchase Accounts" : "Sales Accounts";
  const std::string_view prefix = purchase_side ? "Input" : "Output";
  const bool has_inventory = !v.inventory.empty();
  // The entry tag and the view passed to voucher_open both hang on has_inventory and must change
  // together.
  const std::string_view tag = has_inventory ? "LEDGERENTRIES.LIST" : "ALLLEDGERENTRIES.LIST";
  // The tax ledger names are worked out once and used both for the masters and for the entries, so
  // a ledger is created under the very name it is posted to.
  const std::string cgst_ledger = ports::tax_ledger_name(v.tax_ledgers, prefix, "CGST");
  const std::string sgst_ledger = ports::tax_ledger_name(v.tax_ledgers, prefix, "SGST");
  const std::string igst_ledger = ports::tax_ledger_name(v.tax_ledgers, prefix, "IGST");
  const std::string round_off_ledger = blank(v.round_off_ledger)
                                           ? std::string("Round Off")
                                           : std::string(trim_ws(*v.round_off_ledger));
  double party_amount = v.total;
  // A total of 1000 with one extra leg of 20 that reduces the party and one of 5 that does not
  // leaves 985 for the party.
  for (const auto& e : v.extra_legs) party_amount += e.reduces_party ? -e.amount : e.amount;
  party_amount = round_half_away(party_amount, 2);
  auto any_tag = [](const std::vector<ports::CostCentreTag>& tags) {
    for (const auto& t : tags)
      if (t.amount >= 0.005) return true;
    return false;
  };

  std::string out = vouchers_head(v.company);
  // The ledgers the voucher names that Tally does not have yet, each once.
  std::set<std::string> named;
  // The first call for a name decides its group and flags, and later calls do nothing. The party
  // comes first, so a leg that names the same ledger cannot take away its bill-wise setting.
  // Entries of existing must be trimmed and lowered in the same way as the key here, or a ledger
  // Tally has would be sent again.
  auto create = [&](std::string_view name, std::string_view group, bool bill_wise, bool cc) {
    std::string key = lower_unicode(trim_ws(name));
    if (existing.contains(key) || !named.insert(std::move(key)).second) return;
    out += ledger_master_xml(name, group, bill_wise, cc);
  };
  create(v.party_ledger, party_group, true, false);
  for (const auto& leg : v.legs) {
    create(leg.ledger, blank(leg.group) ? default_group : std::string_view(leg.group), false,
           any_tag(leg.cost_centres));
  }
  // These conditions repeat those at the tax and round-off entries below. Keep them equal, or an
  // entry could name a ledger that was not created.
  if (v.cgst > 0) create(cgst_ledger, "Duties & Taxes", false, false);
  if (v.sgst > 0) create(sgst_ledger, "Duties & Taxes", false, false);
  if (v.igst > 0) create(igst_ledger, "Duties & Taxes", false, false);
  if (std::abs(v.round_off) >= 0.01) create(round_off_ledger, "Indirect Expenses", false, false);
  for (const auto& e : v.extra_legs) create(e.ledger, e.group, false, false);
  std::vector<std::string> line_ledgers;
  for (const auto& line : v.inventory) {
    if (std::find(line_ledgers.begin(), line_ledgers.end(), line.ledger) == line_ledgers.end()) {
      line_ledgers.push_back(line.ledger);
    }
  }
  for (const auto& ledger : line_ledgers) {
    // Cost centres are gathered over all lines of a ledger before create is called, because create
    // heeds only the first call. With two lines on one ledger and a tag on the second alone, the
    // ledger must still be created with cost centres on.
    bool cc = false;
    for (const auto& line : v.inventory)
      cc = cc || (line.ledger == ledger && any_tag(line.cost_centres));
    create(ledger, default_group, false, cc);
  }

  // The voucher.
  out += voucher_open(v.remote_id, type,
                      has_inventory ? "Invoice Voucher View" : "Accounting Voucher View", v.date);
  std::optional<std::string_view> method;
  if (v.numbering_method) method = *v.numbering_method;
  if (ports::numbering_is_manual(method))
    out += element("VOUCHERNUMBER", xml_text(v.voucher_number));
  if (!blank(v.reference)) out += element("REFERENCE", xml_text(trim_ws(*v.reference)));
  out += element("PARTYLEDGERNAME", xml_text(v.party_ledger));
  if (v.place_of_supply && !v.place_of_supply->empty()) {
    // Lookup first, escaping second, for the same reason as with the party's state.
    out += element("PLACEOFSUPPLY", xml_text(normalize_state_name(*v.place_of_supply)));
  }
  if (v.party_gstin && !v.party_gstin->empty())
    out += element("PARTYGSTIN", xml_text(*v.party_gstin));
  if (v.narration && !v.narration->empty()) out += element("NARRATION", xml_text(*v.narration));
  if (!has_inventory && note) out += "<PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW>";

  // By default the voucher opens a new bill under its own number. A credit or debit note that
  // names an invoice is set against that invoice instead.
  BillAllocation bill{v.voucher_number, "New Ref"};
  if (note && !blank(v.against_invoice))
    bill = {std::string(trim_ws(*v.against_invoice)), "Agst Ref"};
  // The party stands on the opposite side from the goods and taxes. A purchase of 1000 with 90
  // CGST and 90 SGST writes 1180 for the party and -1000, -90 and -90 for the rest, which sums to
  // zero.
  out += write_ledger_entry(tag, v.party_ledger, !credited, party_amount, bill, {});
  for (const auto& leg : v.legs) {
    out +=
        write_ledger_entry(tag, leg.ledger, credited, leg.amount, std::nullopt, leg.cost_centres);
  }
  for (const auto& line : v.inventory) {
    std::string unit(trim_ws(line.unit));
    if (unit.empty()) unit = "Nos";
    const std::string u = xml_text(unit);
    const std::string qty = shortest_decimal(round_half_away(line.qty, 3));
    // The rate is derived from amount and quantity, not taken from the line. With a quantity of
    // practically zero the amount itself serves as the rate, which avoids dividing by zero.
    const double rate =
        std::abs(line.qty) > 2.220446049250313e-16 ? line.amount / line.qty : line.amount;
    // A line worth nothing, such as free goods, keeps its quantity but has no RATE and an amount
    // of plain zero. Picking 0.0 before the sign is applied also keeps a negative zero out of the
    // text.
    const bool tiny = std::abs(line.amount) < 0.005;
    const std::string amount = amount_text(tiny ? 0.0 : (credited ? -line.amount : line.amount));
    const std::string deemed(yes_no(credited));
    out += "<ALLINVENTORYENTRIES.LIST>" + element("STOCKITEMNAME", xml_text(line.stock_item)) +
           element("ISDEEMEDPOSITIVE", deemed);
    if (!tiny) out += "<RATE>" + amount_text(rate) + "/" + u + "</RATE>";
    out += element("ACTUALQTY", qty + " " + u) + element("BILLEDQTY", qty + " " + u) +
           element("AMOUNT", amount);
    if (!blank(line.hsn)) out += element("HSNCODE", xml_text(*line.hsn));
    const std::string godown =
        blank(line.godown) ? std::string("Main Location") : std::string(trim_ws(*line.godown));
    // The whole line sits in one batch at one location, so amount and quantities repeat those of
    // the line and must stay equal to them.
    out += "<BATCHALLOCATIONS.LIST>" + element("GODOWNNAME", xml_text(godown)) +
           element("BATCHNAME", "Primary Batch") + element("AMOUNT", amount) +
           element("ACTUALQTY", qty + " " + u) + element("BILLEDQTY", qty + " " + u) +
           "</BATCHALLOCATIONS.LIST>";
    // The ledger posting of a stock line is nested here, so no separate ledger entry is written
    // for it. The amount is already signed, while write_cost_allocations wants the unsigned one
    // with the flag.
    out += "<ACCOUNTINGALLOCATIONS.LIST>" + element("LEDGERNAME", xml_text(line.ledger)) +
           element("ISDEEMEDPOSITIVE", deemed) + element("AMOUNT", amount) +
           write_cost_allocations(line.cost_centres, credited, line.amount) +
           "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>";
  }
  if (v.cgst > 0) out += write_ledger_entry(tag, cgst_ledger, credited, v.cgst, std::nullopt, {});
  if (v.sgst > 0) out += write_ledger_entry(tag, sgst_ledger, credited, v.sgst, std::nullopt, {});
  if (v.igst > 0) out += write_ledger_entry(tag, igst_ledger, credited, v.igst, std::nullopt, {});
  if (std::abs(v.round_off) >= 0.01) {
    // The side carries the sign and the amount goes in as a magnitude. A purchase with goods of
    // 1179.60 and a round-off of 0.40 writes 1180, -1179.60 and -0.40. A round-off of -0.40
    // changes sides, and a sale mirrors both cases.
    const bool deemed = credited ? v.round_off > 0 : v.round_off < 0;
    out +=
        write_ledger_entry(tag, round_off_ledger, deemed, std::abs(v.round_off), std::nullopt, {});
  }
  for (const auto& e : v.extra_legs) {
    if (std::abs(e.amount) < 0.005) continue;
    // A leg that reduces the party stands on the party's side of the voucher. On a purchase of
    // 1000 with 20 held back, true != true gives false, so the leg goes out as 20 beside the
    // party's 980 and cancels the -1000.
    out += write_ledger_entry(tag, e.ledger, e.reduces_party != credited, std::abs(e.amount),
                              std::nullopt, {});
  }
  return out + std::string(kVouchersTail);
}

// Opens the voucher itself, because voucher_open would write the Create action. The remote id and
// type should be those the voucher was sent with; the date is added only when given, and no
// entries are needed.
std::string voucher_delete_envelope(std::string_view company, const ports::VoucherDeletion& d) {
  const std::string type = xml_text(d.voucher_type);
  std::string out = vouchers_head(company);
  out += std::string(kMessageOpen) + "<VOUCHER REMOTEID=\"" + xml_text(d.remote_id) +
         "\" VCHTYPE=\"" + type + "\" ACTION=\"Delete\">";
  if (!blank(d.date)) out += element("DATE", xml_text(without_hyphens(d.date)));
  out += element("VOUCHERTYPENAME", type);
  return out + std::string(kVouchersTail);
}

}  // namespace qx::adapters::tally
