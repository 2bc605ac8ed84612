#include "testing/demo_books.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/text/ascii.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

// The demo's bank: the statement's account and the ledger its lines move in the book.
constexpr const char* kBank = "HDFC Bank";

std::string day_text(std::chrono::sys_days day, const char* format) {
  const std::chrono::year_month_day d{day};
  char out[16];
  std::snprintf(out, sizeof out, format, static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return out;
}

// next_between: the text between `open` and `close` from `at` on, and moves `at` past it
// (to npos when there is none).
std::string next_between(const std::string& text, std::size_t& at, const std::string& open,
                         const std::string& close) {
  const auto a = text.find(open, at);
  const auto b = a == std::string::npos ? a : text.find(close, a + open.size());
  if (b == std::string::npos) {
    at = std::string::npos;
    return {};
  }
  at = b + close.size();
  return text.substr(a + open.size(), b - a - open.size());
}

std::string two_places(std::int64_t paise) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", paise < 0 ? "-" : "",
                static_cast<long long>((paise < 0 ? -paise : paise) / 100),
                static_cast<long long>((paise < 0 ? -paise : paise) % 100));
  return text;
}

// quarter_of: "Q1" to "Q4" of the financial year, of a "YYYY-MM-DD" day.
std::string quarter_of(const std::string& day) {
  const int m = std::stoi(day.substr(5, 2));
  return "Q" + std::to_string((m + 8) % 12 / 3 + 1);
}

// pending_quarter: the quarter whose interest the statement brings and the book has not yet: the
// last one ended, when it ended within the statement's 30 days (the book has a quarter's once it
// is out of them), else the one under way.
std::string pending_quarter(const DemoDays& demo) {
  using namespace std::chrono;
  const std::string yesterday = demo.ago(1);
  const year_month_day y{demo.today - days{1}};
  // The last day of the latest quarter (June, September, December, March) up to yesterday.
  year_month m{y.year(), y.month()};
  while (static_cast<unsigned>(m.month()) % 3 != 0 || sys_days{m / last} > demo.today - days{1})
    m -= months{1};
  const std::string ended = day_text(sys_days{m / last}, "%04d-%02u-%02u");
  return quarter_of(ended >= demo.ago(30) ? ended : yesterday);
}

// upper: `t` in capitals, as the bank prints a name.
std::string upper(std::string t) {
  for (auto& c : t) c = text::ascii_upper(c);
  return t;
}

// rent_transfer: how the bank prints the rent paid to the landlord for a month ("November").
std::string rent_transfer(const std::string& landlord, const std::string& month) {
  return "NEFT DR " + upper(landlord) + " RENT " + upper(month.substr(0, 3));
}

// statement_text: how the bank's statement describes a voucher's line; `landlord` is the
// ledger the rent is owed to, whose payments the bank prints as a rent transfer with its month.
std::string statement_text(const SyntheticVoucher& v, bool in, const std::string& landlord) {
  if (v.type == "Contra") return in ? "TRF FROM AXIS BANK OD A/C" : "TRF TO AXIS BANK OD A/C";
  if (!in && v.type == "Payment" && v.party == landlord)
    return rent_transfer(v.party, DemoDays::month_of(iso_date(v.date)));
  if (v.party == "Salaries") return "SALARY PAYOUT " + v.date.substr(0, 6);
  if (v.party == "TDS Payable") return "TDS CHALLAN 281 OLTAS";
  if (v.party == "Advance Tax") return "ADVANCE TAX CHALLAN 280 OLTAS";
  if (v.party.starts_with("Output")) return "GST CPIN PMT " + v.date.substr(0, 6);
  if (v.party == "Bank Charges") return "CHGS GST ON SMS ALERTS";
  if (v.party == "Interest Received") return "INT CREDIT " + quarter_of(iso_date(v.date));
  return (in ? "NEFT CR " : "NEFT DR ") + upper(v.party);
}

}  // namespace

std::string iso_date(const std::string& d) {
  return d.size() == 8 ? d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) : d;
}

