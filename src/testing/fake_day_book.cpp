#include "testing/fake_day_book.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

std::string between(std::string_view body, std::string_view open, std::string_view close) {
  auto a = body.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  auto b = body.find(close, a);
  return std::string(body.substr(a, b == std::string_view::npos ? 0 : b - a));
}

// text_of: the text of an element (or attribute) of an import, its entities read back, as Tally
// keeps what it is sent.
std::string text_of(std::string_view body, std::string_view open, std::string_view close) {
  return xml_unescape(between(body, open, close));
}

// ledger_entries: every LEDGERNAME of the voucher with the AMOUNT that follows it.
std::vector<std::pair<std::string, double>> ledger_entries(std::string_view body) {
  std::vector<std::pair<std::string, double>> out;
  auto at = body.find("<VOUCHER ");
  if (at == std::string_view::npos) return out;
  while ((at = body.find("<LEDGERNAME>", at)) != std::string_view::npos) {
    const std::string_view rest = body.substr(at);
    const std::string ledger = text_of(rest, "<LEDGERNAME>", "</LEDGERNAME>");
    const std::string amount = between(rest, "<AMOUNT>", "</AMOUNT>");
    out.emplace_back(ledger, amount.empty() ? 0.0 : std::stod(amount));
    at += 12;
  }
  return out;
}

// cost_centres_of: every COSTCENTREALLOCATIONS of the voucher, under the LEDGERNAME before it.
std::vector<FakeDayBookVoucher::CostCentre> cost_centres_of(std::string_view body) {
  std::vector<FakeDayBookVoucher::CostCentre> out;
  constexpr std::string_view open = "<COSTCENTREALLOCATIONS.LIST>";
  for (auto at = body.find(open); at != std::string_view::npos; at = body.find(open, at + 1)) {
    const auto named = body.rfind("<LEDGERNAME>", at);
    const std::string ledger =
        named == std::string_view::npos ? "" : text_of(body.substr(named), "<LEDGERNAME>", "<");
    const std::string_view rest = body.substr(at);
    const std::string amount = between(rest, "<AMOUNT>", "</AMOUNT>");
    out.push_back({.ledger = ledger,
                   .name = text_of(rest, "<NAME>", "</NAME>"),
                   .amount = amount.empty() ? 0.0 : std::stod(amount)});
  }
  return out;
}

// items_of: every ALLINVENTORYENTRIES of the voucher: its item, godown, quantity and ledger.
std::vector<FakeDayBookVoucher::Item> items_of(std::string_view body) {
  std::vector<FakeDayBookVoucher::Item> out;
  constexpr std::string_view open = "<ALLINVENTORYENTRIES.LIST>";
  for (auto at = body.find(open); at != std::string_view::npos; at = body.find(open, at + 1)) {
    std::string_view line = body.substr(at);
    line = line.substr(0, line.find("</ALLINVENTORYENTRIES.LIST>"));
    out.push_back({.stock_item = text_of(line, "<STOCKITEMNAME>", "</STOCKITEMNAME>"),
                   .godown = text_of(line, "<GODOWNNAME>", "</GODOWNNAME>"),
                   .quantity = text_of(line, "<ACTUALQTY>", "</ACTUALQTY>"),
                   .ledger = text_of(line, "<LEDGERNAME>", "</LEDGERNAME>")});
  }
  return out;
}

// whole_number: a voucher number that is a whole number ("17"), else 0.
std::int64_t whole_number(std::string_view number) {
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  return ec == std::errc() && end == number.data() + number.size() ? out : 0;
}

// last_number: the highest whole number of the vouchers of `type` in a voucher report.
std::int64_t last_number(std::string_view report, std::string_view type) {
  const std::string head = "<VOUCHERTYPENAME>" + xml_escape(type) + "</VOUCHERTYPENAME>";
  std::int64_t out = 0;
  for (auto at = report.find(head); at != std::string_view::npos; at = report.find(head, at + 1))
    out = std::max(out,
                   whole_number(between(report.substr(at), "<VOUCHERNUMBER>", "</VOUCHERNUMBER>")));
  return out;
}

