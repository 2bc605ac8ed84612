/*
 * Recognises whether a document already stands in Tally's day book and keeps the indexes used for
 * that. Rows are condensed into a marker map and two maps of entries by date and rounded amount,
 * one of them also by party; matching tries the marker first and then number, date and amount.
 * Indexes are cached in the posting state by company and financial year, and each is immutable
 * once shared: a change copies it and swaps the pointer, so a reader keeps a consistent view. Both
 * sides of a comparison must pass through the same normalising helpers.
 */
#include "application/uploads/day_book_index.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "application/push/voucher_classes.hpp"
#include "application/uploads/record_marker.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::uploads {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// iso_date: a "%Y-%m-%d" text as a valid date.
std::optional<ports::Date> iso_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto num = [](std::string_view s, auto& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
  };
  // Needed although from_chars parses numbers, because it accepts a minus sign for the signed
  // year: "-123-01-02" has the right length and dashes and would pass as the year -123.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (!is_digit(t[i])) return std::nullopt;
  if (!num(t.substr(0, 4), y) || !num(t.substr(5, 2), m) || !num(t.substr(8, 2), d))
    return std::nullopt;
  const ports::Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Rejects days the calendar lacks, such as 2023-02-30.
  if (!date.ok()) return std::nullopt;
  return date;
}

// date_key: Tally's date in any of its report forms, as "%Y-%m-%d"; none before 1900.
std::optional<std::string> date_key(std::string_view text) {
  const std::string iso = push::parse_tally_date(text);
  auto date = iso_date(iso);
  if (!date || date->year() < std::chrono::year{1900}) return std::nullopt;
  return iso;
}

// Gives the bucket number for an amount, with halves rounded away from zero: 1234.5 becomes 1235.
// NaN gives 0 and huge values stop at the limits, because converting an out-of-range double to an
// integer is undefined.
std::int64_t whole_rupees(double amount) {
  if (std::isnan(amount)) return 0;
  const double r = std::round(amount);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Drops the sign, so "-118.00" and "118.00" both give 118. Missing, blank or non-finite text gives
// 0, as does text with anything left over after the number.
double amount_of(const qx::OptionalText& text) {
  if (!text) return 0;
  const std::string t(text::trim(*text));
  if (t.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return 0;
  return std::fabs(v);
}

std::string party_key(std::string_view party) { return text::unicode_lower(text::trim(party)); }

// narration_number: the number named in "... VaspUploads (INV-7) ...".
std::optional<std::string> narration_number(std::string_view narration) {
  constexpr std::string_view kOpen = "VaspUploads (";
  auto a = narration.find(kOpen);
  if (a == std::string_view::npos) return std::nullopt;
  a += kOpen.size();
  // Ends at the first closing bracket after the opening, so "VaspUploads ( INV-7 ) x" gives
  // "INV-7".
  auto b = narration.find(')', a);
  if (b == std::string_view::npos) return std::nullopt;
  const auto inner = text::trim(narration.substr(a, b - a));
  if (inner.empty()) return std::nullopt;
  return std::string(inner);
}

std::string upper_ascii(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = text::ascii_upper(c);
  return out;
}

}  // namespace

// Reduces a voucher number to a form in which spacing, case and zero padding no longer matter:
// "INV/ 0012" becomes "inv/12". A number made only of white space has no fingerprint, so two blank
// numbers never match each other.
std::optional<std::string> voucher_number_fingerprint(std::string_view number) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < number.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(number, pos);
    if (!text::is_white_space(c)) kept.append(number.substr(start, pos - start));
  }
  std::string out = text::unicode_lower(kept);
  if (out.empty()) return std::nullopt;
  // Only a run of digits at the very end loses its zeros; "INV-007A" becomes "inv-007a" with them
  // kept.
  if (!is_digit(out.back())) return out;
  std::size_t digits = out.size();
  while (digits > 0 && is_digit(out[digits - 1])) --digits;
  // Stops one short of the end so that a digit remains: in "inv-000" the run starts at 4, `first`
  // stops at 6 and the result is "inv-0".
  std::size_t first = digits;
  while (first + 1 < out.size() && out[first] == '0') ++first;
  return out.substr(0, digits) + out.substr(first);
}

