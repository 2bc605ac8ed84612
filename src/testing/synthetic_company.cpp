/*
 * Works out a made-up Tally company from its options and writes it as the XML replies a Tally
 * server gives. In the ordinary books names, dates, parties and amounts follow from an index and
 * the seed, so replies about the same voucher agree without a stored list; a trader's book is made
 * once, in the constructor. Later edits go into state behind edits_, guarded by its mutex and
 * shared by copies of the company, and are laid over the computed values. install gives a
 * FakeTally handlers that hold such a copy, so they see edits made afterwards.
 */
#include "testing/synthetic_company.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "testing/fake_tally.hpp"
#include "testing/synthetic_parts.hpp"
#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

using namespace std::chrono;
using namespace synthetic_parts;

constexpr const char* kHead =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></DESC><DATA>"
    "<COLLECTION>";
constexpr const char* kTail = "</COLLECTION></DATA></BODY></ENVELOPE>";

// dated_between: the first and one past the last of the book's own vouchers dated from `from`
// to `to` (dates grow with the index, so both ends are found by halving).
std::pair<std::size_t, std::size_t> dated_between(const SyntheticCompany& c, std::size_t count,
                                                  std::string_view from, std::string_view to) {
  // `before` must hold for a run of vouchers from the first and fail for the rest; the search
  // returns where it first fails, or `count` if it does not fail. Dates are eight digits, year
  // first, so comparing them as text puts them in order. With vouchers dated 20240401, 20240401
  // and 20240403, asking for 20240401 to 20240401 gives 0 and 2.
  auto first_after = [&](auto before) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (before(c.voucher_date(mid)))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  const std::size_t lo = first_after([&](const std::string& d) { return d < from; });
  const std::size_t hi = first_after([&](const std::string& d) { return d <= to; });
  // If `from` is later than `to`, the second search can stop below the first. Taking the larger
  // one makes the range empty, so callers can subtract its ends without wrapping round.
  return {lo, std::max(lo, hi)};
}

struct GroupDef {
  const char* name;
  const char* parent;  // nullptr: a primary group
};
// A group's place here fixes its guid and alter id in groups_reply, and the size of the table
// shifts the alter ids of the masters that follow, so adding or removing an entry renumbers them.
constexpr GroupDef kGroups[] = {
    {"Sundry Debtors", "Current Assets"}, {"Sundry Creditors", "Current Liabilities"},
    {"Sales Accounts", nullptr},          {"Purchase Accounts", nullptr},
    {"Bank Accounts", "Current Assets"},  {"Duties & Taxes", "Current Liabilities"},
    {"Indirect Expenses", nullptr},       {"Current Assets", nullptr},
    {"Current Liabilities", nullptr},
};
// Real books keep their customers in sub-groups too: three deep below Sundry Debtors.
struct SubGroupDef {
  const char* name;
  const char* parent;
};
constexpr SubGroupDef kSubGroups[] = {
    {"Debtors North", "Sundry Debtors"},
    {"North Retail", "Debtors North"},
    {"Retail Mumbai", "North Retail"},
};
// A trader's books keep cash and an overdraft in Tally's groups for them, a company's reserves
// below its capital, and the advance tax it pays among its loans and advances.
constexpr GroupDef kTraderGroups[] = {
    {"Cash-in-Hand", "Current Assets"},
    {"Loans (Liability)", nullptr},
    {"Bank OD A/c", "Loans (Liability)"},
    {"Fixed Assets", nullptr},
    {"Indirect Incomes", nullptr},
    {"Reserves & Surplus", "Capital Account"},
    {"Loans & Advances (Asset)", "Current Assets"},
};
// parent_group: the group `group` sits under (nullptr for a primary group or one not known);
// the trader's groups are known only to a trader's books.
const char* parent_group(const std::string& group, bool trader) {
  // Capital Account has no entry in the tables, so it comes out as nullptr, the same as an unknown
  // name, and the callers take it for a primary group.
  const char* up = nullptr;
  for (const auto& g : kSubGroups)
    if (group == g.name) up = g.parent;
  for (const auto& g : kGroups)
    if (group == g.name) up = g.parent;
  for (const auto& g : kTraderGroups)
    if (trader && group == g.name) up = g.parent;
  return up;
}
// primary_of: the top-level group above `group` (itself when it is one).
std::string primary_of(std::string group, bool trader = false) {
  // The limit of eight steps means that tables naming each other as parents could not hang the
  // walk. Retail Mumbai goes up through North Retail, Debtors North and Sundry Debtors to Current
  // Assets, which has no parent and is returned.
  for (int depth = 0; depth < 8; ++depth) {
    const char* up = parent_group(group, trader);
    if (!up) return group;
    group = up;
  }
  return group;
}
// under_group: `group` is `top` or lies below it.
bool under_group(std::string group, std::string_view top, bool trader = false) {
  for (int depth = 0; depth < 8; ++depth) {
    // The name is compared before each step up, so a group counts as lying under itself. Retail
    // Mumbai matches Sundry Debtors on the fourth comparison.
    if (group == top) return true;
    const char* up = parent_group(group, trader);
    if (!up) return false;
    group = up;
  }
  return false;
}
constexpr const char* kNumberPrefixes[] = {"SI/", "RC/", "PY/", "JV/"};
// Kept books: the owners' capital, the group and its one ledger, which holds what the other
// ledgers' openings leave over, so the opening trial balance agrees.
constexpr const char* kCapital = "Capital Account";

constexpr const char* kStockGroups[] = {"Finished Goods", "Raw Materials", "Packing Material"};
constexpr const char* kCentres[] = {"Head Office", "Sales Team", "Warehouse", "Projects", "Admin"};

// ledgers_altered_after: the masters reply with only the LEDGER elements whose ALTERID is
// above `since`, as Tally answers a read filtered on the alter id.
std::string ledgers_altered_after(const std::string& reply, std::int64_t since) {
  constexpr std::string_view kOpen = "<LEDGER NAME=", kClose = "</LEDGER>";
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = reply.find(kOpen); at != std::string::npos; at = reply.find(kOpen, done)) {
    out.append(reply, done, at - done);
    // `done` marks how far the reply has been dealt with. It is set to the ledger's start first,
    // so a ledger with no closing tag ends the loop and is copied with the rest by the last
    // append.
    done = at;
    const std::size_t end = reply.find(kClose, at);
    if (end == std::string::npos) break;
    done = end + kClose.size();
    const std::string_view ledger(reply.data() + at, done - at);
    const std::size_t id = ledger.find("<ALTERID");
    const std::size_t text = id == std::string_view::npos ? id : ledger.find('>', id);
    // A ledger without an alter id counts as 0. atoll skips leading spaces and stops at the tag
    // after the number, so the 24 characters may run past it.
    const std::int64_t alter = text == std::string_view::npos
                                   ? 0
                                   : std::atoll(std::string(ledger.substr(text + 1, 24)).c_str());
    if (alter > since) out.append(ledger);
  }
  out.append(reply, done, std::string::npos);
  return out;
}

// The value is written as it stands, so callers pass names through xml_escape first. The fixed
// texts for a primary group are already escaped, and a second escaping here would spoil them.
std::string field(std::string_view tag, std::string_view value, std::string_view type = "String") {
  std::string out = "<";
  out += tag;
  out += " TYPE=\"";
  out += type;
  out += "\">";
  out += value;
  out += "</";
  out += tag;
  out += ">";
  return out;
}

}  // namespace

SyntheticCompany::SyntheticCompany(SyntheticCompanyOptions options) : options_(std::move(options)) {
  if (options_.years < 1) options_.years = 1;
  const sys_days end{year{options_.first_year + options_.years} / April / 1};
  dated_end_ = end;
  if (const auto& u = options_.until; u.size() == 8) {
    const sys_days start{year{options_.first_year} / April / 1};
    // dated_end_ is the first day without vouchers. `until` is held to the day after the start at
    // the earliest, because the span of days is a divisor in work_out_year_first and
    // settles_invoice, and to the end of the last year at the latest. For books from 2024,
    // 20240401 becomes 2 April.
    dated_end_ = std::clamp(day_of_ymd(u), start + days{1}, end);
  }
  // Needs dated_end_, set above. The results are kept because year_of, and through it the
  // numbering, asks for them again for each voucher.
  for (int f = 0; f < options_.years; ++f) year_firsts_.push_back(work_out_year_first(f));
  if (trades()) name_trader_parties();  // before the vouchers' narrations name them
  if (options_.kept_books) work_out_kept_openings();
}

void SyntheticCompany::work_out_kept_openings() {
  if (trades()) return make_trader_book();
  // A bank ledger opens with what it needs never to go overdrawn through the year (its lowest
  // point after the vouchers, in their order, rounded up to the next ten thousand rupees) and a
  // working balance on top.
  const std::size_t n = options_.ledgers;
  // Customers open owing the company, suppliers owed by it (from ten thousand rupees to a lakh);
  // the payments of the first cycle read what a supplier is owed.
  kept_openings_.resize(n);
  // Parties come first because voucher_paise, called in the walk below, reads a supplier's opening
  // for the first payment. Debits are positive and credits negative, so a supplier's figure is
  // negative. The capital and duty ledgers can get a figure too, but opening_paise answers for
  // them before it looks here.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t h = mix(options_.seed * 1000003 + i);
    const auto owed = static_cast<std::int64_t>(1'000'000 + h % 9'000'000);
    kept_openings_[i] = i % 5 == 2 ? -owed : i % 5 < 2 ? owed : 0;
  }
  std::vector<std::int64_t> moved(n, 0), lowest(n, 0);
  for (std::size_t i = 0; i < options_.vouchers && n > 0; ++i) {
    if (static_skip(i) || (i % 4 != 1 && i % 4 != 2)) continue;
    const std::size_t bank = counter_ledger(i);
    const auto paise = static_cast<std::int64_t>(voucher_paise(i));
    moved[bank] += party_debit(i) ? -paise : paise;  // a payment out of it, a receipt into it
    lowest[bank] = std::min(lowest[bank], moved[bank]);
  }
  constexpr std::int64_t kTenThousand = 1'000'000;  // paise
  for (std::size_t i = 4; i < n; i += 5) {
    const std::uint64_t h = mix(options_.seed * 1000003 + i);
    // A lowest point of -12,345,678 paise gives (12,345,678 + 999,999) / 1,000,000 = 13, so
    // 13,000,000 paise. A bank that was not overdrawn has 0 here and gets the working balance
    // alone, from 50,000 to just under 250,000 rupees.
    const std::int64_t need = (-lowest[i] + kTenThousand - 1) / kTenThousand * kTenThousand;
    kept_openings_[i] = need + 5'000'000 + static_cast<std::int64_t>(h % 20'000'000);
  }
}