// ledger_creates: the names of the ledgers an import request creates (LEDGER ... ACTION="Create"
// messages), their entities read back.
std::vector<std::string> ledger_creates(std::string_view body) {
  std::vector<std::string> out;
  constexpr std::string_view open = "<LEDGER NAME=\"";
  constexpr std::string_view create = "\" ACTION=\"Create\"";
  for (auto at = body.find(open); at != std::string_view::npos; at = body.find(open, at + 1)) {
    const auto name = at + open.size();
    const auto end = body.find('"', name);
    if (end == std::string_view::npos) break;
    if (body.substr(end).starts_with(create))
      out.push_back(xml_unescape(std::string(body.substr(name, end - name))));
  }
  return out;
}

// lower: ASCII letters in lower case.
std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

void FakeDayBook::refuse_next_import(std::vector<std::string> line_errors) {
  std::lock_guard lk(mu_);
  refusal_ = std::move(line_errors);
}

void FakeDayBook::answer_next_import_after(std::chrono::milliseconds delay) {
  std::lock_guard lk(mu_);
  late_answer_ = delay;
}

void FakeDayBook::cut_next_import_reply(std::size_t keep_bytes) {
  std::lock_guard lk(mu_);
  cut_answer_ = keep_bytes;
}

void FakeDayBook::on_next_import(std::function<void()> then) {
  std::lock_guard lk(mu_);
  on_import_ = std::move(then);
}

void FakeDayBook::hold_ledgers(std::function<std::vector<std::string>()> company_ledgers) {
  std::lock_guard lk(mu_);
  ledgers_ = std::move(company_ledgers);
}

void FakeDayBook::hold_ledgers(std::vector<std::string> names) {
  hold_ledgers([names = std::move(names)] { return names; });
}

void FakeDayBook::guids_follow(std::string company_guid) {
  std::lock_guard lk(mu_);
  company_guid_ = std::move(company_guid);
}

void FakeDayBook::install(FakeTally& tally) {
  install_imports(tally);
  tally.on("QXVchReport", [this](std::string_view body) {
    return FakeTally::reply("<ENVELOPE>" +
                            report(between(body, "<SVFROMDATE>", "</SVFROMDATE>"),
                                   between(body, "<SVTODATE>", "</SVTODATE>")) +
                            "</ENVELOPE>");
  });
}

void FakeDayBook::install_over(FakeTally& tally,
                               std::function<std::string(std::string_view, std::string_view)> book,
                               std::int64_t first_master_id) {
  {
    std::lock_guard lk(mu_);
    next_master_id_ = first_master_id;
    first_alter_id_ = first_master_id;
    book_ = book;
  }
  install_imports(tally);
  tally.on("QXVchReport", [this, book = std::move(book)](std::string_view body) {
    const std::string from = between(body, "<SVFROMDATE>", "</SVFROMDATE>");
    const std::string to = between(body, "<SVTODATE>", "</SVTODATE>");
    std::string out = book(from, to);
    const auto end = out.rfind("</ENVELOPE>");
    out.insert(end == std::string::npos ? out.size() : end, report(from, to));
    return FakeTally::reply(std::move(out));
  });
}

