// Pieces the synthetic books share (synthetic_company.cpp and trader_book.cpp): the hash every
// figure is drawn from, Tally's way of writing days, amounts and GUIDs, the book's states, tax
// rates, duty ledgers, units and godowns, and the parts of a voucher's XML. For the books' own
// files only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "testing/xml_escape.hpp"

namespace qx::testing::synthetic_parts {

using namespace std::chrono;

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The replies of a large book are written for every window it is read in: its numbers are
// written by hand rather than through printf, whose cost would be the fake's, not the reader's.
inline void put_digits(char* at, unsigned v, int width) {
  for (int k = width - 1; k >= 0; --k, v /= 10) at[k] = static_cast<char>('0' + v % 10);
}

inline std::string ymd(sys_days d) {
  year_month_day v{d};
  std::string out(8, '0');
  put_digits(out.data(), static_cast<unsigned>(static_cast<int>(v.year())), 4);
  put_digits(out.data() + 4, static_cast<unsigned>(v.month()), 2);
  put_digits(out.data() + 6, static_cast<unsigned>(v.day()), 2);
  return out;
}

// day_of_ymd: the day of a "YYYYMMDD".
inline sys_days day_of_ymd(std::string_view d) {
  auto number = [d](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t k = at; k < at + n && k < d.size(); ++k)
      v = v * 10 + static_cast<unsigned>(d[k] - '0');
    return v;
  };
  return sys_days{year{static_cast<int>(number(0, 4))} / month{number(4, 2)} / day{number(6, 2)}};
}

inline std::string money(std::uint64_t paise, bool negative) {
  std::string out = negative ? "-" : "";
  out += std::to_string(paise / 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + paise % 100 / 10));
  out.push_back(static_cast<char>('0' + paise % 10));
  return out;
}

// put_hex: the low `width` hexadecimal digits of v, in lower case.
inline void put_hex(char* at, std::uint64_t v, int width) {
  for (int k = width - 1; k >= 0; --k, v >>= 4) at[k] = "0123456789abcdef"[v & 0xF];
}

// guid_for: "%08llx-%c%03zx-4%03zx-a000-%012zx" of the seed's low half, the kind and i.
inline std::string guid_for(std::uint64_t seed, char kind, std::size_t i) {
  std::string out = "00000000-k000-4000-a000-000000000000";
  put_hex(out.data(), seed & 0xFFFFFFFFull, 8);
  out[9] = kind;
  put_hex(out.data() + 10, (i >> 24) & 0xFFF, 3);
  put_hex(out.data() + 15, (i >> 12) & 0xFFF, 3);
  if (i >> 48) {  // wider than its twelve digits, as printf writes it
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", i);
    out.replace(24, 12, buf);
  } else {
    put_hex(out.data() + 24, i, 12);
  }
  return out;
}

inline constexpr const char* kStates[] = {"Maharashtra", "Karnataka", "Tamil Nadu", "Gujarat",
                                          "Delhi"};

// The two-digit GST state codes of kStates.
inline constexpr const char* kStateCodes[] = {"27", "29", "33", "24", "07"};

// GST books: the rates a voucher charges, and the duty ledgers its taxes go to (output, then
// input; each central, state, integrated).
inline constexpr unsigned kGstRates[] = {5, 12, 18, 28};

inline constexpr const char* kDuties[] = {"Output CGST", "Output SGST", "Output IGST",
                                          "Input CGST",  "Input SGST",  "Input IGST"};

struct UnitDef {
  const char* symbol;
  const char* formal;
};

inline constexpr UnitDef kUnits[] = {
    {"Nos", "Numbers"}, {"Kgs", "Kilograms"}, {"Mtr", "Metres"}, {"Box", "Boxes"}};
// A trader's: the units its items are traded in (trader_names.cpp), its own among them.
inline constexpr UnitDef kTraderUnits[] = {{"Nos", "Numbers"},
                                           {"Kgs", "Kilograms"},
                                           {"Mtr", "Metres"},
                                           {"Bag", "Bags"},
                                           {"Coil", "Coils"}};

inline constexpr const char* kGodowns[] = {"Main Location", "Pune Warehouse", "Nashik Depot"};