DayBookIndex index_day_book_vouchers(const std::vector<ports::TallyVoucher>& rows) {
  DayBookIndex index;
  for (const auto& row : rows) {
    if (row.is_cancelled) continue;
    const std::string_view narration = row.narration ? std::string_view(*row.narration) : "";
    // Done before the date and party checks, so a row that lacks either can still be found by its
    // marker. If two rows carry the same marker, the later one wins.
    if (auto marker = parse_record_marker(narration)) index.markers[*marker] = row.guid;
    auto date = date_key(row.date);
    if (!date || !row.party) continue;
    DayBookEntry entry{.guid = row.guid, .fingerprints = {}, .amount = amount_of(row.amount)};
    // A document's number may stand in any of these three places, so each that yields a
    // fingerprint is kept and one equal to the document's is enough.
    for (const auto& source :
         {row.voucher_number, row.reference, qx::OptionalText(narration_number(narration))}) {
      if (!source) continue;
      if (auto f = voucher_number_fingerprint(*source)) entry.fingerprints.push_back(*f);
    }
    const std::int64_t rupees = whole_rupees(entry.amount);
    // The entry goes into both maps: this one for the exact party, the next for documents whose
    // party is named differently in Tally. The copy must come first, since the next line moves the
    // entry away.
    index.by_party_date_amount[{party_key(*row.party), *date, rupees}].push_back(entry);
    index.by_date_amount[{*date, rupees}].push_back(std::move(entry));
  }
  return index;
}

// Tries the strongest evidence first and names it in the result: "marker", then "fingerprint" for
// a single hit under the party, then "document" for a hit on date, amount and number alone.
// `document.date` must be in "%Y-%m-%d" form, because it is compared as text with the index keys.
std::optional<DocumentMatch> match_pushed_document(const DayBookIndex& index,
                                                   std::string_view marker,
                                                   const DocumentToMatch& document) {
  if (auto it = index.markers.find(upper_ascii(marker)); it != index.markers.end())
    return DocumentMatch{it->second, "marker"};
  const auto print = voucher_number_fingerprint(document.voucher_number);
  if (!print) return std::nullopt;
  const std::int64_t r = whole_rupees(document.total);
  auto candidates = [&](const std::vector<DayBookEntry>* list,
                        std::vector<const DayBookEntry*>& out) {
    if (list == nullptr) return;
    for (const auto& e : *list)
      if (std::fabs(e.amount - document.total) <= 1.0 &&
          std::ranges::find(e.fingerprints, *print) != e.fingerprints.end())
        out.push_back(&e);
  };
  std::vector<const DayBookEntry*> by_party;
  std::vector<const DayBookEntry*> by_date;
  const std::string party = party_key(document.party_ledger);
  // Amounts up to 1.0 apart can round into neighbouring buckets: a total of 100.40 lies in 100 and
  // a voucher of 101.30 in 101, though they differ by only 0.90. The exact test in `candidates`
  // then drops bucket members that are too far off. An entry sits in one bucket per map, so it is
  // not collected twice.
  for (std::int64_t k : {r - 1, r, r + 1}) {
    auto p = index.by_party_date_amount.find({party, document.date, k});
    candidates(p == index.by_party_date_amount.end() ? nullptr : &p->second, by_party);
    auto d = index.by_date_amount.find({document.date, k});
    candidates(d == index.by_date_amount.end() ? nullptr : &d->second, by_date);
  }
  // Two or more hits under the party are not decided here; they are in the date list as well and
  // fall through to it.
  if (by_party.size() == 1) return DocumentMatch{by_party.front()->guid, "fingerprint"};
  if (by_date.empty()) return std::nullopt;
  // The smallest guid is chosen so that the answer does not depend on the order in which Tally
  // listed the rows.
  auto first = std::ranges::min_element(by_date, {}, [](const DayBookEntry* e) { return e->guid; });
  return DocumentMatch{(*first)->guid, "document"};
}

// Takes the rows by value so that the match can be moved out. The master id has priority over the
// marker; if no row has that id, the marker is still tried.
std::optional<ports::TallyVoucher> find_indexed_voucher(std::vector<ports::TallyVoucher> rows,
                                                        std::optional<std::int64_t> master_id,
                                                        std::optional<std::string> marker) {
  std::optional<std::string> want;
  if (marker) {
    std::string m = upper_ascii(text::trim(*marker));
    // A blank marker counts as none given, so it cannot select a row.
    if (!m.empty()) want = std::move(m);
  }
  if (master_id) {
    for (auto& row : rows)
      if (row.master_id == master_id) return std::move(row);
  }
  if (want) {
    for (auto& row : rows)
      if (row.narration && parse_record_marker(*row.narration) == want) return std::move(row);
  }
  return std::nullopt;
}