void FakeDayBook::install_imports(FakeTally& tally) {
  tally.on("Vouchers", [this, &tally](std::string_view body) {
    const std::string type = text_of(body, "VCHTYPE=\"", "\"");
    // The highest number of the voucher's type in the book under the day book, read before the
    // lock (the book answers for itself).
    decltype(book_) book;
    decltype(ledgers_) ledgers;
    {
      std::lock_guard lk(mu_);
      book = book_;
      ledgers = ledgers_;
    }
    // The company's ledgers, likewise read before the lock.
    std::optional<std::set<std::string>> held;
    std::vector<std::string> made;
    if (ledgers && body.find("ACTION=\"Delete\"") == std::string_view::npos) {
      held.emplace();
      for (auto& n : ledgers()) held->insert(lower(std::move(n)));
      for (const auto& sent : tally.bodies())
        if (FakeTally::route_of(sent) == "All Masters")
          for (auto& n : ledger_creates(sent)) made.push_back(std::move(n));
    }
    std::int64_t last = 0;
    if (book && body.find("ACTION=\"Delete\"") == std::string_view::npos &&
        text_of(body, "<VOUCHERNUMBER>", "</VOUCHERNUMBER>").empty())
      last = last_number(book("00000000", "99999999"), type);
    std::lock_guard lk(mu_);
    const std::string remote = text_of(body, "REMOTEID=\"", "\"");
    if (body.find("ACTION=\"Delete\"") != std::string_view::npos) {
      const auto gone = std::erase_if(vouchers_, [&](const FakeDayBookVoucher& v) {
        return !remote.empty() && v.remote_id == remote;
      });
      // A voucher Tally does not hold (never imported, or deleted already) is refused by line.
      if (gone == 0) return FakeTally::import_reply(0, 0, 0, {"Voucher does not exist!"});
      deleted_.push_back(remote);
      return FakeTally::reply(
          "<RESPONSE><CREATED>0</CREATED><ALTERED>0</ALTERED><DELETED>1</DELETED><ERRORS>0</ERRORS>"
          "</RESPONSE>");
    }
    imports_.emplace_back(body);
    if (!refusal_.empty()) {
      auto errors = std::exchange(refusal_, {});
      return FakeTally::import_reply(0, 0, 1, std::move(errors));
    }
    if (held) {
      // The ledgers the request creates are the company's from now on, whatever the voucher, as
      // are those made since by a masters import.
      for (const auto& n : made) created_ledgers_.insert(lower(n));
      for (const auto& n : ledger_creates(body)) created_ledgers_.insert(lower(n));
      std::vector<std::string> named = {text_of(body, "<PARTYLEDGERNAME>", "</PARTYLEDGERNAME>")};
      for (auto& [ledger, amount] : ledger_entries(body)) named.push_back(std::move(ledger));
      for (const auto& n : named)
        if (!n.empty() && !held->contains(lower(n)) && !created_ledgers_.contains(lower(n)))
          return FakeTally::import_reply(0, 0, 0,
                                         {xml_escape("Ledger '" + n + "' does not exist!")});
    }
    const std::int64_t master_id = next_master_id_++;
    // A number sent with the voucher is kept, as Tally keeps a manual number; else Tally numbers:
    // over a book, the next of the type's series (a voucher imported again keeps its number);
    // alone, by the MasterID.
    std::string number = text_of(body, "<VOUCHERNUMBER>", "</VOUCHERNUMBER>");
    if (number.empty() && book_) {
      for (const auto& v : vouchers_) {
        if (v.voucher_type != type) continue;
        if (v.remote_id == remote && !remote.empty()) number = v.voucher_number;
        last = std::max(last, whole_number(v.voucher_number));
      }
      if (number.empty()) number = std::to_string(last + 1);
    }
    std::erase_if(vouchers_, [&](const FakeDayBookVoucher& v) { return v.remote_id == remote; });
    std::string guid = "guid-" + remote;
    if (company_guid_) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(master_id));
      guid = *company_guid_ + "-" + hex;
    }
    vouchers_.push_back({.guid = std::move(guid),
                         .date = between(body, "<DATE>", "</DATE>"),
                         .voucher_type = type,
                         .voucher_number = number.empty() ? std::to_string(master_id) : number,
                         .narration = text_of(body, "<NARRATION>", "</NARRATION>"),
                         .master_id = master_id,
                         .cancelled = false,
                         .remote_id = remote,
                         .entries = ledger_entries(body),
                         .party_ledger = text_of(body, "<PARTYLEDGERNAME>", "</PARTYLEDGERNAME>"),
                         .cost_centres = cost_centres_of(body),
                         .items = items_of(body)});
    if (auto then = std::exchange(on_import_, nullptr)) then();
    if (auto cut = std::exchange(cut_answer_, std::nullopt))
      return FakeTally::reply_cut_off(FakeTally::import_reply(1, 0, 0, {}, master_id).body, *cut);
    return FakeTally::hang(FakeTally::import_reply(1, 0, 0, {}, master_id),
                           std::exchange(late_answer_, std::chrono::milliseconds(0)));
  });
  tally.on("QXVchByMid", [this](std::string_view body) {
    std::lock_guard lk(mu_);
    const std::string id = between(body, "$MasterID = ", "<");
    // A collection of vouchers holds those of the request's period, as the report does.
    const std::string from = between(body, "<SVFROMDATE>", "</SVFROMDATE>");
    const std::string to = between(body, "<SVTODATE>", "</SVTODATE>");
    for (const auto& v : vouchers_)
      if (std::to_string(v.master_id) == id && !from.empty() && !to.empty() && v.date >= from &&
          v.date <= to)
        return FakeTally::reply("<ENVELOPE><VOUCHER><GUID TYPE=\"String\">" + xml_escape(v.guid) +
                                "</GUID></VOUCHER></ENVELOPE>");
    return FakeTally::reply("<ENVELOPE></ENVELOPE>");
  });
}