DemoDays DemoDays::now() {
  return on(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

DemoDays DemoDays::on(std::chrono::sys_days today) {
  const std::chrono::year_month_day d{today};
  const int y = static_cast<int>(d.year());
  return {today, static_cast<unsigned>(d.month()) >= 4 ? y : y - 1};
}

std::string DemoDays::ago(int n) const {
  using namespace std::chrono;
  const sys_days first{year{year_from} / April / 1};
  return day_text(std::max(first, today - days{n}), "%04d-%02u-%02u");
}

std::string DemoDays::tomorrow() const {
  return day_text(today + std::chrono::days{1}, "%04d%02u%02u");
}

std::string DemoDays::last_month_end() const {
  const std::chrono::year_month_day d{today};
  return ago(static_cast<int>(static_cast<unsigned>(d.day())));
}

std::string DemoDays::month_of(const std::string& day) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const int m = std::stoi(day.substr(5, 2));
  return kMonths[static_cast<std::size_t>(std::clamp(m, 1, 12) - 1)];
}

SyntheticCompany make_demo_books(const DemoDays& days) {
  // A trader's book (SyntheticCompanyOptions::trader_books, trader_book.cpp), with the ledgers
  // the demo's documents and the cloud's own chart name: "HDFC Bank", the working bank whose
  // statement the demo imports; "Purchase", the cloud's bill ledger; "Rent", booked every month
  // but last month's, whose bill and payment the agent drafts (add_rent_drafts); "Bank
  // Charges" and "Interest Received", the bank's quarters booked but the latest, which the
  // statement brings.
  // Named as Tally users name a year's company.
  char company[32];
  std::snprintf(company, sizeof company, "Demo Traders FY%02d", (days.year_from + 1) % 100);
  SyntheticCompany books({.ledgers = 300,
                          .vouchers = 2400,
                          .years = 1,
                          .first_year = days.year_from,
                          .until = days.tomorrow(),
                          .seed = 7,
                          .name = company,
                          .stock_items = 60,
                          .cost_centres = 8,
                          .gst_registrations = 2,
                          .kept_books = true,
                          .gst_vouchers = true,
                          .trader_books = true});
  return books;
}

std::map<std::string, std::int64_t> closing_balances(const SyntheticCompany& books) {
  std::map<std::string, std::int64_t> out;
  const std::string reply = books.ledger_balances_reply();
  for (std::size_t at = 0; at != std::string::npos;) {
    std::string name = next_between(reply, at, "<NAME>", "</NAME>");
    const std::string closing = next_between(reply, at, "<CLOSING>", "</CLOSING>");
    const std::string is_dr = next_between(reply, at, "<CLOSINGISDR>", "</CLOSINGISDR>");
    if (at == std::string::npos) break;
    // "1234.56": rupees and two places, read as whole paise.
    std::int64_t paise = 0;
    for (char c : closing)
      if (c >= '0' && c <= '9') paise = paise * 10 + (c - '0');
    out[xml_unescape(name)] = (is_dr == "Yes" ? 1 : -1) * paise;
  }
  return out;
}

DemoBankAccount demo_bank_account(const SyntheticCompany& books, const DemoDays& days) {
  std::string month = DemoDays::month_of(days.ago(0));
  for (auto& c : month) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DemoBankAccount out;
  FakeBankAccountSeed& seed = out.account;
  seed = {.bank_name = kBank,
          .account_number = "50200031415926",
          .holder = "Demo Traders",
          .ledger_name = kBank,
          .file_name = "hdfc-current-" + month + "-" + days.ago(0).substr(0, 4) + ".pdf"};
  // The statement runs over the 30 days up to today ("YYYYMMDD" as the book dates); the bank
  // ledger's balance walks every voucher of the book up to the statement's first line.
  auto compact = [](std::string d) {
    std::erase(d, '-');
    return d;
  };
  const std::string from = compact(days.ago(30));
  const std::string to = compact(days.ago(0));
  std::size_t bank = books.options().ledgers;
  for (std::size_t i = 0; i < books.options().ledgers; ++i)
    if (books.ledger_name(i) == kBank) bank = i;
  std::int64_t balance = bank < books.options().ledgers ? books.opening_paise(bank) : 0;
  struct Moved {
    std::int64_t before = 0;  // the bank's balance before it
    std::int64_t paise = 0;   // what it moves the bank by, money in positive
    SyntheticVoucher voucher;
    std::size_t index = 0;
    bool billed = false;  // it settles a bill: the cloud holds it as a payment, else a journal
  };
  std::vector<Moved> moved;
  const DemoRent rent = demo_rent(books, days);
  for (std::size_t i = 0; i < books.voucher_total(); ++i) {
    if (books.is_cancelled(i) || books.is_optional(i)) continue;
    auto v = books.voucher(i);
    std::int64_t paise = 0;
    for (const auto& [ledger, debit] : v.entries())
      if (ledger == kBank) paise += debit;
    if (paise == 0) continue;
    const std::int64_t before = balance;
    balance += paise;
    const bool billed = (v.type == "Receipt" || v.type == "Payment") &&
                        (!books.opened_bill(i).empty() || !books.settled_bill(i).empty());
    if (v.date >= from && v.date <= to) moved.push_back({before, paise, std::move(v), i, billed});
  }
  out.opening_paise = moved.empty() ? balance : moved.front().before;
  seed.opening_balance = static_cast<double>(out.opening_paise) / 100.0;
  for (const auto& [before, paise, v, index, billed] : moved) {
    const bool in = paise > 0;
    const double amount = static_cast<double>(in ? paise : -paise) / 100.0;
    seed.lines.push_back({.date = iso_date(v.date),
                          .description = statement_text(v, in, rent.landlord),
                          .reference = "UTR26" + std::to_string(10000 + index),
                          .amount = amount,
                          .credit = in});
    seed.book.push_back({{"record_type", billed ? "PaymentVoucher" : "JournalEntry"},
                         {"record_id", 60000 + static_cast<std::int64_t>(index)},
                         {"record_number", v.type + " " + v.number},
                         {"party_name", v.party},
                         {"amount", amount},
                         {"document_date", iso_date(v.date)},
                         {"side", in ? "in" : "out"}});
  }
  // What the bank has that the book has not yet: the rent it paid the landlord, this quarter's SMS
  // alert charges and interest (the book has the earlier quarters', at the same 118.00 a
  // quarter), and a transfer.
  if (rent.due > 0)
    seed.lines.push_back({.date = rent.paid,
                          .description = rent_transfer(rent.landlord, rent.month),
                          .reference = "UTR26" + std::to_string(10000 + books.voucher_total()),
                          .amount = static_cast<double>(rent.due) / 100.0,
                          .credit = false});
  const std::string last = days.ago(1);
  seed.lines.push_back({.date = last,
                        .description = "CHGS GST ON SMS ALERTS",
                        .reference = "",
                        .amount = 118,
                        .credit = false});
  seed.lines.push_back({.date = last,
                        .description = "INT CREDIT " + pending_quarter(days),
                        .reference = "",
                        .amount = 2413.5,
                        .credit = true});
  seed.lines.push_back({.date = last,
                        .description = "UPI/CR/640912/KAVYA ENTERPRISES",
                        .reference = "640912",
                        .amount = 7777,
                        .credit = true});
  std::stable_sort(seed.lines.begin(), seed.lines.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  out.sheet = "Account number," + seed.account_number + "\nOpening balance," +
              two_places(out.opening_paise) + "\nDate,Description,Reference,Debit,Credit\n";
  for (const auto& l : seed.lines) {
    const std::string amount = two_places(std::llround(l.amount * 100));
    out.sheet += l.date + ",\"" + l.description + "\"," + l.reference + "," +
                 (l.credit ? "" : amount) + "," + (l.credit ? amount : "") + "\n";
  }
  return out;
}

DemoRent demo_rent(const SyntheticCompany& books, const DemoDays& days) {
  DemoRent out;
  // As the book has it (SyntheticCompany::unbooked_rent): billed on last month's last day (the
  // year's first in April) and paid that day, or on the statement's first when it is older.
  const auto [billed, paid] = books.unbooked_rent();
  out.billed = billed.empty() ? days.last_month_end() : iso_date(billed);
  out.paid = paid.empty() ? out.billed : iso_date(paid);
  out.month = DemoDays::month_of(out.billed);
  out.month_and_year = out.month + " " + out.billed.substr(0, 4);
  out.bill = "RENT/" + out.billed.substr(0, 4) + out.billed.substr(5, 2);
  if (const auto landlord = books.landlord()) out.landlord = books.ledger_name(*landlord);
  out.rent = books.monthly_rent_paise();
  out.tds = books.monthly_rent_tds_paise();
  out.tax = books.monthly_rent_tax_paise();
  out.due = out.rent + out.tax[0] + out.tax[1] + out.tax[2] - out.tds;
  return out;
}

std::pair<std::int64_t, std::int64_t> add_rent_drafts(FakeCloud& cloud,
                                                      const SyntheticCompany& books,
                                                      const DemoDays& days) {
  const DemoRent rent = demo_rent(books, days);
  const auto landlord = books.landlord();
  const auto [pan, gstin] =
      landlord ? books.party_tax_ids(*landlord) : std::pair<std::string, std::string>();
  cloud.with_state([&](FakeCloudState& st) {
    FakeUpload u;
    u.id = 7001;
    u.item = {{"name", "Rent agreement " + rent.month + ".pdf"}};
    u.status = "parsed";
    u.upload_type = "other_documents";
    u.vendor = rent.landlord;
    u.uploader = "Demo User";
    u.amount = static_cast<double>(rent.rent) / 100.0;
    auto& uploads = seeded_uploads(st);
    uploads.uploads[u.id] = u;
    // The landlord as the cloud holds the vendor: its GSTIN, and the PAN inside it.
    uploads.vendors[kLandlordVendor] = {
        {"id", kLandlordVendor},
        {"name", rent.landlord},
        {"gst_number", gstin},
        {"pan", pan},
        {"address", {{"state", "Maharashtra"}, {"country", "India"}}}};
  });
  const auto line_of = [](const char* id, const std::string& ledger, int account, const char* side,
                          std::int64_t paise) {
    return Json{{"line_id", id},
                {"account_name", ledger},
                {"account_id", account},
                {side, two_places(paise)}};
  };
  // The landlord's line: its ledger, and the vendor it is.
  const auto landlord_line = [&](const char* id, const char* side, std::int64_t paise) {
    Json line = line_of(id, rent.landlord, 36, side, paise);
    line["vendor_id"] = kLandlordVendor;
    line["vendor_name"] = rent.landlord;
    return line;
  };
  static constexpr const char* kInputTax[] = {"Input CGST", "Input SGST", "Input IGST"};
  static constexpr const char* kTaxLine[] = {"d", "e", "f"};
  Json lines = Json::array({line_of("a", "Rent", 31, "debit_amount", rent.rent)});
  for (std::size_t head = 0; head < 3; ++head) {
    if (rent.tax[head] == 0) continue;
    lines.push_back(line_of(kTaxLine[head], kInputTax[head], 34 + static_cast<int>(head),
                            "debit_amount", rent.tax[head]));
  }
  if (rent.tds > 0) {
    Json tds = line_of("c", "TDS Payable", 33, "credit_amount", rent.tds);
    tds["description"] = "TDS u/s 194-I on the rent, deducted from " + rent.landlord;
    lines.push_back(std::move(tds));
  }
  lines.push_back(landlord_line("g", "credit_amount", rent.due));
  const std::string bill_notes =
      "Being rent for " + rent.month_and_year + " with GST @ 18% due to " + rent.landlord +
      " as per the rent agreement" + (rent.tds > 0 ? ", TDS u/s 194-I deducted" : "");
  const auto draft = [&](const char* type, const std::string& title, const std::string& date,
                         const std::string& notes, Json items) {
    return Json{{"kind", "journal_entry"},
                {"vasp_upload_id", 7001},
                {"voucher_type", type},
                {"title", title},
                {"document",
                 {{"journal_date", date},
                  {"voucher_type", type},
                  {"voucher_types_allowed", Json::array({type})},
                  {"status", "draft"},
                  {"currency", "INR"},
                  {"notes", notes},
                  {"line_items", std::move(items)}}}};
  };
  Json bill = draft("Journal", "Rent for " + rent.month, rent.billed, bill_notes, std::move(lines));
  bill["party"] = {{"name", rent.landlord}, {"gstin", gstin}, {"matched_id", kLandlordVendor}};
  const std::int64_t billed = add_agent_draft(cloud, std::move(bill));
  const std::int64_t paid = add_agent_draft(
      cloud, draft("Payment", "Rent for " + rent.month + " paid", rent.paid,
                   "Being rent for " + rent.month_and_year + " paid to " + rent.landlord +
                       " against bill no. " + rent.bill,
                   Json::array({landlord_line("a", "debit_amount", rent.due),
                                line_of("b", "HDFC Bank", 32, "credit_amount", rent.due)})));
  return {billed, paid};
}

std::map<std::string, std::int64_t> last_voucher_numbers(const SyntheticCompany& books) {
  std::map<std::string, std::int64_t> out;
  for (std::size_t i = 0; i < books.voucher_total(); ++i) {
    const SyntheticVoucher v = books.voucher(i);
    std::int64_t number = 0;
    const auto [end, ec] =
        std::from_chars(v.number.data(), v.number.data() + v.number.size(), number);
    if (ec == std::errc() && end == v.number.data() + v.number.size())
      out[v.type] = std::max(out[v.type], number);
  }
  return out;
}

}  // namespace qx::testing
