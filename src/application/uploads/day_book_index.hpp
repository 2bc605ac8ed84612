// The Day Book index: how the posting code recognises its own vouchers in Tally. Built once
// from one voucher read of a Tally company's financial year, then only read: by record marker
// (the "QX-PI-120" a posted voucher carries in its narration), and by party, date and amount
// with a voucher-number fingerprint for vouchers that lost their marker.
//
//   auto index = index_day_book_vouchers(rows);
//   if (auto hit = match_pushed_document(index, "QX-PI-120", {...})) use(hit->guid, hit->via);
//
// The posting state keeps built indexes for 900 s (`cached_voucher_index`); an index is never
// changed in place: `add_to_voucher_index` and `remove_from_voucher_indexes` store a copy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "application/app_state.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::uploads {

struct DayBookEntry {
  std::string guid;
  std::vector<std::string> fingerprints;  // of the number, the reference, the narration's
  double amount = 0;                      // absolute rupees; 0 when absent or unreadable
};

struct DayBookIndex {
  std::map<std::string, std::string> markers;  // canonical marker -> GUID
  // (party key, "%Y-%m-%d", whole rupees) and ("%Y-%m-%d", whole rupees) -> vouchers, in order.
  std::map<std::tuple<std::string, std::string, std::int64_t>, std::vector<DayBookEntry>>
      by_party_date_amount;
  std::map<std::pair<std::string, std::int64_t>, std::vector<DayBookEntry>> by_date_amount;
};

// DocumentToMatch: what match_pushed_document reads of the voucher about to be posted.
struct DocumentToMatch {
  std::string voucher_number;
  std::string date;  // compared with the index's "%Y-%m-%d" keys as it is
  std::string party_ledger;
  double total = 0;
};

struct DocumentMatch {
  std::string guid;
  std::string via;  // "marker", "fingerprint" or "document"
};

// voucher_number_fingerprint: white space removed, lower-cased, leading zeros of the trailing
// digits dropped ("INV / 007" -> "inv/7"); none for a number with nothing left.
std::optional<std::string> voucher_number_fingerprint(std::string_view number);

// index_day_book_vouchers: cancelled rows are left out; a row with an unreadable date or no
// party is found by its marker only.
DayBookIndex index_day_book_vouchers(const std::vector<ports::TallyVoucher>& rows);

// match_pushed_document: by marker, else by one fingerprint match among the party's vouchers
// of that date within a rupee, else the smallest GUID among that date's vouchers.
std::optional<DocumentMatch> match_pushed_document(const DayBookIndex& index,
                                                   std::string_view marker,
                                                   const DocumentToMatch& document);

// find_indexed_voucher: the first row with the MasterID, else the first whose narration holds
// the marker (trimmed, upper-cased); none when neither finds one.
std::optional<ports::TallyVoucher> find_indexed_voucher(std::vector<ports::TallyVoucher> rows,
                                                        std::optional<std::int64_t> master_id,
                                                        std::optional<std::string> marker);

// tally_voucher_number: the Tally number, and pushed-map key, of a record: "QX-CN-" or "QX-DN-"
// and the trimmed id for "credit_note" and "debit_note"; the id unchanged for any other kind.
std::string tally_voucher_number(std::string_view resource_type, std::string_view id);

// local_date: the calendar date in this computer's time zone.
ports::Date local_date(ports::UtcTime now);
// financial_year_of: the first year of the April-March year holding a "%Y-%m-%d" date
// (`today` when the text does not read).
int financial_year_of(std::string_view date, ports::Date today);

// The posting state's kept indexes, by Tally company and financial year.
inline constexpr auto kVoucherIndexFresh = std::chrono::seconds(900);
void store_voucher_index(const AppState& state, const std::string& company, int year,
                         std::shared_ptr<const DayBookIndex> index);
std::shared_ptr<const DayBookIndex> cached_voucher_index(const AppState& state,
                                                         const std::string& company, int year);
void forget_voucher_index(const AppState& state, const std::string& company, int year);
// add_to_voucher_index: the marker listed, with no voucher, in a kept index of that company and
// year; nothing when none is kept.
void add_to_voucher_index(const AppState& state, const std::string& company, int year,
                          const std::string& marker);
// remove_from_voucher_indexes: the marker taken out of every kept index of the company.
void remove_from_voucher_indexes(const AppState& state, const std::string& company,
                                 const std::string& marker);
void note_marker_pushed(const AppState& state, const std::string& marker);
bool marker_pushed_since_index(const AppState& state, const std::string& marker);
void clear_marker_pushed(const AppState& state, const std::string& marker);

}  // namespace qx::app::uploads