std::string SyntheticCompany::guid() const { return guid_for(options_.seed, 'c', 0); }

std::size_t SyntheticCompany::unit_count() const {
  return options_.stock_items == 0 ? 0 : trades() ? std::size(kTraderUnits) : std::size(kUnits);
}
std::size_t SyntheticCompany::stock_group_count() const {
  if (options_.stock_items == 0) return 0;
  return trades() ? std::min(options_.stock_items, trader_kinds()) : std::size(kStockGroups);
}

std::string SyntheticCompany::stock_group_name(std::size_t i) const {
  // A trader's stock groups are the kinds of goods it deals in; the other books' are numbered
  // in turn.
  return trades() ? trader_stock_group(i) : kStockGroups[i % std::size(kStockGroups)];
}
std::size_t SyntheticCompany::godown_count() const {
  return options_.stock_items == 0 ? 0 : std::size(kGodowns);
}

std::size_t SyntheticCompany::group_count() const {
  // The terms follow the blocks of groups_reply, under the same conditions, and must change with
  // them: 9 groups in the plainest books, 3 more with real_books, 1 with kept_books and 7 for a
  // trader, 20 at most.
  return std::size(kGroups) + (options_.real_books ? std::size(kSubGroups) : 0) +
         (options_.kept_books ? 1 : 0) + (trades() ? std::size(kTraderGroups) : 0);
}

bool SyntheticCompany::trades() const {
  // Options that fall short are passed over without an error: trader_books with 200 ledgers gives
  // the ordinary books. The answer rests on the options alone, so it can be asked for with
  // edits_->mu held.
  return options_.trader_books && charges_gst() && options_.ledgers >= 300;
}

const char* SyntheticCompany::voucher_type(std::size_t i) const {
  static constexpr const char* kTypes[] = {"Sales", "Receipt", "Payment", "Journal"};
  if (trades() && i % 4 == 3 && !service_bill(i)) return "Purchase";
  return kTypes[i % 4];
}

// The masters' alter ids run on without a gap: groups, cost centres, ledgers, units, stock groups,
// stock items. With 9 groups, 5 cost centres and 100 ledgers the ledgers take 15 to 114 and the
// units start at 115. Each reply adds its own index and 1 to its base, so these sums and the
// replies have to keep the same order.
std::int64_t SyntheticCompany::ledger_alter_base() const {
  return static_cast<std::int64_t>(group_count() + options_.cost_centres);
}
std::int64_t SyntheticCompany::inventory_alter_base() const {
  return ledger_alter_base() + static_cast<std::int64_t>(options_.ledgers);
}
// The highest master alter id before any edit; edits count on from here. The edit methods call it
// while they hold edits_->mu, so it must not take that lock.
std::int64_t SyntheticCompany::master_total() const {
  return inventory_alter_base() +
         static_cast<std::int64_t>(unit_count() + stock_group_count() + options_.stock_items);
}

std::string SyntheticCompany::stock_item_name(std::size_t i) const {
  // A trader's are named what they are; the other books number theirs.
  if (std::string named = trades() ? trader_item_name(i) : ""; !named.empty()) return named;
  static constexpr const char* kKinds[] = {"Steel Rod", "Copper Wire", "PVC Pipe", "Cement Bag",
                                           "Paint Tin"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %04zu", kKinds[i % std::size(kKinds)], i + 1);
  return buf;
}
std::string SyntheticCompany::stock_item_guid(std::size_t i) const {
  return guid_for(options_.seed, 's', i);
}

std::string SyntheticCompany::cost_centre_name(std::size_t i) const {
  if (i < std::size(kCentres)) return kCentres[i];
  // Past the fifth the names repeat with a number: centre 7 is Warehouse 2, and cost_centres_reply
  // puts it under Warehouse.
  return std::string(kCentres[i % std::size(kCentres)]) + " " +
         std::to_string(i / std::size(kCentres) + 1);
}

std::string with_gstin_check(std::string first14) {
  static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::size_t sum = 0;
  for (std::size_t i = 0; i < first14.size() && i < 14; ++i) {
    // The weights go 1, 2, 1, 2, and a product counts as its two base-36 digits added: Z is 35,
    // doubled 70, which adds 1 + 34. The characters have to be digits or capital letters, the ones
    // kChars holds.
    const std::size_t p = kChars.find(first14[i]) * (i % 2 == 0 ? 1 : 2);
    sum += p / 36 + p % 36;
  }
  // For 27ABCDE1000F1Z the sum is 168; 168 % 36 is 24 and 36 - 24 is 12, so C is added. The outer
  // % 36 turns 36 into 0 when the sum divides evenly.
  first14.push_back(kChars[(36 - sum % 36) % 36]);
  return first14;
}

std::string SyntheticCompany::gstin(std::size_t i) const {
  // A trader's: the state's code, the company's one PAN, its first registration in the state.
  if (trades())
    return with_gstin_check(kStateCodes[i % std::size(kStateCodes)] + company_pan() + "1Z");
  const std::uint64_t h = mix(options_.seed * 31337 + i);
  char buf[32];
  // Ten characters of PAN stand between the state's code and 1Z, and company_profile_reply cuts
  // them out by position, so the layout must hold. Numbers from 1000 to 9999 keep that part at
  // four digits.
  std::snprintf(buf, sizeof buf, "%sAAAC%c%04lluQ1Z", kStateCodes[i % std::size(kStateCodes)],
                static_cast<char>('A' + h % 26),
                static_cast<unsigned long long>(1000 + (h >> 8) % 9000));
  return with_gstin_check(buf);
}

std::string SyntheticCompany::ledger_name(std::size_t i) const {
  {
    // A rename comes before the computed names. The lock is taken here, so a caller must not hold
    // edits_->mu already.
    std::lock_guard lk(edits_->mu);
    if (auto it = edits_->names.find(i); it != edits_->names.end()) return it->second;
  }
  // The order settles ledgers that meet more than one test, and parent_of asks in the same order;
  // if the two differed, a ledger's name and group would not match.
  if (auto named = trader_ledger(i)) return std::move(named->first);
  if (capital_ledger(i)) return kCapital;
  if (const auto k = duty_of(i)) return kDuties[*k];
  if (i < trader_parties_.size() && !trader_parties_[i].name.empty())
    return trader_parties_[i].name;
  char buf[64];
  if (old_customer(i)) {
    std::snprintf(buf, sizeof buf, old_dues(i) ? "Customer %06zu (Old Dues)" : "Customer %06zu", i);
    return buf;
  }
  switch (i % 5) {
    case 0:
    case 1:
      // Ledger 35 becomes Customer 000035 & Sons; with an ampersand in it, a name has to go
      // through xml_escape before it is written into a reply.
      std::snprintf(buf, sizeof buf, (i % 7 == 0) ? "Customer %06zu & Sons" : "Customer %06zu", i);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "Supplier %06zu", i);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, expense_ledger(i) ? "Expenses %06zu" : "Sales %06zu", i);
      break;
    default:
      std::snprintf(buf, sizeof buf, "Bank %06zu", i);
      break;
  }
  return buf;
}

std::string SyntheticCompany::current_company_reply() const {
  std::string out = kHead;
  out += "<COMPANY NAME=\"" + xml_escape(options_.name) + "\">";
  out += field("GUID", guid());
  out += field("BOOKSFROM", std::to_string(options_.first_year) + "0401", "Date");
  // Both counters are read under one lock, so the two ids belong to the same moment. A book of 100
  // vouchers with one altered and two added gives ALTVCHID 103.
  std::int64_t master_edits = 0, voucher_edits = 0;
  {
    std::lock_guard lk(edits_->mu);
    master_edits = edits_->master_edits;
    voucher_edits = edits_->voucher_edits;
  }
  out += field("ALTMSTID", std::to_string(master_total() + master_edits), "Number");
  out += field("ALTVCHID", std::to_string(options_.vouchers + voucher_edits), "Number");
  out += "</COMPANY>";
  out += kTail;
  return out;
}

std::string SyntheticCompany::companies_reply() const {
  return std::string(kHead) + "<COMPANY NAME=\"" + xml_escape(options_.name) + "\"><NAME>" +
         xml_escape(options_.name) + "</NAME></COMPANY>" + kTail;
}

std::string SyntheticCompany::groups_reply() const {
  std::string out = kHead;
  std::size_t i = 0;
  for (const auto& g : kGroups) {
    out +=
        "<GROUP NAME=\"" + xml_escape(g.name) + "\" RESERVEDNAME=\"" + xml_escape(g.name) + "\">";
    // The guid takes i before it is raised and the alter id after, so the first group has guid
    // index 0 and alter id 1. i runs on through the blocks below, and record_guids relies on that
    // unbroken run.
    out += field("GUID", guid_for(options_.seed, 'g', i));
    out += field("PARENT", g.parent ? xml_escape(g.parent) : "&#4; Primary");
    // The parent is also the top group here, as no group in this table lies more than one step
    // down. The sub-groups go deeper and need primary_of.
    out += field("_PRIMARYGROUP", xml_escape(g.parent ? g.parent : g.name));
    out += field("ALTERID", std::to_string(++i), "Number");
    out += "</GROUP>";
  }
  for (std::size_t k = 0; options_.real_books && k < std::size(kSubGroups); ++k) {
    const auto& g = kSubGroups[k];
    out += "<GROUP NAME=\"" + xml_escape(g.name) + "\" RESERVEDNAME=\"\">";
    out += field("GUID", guid_for(options_.seed, 'g', i));
    out += field("PARENT", xml_escape(g.parent));
    out += field("_PRIMARYGROUP", xml_escape(primary_of(g.name)));
    out += field("ALTERID", std::to_string(++i), "Number");
    out += "</GROUP>";
  }
  if (options_.kept_books) {
    out += "<GROUP NAME=\"" + std::string(kCapital) + "\" RESERVEDNAME=\"" + kCapital + "\">";
    out += field("GUID", guid_for(options_.seed, 'g', i));
    out += field("PARENT", "&#4; Primary");
    out += field("_PRIMARYGROUP", kCapital);
    out += field("ALTERID", std::to_string(++i), "Number");
    out += "</GROUP>";
  }
  for (std::size_t k = 0; trades() && k < std::size(kTraderGroups); ++k) {
    const auto& g = kTraderGroups[k];
    out +=
        "<GROUP NAME=\"" + xml_escape(g.name) + "\" RESERVEDNAME=\"" + xml_escape(g.name) + "\">";
    out += field("GUID", guid_for(options_.seed, 'g', i));
    out += field("PARENT", g.parent ? xml_escape(g.parent) : "&#4; Primary");
    out += field("_PRIMARYGROUP", xml_escape(primary_of(g.name, true)));
    out += field("ALTERID", std::to_string(++i), "Number");
    out += "</GROUP>";
  }
  out += kTail;
  return out;
}