// The replies' XML, appended piece by piece: the fake writes every window of a large book at
// every read. Names and texts come in escaped.
inline void put(std::string& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) out += part;
}

// EscapedNames: each ledger's name (`name` of its index) escaped once: a window names a few
// hundred ledgers many times over.
template <class Name>
class EscapedNames {
 public:
  explicit EscapedNames(Name name) : name_(std::move(name)) {}
  const std::string& operator()(std::size_t ledger) {
    auto [it, fresh] = names_.try_emplace(ledger);
    if (fresh) it->second = xml_escape(name_(ledger));
    return it->second;
  }

 private:
  Name name_;
  std::unordered_map<std::size_t, std::string> names_;
};

// A voucher's own fields, up to its entries. A cancelled voucher's amount is written as nothing.
struct VoucherHead {
  std::uint64_t seed;
  std::size_t i;  // the voucher's place in the book: its GUID and master id
  std::int64_t alterid;
  std::string_view date, type, number, party, narration;
  bool edited;
  std::uint64_t paise;
  std::string_view place_of_supply;
  bool cancelled, optional, invoice;
};

inline void put_voucher_head(std::string& out, const VoucherHead& v) {
  put(out, {"<VOUCHER><GUID>",
            guid_for(v.seed, 'v', v.i),
            "</GUID><ALTERID>",
            std::to_string(v.alterid),
            "</ALTERID><DATE>",
            v.date,
            "</DATE><VOUCHERTYPENAME>",
            v.type,
            "</VOUCHERTYPENAME><VOUCHERNUMBER>",
            v.number,
            "</VOUCHERNUMBER><PARTYLEDGERNAME>",
            v.party,
            "</PARTYLEDGERNAME><NARRATION>",
            v.narration,
            v.edited ? " (edited)" : "",
            "</NARRATION><REFERENCE></REFERENCE><AMOUNT>",
            money(v.cancelled ? 0 : v.paise, false),
            "</AMOUNT><PLACEOFSUPPLY>",
            v.place_of_supply,
            "</PLACEOFSUPPLY><COUNTRYOFRESIDENCE></COUNTRYOFRESIDENCE><ISCANCELLED>",
            v.cancelled ? "Yes" : "No",
            "</ISCANCELLED><ISOPTIONAL>",
            v.optional ? "Yes" : "No",
            "</ISOPTIONAL><ISPOSTDATED>No</ISPOSTDATED><MASTERID>",
            std::to_string(v.i + 1),
            "</MASTERID><ISINVOICE>",
            v.invoice ? "Yes" : "No",
            "</ISINVOICE><PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW>"});
}

// An entry's ledger, sign and amount; its allocations and "</ENTRY>" follow.
inline void put_entry_head(std::string& out, std::string_view ledger, bool positive,
                           std::string_view amount) {
  put(out, {"<ENTRY><LEDGERNAME>", ledger, "</LEDGERNAME><ISDEEMEDPOSITIVE>",
            positive ? "Yes" : "No", "</ISDEEMEDPOSITIVE><AMOUNT>", amount, "</AMOUNT>"});
}

inline void put_bill_alloc(std::string& out, std::string_view bill, std::string_view type,
                           std::string_view amount) {
  put(out, {"<BILLALLOC><BILLREF>", bill, "</BILLREF><BILLTYPE>", type, "</BILLTYPE><BILLAMOUNT>",
            amount, "</BILLAMOUNT></BILLALLOC>"});
}

inline void put_cost_centre(std::string& out, std::string_view centre, std::string_view amount) {
  put(out, {"<CATALLOC><CCCATEGORY>Primary Cost Category</CCCATEGORY><CCALLOC><CCNAME>", centre,
            "</CCNAME><CCAMOUNT>", amount, "</CCAMOUNT></CCALLOC></CATALLOC>"});
}

// hsn_code: the HSN code of stock item `item` of the book of `seed`.
inline std::string hsn_code(std::uint64_t seed, std::size_t item) {
  return std::to_string(7200 + mix(seed * 4099 + item) % 700);
}