// The id is trimmed only for the two note types: a credit_note with id " 41 " gives "QX-CN-41",
// while for any other type the id comes back untouched.
std::string tally_voucher_number(std::string_view resource_type, std::string_view id) {
  if (resource_type == "credit_note") return "QX-CN-" + std::string(text::trim(id));
  if (resource_type == "debit_note") return "QX-DN-" + std::string(text::trim(id));
  return std::string(id);
}

ports::Date local_date(ports::UtcTime now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // Fills a buffer of our own, unlike std::localtime, whose shared one other threads could
  // overwrite. Years count from 1900 and months from 0, hence the additions below.
  localtime_r(&t, &local);
  return ports::Date{std::chrono::year{local.tm_year + 1900},
                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Names the year from April to March by the year it starts in: "2024-03-31" gives 2023 and
// "2024-04-01" gives 2024. A date that does not parse is replaced by `today`.
int financial_year_of(std::string_view date, ports::Date today) {
  const ports::Date d = iso_date(date).value_or(today);
  const int year = static_cast<int>(d.year());
  return static_cast<unsigned>(d.month()) <= 3 ? year - 1 : year;
}

void store_voucher_index(const AppState& state, const std::string& company, int year,
                         std::shared_ptr<const DayBookIndex> index) {
  const auto now = state.clock->now();
  state.posting->with([&](PostingState& p) {
    // Replaces any earlier index for the same company and year, and restarts its age.
    p.voucher_indexes[{company, year}] = {now, std::move(index)};
  });
}

// Returns null when there is no index or it is too old, and an age of exactly kVoucherIndexFresh
// is already too old. The caller shares ownership, so its index survives being replaced or
// forgotten meanwhile.
std::shared_ptr<const DayBookIndex> cached_voucher_index(const AppState& state,
                                                         const std::string& company, int year) {
  const auto now = state.clock->now();
  return state.posting->with([&](const PostingState& p) -> std::shared_ptr<const DayBookIndex> {
    auto it = p.voucher_indexes.find({company, year});
    if (it == p.voucher_indexes.end()) return nullptr;
    // A read time later than now (the clock was set back) counts as stale: Tally is read again.
    if (now < it->second.read_at || now - it->second.read_at >= kVoucherIndexFresh) return nullptr;
    return it->second.index;
  });
}

void forget_voucher_index(const AppState& state, const std::string& company, int year) {
  state.posting->with([&](PostingState& p) { p.voucher_indexes.erase({company, year}); });
}

// Adds a marker without reading Tally again. With no cached index it does nothing, since an index
// holding one marker would pass for the whole day book. The read time stays, so the index still
// goes stale on schedule.
void add_to_voucher_index(const AppState& state, const std::string& company, int year,
                          const std::string& marker) {
  state.posting->with([&](PostingState& p) {
    auto it = p.voucher_indexes.find({company, year});
    if (it == p.voucher_indexes.end()) return;
    auto copy = std::make_shared<DayBookIndex>(*it->second.index);
    // try_emplace leaves an existing entry alone, so a guid read from Tally is not overwritten.
    copy->markers.try_emplace(upper_ascii(marker), std::string());
    it->second.index = std::move(copy);
  });
}

void remove_from_voucher_indexes(const AppState& state, const std::string& company,
                                 const std::string& marker) {
  const std::string key = upper_ascii(marker);
  state.posting->with([&](PostingState& p) {
    // The caller gives no year, so the company's index for each cached year is searched. Those
    // without the marker are skipped, which saves copying them.
    for (auto& [k, kept] : p.voucher_indexes) {
      if (k.first != company || !kept.index->markers.contains(key)) continue;
      auto copy = std::make_shared<DayBookIndex>(*kept.index);
      copy->markers.erase(key);
      kept.index = std::move(copy);
    }
  });
}

// Kept in a set apart from the indexes, so replacing or forgetting an index does not remove the
// marker; `clear_marker_pushed` does. The text is stored as given, without the upper-casing the
// index uses, so all three functions must be called with the same spelling.
void note_marker_pushed(const AppState& state, const std::string& marker) {
  state.posting->with([&](PostingState& p) { p.markers_pushed_since_index.insert(marker); });
}

bool marker_pushed_since_index(const AppState& state, const std::string& marker) {
  return state.posting->with(
      [&](const PostingState& p) { return p.markers_pushed_since_index.contains(marker); });
}

void clear_marker_pushed(const AppState& state, const std::string& marker) {
  state.posting->with([&](PostingState& p) { p.markers_pushed_since_index.erase(marker); });
}

}  // namespace qx::app::uploads