std::pair<std::string, std::string> SyntheticCompany::party_tax_ids(std::size_t i) const {
  const bool customer = i % 5 < 2 || old_customer(i);
  if ((!customer && i % 5 != 2) || capital_ledger(i) || duty_of(i) || i >= options_.ledgers)
    return {};
  // A trader's parties each have a PAN of their own, inside their GSTIN; the other books keep
  // one made-up series. A GSTIN starts with its state's code; books without GST keep
  // Maharashtra's on every one.
  const std::uint64_t h = mix(options_.seed * 1000003 + i);
  std::string pan = trades() ? party_pan(i) : "ABCDE" + std::to_string(1000 + h % 9000) + "F";
  // The same hash chooses the state in ledgers_reply and state_of, so the code in the GSTIN, the
  // state on the ledger and the split of the tax agree as long as kStateCodes and kStates keep the
  // same order and length.
  const char* code = charges_gst() ? kStateCodes[h % std::size(kStateCodes)] : "27";
  std::string gstin = with_gstin_check(code + pan + "1Z");
  return {std::move(pan), std::move(gstin)};
}

std::string SyntheticCompany::ledgers_reply() const {
  std::string out = kHead;
  out.reserve(options_.ledgers * 900 + 200);
  for (std::size_t i = 0; i < options_.ledgers; ++i) {
    std::uint64_t h = mix(options_.seed * 1000003 + i);
    std::size_t kind = i % 5;
    const bool customer = kind < 2 || old_customer(i);
    // A customer or a supplier.
    const bool party = (customer || kind == 2) && !capital_ledger(i) && !duty_of(i);
    const auto [parent, primary] = parent_of(i);
    const char* state = kStates[h % std::size(kStates)];
    out += "<LEDGER NAME=\"" + xml_escape(ledger_name(i)) + "\" RESERVEDNAME=\"\">";
    if (party) {
      out += "<ADDRESS.LIST TYPE=\"String\">";
      out += "<ADDRESS>" + std::to_string(h % 900 + 1) + ", Market Road</ADDRESS>";
      out += "<ADDRESS>Ward " + std::to_string(h % 40) + "</ADDRESS>";
      out += "</ADDRESS.LIST>";
    }
    std::int64_t alterid = ledger_alter_base() + static_cast<std::int64_t>(i) + 1;
    {
      std::lock_guard lk(edits_->mu);
      if (auto it = edits_->ledger_alterids.find(i); it != edits_->ledger_alterids.end())
        alterid = it->second;
    }
    out += field("GUID", guid_for(options_.seed, 'l', i));
    out += field("ALTERID", std::to_string(alterid), "Number");
    out += field("PARENT", xml_escape(parent));
    out += field("_PRIMARYGROUP", xml_escape(primary));
    const std::int64_t opening = opening_paise(i);
    out += field("OPENINGBALANCE",
                 money(static_cast<std::uint64_t>(opening < 0 ? -opening : opening), opening > 0),
                 "Amount");
    const auto [pan, gstin] = party_tax_ids(i);
    out += field("INCOMETAXNUMBER", pan);
    out += field("LEDSTATENAME", state);
    out += field("COUNTRYNAME", "India");
    out += field("GSTREGISTRATIONTYPE", party ? "Regular" : "&#4; Not Applicable");
    out += field("ISBILLWISEON", party ? "Yes" : "No", "Logical");
    out += field("CREDITLIMIT", party && customer ? money((h >> 8) % 5000000, true) : "", "Amount");
    out += field("EMAIL", party ? "accounts" + std::to_string(i) + "@example.in" : "");
    out += field("LEDGERPHONE", party ? "+91 98" + std::to_string(10000000 + h % 89999999) : "");
    out += field("PINCODE", std::to_string(400001 + h % 99999));
    if (party) {
      out += "<LEDGSTREGDETAILS.LIST>";
      out += field("APPLICABLEFROM", std::to_string(options_.first_year) + "0401", "Date");
      out += field("GSTREGISTRATIONTYPE", "Regular");
      out += field("STATE", state);
      out += field("GSTIN", gstin);
      out += "</LEDGSTREGDETAILS.LIST>";
    }
    out += "</LEDGER>";
  }
  // Added ledgers take their guids on from the book's own, by place in the list. add_ledger
  // appends, so a guid stays with its ledger, and ledger_balances_reply has to number them the
  // same way.
  std::size_t i = options_.ledgers;
  for (const auto& a : added_ledgers()) {
    out += "<LEDGER NAME=\"" + xml_escape(a.name) + "\" RESERVEDNAME=\"\">";
    out += field("GUID", guid_for(options_.seed, 'l', i++));
    out += field("ALTERID", std::to_string(a.alterid), "Number");
    out += field("PARENT", xml_escape(a.group));
    out += field("_PRIMARYGROUP", xml_escape(a.group));
    out += field("OPENINGBALANCE", "", "Amount");
    out += field("COUNTRYNAME", "India");
    out += field("GSTREGISTRATIONTYPE", "&#4; Not Applicable");
    out += field("ISBILLWISEON", "No", "Logical");
    out += "</LEDGER>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::ledger_names_reply() const {
  std::string out = kHead;
  for (std::size_t i = 0; i < options_.ledgers; ++i) {
    out += "<LEDGER NAME=\"" + xml_escape(ledger_name(i)) + "\" RESERVEDNAME=\"\"></LEDGER>";
  }
  for (const auto& a : added_ledgers())
    out += "<LEDGER NAME=\"" + xml_escape(a.name) + "\" RESERVEDNAME=\"\"></LEDGER>";
  out += kTail;
  return out;
}

std::vector<std::string> SyntheticCompany::ledger_names() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < options_.ledgers; ++i) out.push_back(ledger_name(i));
  for (auto& a : added_ledgers()) out.push_back(std::move(a.name));
  return out;
}

std::vector<SyntheticCompany::Edits::AddedLedger> SyntheticCompany::added_ledgers() const {
  // Returns a copy, so callers can walk it and call methods that lock without holding the mutex
  // themselves.
  std::lock_guard lk(edits_->mu);
  return edits_->added_ledgers;
}

void SyntheticCompany::add_ledger(std::string name, std::string group) {
  std::lock_guard lk(edits_->mu);
  // The new generation makes the replies kept by install be written again. The alter id lands
  // above the masters there are: with master_total at 200 the first edit gives 201, the number
  // ALTMSTID then shows.
  ++edits_->generation;
  edits_->added_ledgers.push_back(
      {std::move(name), std::move(group), master_total() + ++edits_->master_edits});
}

