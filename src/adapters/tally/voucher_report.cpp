/*
 * Builds the XML text of two export requests to Tally. The report's TDL is held as constexpr
 * arrays of tag and text pairs, gathered with their kinds and names in kDefinitions; report_tdl
 * turns that table into one string on first use, and voucher_report_envelope sets it behind the
 * company and the dates. Definitions refer to one another by name inside string texts, which the
 * compiler does not check, so a renamed definition must be changed wherever its name is written.
 * The master-id request is built on its own and uses none of the table.
 */
#include "adapters/tally/voucher_report.hpp"

#include <array>

#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {
namespace {

using C = ReportChild;

// A PART repeats one line over a collection; every part of the report scrolls vertically.
#define QX_PART(line, repeat)                                       \
  {                                                                 \
    {"LINES", line}, {"REPEAT", repeat}, { "SCROLLED", "Vertical" } \
  }
// A FIELD sets one value and names the element it is written as.
#define QX_FIELD(set, tag)                    \
  {                                           \
    {"SET", set}, { "XMLTAG", "\"" tag "\"" } \
  }

// The chain starts here: the report names its form, kForm its part and kVchPart its line. These
// arrays are named objects with static storage because a ReportDefinition holds only a span onto
// its children.
constexpr C kReport[] = {{"FORMS", "QXVchForm"}};
constexpr C kForm[] = {{"PARTS", "QXVchPart"}};
// REPEAT reads "line : collection", so QXVchLine is written once for each voucher in QXVchColl.
// The nested parts below repeat over a collection of the object they stand in, such as the
// LedgerEntries of one voucher.
constexpr C kVchPart[] = QX_PART("QXVchLine", "QXVchLine : QXVchColl");
// The condition after each EXPLODE is the constant Yes, so both nested parts are asked for on
// every voucher, and their ENTRY and ITEM elements come inside its VOUCHER element.
constexpr C kVchLine[] = {
    {"FIELDS",
     "vg,va,vd,vt,vn,vp,vnar,vr,vamt,vpos,vcor,vc,vo,vpdt,vmid,vinv,vpv,vrd,virn,vgstr,"
     "vns,vnst"},
    {"EXPLODE", "QXVchEntryPart : Yes"},
    {"EXPLODE", "QXVchInvPart : Yes"},
    {"XMLTAG", "\"VOUCHER\""}};
// The array's identifier doubles as the TDL field name, since QX_F below turns it into a string.
// Renaming vg therefore also means changing "vg" in the FIELDS text of kVchLine.
constexpr C vg[] = QX_FIELD("$GUID", "GUID");
constexpr C va[] = QX_FIELD("$AlterID", "ALTERID");
constexpr C vd[] = QX_FIELD("$Date", "DATE");
constexpr C vt[] = QX_FIELD("$VoucherTypeName", "VOUCHERTYPENAME");
constexpr C vn[] = QX_FIELD("$VoucherNumber", "VOUCHERNUMBER");
constexpr C vp[] = QX_FIELD("$PartyLedgerName", "PARTYLEDGERNAME");
constexpr C vnar[] = QX_FIELD("$Narration", "NARRATION");
constexpr C vr[] = QX_FIELD("$Reference", "REFERENCE");
// The tag AMOUNT is used for the voucher, the ledger entry and the inventory item alike; a reader
// tells them apart by the enclosing VOUCHER, ENTRY or ITEM.
constexpr C vamt[] = QX_FIELD("$$Number:$Amount", "AMOUNT");
constexpr C vpos[] = QX_FIELD("$PlaceOfSupply", "PLACEOFSUPPLY");
constexpr C vcor[] = QX_FIELD("$CountryOfResidence", "COUNTRYOFRESIDENCE");
constexpr C vc[] = QX_FIELD("$IsCancelled", "ISCANCELLED");
constexpr C vo[] = QX_FIELD("$IsOptional", "ISOPTIONAL");
constexpr C vpdt[] = QX_FIELD("$IsPostDated", "ISPOSTDATED");
constexpr C vmid[] = QX_FIELD("$MasterID", "MASTERID");
constexpr C vinv[] = QX_FIELD("$IsInvoice", "ISINVOICE");
constexpr C vpv[] = QX_FIELD("$PersistedView", "PERSISTEDVIEW");
constexpr C vrd[] = QX_FIELD("$ReferenceDate", "REFERENCEDATE");
constexpr C virn[] = QX_FIELD("$IRN", "IRN");
constexpr C vgstr[] = QX_FIELD("$GSTRegistration", "GSTREGISTRATION");
constexpr C vns[] = QX_FIELD("$VoucherNumberSeries", "VOUCHERNUMBERSERIES");
constexpr C vnst[] = QX_FIELD("$NumberingStyle", "NUMBERINGSTYLE");
constexpr C kEntryPart[] = QX_PART("QXVchEntryLine", "QXVchEntryLine : LedgerEntries");
constexpr C kEntryLine[] = {{"FIELDS", "el,ed,ea,ef,er"},
                            {"EXPLODE", "QXVchBillPart : Yes"},
                            {"EXPLODE", "QXVchCatPart : Yes"},
                            {"XMLTAG", "\"ENTRY\""}};
constexpr C el[] = QX_FIELD("$LedgerName", "LEDGERNAME");
constexpr C ed[] = QX_FIELD("$IsDeemedPositive", "ISDEEMEDPOSITIVE");
constexpr C ea[] = QX_FIELD("$$Number:$Amount", "AMOUNT");
constexpr C ef[] = QX_FIELD("$ForexAmount", "FOREXAMOUNT");
constexpr C er[] = QX_FIELD("$RateOfExchange", "RATEOFEXCHANGE");
constexpr C kBillPart[] = QX_PART("QXVchBillLine", "QXVchBillLine : BillAllocations");
constexpr C kBillLine[] = {{"FIELDS", "bn,bt,ba,bf"}, {"XMLTAG", "\"BILLALLOC\""}};
// $Name is taken from the object being repeated: the bill allocation here, the cost centre
// allocation in ccn. The separate tags BILLREF and CCNAME keep the two apart in the reply.
constexpr C bn[] = QX_FIELD("$Name", "BILLREF");
constexpr C bt[] = QX_FIELD("$BillType", "BILLTYPE");
constexpr C ba[] = QX_FIELD("$$Number:$Amount", "BILLAMOUNT");
constexpr C bf[] = QX_FIELD("$ForexAmount", "BILLFOREX");
constexpr C kInvPart[] = QX_PART("QXVchInvLine", "QXVchInvLine : AllInventoryEntries");
constexpr C kInvLine[] = {{"FIELDS", "il,ibq,iaq,irt,iamt,idisc,ihsn,idp"},
                          {"EXPLODE", "QXVchAccPart : Yes"},
                          {"EXPLODE", "QXVchBatchPart : Yes"},
                          {"XMLTAG", "\"ITEM\""}};
constexpr C il[] = QX_FIELD("$StockItemName", "STOCKITEMNAME");
constexpr C ibq[] = QX_FIELD("$BilledQty", "BILLEDQTY");
constexpr C iaq[] = QX_FIELD("$ActualQty", "ACTUALQTY");
constexpr C irt[] = QX_FIELD("$Rate", "RATE");
constexpr C iamt[] = QX_FIELD("$$Number:$Amount", "AMOUNT");
constexpr C idisc[] = QX_FIELD("$Discount", "DISCOUNT");
constexpr C ihsn[] = QX_FIELD("$HSNCode", "HSNCODE");
constexpr C idp[] = QX_FIELD("$IsDeemedPositive", "ITEMDEEMEDPOSITIVE");
constexpr C kAccPart[] = QX_PART("QXVchAccLine", "QXVchAccLine : AccountingAllocations");
// QXVchCatPart is exploded here and in kEntryLine but defined once, so CATALLOC can appear under
// ACCALLOC as well as under ENTRY. A change to the category or cost centre lines affects both
// places.
constexpr C kAccLine[] = {
    {"FIELDS", "aal,aad,aaa"}, {"EXPLODE", "QXVchCatPart : Yes"}, {"XMLTAG", "\"ACCALLOC\""}};
constexpr C aal[] = QX_FIELD("$LedgerName", "ACCLEDGERNAME");
constexpr C aad[] = QX_FIELD("$IsDeemedPositive", "ACCDEEMEDPOSITIVE");
constexpr C aaa[] = QX_FIELD("$$Number:$Amount", "ACCAMOUNT");
constexpr C kBatchPart[] = QX_PART("QXVchBatchLine", "QXVchBatchLine : BatchAllocations");
constexpr C kBatchLine[] = {{"FIELDS", "abg,abn,abo,abt,abd,abq,abam"},
                            {"XMLTAG", "\"BATCHALLOC\""}};
constexpr C abg[] = QX_FIELD("$GodownName", "GODOWNNAME");
constexpr C abn[] = QX_FIELD("$BatchName", "BATCHNAME");
constexpr C abo[] = QX_FIELD("$OrderNo", "ORDERNO");
constexpr C abt[] = QX_FIELD("$TrackingNumber", "TRACKINGNUMBER");
constexpr C abd[] = QX_FIELD("$OrderDueDate", "ORDERDUEDATE");
constexpr C abq[] = QX_FIELD("$ActualQty", "BATCHQTY");
constexpr C abam[] = QX_FIELD("$$Number:$Amount", "BATCHAMOUNT");
constexpr C kCatPart[] = QX_PART("QXVchCatLine", "QXVchCatLine : CategoryAllocations");
// Cost centres sit one level below their category: CATALLOC holds one CCCATEGORY and then a
// CCALLOC for each centre in it.
constexpr C kCatLine[] = {
    {"FIELDS", "ccat"}, {"EXPLODE", "QXVchCcPart : Yes"}, {"XMLTAG", "\"CATALLOC\""}};
constexpr C ccat[] = QX_FIELD("$Category", "CCCATEGORY");
constexpr C kCcPart[] = QX_PART("QXVchCcLine", "QXVchCcLine : CostCentreAllocations");
constexpr C kCcLine[] = {{"FIELDS", "ccn,cca"}, {"XMLTAG", "\"CCALLOC\""}};
constexpr C ccn[] = QX_FIELD("$Name", "CCNAME");
constexpr C cca[] = QX_FIELD("$$Number:$Amount", "CCAMOUNT");
// FETCH names what the fields of kVchLine read, without the '$', plus the two collections that the
// nested parts repeat over. A new voucher field needs its method added here as well as its own
// array, its name in FIELDS and its entry in kDefinitions.
constexpr C kColl[] = {
    {"TYPE", "Voucher"},
    {"FETCH",
     "Date, VoucherTypeName, VoucherNumber, PartyLedgerName, Narration, GUID, AlterID, "
     "Reference, IsCancelled, IsOptional, IsPostDated, Amount, PlaceOfSupply, "
     "CountryOfResidence, MasterID, IsInvoice, PersistedView, ReferenceDate, IRN, "
     "GSTRegistration, VoucherNumberSeries, NumberingStyle, LedgerEntries, "
     "AllInventoryEntries"}};

#undef QX_PART
#undef QX_FIELD

#define QX_DEF(kind, name, children) \
  ReportDefinition { kind, name, children }
// Writes the identifier twice, once as text and once as the array: QX_F(vg) gives ReportDefinition
// { "FIELD", "vg", vg }.
#define QX_F(name) QX_DEF("FIELD", #name, name)

// The order here is the order in the request. The names in the second column are the ones that the
// FORMS, PARTS, LINES, REPEAT, FIELDS and EXPLODE texts refer to.
constexpr std::array kDefinitions = {
    QX_DEF("REPORT", "QXVchReport", kReport),
    QX_DEF("FORM", "QXVchForm", kForm),
    QX_DEF("PART", "QXVchPart", kVchPart),
    QX_DEF("LINE", "QXVchLine", kVchLine),
    QX_F(vg),
    QX_F(va),
    QX_F(vd),
    QX_F(vt),
    QX_F(vn),
    QX_F(vp),
    QX_F(vnar),
    QX_F(vr),
    QX_F(vamt),
    QX_F(vpos),
    QX_F(vcor),
    QX_F(vc),
    QX_F(vo),
    QX_F(vpdt),
    QX_F(vmid),
    QX_F(vinv),
    QX_F(vpv),
    QX_F(vrd),
    QX_F(virn),
    QX_F(vgstr),
    QX_F(vns),
    QX_F(vnst),
    QX_DEF("PART", "QXVchEntryPart", kEntryPart),
    QX_DEF("LINE", "QXVchEntryLine", kEntryLine),
    QX_F(el),
    QX_F(ed),
    QX_F(ea),
    QX_F(ef),
    QX_F(er),
    QX_DEF("PART", "QXVchBillPart", kBillPart),
    QX_DEF("LINE", "QXVchBillLine", kBillLine),
    QX_F(bn),
    QX_F(bt),
    QX_F(ba),
    QX_F(bf),
    QX_DEF("PART", "QXVchInvPart", kInvPart),
    QX_DEF("LINE", "QXVchInvLine", kInvLine),
    QX_F(il),
    QX_F(ibq),
    QX_F(iaq),
    QX_F(irt),
    QX_F(iamt),
    QX_F(idisc),
    QX_F(ihsn),
    QX_F(idp),
    QX_DEF("PART", "QXVchAccPart", kAccPart),
    QX_DEF("LINE", "QXVchAccLine", kAccLine),
    QX_F(aal),
    QX_F(aad),
    QX_F(aaa),
    QX_DEF("PART", "QXVchBatchPart", kBatchPart),
    QX_DEF("LINE", "QXVchBatchLine", kBatchLine),
    QX_F(abg),
    QX_F(abn),
    QX_F(abo),
    QX_F(abt),
    QX_F(abd),
    QX_F(abq),
    QX_F(abam),
    QX_DEF("PART", "QXVchCatPart", kCatPart),
    QX_DEF("LINE", "QXVchCatLine", kCatLine),
    QX_F(ccat),
    QX_DEF("PART", "QXVchCcPart", kCcPart),
    QX_DEF("LINE", "QXVchCcLine", kCcLine),
    QX_F(ccn),
    QX_F(cca),
    QX_DEF("COLLECTION", "QXVchColl", kColl),
};
// Stops the build when an entry is added or dropped without changing the count: 1 report, 1 form,
// 8 parts, 8 lines, 52 fields and 1 collection. It does not notice a misspelt name.
static_assert(kDefinitions.size() == 71);

#undef QX_F
#undef QX_DEF

// The TDL between the static variables and the tail never changes: written once.
const std::string& report_tdl() {
  // A local static is initialised once even when several threads make the first call, and the
  // reference returned stays valid until the program ends.
  static const std::string tdl = [] {
    std::string out;
    out.reserve(8192);
    for (const ReportDefinition& d : kDefinitions) {
      out += '<';
      out += d.kind;
      out += " NAME=\"";
      out += d.name;
      out += "\">";
      // For vg the loop gives <FIELD NAME="vg"><SET>$GUID</SET><XMLTAG>"GUID"</XMLTAG></FIELD>.
      // Names and texts are written as they stand, without escaping, so the table must not hold
      // '<' or '&' in them.
      for (const ReportChild& c : d.children) {
        out += '<';
        out += c.tag;
        out += '>';
        out += c.text;
        out += "</";
        out += c.tag;
        out += '>';
      }
      out += "</";
      out += d.kind;
      out += '>';
    }
    return out;
  }();
  return tdl;
}

}  // namespace

