/*
 * Builds the XML export requests sent to Tally by plain string concatenation, with no state kept
 * between calls. Collection requests open with head, define their collections and close with
 * kTail; the period reports open with period_head and then add a report frame, a line, its fields
 * and the collection the line repeats over. The pieces fit together only in that order, because
 * the opening helpers leave elements open that later text must close. Nothing here escapes or
 * checks its arguments, so they must already be valid at the place they land.
 */
#include "adapters/tally/read_requests.hpp"

#include <cstdint>

namespace qx::adapters::tally {
namespace {

// Stops with STATICVARIABLES still open, so that a caller can add its own variables. The caller
// must then close it and open TDL and TDLMESSAGE, the two innermost elements that kTail closes.
std::string head(std::string_view type, std::string_view id) {
  std::string out =
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>";
  out += type;
  out += "</TYPE><ID>";
  out += id;
  out +=
      "</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
  return out;
}

// Every COLLECTION and SYSTEM element must be closed before this is added. The + chains wrap it in
// std::string because a string_view does not join a string with + in the usual standards, while +=
// takes it directly.
constexpr std::string_view kTail = "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";

// Unlike head, this closes STATICVARIABLES and leaves TDLMESSAGE open, so definitions can follow
// at once. The dates are copied unchecked.
std::string period_head(std::string_view id, std::string_view company, std::string_view from,
                        std::string_view to) {
  std::string out = head("Data", id);
  out += "<SVCURRENTCOMPANY>";
  out += company;
  out += "</SVCURRENTCOMPANY><SVFROMDATE>";
  out += from;
  out += "</SVFROMDATE><SVTODATE>";
  out += to;
  out += "</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>";
  return out;
}

// report_frame: REPORT, FORM and PART of a one-line inline report named `id`.
std::string report_frame(std::string_view id, std::string_view repeat) {
  // One name serves the report, form, part and line, so the caller's LINE must carry the same id.
  // In a repeat such as "QXVchDates : QXVchD", the left side must match that line and the right
  // side a COLLECTION defined in the same request.
  std::string n(id);
  return "<REPORT NAME=\"" + n + "\"><FORMS>" + n + "</FORMS></REPORT><FORM NAME=\"" + n +
         "\"><PARTS>" + n + "</PARTS></FORM><PART NAME=\"" + n + "\"><LINES>" + n +
         "</LINES><REPEAT>" + std::string(repeat) + "</REPEAT><SCROLLED>Vertical</SCROLLED></PART>";
}

// The name must also appear in the line's FIELDS list. All three texts are written as given, so
// quotes wanted in the output belong in the value.
struct FieldDef {
  const char* name;
  const char* set;
  const char* tag;
};

std::string fields(std::initializer_list<FieldDef> defs) {
  std::string out;
  for (const auto& f : defs) {
    out += "<FIELD NAME=\"";
    out += f.name;
    out += "\"><SET>";
    out += f.set;
    out += "</SET><XMLTAG>";
    out += f.tag;
    out += "</XMLTAG></FIELD>";
  }
  return out;
}

}  // namespace

// The id goes into both the header and the collection name, which must agree for the export to
// find the collection. The filter lands inside the collection and the formula after it, so a
// filter that names a formula needs both arguments.
std::string collection_envelope(std::string_view id, std::string_view company,
                                std::string_view type, std::string_view fetch,
                                std::string_view filter, std::string_view formula) {
  std::string out = head("Collection", id);
  out += "<SVCURRENTCOMPANY>";
  out += company;
  out += "</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"";
  out += id;
  out += "\" ISMODIFY=\"No\"><TYPE>";
  out += type;
  out += "</TYPE><FETCH>";
  out += fetch;
  out += "</FETCH>";
  out += filter;
  out += "</COLLECTION>";
  out += formula;
  out += kTail;
  return out;
}

// Names no current company, since the list is what a caller reads before choosing one.
std::string list_companies_envelope() {
  return head("Collection", "List of Companies") +
         "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"List of Companies\" "
         "ISINITIALIZE=\"Yes\"><TYPE>Company</TYPE><NATIVEMETHOD>Name</NATIVEMETHOD></COLLECTION>" +
         std::string(kTail);
}

// The outer collection joins the company and tax unit collections into one reply. The argument
// follows "$$IsEqual:$Name:" directly, so it must be a complete expression; a literal name needs
// its own quotes, as "GST" has below.
std::string company_profile_envelope(std::string_view company_formula) {
  return head("Collection", "QXCompanyProfile") +
         "</STATICVARIABLES><TDL><TDLMESSAGE>"
         "<COLLECTION NAME=\"QXCompanyProfile\" ISMODIFY=\"No\">"
         "<COLLECTION>QXProfileCompany, QXProfileGstUnits</COLLECTION></COLLECTION>"
         "<COLLECTION NAME=\"QXProfileCompany\" ISMODIFY=\"No\"><TYPE>Company</TYPE><FETCH>"
         "Name, GUID, BasicCompanyFormalName, Address, StateName, PinCode, CountryName, Email, "
         "PhoneNumber, MobileNumbers, Website, IncomeTaxNumber, CorporateIdentityNo, "
         "GSTRegistrationNumber, StartingFrom, BooksFrom</FETCH><FILTER>QXIsCurrent</FILTER>"
         "</COLLECTION>"
         "<COLLECTION NAME=\"QXProfileGstUnits\" ISMODIFY=\"No\"><TYPE>TaxUnit</TYPE>"
         "<FETCH>Name, GSTRegNumber, UsedFor, GSTRegistrationDetails</FETCH>"
         "<FILTER>QXIsGstUnit</FILTER></COLLECTION>"
         "<SYSTEM TYPE=\"Formulae\" NAME=\"QXIsCurrent\">$$IsEqual:$Name:" +
         std::string(company_formula) +
         "</SYSTEM><SYSTEM TYPE=\"Formulae\" NAME=\"QXIsGstUnit\">$$IsEqual:$UsedFor:\"GST\""
         "</SYSTEM>" +
         std::string(kTail);
}

// The comparison is strict: with since at 120, a ledger at 120 is left out and one at 121 is
// included. No value leaves both strings empty and asks for all ledgers, while zero still adds the
// filter. The sign is written as an entity because the formula is XML text.
std::string masters_since_envelope(std::string_view company, std::optional<std::int64_t> since) {
  std::string filter, formula;
  if (since) {
    filter = "<FILTER>QXAlter</FILTER>";
    formula = "<SYSTEM TYPE=\"Formulae\" NAME=\"QXAlter\">$AlterID &gt; " + std::to_string(*since) +
              "</SYSTEM>";
  }
  return collection_envelope(
      "QXLedgers", company, "Ledger",
      "Name, GUID, AlterID, Parent, _PrimaryGroup, OpeningBalance, PartyGSTIN, IncomeTaxNumber, "
      "LedStateName, CountryName, GSTRegistrationType, LedGSTRegDetails, IsBillWiseOn, "
      "CreditLimit, Email, LedgerPhone, Address, PinCode",
      filter, formula);
}

// The line repeats per voucher, so a date shared by three vouchers comes back three times.
std::string voucher_dates_envelope(std::string_view company, std::string_view from,
                                   std::string_view to) {
  return period_head("QXVchDates", company, from, to) +
         report_frame("QXVchDates", "QXVchDates : QXVchD") +
         "<LINE NAME=\"QXVchDates\"><FIELDS>vd</FIELDS><XMLTAG>\"V\"</XMLTAG></LINE>" +
         fields({{"vd", "$Date", "\"DATE\""}}) +
         "<COLLECTION NAME=\"QXVchD\"><TYPE>Voucher</TYPE><FETCH>Date</FETCH></COLLECTION>" +
         std::string(kTail);
}

// Each balance travels with its own $$IsDr flag, so a reader need not infer debit or credit from
// the amount. A new column must be added to FIELDS, the field table and, if it reads another
// method, FETCH.
std::string ledger_balances_envelope(std::string_view company, std::string_view from,
                                     std::string_view to) {
  return period_head("QXLedgerBalances", company, from, to) +
         report_frame("QXLedgerBalances", "QXLedgerBalances : QXLedgers") +
         "<LINE NAME=\"QXLedgerBalances\"><FIELDS>QXName,QXGuid,QXOpen,QXOpenDr,QXClose,QXCloseDr"
         "</FIELDS><XMLTAG>\"LEDGER\"</XMLTAG></LINE>" +
         fields({{"QXName", "$Name", "NAME"},
                 {"QXGuid", "$Guid", "GUID"},
                 {"QXOpen", "$OpeningBalance", "OPENING"},
                 {"QXOpenDr", "$$IsDr:$OpeningBalance", "OPENINGISDR"},
                 {"QXClose", "$ClosingBalance", "CLOSING"},
                 {"QXCloseDr", "$$IsDr:$ClosingBalance", "CLOSINGISDR"}}) +
         "<COLLECTION NAME=\"QXLedgers\"><TYPE>Ledger</TYPE>"
         "<FETCH>Name,Guid,OpeningBalance,ClosingBalance</FETCH></COLLECTION>" +
         std::string(kTail);
}

// Value and rate pass through $$Number to come out as plain numbers; the quantity is exported
// without it, so its reader must accept Tally's own quantity format.
std::string stock_report_envelope(std::string_view company, std::string_view from,
                                  std::string_view to) {
  return period_head("QXStockItems", company, from, to) +
         report_frame("QXStockItems", "QXStockItems : QXStock") +
         "<LINE NAME=\"QXStockItems\"><FIELDS>QXName,QXGuid,QXUnit,QXQty,QXVal,QXRate,QXCost"
         "</FIELDS><XMLTAG>\"STOCKITEM\"</XMLTAG></LINE>" +
         fields({{"QXName", "$Name", "NAME"},
                 {"QXGuid", "$Guid", "GUID"},
                 {"QXUnit", "$BaseUnits", "BASEUNITS"},
                 {"QXQty", "$ClosingBalance", "CLOSINGQTY"},
                 {"QXVal", "$$Number:$ClosingValue", "CLOSINGVALUE"},
                 {"QXRate", "$$Number:$ClosingRate", "CLOSINGRATE"},
                 {"QXCost", "$CostingMethod", "COSTINGMETHOD"}}) +
         "<COLLECTION NAME=\"QXStock\"><TYPE>StockItem</TYPE>"
         "<FETCH>Name,Guid,BaseUnits,ClosingBalance,ClosingValue,ClosingRate,CostingMethod</FETCH>"
         "</COLLECTION>" +
         std::string(kTail);
}

}  // namespace qx::adapters::tally