namespace {
std::string folded(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string out(text.substr(first, last - first + 1));
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// between: the text after `open` up to `close` inside [from, to), or nothing.
std::optional<std::string_view> between(std::string_view body, std::string_view open,
                                        std::string_view close, std::size_t from, std::size_t to) {
  const auto a = body.find(open, from);
  if (a == std::string_view::npos || a >= to) return std::nullopt;
  const auto b = body.find(close, a + open.size());
  // `close` may start exactly at `to`, so a value that runs up to the end of the range counts; one
  // that closes later reaches into the next part and is refused.
  if (b == std::string_view::npos || b > to) return std::nullopt;
  return body.substr(a + open.size(), b - a - open.size());
}
}  // namespace

bool SyntheticCompany::has_ledger(std::string_view name) const {
  // Letter case and outer spaces do not matter. The walk builds each name of the book, and
  // ledger_name takes the lock each time, so the mutex must be free here.
  const std::string key = folded(name);
  for (std::size_t i = 0; i < options_.ledgers; ++i)
    if (folded(ledger_name(i)) == key) return true;
  for (const auto& a : added_ledgers())
    if (folded(a.name) == key) return true;
  return false;
}

void SyntheticCompany::install_masters_import(FakeTally& tally) const {
  // The lambda is mutable because add_ledger changes its copy. The edit state behind the copy is
  // shared, so a ledger imported here shows in the replies set up by install, and a second Create
  // of the same name later in one import is refused.
  tally.on("All Masters", [copy = *this](std::string_view body) mutable {
    int created = 0;
    int altered = 0;
    std::vector<std::string> line_errors;
    constexpr std::string_view kOpen = "<TALLYMESSAGE";
    constexpr std::string_view kClose = "</TALLYMESSAGE>";
    for (std::size_t at = body.find(kOpen); at != std::string_view::npos;
         at = body.find(kOpen, at + kOpen.size())) {
      const std::size_t end = std::min(body.find(kClose, at), body.size());
      const auto name = between(body, "<LEDGER NAME=\"", "\"", at, end);
      if (!name) {
        // A message with no ledger in it, such as one for another kind of master, is counted as
        // created, and nothing of it is kept.
        ++created;
        continue;
      }
      const std::string ledger = xml_unescape(std::string(*name));
      const bool creates =
          body.substr(at, end - at).find("ACTION=\"Create\"") != std::string_view::npos;
      if (!creates) {
        // A ledger message without a Create action only raises the count; the book stays as it
        // was.
        ++altered;
        continue;
      }
      // Tally creates nothing for a Create of a ledger it has (in any letter case), and says so.
      if (copy.has_ledger(ledger)) {
        line_errors.push_back("Ledger &apos;" + std::string(*name) + "&apos; already exists");
        continue;
      }
      const auto parent = between(body, "<PARENT>", "</PARENT>", at, end);
      copy.add_ledger(ledger, xml_unescape(std::string(parent.value_or("Suspense A/c"))));
      ++created;
    }
    return FakeTally::import_reply(created, altered, 0, std::move(line_errors));
  });
}

std::string SyntheticCompany::voucher_date(std::size_t i) const {
  if (trader_book_) return trader_voucher(i).date;
  // A voucher added after the book was made takes the date of the last one.
  if (i >= options_.vouchers && options_.vouchers > 0) i = options_.vouchers - 1;
  sys_days start{year{options_.first_year} / April / 1};
  const sys_days end = dated_end();
  auto span = (end - start).count();
  std::size_t m = options_.vouchers == 0 ? 1 : options_.vouchers;
  // Spreads the vouchers evenly and rounds down: with 1000 vouchers over the 365 days from 1 April
  // 2024, voucher 500 falls 182 days in, on 30 September. The day does not go down as i grows,
  // which the halving searches need, and it stays before dated_end_.
  return ymd(start + days{static_cast<long long>(i) * span / static_cast<long long>(m)});
}

std::size_t SyntheticCompany::vouchers_between(std::string_view from, std::string_view to) const {
  std::size_t n = 0;
  const std::size_t total = voucher_total();
  const auto [lo, hi] = dated_between(*this, std::min(total, options_.vouchers), from, to);
  for (std::size_t i = lo; i < total; ++i) {
    // With 100 vouchers of its own, 3 added and a window that covers 20 to 29, i takes 20 to 29
    // and then 100 to 102. When the range is empty the jump comes at once.
    if (i == hi) i = std::max(hi, options_.vouchers);  // then the vouchers added since
    if (i >= total) break;
    {
      std::lock_guard lk(edits_->mu);
      if (edits_->deleted.contains(i)) continue;
    }
    std::string d = voucher_date(i);
    if (d >= from && d <= to) ++n;
  }
  return n;
}

std::size_t SyntheticCompany::counter_ledger(std::size_t i) const {
  const std::uint64_t h = mix(options_.seed * 7919 + i);
  const std::size_t n = options_.ledgers == 0 ? 1 : options_.ledgers;
  const bool moves_money = i % 4 == 1 || i % 4 == 2;  // a receipt or a payment
  if (const auto counter = trader_counter(i)) return *counter;
  // Sales ledgers sit at 3 and expenses at 8 in each ten: a draw of 47 gives 43 for a sale and 48
  // for a journal. min keeps the index inside a short book, where the last ledger may be of
  // another kind.
  if (options_.kept_books && !moves_money)  // a sale credits sales, a journal debits expenses
    return std::min(n - 1, (h >> 16) % n / 10 * 10 + (i % 4 == 0 ? 3 : 8));
  // Kept books: the money goes through the company's three working bank accounts (the first
  // three bank ledgers); the others keep what they opened with.
  if (options_.kept_books) return std::min(n - 1, (h >> 16) % 3 * 5 + 4);
  // These books draw in fives: 47 gives bank ledger 49 for a receipt or payment and ledger 48 for
  // the rest.
  return std::min(n - 1, (h >> 16) % n / 5 * 5 + (moves_money ? 4 : 3));
}

std::uint64_t SyntheticCompany::voucher_paise(std::size_t i) const {
  // A taxed voucher is asked about first, because its amount includes the tax. The fractions for
  // kept books below then start from that full amount.
  if (const auto gst = voucher_gst(i)) return gst->total();
  const std::uint64_t paise = 10000 + (mix(options_.seed * 7919 + i) >> 20) % 50000000;
  if (const auto overhead = trader_paise(i)) return *overhead;
  // Kept books: customers pay four fifths of what they are billed and the company pays its
  // suppliers as much of theirs, so debtors and creditors stand at what is still open.
  // Kept books: a receipt is four fifths of the invoice just before it, which its customer is
  // paying; a payment four fifths of the bill the cycle before booked (the first, of what its
  // supplier was owed at the start), so no customer or supplier ends up on the other side.
  if (options_.kept_books && i % 4 == 1) return voucher_paise(i - 1) / 5 * 4;
  // The division comes first, so the result is whole paise and can be a little under four fifths:
  // 12,345 gives 2,469 * 4 = 9,876. i - 3 is the journal of the cycle before, and i >= 3 leaves
  // out voucher 2 alone, which has none before it.
  if (options_.kept_books && i % 4 == 2 && i >= 3) return voucher_paise(i - 3) / 5 * 4;
  // A supplier's opening is negative, so the sign is turned before the cast: one owed 1,500,000
  // paise is paid 1,200,000.
  if (options_.kept_books && i % 4 == 2 && cycle_party(i) < kept_openings_.size())
    return static_cast<std::uint64_t>(-kept_openings_[cycle_party(i)]) / 5 * 4;
  return paise;
}

bool SyntheticCompany::party_debit(std::size_t i) const {
  if (trader_book_) return trader_voucher(i).party_debit;
  // In kept books sales and payments debit the party, while receipts and journals credit it. The
  // other books debit the party on each voucher.
  return !options_.kept_books || i % 4 == 0 || i % 4 == 2;
}

bool SyntheticCompany::profit_and_loss(std::size_t i) const {
  static constexpr std::string_view kProfitAndLoss[] = {"Sales Accounts",  "Purchase Accounts",
                                                        "Direct Expenses", "Indirect Expenses",
                                                        "Direct Incomes",  "Indirect Incomes"};
  // The test goes by the primary group, so a ledger in a sub-group counts too. parent_of honours
  // moves, so moving a ledger into one of these groups also brings its opening to 0, and the
  // capital's opening changes to match.
  return std::ranges::find(kProfitAndLoss, parent_of(i).second) != std::end(kProfitAndLoss);
}

std::int64_t SyntheticCompany::opening_paise(std::size_t i) const {
  if (profit_and_loss(i)) return 0;
  if (duty_of(i)) return 0;  // the last return's tax settled
  if (capital_ledger(i)) {
    // This relies on a single capital ledger: two would call each other without end. If the others
    // add up to 700,000 paise on the debit side and there is no opening stock, the capital opens
    // at -700,000.
    std::int64_t others = 0;
    for (std::size_t j = 0; j < options_.ledgers; ++j)
      if (j != i) others += opening_paise(j);
    // A trader's reserves hold its opening stock too, as Tally's trial balance lists it.
    return -others - trader_opening_stock_;
  }
  if (options_.kept_books) return kept_openings_[i];
  const std::uint64_t h = mix(options_.seed * 1000003 + i);
  return static_cast<std::int64_t>(h % 10000000) * ((h & 1) ? 1 : -1);
}

bool SyntheticCompany::charges_gst() const {
  // gst_taxes uses six duty ledgers, and they stand five apart: with 40 ledgers they are 36 down
  // to 11. In a shorter book the option is passed over and the vouchers carry no tax.
  return options_.gst_vouchers && options_.kept_books && options_.ledgers >= 40;
}

std::size_t SyntheticCompany::duty_ledger(std::size_t k) const {
  // The last ledgers of the second customer kind (i % 5 == 1), which no voucher moves.
  const std::size_t n = options_.ledgers;
  // Finds the last index that leaves 1 when divided by 5, then steps back five for each k: with 42
  // ledgers 41, 36, 31 and on. It needs at least two ledgers, or n - 2 wraps; charges_gst asks for
  // far more.
  return n - 1 - (n - 2) % 5 - 5 * k;
}

std::optional<std::size_t> SyntheticCompany::duty_of(std::size_t i) const {
  if (!charges_gst() || i % 5 != 1 || i > duty_ledger(0)) return {};
  // The inverse of duty_ledger: with 40 ledgers, ledger 31 gives (36 - 31) / 5 = 1. The test
  // against duty_ledger(0) above keeps the unsigned subtraction from wrapping.
  const std::size_t k = (duty_ledger(0) - i) / 5;
  if (k >= std::size(kDuties)) return {};
  return k;
}

std::size_t SyntheticCompany::state_of(std::size_t ledger) const {
  return mix(options_.seed * 1000003 + ledger) % std::size(kStates);
}

std::optional<SyntheticCompany::VoucherGst> SyntheticCompany::voucher_gst(std::size_t i) const {
  if (!charges_gst() || (i % 4 != 0 && i % 4 != 3)) return {};
  if (trades()) return trader_gst(i);
  const std::uint64_t h = mix(options_.seed * 7919 + i);
  VoucherGst gst{.input = i % 4 == 3, .taxable = 10000 + (h >> 20) % 50000000};
  if (service_bill(i)) gst.taxable /= 10;
  if (!gst.input && options_.stock_items > 0) {
    // The sold item's own rate, and a value its quantity divides, so the rate is whole paise.
    const std::size_t item = (h >> 8) % options_.stock_items;
    // The item above is drawn from the hash exactly as vouchers_reply draws it; otherwise the rate
    // would belong to another item than the one sold.
    const std::uint64_t qty = 1 + (h >> 4) % 20;
    // Drops what the quantity does not divide: 1,000,007 paise for 20 pieces becomes 1,000,000, or
    // 50,000 each.
    gst.taxable = gst.taxable / qty * qty;
    gst.rate = kGstRates[(mix(options_.seed * 4099 + item) >> 40) % std::size(kGstRates)];
  } else {
    gst.rate = kGstRates[mix(h) % std::size(kGstRates)];
  }
  // Rounded to the paisa, a half up; each half of an in-state tax on its own.
  if (state_of(cycle_party(i)) == 0) {
    // At a rate of 18, a taxable 10,005 paise makes 900.45 for each half, so 900 and 900, while
    // the single tax is 1,800.9, so 1,801. The two ways can differ by a paisa on the same value.
    gst.cgst = gst.sgst = (gst.taxable * gst.rate + 100) / 200;
  } else {
    gst.igst = (gst.taxable * gst.rate + 50) / 100;
  }
  return gst;
}

std::vector<std::pair<std::size_t, std::uint64_t>> SyntheticCompany::gst_taxes(
    std::size_t i) const {
  std::vector<std::pair<std::size_t, std::uint64_t>> out;
  const auto gst = voucher_gst(i);
  if (!gst) return out;
  // The duty ledgers come in two threes: 0 to 2 for the tax on sales, 3 to 5 for the tax on bills,
  // each in the order CGST, SGST, IGST. A tax of 0 gets no entry, so a voucher has two at most.
  const std::size_t first = gst->input ? 3 : 0;
  for (const auto& [k, paise] : {std::pair{first, gst->cgst}, std::pair{first + 1, gst->sgst},
                                 std::pair{first + 2, gst->igst}})
    if (paise > 0) out.emplace_back(k, paise);
  return out;
}

std::uint64_t SyntheticVoucher::taxable_paise() const {
  std::uint64_t out = paise;
  for (const auto& [ledger, tax] : taxes) out -= tax;
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> SyntheticVoucher::entries() const {
  if (!lines.empty()) return lines;
  // Debits are positive and the entries add up to nothing: a sale of 11,800 paise with two taxes
  // of 900 gives 11,800, -10,000, -900 and -900.
  const std::int64_t side = party_debit ? 1 : -1;
  std::vector<std::pair<std::string, std::int64_t>> out = {
      {party, side * static_cast<std::int64_t>(paise)},
      {counter, -side * static_cast<std::int64_t>(taxable_paise())}};
  for (const auto& [ledger, tax] : taxes)
    out.emplace_back(ledger, -side * static_cast<std::int64_t>(tax));
  return out;
}

std::optional<std::size_t> SyntheticCompany::settled_later(std::size_t i, std::size_t total) const {
  // With settled_ahead at 20 this picks receipts 1, 21, 41 and so on; 0 turns it off.
  if (options_.settled_ahead == 0 || i % options_.settled_ahead != 1 || i % 4 != 1) return {};
  auto party_of = [&](std::size_t k) { return party_index(k); };
  // The first voucher of the same party in a later month (dates grow with the index, so the
  // month's end is found by halving); the search is bounded, so a small book may find none.
  const std::string month = voucher_date(i).substr(0, 6);
  std::size_t lo = i + 1, hi = std::min(total, options_.vouchers);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (voucher_date(mid).substr(0, 6) > month)
      hi = mid;
    else
      lo = mid + 1;
  }
  // In real books only a sale will do. An added voucher starts past the book's own vouchers and so
  // finds none.
  for (std::size_t j = lo; j < lo + 20000 && j < options_.vouchers; ++j)
    if ((!options_.real_books || j % 4 == 0) && party_of(j) == party_of(i)) return j;
  return {};
}

std::pair<std::string, std::string> SyntheticCompany::parent_of(std::size_t i) const {
  {
    std::lock_guard lk(edits_->mu);
    if (auto it = edits_->groups.find(i); it != edits_->groups.end())
      return {it->second, primary_of(it->second, trades())};
  }
  if (auto named = trader_ledger(i)) {
    std::string primary = primary_of(named->second, true);
    return {std::move(named->second), std::move(primary)};
  }
  if (capital_ledger(i)) return {kCapital, kCapital};
  if (duty_of(i)) return {"Duties & Taxes", primary_of("Duties & Taxes")};
  if (old_customer(i)) return {"Sundry Debtors", primary_of("Sundry Debtors")};
  const std::size_t kind = i % 5;
  std::string parent = kind < 2    ? "Sundry Debtors"
                       : kind == 2 ? "Sundry Creditors"
                       : kind == 3 ? (expense_ledger(i) ? "Indirect Expenses" : "Sales Accounts")
                                   : "Bank Accounts";
  // Ledgers 1, 11 and 21 go three deep below Sundry Debtors, and their primary group is still
  // Current Assets. The index 2 means the last sub-group, so the order of kSubGroups matters.
  if (options_.real_books && kind < 2 && i % 10 == 1) parent = kSubGroups[2].name;
  return {parent, primary_of(parent)};
}

void SyntheticCompany::move_ledger(std::size_t i, std::string group) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  edits_->groups[i] = std::move(group);
  edits_->ledger_alterids[i] = master_total() + ++edits_->master_edits;
}