// The span looks at a constant with static storage, so callers may keep it.
std::span<const ReportDefinition> voucher_report_definitions() { return kDefinitions; }

// The ID in the header must equal the name of the REPORT entry in kDefinitions, because that is
// how the request picks the report out of the TDL it carries.
std::string voucher_report_envelope(std::string_view company, const Date& from, const Date& to) {
  const std::string& tdl = report_tdl();
  std::string out;
  // Only a size hint that saves regrowth: twice the company name leaves room for escaped
  // characters, and 512 covers the fixed text and dates. A longer result still fits, as the string
  // grows.
  out.reserve(tdl.size() + company.size() * 2 + 512);
  out +=
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
      "<TYPE>Data</TYPE><ID>QXVchReport</ID></HEADER><BODY><DESC><STATICVARIABLES>"
      "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>";
  out += xml_escape(company);
  out += "</SVCURRENTCOMPANY><SVFROMDATE>";
  out += tally_date(from);
  out += "</SVFROMDATE><SVTODATE>";
  out += tally_date(to);
  out += "</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>";
  out += tdl;
  out += "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  return out;
}

// Asks for a collection directly, so no form, part or line is needed. QXMidEq must be spelt alike
// in FILTER and in the SYSTEM formula, and QXVchByMid alike in the ID and the COLLECTION name.
std::string voucher_by_master_id_envelope(std::string_view company, std::int64_t master_id) {
  std::string out;
  out +=
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
      "<TYPE>Collection</TYPE><ID>QXVchByMid</ID></HEADER><BODY><DESC><STATICVARIABLES>"
      "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>";
  out += xml_escape(company);
  out +=
      "</SVCURRENTCOMPANY><SVFROMDATE>19900101</SVFROMDATE><SVTODATE>20991231</SVTODATE>"
      "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"QXVchByMid\">"
      "<TYPE>Voucher</TYPE><FILTER>QXMidEq</FILTER><FETCH>GUID</FETCH></COLLECTION>"
      "<SYSTEM TYPE=\"Formulae\" NAME=\"QXMidEq\">$MasterID = ";
  // The number completes the formula, as in "$MasterID = 42". Its decimal digits, with a possible
  // minus sign, need no XML escaping, unlike the company name.
  out += std::to_string(master_id);
  out += "</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  return out;
}

}  // namespace qx::adapters::tally