void FakeDayBook::add(FakeDayBookVoucher voucher) {
  std::lock_guard lk(mu_);
  vouchers_.push_back(std::move(voucher));
}

void FakeDayBook::remove(const std::string& remote_id) {
  std::lock_guard lk(mu_);
  std::erase_if(vouchers_, [&](const FakeDayBookVoucher& v) { return v.remote_id == remote_id; });
}

std::vector<FakeDayBookVoucher> FakeDayBook::vouchers() const {
  std::lock_guard lk(mu_);
  return vouchers_;
}

std::map<std::string, std::int64_t> FakeDayBook::moved() const {
  std::lock_guard lk(mu_);
  std::map<std::string, std::int64_t> out;
  for (const auto& v : vouchers_)
    if (!v.cancelled)
      for (const auto& [ledger, amount] : v.entries) out[ledger] -= std::llround(amount * 100);
  return out;
}

std::vector<std::string> FakeDayBook::imports() const {
  std::lock_guard lk(mu_);
  return imports_;
}

std::vector<std::string> FakeDayBook::deleted() const {
  std::lock_guard lk(mu_);
  return deleted_;
}

std::string FakeDayBook::report(std::string_view from, std::string_view to) const {
  std::lock_guard lk(mu_);
  std::string out;
  std::int64_t alter = first_alter_id_;
  // Tally reports the vouchers of the period the request names, SVFROMDATE to SVTODATE, both
  // days in; a request that names no period is answered for none here (Tally would take the
  // company's current period, which the fake does not keep).
  if (from.empty() || to.empty()) return out;
  for (const auto& v : vouchers_) {
    ++alter;
    if (v.date < from || v.date > to) continue;
    out += "<VOUCHER><GUID>" + xml_escape(v.guid) + "</GUID><ALTERID>" + std::to_string(alter) +
           "</ALTERID><DATE>" + v.date + "</DATE><VOUCHERTYPENAME>" + xml_escape(v.voucher_type) +
           "</VOUCHERTYPENAME><VOUCHERNUMBER>" + xml_escape(v.voucher_number) +
           "</VOUCHERNUMBER><NARRATION>" + xml_escape(v.narration) + "</NARRATION><ISCANCELLED>" +
           (v.cancelled ? "Yes" : "No") + "</ISCANCELLED><ISOPTIONAL>No</ISOPTIONAL><MASTERID>" +
           std::to_string(v.master_id) + "</MASTERID>";
    if (!v.party_ledger.empty())
      out += "<PARTYLEDGERNAME>" + xml_escape(v.party_ledger) + "</PARTYLEDGERNAME>";
    // The ledger entries as Tally's report lists them: a debit negative and deemed positive.
    for (const auto& [ledger, amount] : v.entries) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%.2f", amount);
      out += "<ENTRY><LEDGERNAME>" + xml_escape(ledger) + "</LEDGERNAME><ISDEEMEDPOSITIVE>" +
             (amount < 0 ? "Yes" : "No") + "</ISDEEMEDPOSITIVE><AMOUNT>" + figure +
             "</AMOUNT></ENTRY>";
    }
    out += "</VOUCHER>";
  }
  return out;
}

}  // namespace qx::testing