bool SyntheticCompany::static_skip(std::size_t i) const {
  // These tests go by the index alone and take no lock, so loops that hold edits_->mu can use
  // them. is_cancelled and is_optional add the edits and lock for them.
  return static_cancelled(i) || static_optional(i);
}
bool SyntheticCompany::static_cancelled(std::size_t i) const {
  const std::size_t n = options_.cancelled_every;
  return n > 0 && i < options_.vouchers && i % n == n - 1;
}
bool SyntheticCompany::static_optional(std::size_t i) const {
  const std::size_t n = options_.optional_every;
  // With both options at 10, vouchers 5, 15 and 25 are optional and 9, 19 and 29 cancelled. Where
  // the patterns meet, cancelled wins. Vouchers added later fall outside both.
  return n > 0 && i < options_.vouchers && i % n == n / 2 && !static_cancelled(i);
}
bool SyntheticCompany::is_cancelled(std::size_t i) const {
  if (static_cancelled(i)) return true;
  std::lock_guard lk(edits_->mu);
  return edits_->cancelled.contains(i);
}
bool SyntheticCompany::is_optional(std::size_t i) const {
  if (static_optional(i)) return true;
  std::lock_guard lk(edits_->mu);
  return edits_->optional.contains(i);
}

sys_days SyntheticCompany::dated_end() const { return dated_end_; }

std::size_t SyntheticCompany::year_first(int f) const {
  const std::size_t m = options_.vouchers;
  if (f <= 0 || m == 0) return 0;
  if (f >= options_.years) return m;
  return year_firsts_[static_cast<std::size_t>(f)];
}

std::size_t SyntheticCompany::work_out_year_first(int f) const {
  const std::size_t m = options_.vouchers;
  if (f <= 0 || m == 0) return 0;
  if (f >= options_.years) return m;
  const sys_days start{year{options_.first_year} / April / 1};
  const sys_days end = dated_end();
  const auto span = static_cast<std::uint64_t>((end - start).count());
  const auto from = static_cast<std::uint64_t>(
      (sys_days{year{options_.first_year + f} / April / 1} - start).count());
  // The first i whose day (i * span / m, rounded down) reaches `from`.
  return static_cast<std::size_t>((from * m + span - 1) / span);
}

int SyntheticCompany::year_of(std::size_t i) const {
  int f = 0;
  while (f + 1 < options_.years && year_first(f + 1) <= i) ++f;
  return f;
}

std::size_t SyntheticCompany::number_in_year(std::size_t i) const {
  const std::size_t first = year_first(year_of(i));
  // The first voucher of this type in the year. If the year starts at 501, its first sale is 501 +
  // (0 + 4 - 1) % 4 = 504, and voucher 508 is (508 - 504) / 4 + 1 = number 2.
  const std::size_t aligned = first + (i % 4 + 4 - first % 4) % 4;
  return (i - aligned) / 4 + 1;
}

std::string SyntheticCompany::voucher_number(std::size_t i) const {
  if (trader_book_) return trader_voucher(i).number;
  if (!options_.real_books) return std::to_string(i + 1);
  std::string out = kNumberPrefixes[i % 4];
  // Numbers start again at 1 in each year, so a number can stand for several vouchers of a long
  // book. Past 9999 they grow a digit, and the size test below keeps 4 - size from wrapping.
  const std::size_t n = number_in_year(i);
  std::string digits = std::to_string(n);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  return out + digits;
}

std::optional<std::size_t> SyntheticCompany::same_number_first_year(std::size_t i) const {
  if (!options_.real_books || i % 4 != 0 || year_of(i) == 0) return {};
  // The first year starts at voucher 0, a sale, so its sale number n is at 4 * (n - 1): SI/0002 is
  // voucher 4. There is no match when the first year had fewer sales.
  const std::size_t k = 4 * (number_in_year(i) - 1);
  if (k >= year_first(1) || k >= options_.vouchers) return {};
  return k;
}

std::optional<std::size_t> SyntheticCompany::settles_invoice(std::size_t i) const {
  if (!options_.real_books || i % 4 != 1 || options_.vouchers == 0) return {};
  const sys_days start{year{options_.first_year} / April / 1};
  const sys_days end = dated_end();
  const auto span = static_cast<std::uint64_t>((end - start).count());
  const std::uint64_t back_days = 60 + mix(options_.seed * 131 + i) % 90;
  // Days become vouchers at the book's average pace: with 3650 vouchers over 365 days, 60 days are
  // 600 vouchers, so receipt 1001 goes back to 401 and then to 400, the sale of that cycle. A
  // receipt too near the start, or one that lands on a cancelled or optional sale, settles
  // nothing.
  const std::uint64_t back = back_days * options_.vouchers / span;
  if (back + 4 > i) return {};
  std::size_t j = i - static_cast<std::size_t>(back);
  j -= j % 4;
  if (j >= options_.vouchers || static_skip(j)) return {};
  return j;
}

std::size_t SyntheticCompany::party_index(std::size_t i) const {
  return trader_book_ ? trader_voucher(i).party : cycle_party(i);
}

std::size_t SyntheticCompany::cycle_party(std::size_t i) const {
  if (const auto party = trader_party(i)) return *party;
  if (options_.real_books) {
    // Every tenth sale of a later year goes to the customer who had that number in the first year,
    // so number and customer together do not tell the two apart. The call goes one level deep,
    // since a first-year voucher has no such match.
    if (const auto k = same_number_first_year(i); k && number_in_year(i) % 10 == 0)
      return cycle_party(*k);
    if (const auto j = settles_invoice(i)) return cycle_party(*j);
  }
  const std::size_t n = options_.ledgers == 0 ? 1 : options_.ledgers;
  const std::size_t customer = (mix(options_.seed * 7919 + i) % n) / 5 * 5;
  // Kept books: a receipt is from the customer just invoiced, a payment pays the supplier whose
  // bill the cycle before booked, and a journal books a supplier's bill.
  if (options_.kept_books && i % 4 == 1) return cycle_party(i - 1);
  // The rules for kept books lean on the order of the cycle: sale, receipt, payment, journal.
  // Voucher 9 takes its party from sale 8 and voucher 10 from journal 7, while voucher 2 has no
  // earlier journal and draws a supplier itself. Each step goes to a lower index, so the recursion
  // ends.
  if (options_.kept_books && i % 4 == 2 && i >= 3) return cycle_party(i - 3);
  if (options_.kept_books && (i % 4 == 2 || i % 4 == 3)) {
    // A trader's professionals bill only their fees: another bill goes to the supplier before.
    const std::size_t supplier = std::min(n - 1, customer + 2);
    const std::size_t given = bills_its_own(supplier) ? supplier - 5 : supplier;
    // A trader buys goods from a supplier of their trade.
    return i % 4 == 3 ? goods_supplier(i, given) : given;
  }
  return customer;
}