// put_sold_item: an invoice's inventory entry for stock item `item` (named `name`), with its
// accounting allocation to `ledger` and its batch allocation; the quantity and the godown are
// drawn from the voucher's hash `h`. `hsn` is empty in a book without GST.
inline void put_sold_item(std::string& out, std::uint64_t h, std::size_t item,
                          std::string_view name, std::uint64_t taxable, std::string_view hsn,
                          std::string_view ledger) {
  const char* unit = kUnits[item % std::size(kUnits)].symbol;
  const std::uint64_t qty = 1 + (h >> 4) % 20;
  const std::string qty_text = " " + std::to_string(qty) + " " + unit;
  const std::string amount = money(taxable, false);
  put(out, {"<ITEM><STOCKITEMNAME>", name, "</STOCKITEMNAME><BILLEDQTY>", qty_text,
            "</BILLEDQTY><ACTUALQTY>", qty_text, "</ACTUALQTY><RATE>", money(taxable / qty, false),
            "/", unit, "</RATE><AMOUNT>", amount, "</AMOUNT><HSNCODE>", hsn,
            "</HSNCODE><ITEMDEEMEDPOSITIVE>No</ITEMDEEMEDPOSITIVE>"});
  put(out, {"<ACCALLOC><ACCLEDGERNAME>", ledger,
            "</ACCLEDGERNAME><ACCDEEMEDPOSITIVE>No</ACCDEEMEDPOSITIVE><ACCAMOUNT>", amount,
            "</ACCAMOUNT></ACCALLOC>"});
  // The godowns' names hold nothing to escape.
  put(out, {"<BATCHALLOC><GODOWNNAME>", kGodowns[h % std::size(kGodowns)],
            "</GODOWNNAME><BATCHNAME>Primary Batch</BATCHNAME><BATCHQTY>", qty_text,
            "</BATCHQTY><BATCHAMOUNT>", amount, "</BATCHAMOUNT></BATCHALLOC></ITEM>"});
}

// put_traded_item: a trader's invoice's inventory entry: `qty` units of stock item `name` at
// `rate` paise each, sold (its ledger credited) or bought (debited, a debit written negative as
// Tally writes it), with its accounting allocation to `ledger` (split to cost centre `centre`
// when one is named) and a batch of its units in each godown `batches` names.
inline void put_traded_item(std::string& out, std::string_view name, std::uint64_t qty,
                            const char* unit, std::uint64_t rate, std::string_view hsn,
                            std::string_view ledger,
                            std::span<const std::pair<std::string_view, std::uint64_t>> batches,
                            bool bought, std::string_view centre) {
  const std::string qty_text = " " + std::to_string(qty) + " " + unit;
  const std::string amount = money(qty * rate, bought);
  const char* positive = bought ? "Yes" : "No";
  put(out, {"<ITEM><STOCKITEMNAME>", name, "</STOCKITEMNAME><BILLEDQTY>", qty_text,
            "</BILLEDQTY><ACTUALQTY>", qty_text, "</ACTUALQTY><RATE>", money(rate, false), "/",
            unit, "</RATE><AMOUNT>", amount, "</AMOUNT><HSNCODE>", hsn,
            "</HSNCODE><ITEMDEEMEDPOSITIVE>", positive, "</ITEMDEEMEDPOSITIVE>"});
  put(out, {"<ACCALLOC><ACCLEDGERNAME>", ledger, "</ACCLEDGERNAME><ACCDEEMEDPOSITIVE>", positive,
            "</ACCDEEMEDPOSITIVE><ACCAMOUNT>", amount, "</ACCAMOUNT>"});
  if (!centre.empty()) put_cost_centre(out, centre, amount);
  out += "</ACCALLOC>";
  for (const auto& [godown, units] : batches) {
    const std::string batch_qty = " " + std::to_string(units) + " " + unit;
    put(out,
        {"<BATCHALLOC><GODOWNNAME>", godown,
         "</GODOWNNAME><BATCHNAME>Primary Batch</BATCHNAME><BATCHQTY>", batch_qty,
         "</BATCHQTY><BATCHAMOUNT>", money(units * rate, bought), "</BATCHAMOUNT></BATCHALLOC>"});
  }
  out += "</ITEM>";
}

}  // namespace qx::testing::synthetic_parts