std::string SyntheticCompany::opened_bill(std::size_t i) const {
  if (trader_book_) return trader_voucher(i).opened_bill;
  if (settles_invoice(i) || overhead_of(i)) return {};  // an overhead's ledger keeps no bills
  return voucher_number(i);
}

std::string SyntheticCompany::settled_bill(std::size_t i) const {
  if (trader_book_) return trader_voucher(i).settled_bill;
  if (const auto j = settles_invoice(i)) return voucher_number(*j);
  return {};
}

SyntheticVoucher SyntheticCompany::voucher(std::size_t i) const {
  if (trader_book_) return trader_facts(i);
  SyntheticVoucher out{.type = voucher_type(i),
                       .number = voucher_number(i),
                       .date = voucher_date(i),
                       .party = ledger_name(party_index(i)),
                       .counter = ledger_name(counter_ledger(i)),
                       .paise = voucher_paise(i),
                       .party_debit = party_debit(i)};
  if (const auto gst = voucher_gst(i)) out.gst_rate = gst->rate;
  for (const auto& [k, paise] : gst_taxes(i))
    out.taxes.emplace_back(ledger_name(duty_ledger(k)), paise);
  return out;
}

SyntheticCompany::EditedVouchers SyntheticCompany::edited_vouchers() const {
  // A copy made under one lock, so a reply works from a single state of these edits even while
  // others are made. vouchers_reply unpacks it by position, so the fields must stay in step with
  // the names there.
  std::lock_guard lk(edits_->mu);
  return {.deleted = edits_->deleted,
          .optional = edits_->optional,
          .cancelled = edits_->cancelled,
          .billless = edits_->billless,
          .altered = edits_->voucher_alterids,
          .total = options_.vouchers + edits_->added};
}

std::string SyntheticCompany::vouchers_reply(std::string_view from, std::string_view to) const {
  if (trader_book_) return trader_vouchers_reply(from, to);
  std::string out = "<ENVELOPE>";
  const auto [deleted, optional, cancelled, billless, altered, total] = edited_vouchers();
  const auto [lo, hi] = dated_between(*this, std::min(total, options_.vouchers), from, to);
  EscapedNames escaped_name([this](std::size_t ledger) { return ledger_name(ledger); });
  out.reserve((hi - lo + (total - std::min(total, options_.vouchers))) * 1100 + 32);
  for (std::size_t i = lo; i < total; ++i) {
    if (i == hi) i = std::max(hi, options_.vouchers);  // then the vouchers added since
    if (i >= total) break;
    std::string date = voucher_date(i);
    // The vouchers added since were not part of the date search, so the window is tested here for
    // them.
    if (date < from || date > to || deleted.contains(i)) continue;
    auto edited = altered.find(i);
    std::uint64_t h = mix(options_.seed * 7919 + i);
    const std::string& party = escaped_name(party_index(i));  // a customer
    const std::string& other = escaped_name(counter_ledger(i));
    const bool cancelled_now = cancelled.contains(i) || static_cancelled(i);
    const bool optional_now = optional.contains(i) || static_optional(i);
    std::uint64_t paise = voucher_paise(i);
    const auto gst = voucher_gst(i);
    const std::uint64_t taxable = gst ? gst->taxable : paise;  // what the other ledger moves
    const char* type = voucher_type(i);
    // A sale is supplied where its customer is, a bill where the company is.
    const char* place_of_supply = gst ? kStates[gst->input ? 0 : state_of(party_index(i))] : "";
    put_voucher_head(out,
                     {.seed = options_.seed,
                      .i = i,
                      .alterid = edited == altered.end() ? std::int64_t(i + 1) : edited->second,
                      .date = date,
                      .type = type,
                      .number = voucher_number(i),
                      .party = party,
                      .narration = "Synthetic voucher " + std::to_string(i + 1),
                      .edited = edited != altered.end(),
                      .paise = paise,
                      .place_of_supply = place_of_supply,
                      .cancelled = cancelled_now,
                      .optional = optional_now,
                      .invoice = i % 4 == 0});
    if (cancelled_now) {  // Tally keeps a cancelled voucher's number and date, and nothing else
      out += "</VOUCHER>";
      continue;
    }
    // The party's side, and the other ledger's the other way (a debit is negative in Tally).
    const bool debits_party = party_debit(i);
    const std::string party_amount = money(paise, debits_party);
    // With tax, this ledger moves the taxable value and the duty entries below make up the rest,
    // so the voucher's entries still balance.
    const std::string other_amount = money(taxable, !debits_party);
    put_entry_head(out, party, debits_party, party_amount);
    // drop_bills leaves the entries and amounts alone and takes out the allocations, the one from
    // settled_later included.
    const bool bills = !billless.contains(i);
    for (const auto& [bill, type] :
         {std::pair{opened_bill(i), "New Ref"}, std::pair{settled_bill(i), "Agst Ref"}}) {
      if (bill.empty() || !bills) continue;
      put_bill_alloc(out, xml_escape(bill), type, party_amount);
    }
    // This names the bill of a voucher dated in a later month, for 100 paise, so a reader going by
    // date meets the reference before the bill itself.
    if (const auto later = bills ? settled_later(i, total) : std::nullopt)
      put_bill_alloc(out, xml_escape(opened_bill(*later)), "Agst Ref", money(100, true));
    out += "</ENTRY>";
    // An invoice that sells an item credits the sales ledger through the item's accounting
    // allocation, as Tally keeps it, not through a ledger entry of its own.
    const bool sells_item = i % 4 == 0 && options_.stock_items > 0;
    if (!sells_item) {
      put_entry_head(out, other, !debits_party, other_amount);
      // The cost centre goes on journals in kept books, where they book expenses, and on payments
      // in the others.
      if (i % 4 == (options_.kept_books ? 3 : 2) && options_.cost_centres > 0)
        put_cost_centre(out, xml_escape(cost_centre_name(h % options_.cost_centres)), other_amount);
      out += "</ENTRY>";
    }
    for (const auto& [k, tax] : gst_taxes(i)) {
      put_entry_head(out, escaped_name(duty_ledger(k)), !debits_party, money(tax, !debits_party));
      out += "</ENTRY>";
    }
    if (sells_item) {
      const std::size_t item = (h >> 8) % options_.stock_items;
      put_sold_item(out, h, item, xml_escape(stock_item_name(item)), taxable,
                    gst ? hsn_code(options_.seed, item) : "", other);
    }
    out += "</VOUCHER>";
  }
  out += "</ENVELOPE>";
  return out;
}

std::uint64_t SyntheticCompany::edit_generation() const {
  // Each edit method raises this number, delete_voucher too, which hands out no alter id, so it
  // tells of changes the alter ids do not show.
  std::lock_guard lk(edits_->mu);
  return edits_->generation;
}

std::size_t SyntheticCompany::voucher_total() const {
  std::lock_guard lk(edits_->mu);
  return options_.vouchers + edits_->added;
}

std::string SyntheticCompany::voucher_guid(std::size_t i) const {
  return guid_for(options_.seed, 'v', i);
}

std::string SyntheticCompany::ledger_guid(std::size_t i) const {
  return guid_for(options_.seed, 'l', i);
}

std::int64_t SyntheticCompany::voucher_alterid(std::size_t i) const {
  std::lock_guard lk(edits_->mu);
  auto it = edits_->voucher_alterids.find(i);
  // In a book of 100, voucher 4 starts with id 5; altering it as the first edit gives 101, above
  // the others.
  return it == edits_->voucher_alterids.end() ? static_cast<std::int64_t>(i + 1) : it->second;
}

void SyntheticCompany::rename_ledger(std::size_t i, std::string name) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  // Vouchers refer to the ledger by index, so in the ordinary books the next report shows the new
  // name while the vouchers keep their own alter ids. The guid stays the same as well.
  edits_->names[i] = std::move(name);
  edits_->ledger_alterids[i] = master_total() + ++edits_->master_edits;
}

void SyntheticCompany::alter_voucher(std::size_t i) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  edits_->voucher_alterids[i] =
      static_cast<std::int64_t>(options_.vouchers) + ++edits_->voucher_edits;
}

void SyntheticCompany::delete_voucher(std::size_t i) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  // No alter id is given, so ALTVCHID stays as it was and the voucher's absence from the report is
  // the sign of the change.
  edits_->deleted.insert(i);
}

void SyntheticCompany::make_optional(std::size_t i) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  // In the ordinary books the voucher stays in the report, marked optional; it no longer moves the
  // balances.
  edits_->optional.insert(i);
  edits_->voucher_alterids[i] =
      static_cast<std::int64_t>(options_.vouchers) + ++edits_->voucher_edits;
}

void SyntheticCompany::drop_bills(std::size_t i) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  edits_->billless.insert(i);
  edits_->voucher_alterids[i] =
      static_cast<std::int64_t>(options_.vouchers) + ++edits_->voucher_edits;
}

void SyntheticCompany::cancel_voucher(std::size_t i) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  // Only cancels made by an edit go in this set; the ones from cancelled_every are found by
  // static_cancelled, and the replies join the two.
  edits_->cancelled.insert(i);
  edits_->voucher_alterids[i] =
      static_cast<std::int64_t>(options_.vouchers) + ++edits_->voucher_edits;
}

void SyntheticCompany::add_vouchers(std::size_t n) {
  std::lock_guard lk(edits_->mu);
  ++edits_->generation;
  for (std::size_t k = 0; k < n; ++k) {
    // Indexes go on from the end of the book, so the guids are new: with 100 vouchers and one
    // altered before, adding two makes vouchers 100 and 101 with alter ids 102 and 103.
    const std::size_t i = options_.vouchers + edits_->added++;
    edits_->voucher_alterids[i] =
        static_cast<std::int64_t>(options_.vouchers) + ++edits_->voucher_edits;
  }
}

std::string SyntheticCompany::units_reply() const {
  std::string out = kHead;
  for (std::size_t i = 0; i < unit_count(); ++i) {
    const UnitDef& unit = trades() ? kTraderUnits[i] : kUnits[i];
    out += "<UNIT NAME=\"" + std::string(unit.symbol) + "\" RESERVEDNAME=\"\">";
    out += field("NAME", unit.symbol);
    out += field("GUID", guid_for(options_.seed, 'u', i));
    out += field("ORIGINALNAME", unit.formal);
    out += field("ISSIMPLEUNIT", "Yes", "Logical");
    out += field("ALTERID",
                 " " + std::to_string(inventory_alter_base() + static_cast<std::int64_t>(i) + 1),
                 "Number");
    out += "</UNIT>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::stock_groups_reply() const {
  std::string out = kHead;
  const std::int64_t base = inventory_alter_base() + static_cast<std::int64_t>(unit_count());
  for (std::size_t i = 0; i < stock_group_count(); ++i) {
    out += "<STOCKGROUP NAME=\"" + xml_escape(stock_group_name(i)) + "\" RESERVEDNAME=\"\">";
    out += field("GUID", guid_for(options_.seed, 'k', i));
    out += field("PARENT", "&#4; Primary");
    out +=
        field("ALTERID", " " + std::to_string(base + static_cast<std::int64_t>(i) + 1), "Number");
    out += "</STOCKGROUP>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::stock_items_reply() const {
  std::string out = kHead;
  const std::int64_t base =
      inventory_alter_base() + static_cast<std::int64_t>(unit_count() + stock_group_count());
  for (std::size_t i = 0; i < options_.stock_items; ++i) {
    // voucher_gst and stock_report_reply hash an item in the same way, and in the ordinary books
    // the opening and closing quantities match because of it.
    const std::uint64_t h = mix(options_.seed * 4099 + i);
    const char* unit = trades() ? trader_items_[i].unit : kUnits[i % std::size(kUnits)].symbol;
    out += "<STOCKITEM NAME=\"" + xml_escape(stock_item_name(i)) + "\" RESERVEDNAME=\"\">";
    out += field("GUID", stock_item_guid(i));
    out += field("PARENT", xml_escape(stock_group_name(trades() ? trader_item_kind(i)
                                                                : i % std::size(kStockGroups))));
    out += field("BASEUNITS", unit);
    if (trades()) {  // a trader's opening stock at its cost, its own heading
      const TraderItem& t = trader_items_[i];
      out += field("OPENINGBALANCE", " " + std::to_string(t.opening) + " " + unit, "Quantity");
      out += field("OPENINGRATE", money(t.cost, false) + "/" + unit, "Rate");
      out += field("OPENINGVALUE", money(t.opening * t.cost, true), "Amount");
      out += field("GSTTYPEOFSUPPLY", "Goods");
      out += field("HSNCODE", t.hsn);
    } else {
      out += field("OPENINGBALANCE", " " + std::to_string(10 + h % 490) + " " + unit, "Quantity");
      out += field("GSTTYPEOFSUPPLY", "Goods");
      out += field("HSNCODE", std::to_string(7200 + h % 700));
    }
    out +=
        field("ALTERID", " " + std::to_string(base + static_cast<std::int64_t>(i) + 1), "Number");
    out += "</STOCKITEM>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::stock_report_reply(std::string_view to) const {
  std::string out = kHead;
  if (trades()) {
    // What the vouchers up to the day leave of each item, at its cost (every purchase is at
    // it, so the average cost is it too).
    const std::vector<std::int64_t> stock =
        trader_stock(to.empty() ? ymd(dated_end() - days{1}) : to);
    for (std::size_t i = 0; i < options_.stock_items; ++i) {
      const char* unit = trader_items_[i].unit;
      const std::uint64_t rate = trader_items_[i].cost;
      // Stock can come out below zero, so the size is worked out unsigned, the sign is written in
      // front of the quantity, and money is told the side.
      const std::uint64_t qty = static_cast<std::uint64_t>(stock[i] < 0 ? -stock[i] : stock[i]);
      out += "<STOCKITEM><NAME>" + xml_escape(stock_item_name(i)) + "</NAME><GUID>" +
             stock_item_guid(i) + "</GUID><BASEUNITS>" + unit + "</BASEUNITS><CLOSINGQTY> " +
             (stock[i] < 0 ? "-" : "") + std::to_string(qty) + " " + unit +
             "</CLOSINGQTY><CLOSINGVALUE>" + money(qty * rate, stock[i] > 0) +
             "</CLOSINGVALUE><CLOSINGRATE>" + money(rate, false) +
             "</CLOSINGRATE><COSTINGMETHOD>Avg. Cost</COSTINGMETHOD></STOCKITEM>";
    }
    out += kTail;
    return out;
  }
  for (std::size_t i = 0; i < options_.stock_items; ++i) {
    const std::uint64_t h = mix(options_.seed * 4099 + i);
    const char* unit = kUnits[i % std::size(kUnits)].symbol;
    // The vouchers' sales are not taken off here, so in the ordinary books the report is the same
    // whatever the period.
    const std::uint64_t qty = 10 + h % 490;
    const std::uint64_t rate = 5000 + (h >> 12) % 500000;  // paise
    out += "<STOCKITEM><NAME>" + xml_escape(stock_item_name(i)) + "</NAME><GUID>" +
           stock_item_guid(i) + "</GUID><BASEUNITS>" + unit + "</BASEUNITS><CLOSINGQTY> " +
           std::to_string(qty) + " " + unit + "</CLOSINGQTY><CLOSINGVALUE>" +
           money(qty * rate, true) + "</CLOSINGVALUE><CLOSINGRATE>" + money(rate, false) +
           "</CLOSINGRATE><COSTINGMETHOD>Avg. Cost</COSTINGMETHOD></STOCKITEM>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::godowns_reply() const {
  std::string out = kHead;
  for (std::size_t i = 0; i < godown_count(); ++i)
    out += "<GODOWN NAME=\"" + xml_escape(kGodowns[i]) + "\" RESERVEDNAME=\"\"></GODOWN>";
  out += kTail;
  return out;
}

std::string SyntheticCompany::cost_centres_reply() const {
  std::string out = kHead;
  for (std::size_t i = 0; i < options_.cost_centres; ++i) {
    out += "<COSTCENTRE NAME=\"" + xml_escape(cost_centre_name(i)) + "\" RESERVEDNAME=\"\">";
    out += field("GUID", guid_for(options_.seed, 'x', i));
    out += field("PARENT", i < std::size(kCentres) ? "&#4; Primary"
                                                   : xml_escape(kCentres[i % std::size(kCentres)]));
    out += field("CATEGORY", "Primary Cost Category");
    out += field("ALTERID", " " + std::to_string(group_count() + i + 1), "Number");
    out += "</COSTCENTRE>";
  }
  out += kTail;
  return out;
}

std::string SyntheticCompany::company_profile_reply() const {
  std::string out = kHead;
  out += "<COMPANY NAME=\"" + xml_escape(options_.name) + "\">";
  out += field("NAME", xml_escape(options_.name));
  out += field("GUID", guid());
  out += field("BASICCOMPANYFORMALNAME", xml_escape(options_.name) + " Private Limited");
  out +=
      "<ADDRESS.LIST TYPE=\"String\"><ADDRESS>14, Station Road</ADDRESS><ADDRESS>Shivaji "
      "Nagar</ADDRESS>"
      "</ADDRESS.LIST>";
  out += field("STATENAME", kStates[0]);
  out += field("PINCODE", "411005");
  out += field("COUNTRYNAME", "India");
  out += field("EMAIL", "accounts@example.in");
  // A trader's one PAN, registered or not; another book's as its first GSTIN carries it.
  const std::string pan = trades()                         ? company_pan()
                          : options_.gst_registrations > 0 ? gstin(0).substr(2, 10)
                                                           : "AAACD1234Q";
  out += field("INCOMETAXNUMBER", pan);
  if (options_.gst_registrations > 0) out += field("GSTREGISTRATIONNUMBER", gstin(0));
  out += field("STARTINGFROM", std::to_string(options_.first_year) + "0401", "Date");
  out += field("BOOKSFROM", std::to_string(options_.first_year) + "0401", "Date");
  out += "</COMPANY>";
  for (std::size_t i = 0; i < options_.gst_registrations; ++i) {
    const char* state = kStates[i % std::size(kStates)];
    out += "<TAXUNIT NAME=\"" + std::string(state) + " Registration\" RESERVEDNAME=\"\">";
    out += field("GSTREGNUMBER", gstin(i));
    out += field("USEDFOR", "GST");
    out += "<GSTREGISTRATIONDETAILS.LIST>";
    out += field("STATE", state);
    out += field("FROMDATE", std::to_string(options_.first_year) + "0401", "Date");
    out += field("GSTR1PERIODICITY", i == 0 ? "Monthly" : "Quarterly");
    out += field("REGISTRATIONTYPE", "Regular");
    out += field("ISINACTIVE", "No", "Logical");
    out += "</GSTREGISTRATIONDETAILS.LIST>";
    out += "</TAXUNIT>";
  }
  out += kTail;
  return out;
}

std::set<std::string> SyntheticCompany::record_guids() const {
  std::set<std::string> out;
  for (std::size_t i = 0; i < group_count(); ++i) out.insert(guid_for(options_.seed, 'g', i));
  for (std::size_t i = 0; i < options_.ledgers; ++i) out.insert(ledger_guid(i));
  for (std::size_t i = 0; i < options_.stock_items; ++i) out.insert(stock_item_guid(i));
  const std::size_t total = voucher_total();
  std::lock_guard lk(edits_->mu);
  // Vouchers cancelled or made optional by an edit stay in the set; deleted ones and those the
  // patterns leave out do not. voucher_total locks too, so it had to be read before the lock.
  for (std::size_t i = 0; i < total; ++i)
    if (!edits_->deleted.contains(i) && !static_skip(i))
      out.insert(guid_for(options_.seed, 'v', i));
  return out;
}

std::map<std::string, std::size_t> SyntheticCompany::record_kinds() const {
  std::map<std::string, std::size_t> out;
  out["account/account"] = group_count();
  for (std::size_t i = 0; i < options_.ledgers; ++i) {
    // This goes by where the ledger is now, so a moved one can change its kind. parent_of locks,
    // so the loop has to end before the lock below is taken.
    const std::string parent = parent_of(i).first;
    const bool debtor = under_group(parent, "Sundry Debtors", trades());
    const bool creditor = under_group(parent, "Sundry Creditors", trades());
    ++out[debtor ? "client/client" : creditor ? "vendor/vendor" : "account/account"];
  }
  if (trader_book_) {
    trader_record_kinds(out);
    return out;
  }
  const std::size_t total = voucher_total();
  std::lock_guard lk(edits_->mu);
  for (std::size_t i = 0; i < total; ++i) {
    // Optional vouchers never go, and a first push sends no cancelled one: the cloud never
    // had it.
    if (edits_->deleted.contains(i) || edits_->optional.contains(i) ||
        edits_->cancelled.contains(i) || static_skip(i))
      continue;
    // Bank ledgers stand at 4 in each five, but a short book can cut the index to something else:
    // with 7 ledgers and no kept books the counter is 4 or, cut from 9, 6, and in the second case
    // the voucher counts as a journal.
    const bool by_bank = counter_ledger(i) % 5 == 4;
    switch (i % 4) {
      case 0:
        ++out["sales_invoice/sales"];
        break;
      case 1:
        ++out[by_bank ? "invoice_payment/receipt" : "journal_entry/journal"];
        break;
      case 2:
        ++out[by_bank ? "invoice_payment/payment" : "journal_entry/journal"];
        break;
      default:
        ++out["journal_entry/journal"];
    }
  }
  return out;
}

std::string SyntheticCompany::ledger_balances_reply() const { return ledger_balances_reply({}); }

std::string SyntheticCompany::ledger_balances_reply(
    const std::map<std::string, std::int64_t>& posted) const {
  // The closing balance is the opening moved by every voucher of the book (debits up, credits
  // down), as Tally works it out; a voucher posts its party ledger and one other ledger, as
  // vouchers_reply writes them. Optional and deleted vouchers do not post.
  std::vector<std::int64_t> moved(options_.ledgers, 0);
  {
    // The lock is held for the whole walk, so what is called in it must not lock again. The names
    // and openings do lock, and come after the block.
    std::lock_guard lk(edits_->mu);
    const std::size_t total = options_.vouchers + edits_->added;
    const std::size_t n = options_.ledgers;
    for (std::size_t i = 0; i < total && n > 0; ++i) {
      if (edits_->deleted.contains(i) || edits_->optional.contains(i) ||
          edits_->cancelled.contains(i) || static_skip(i))
        continue;
      if (trader_book_) {  // a trader's voucher moves each of its lines
        for (const auto& [ledger, debit] : trader_voucher(i).lines) moved[ledger] += debit;
        continue;
      }
      const auto paise = static_cast<std::int64_t>(voucher_paise(i));
      const std::int64_t to_party = party_debit(i) ? paise : -paise;
      moved[party_index(i)] += to_party;
      // A sale of 11,800 paise with two taxes of 900 moves the party by 11,800 and this ledger by
      // -11,800, which the loop below brings to -10,000, with -900 on each duty ledger. The sum
      // stays 0, and for a bill the signs are turned.
      moved[counter_ledger(i)] -= to_party;
      // A taxed voucher's other ledger moves the taxable value, its duty ledgers the taxes.
      const std::int64_t side = to_party < 0 ? -1 : 1;
      for (const auto& [k, tax] : gst_taxes(i)) {
        moved[counter_ledger(i)] += side * static_cast<std::int64_t>(tax);
        moved[duty_ledger(k)] -= side * static_cast<std::int64_t>(tax);
      }
    }
  }
  std::string out = kHead;
  for (std::size_t i = 0; i < options_.ledgers; ++i) {
    const std::int64_t opening = opening_paise(i);
    // `posted` is looked up by the name the ledger has now, and its amounts are paise with debits
    // positive, like the rest of the sum.
    const auto since = posted.find(ledger_name(i));
    const std::int64_t closing = opening + moved[i] + (since == posted.end() ? 0 : since->second);
    auto amount = [](std::int64_t signed_paise) {
      return money(static_cast<std::uint64_t>(signed_paise < 0 ? -signed_paise : signed_paise),
                   false);
    };
    out += "<LEDGER><NAME>" + xml_escape(ledger_name(i)) + "</NAME><GUID>" +
           guid_for(options_.seed, 'l', i) + "</GUID><OPENING>" + amount(opening) +
           "</OPENING><OPENINGISDR>" + (opening > 0 ? "Yes" : "No") + "</OPENINGISDR><CLOSING>" +
           amount(closing) + "</CLOSING><CLOSINGISDR>" + (closing > 0 ? "Yes" : "No") +
           "</CLOSINGISDR></LEDGER>";
  }
  // Numbered as in ledgers_reply, so an added ledger has the same guid in both.
  std::size_t added = options_.ledgers;
  for (const auto& a : added_ledgers())
    out += "<LEDGER><NAME>" + xml_escape(a.name) + "</NAME><GUID>" +
           guid_for(options_.seed, 'l', added++) + "</GUID><OPENING>" + money(0, false) +
           "</OPENING><OPENINGISDR>No</OPENINGISDR><CLOSING>" + money(0, false) +
           "</CLOSING><CLOSINGISDR>No</CLOSINGISDR></LEDGER>";
  out += kTail;
  return out;
}

void SyntheticCompany::install(FakeTally& tally) const {
  SyntheticCompany copy = *this;
  // The replies that only an edit changes are written once per edit: every sync reads the
  // ledgers and their balances whole, and writing them again each time is the fake's cost,
  // not the reader's (the balances walk every voucher of the book).
  struct Kept {
    std::mutex mu;
    std::uint64_t generation = 0;
    bool made = false;
    std::string body;
  };
  auto kept_until_edited = [copy](std::string (SyntheticCompany::*make)() const) {
    return [copy, make, kept = std::make_shared<Kept>()](std::string_view) {
      // Read before the reply is written: an edit made meanwhile leaves the older number with the
      // text, and the next request writes it again. Read afterwards, the number would pass old
      // text off as new.
      const std::uint64_t generation = copy.edit_generation();
      // Held while the reply is made, so requests that arrive together wait for one text instead
      // of each writing it. The edit methods do not take this mutex, so an edit can go on
      // meanwhile.
      std::lock_guard lk(kept->mu);
      if (!kept->made || kept->generation != generation) {
        kept->body = (copy.*make)();
        kept->generation = generation;
        kept->made = true;
      }
      return FakeTally::reply(kept->body);
    };
  };
  tally.on("QXCurrentCompany",
           [copy](std::string_view) { return FakeTally::reply(copy.current_company_reply()); });
  tally.on("List of Companies", FakeTally::reply(companies_reply()));
  tally.on("QXGroups", FakeTally::reply(groups_reply()));
  // The masters read above an alter id: Tally applies the request's "$AlterID > n" formula.
  tally.on("QXLedgers",
           [all = kept_until_edited(&SyntheticCompany::ledgers_reply)](std::string_view body) {
             ScriptedReply reply = all(body);
             // The sign is looked for in its escaped form, as the request carries it in XML. A
             // request without the formula gets all the ledgers; with it, the filter cuts this one
             // answer and leaves the kept text whole.
             constexpr std::string_view kFormula = "$AlterID &gt; ";
             const std::size_t at = body.find(kFormula);
             if (at == std::string_view::npos) return reply;
             const std::int64_t since =
                 std::atoll(std::string(body.substr(at + kFormula.size(), 24)).c_str());
             reply.body = ledgers_altered_after(reply.body, since);
             return reply;
           });
  tally.on("QXLedgerNames", kept_until_edited(&SyntheticCompany::ledger_names_reply));
  tally.on("QXLedgerBalances", kept_until_edited(&SyntheticCompany::ledger_balances_reply));
  const std::string none = std::string(kHead) + kTail;
  for (const char* id : {"QXVchTypes", "QXVchDates"}) tally.on(id, FakeTally::reply(none));
  tally.on("QXUnits", FakeTally::reply(units_reply()));
  tally.on("QXUnitNames", FakeTally::reply(units_reply()));
  tally.on("QXStockGroups", FakeTally::reply(stock_groups_reply()));
  tally.on("QXGodownNames", FakeTally::reply(godowns_reply()));
  tally.on("QXCostCentres", FakeTally::reply(cost_centres_reply()));
  // One id for two reads: the masters, and the closing stock of a period.
  tally.on("QXStockItems", [copy, masters = stock_items_reply(),
                            report = stock_report_reply()](std::string_view body) {
    if (body.find("<SVFROMDATE") == std::string_view::npos) return FakeTally::reply(masters);
    if (!copy.trades()) return FakeTally::reply(report);
    // A trader's stock as at the period's last day.
    const auto at = body.find("<SVTODATE>");
    // 10 is the length of the opening tag and 8 that of the date. Without the tag `to` is empty,
    // and stock_report_reply takes the last day of the books.
    const std::string_view to =
        at == std::string_view::npos ? std::string_view() : body.substr(at + 10, 8);
    return FakeTally::reply(copy.stock_report_reply(to));
  });
  if (options_.gst_registrations > 0)
    tally.on("QXCompanyProfile", FakeTally::reply(company_profile_reply()));
  tally.on("QXVchReport", [copy](std::string_view body) {
    // A missing tag gives an empty string rather than an error. In the ordinary books an empty end
    // date lies below all dates, so the report has no vouchers, while an empty start date sets no
    // lower limit.
    auto between = [body](std::string_view open, std::string_view close) {
      std::size_t a = body.find(open);
      if (a == std::string_view::npos) return std::string();
      a += open.size();
      std::size_t b = body.find(close, a);
      return std::string(body.substr(a, b == std::string_view::npos ? 0 : b - a));
    };
    return FakeTally::reply(copy.vouchers_reply(between("<SVFROMDATE>", "</SVFROMDATE>"),
                                                between("<SVTODATE>", "</SVTODATE>")));
  });
}

}  // namespace qx::testing
