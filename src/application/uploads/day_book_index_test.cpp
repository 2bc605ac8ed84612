// The Day Book index: voucher-number fingerprints, markers that cancelled vouchers do not carry,
// the three look-ups of a document (marker, fingerprint, document), the rows found by MasterID
// or marker, note numbers and financial years, and the kept indexes of the posting state.
#include "application/uploads/day_book_index.hpp"

#include <gtest/gtest.h>

#include "application/uploads/posting_gate.hpp"
#include "application/uploads/record_marker.hpp"

namespace qx::app::uploads {
namespace {

using namespace std::chrono;

// Every argument but the GUID and the date may be empty, and an empty one leaves its field unset
// instead of holding empty text. The rows without a party, amount or number below rely on this.
ports::TallyVoucher row(std::string guid, std::string date, std::string party, std::string amount,
                        std::string number, std::string narration = "") {
  ports::TallyVoucher v;
  v.guid = std::move(guid);
  v.date = std::move(date);
  if (!party.empty()) v.party = party;
  if (!amount.empty()) v.amount = amount;
  if (!number.empty()) v.voucher_number = number;
  if (!narration.empty()) v.narration = narration;
  return v;
}

TEST(RecordMarker, IsFoundAnywhereInAnyCaseAndEndsWithItsDigits) {
  // The second text shows that an unknown kind is passed over and the search goes on: QX-XX-1 is
  // skipped and QX-SI-77 found. A digit must follow the last dash directly, so "QX-SI-A1" gives
  // nothing, and the marker stops at the first non-digit, so "QX-PI-12-3" reads as QX-PI-12.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"paid via qx-pay-0042/neft", "QX-PAY-0042"},
      {"QX-XX-1 then QX-SI-77", "QX-SI-77"},
      {"QX-SI-", std::nullopt},
      {"QX-SI-A1", std::nullopt},
      {"xx QX-PI-12-3", "QX-PI-12"},
      {"QX-PAY-5", "QX-PAY-5"},
      {"qx-pay-5", "QX-PAY-5"},
      {"QX-PA-5", std::nullopt},
      {"Qx-cN-9 | Qx-dn-1", "QX-CN-9"},
      {"QX-JE-0", "QX-JE-0"},
      {"QXSI-5 QX_DN-3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, marker] : cases) EXPECT_EQ(parse_record_marker(text), marker) << text;
}

TEST(RecordMarker, TallysOwnWordsAreShownTrimmedAndOtherwiseTheErrorsText) {
  EXPECT_EQ(tally_error_text(ports::TallyError::responded("  Ledger 'Ravi' does not exist \n")),
            "Ledger 'Ravi' does not exist");
  // Trimming leaves nothing of this text, so the error's own display text is expected in its
  // place.
  const auto blank = ports::TallyError::responded("   ");
  EXPECT_EQ(tally_error_text(blank), blank.display());
}

TEST(DayBookIndex, FingerprintsDropSpacesCaseAndLeadingZerosOfTheLastNumber) {
  // Zeros go only from the last run of digits, and one digit stays: "2024-25/0012" keeps 2024-25
  // and ends in 12, while "ABC-000" ends in 0. "A12B" does not end in a digit and is only
  // lower-cased. The no-break space counts as white space, so that number has no fingerprint.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"INV / 007", "inv/7"}, {"ABC-000", "abc-0"}, {"2024-25/0012", "2024-25/12"},
      {"A12B", "a12b"},       {"0000", "0"},        {" \u00a0 ", std::nullopt},
  };
  for (const auto& [number, print] : cases)
    EXPECT_EQ(voucher_number_fingerprint(number), print) << number;
}

TEST(DayBookIndex, ADocumentIsFoundByMarkerThenByFingerprintThenByDocument) {
  // This row carries the same marker as G-M below, so the check on `markers` shows that a
  // cancelled voucher does not claim it.
  auto cancelled = row("G-X", "20240401", "Acme", "10", "1", "QX-PI-12 cancelled");
  cancelled.is_cancelled = true;
  // G-F is written unlike the document that must find it: another date form, a padded upper-case
  // party, a negative amount and a number with zeros. G-B and G-A differ only in GUID, with the
  // larger listed first, so list order cannot pass for the smallest-GUID rule. G-N has no voucher
  // number; its only number stands in the narration.
  const auto index = index_day_book_vouchers({
      cancelled,
      row("G-M", "20240401", "", "", "", "paid xx QX-PI-12-3"),  // no party: marker only
      row("G-F", "01-Apr-24", " ACME ", "-999.01", "INV/0007"),
      row("G-B", "20240402", "Acme", "500", "X-1"),
      row("G-A", "20240402", "Acme", "500", "X-1"),
      row("G-N", "20240403", "Bharat", "700", "", "Bill VaspUploads ( N-9 )"),
  });
  EXPECT_EQ(index.markers.at("QX-PI-12"), "G-M") << "the cancelled voucher is not indexed";

  struct Case {
    const char* name;
    std::string marker;
    DocumentToMatch doc;
    std::optional<std::string> guid;
    std::string via;
  };
  // G-F's amount counts as 999.01, so a total of 1000.00 is 0.99 away and matches, while 1000.02
  // is 1.01 away and does not. Two vouchers with fingerprint x-1 leave no single match, and the
  // look-up falls through to "document". N-9 is found there too, since party "Other" has no
  // vouchers. The last case has the right date, party and amount, but without a fingerprint those
  // are not enough.
  const Case cases[] = {
      {"by marker, any case", "qx-pi-12", {}, "G-M", "marker"},
      {"by fingerprint within a rupee",
       "QX-PI-1",
       {"inv / 007", "2024-04-01", "acme", 1000.00},
       "G-F",
       "fingerprint"},
      {"not more than a rupee away",
       "QX-PI-1",
       {"inv / 007", "2024-04-01", "acme", 1000.02},
       std::nullopt,
       ""},
      {"two alike: the smaller GUID",
       "QX-PI-1",
       {"x-1", "2024-04-02", "Acme", 500},
       "G-A",
       "document"},
      {"the narration's number", "QX-PI-1", {"n-9", "2024-04-03", "Other", 700}, "G-N", "document"},
      {"a date in another form never matches",
       "QX-PI-1",
       {"inv / 007", "01/04/2024", "acme", 1000},
       std::nullopt,
       ""},
      {"a number of spaces only", "QX-PI-1", {"  ", "2024-04-01", "acme", 999}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto hit = match_pushed_document(index, c.marker, c.doc);
    // The GUID is compared for misses as well, so a case that expects nothing fails on an
    // unexpected hit.
    EXPECT_EQ(hit ? std::optional<std::string>(hit->guid) : std::nullopt, c.guid) << c.name;
    // Only a hit has a `via` to compare; an unexpected miss has already failed on the GUID.
    if (hit) {
      EXPECT_EQ(hit->via, c.via) << c.name;
    }
  }
}

TEST(DayBookIndex, RowsByMasterIdOrMarkerNoteNumbersAndFinancialYears) {
  auto a = row("G-1", "d", "", "", "", "QX-SI-5");
  a.master_id = 9;
  auto b = row("G-2", "d", "", "", "", "x qx-si-6");
  // The MasterID and the marker name different rows here, and the MasterID wins. In the next line
  // no row has MasterID 10, so the marker decides, trimmed and in any case.
  EXPECT_EQ(find_indexed_voucher({a, b}, 9, "QX-SI-6")->guid, "G-1");
  EXPECT_EQ(find_indexed_voucher({a, b}, 10, " qx-si-6 ")->guid, "G-2");
  // A marker of spaces trims to nothing and must not match, although every narration contains the
  // empty text.
  EXPECT_FALSE(find_indexed_voucher({a, b}, std::nullopt, "  "));

  EXPECT_EQ(tally_voucher_number("credit_note", " 7 "), "QX-CN-7");
  EXPECT_EQ(tally_voucher_number("debit_note", "8"), "QX-DN-8");
  // The leading space stays, because only the two note kinds have their id trimmed and prefixed.
  EXPECT_EQ(tally_voucher_number("sales_invoice", " 9"), " 9");

  const ports::Date today = 2026y / November / 20d;
  // 31 March 2025 still belongs to the year begun in April 2024, and the next day opens 2025. The
  // day-first text cannot be read, so the last check falls back to `today`, 20 November 2026,
  // which lies in 2026.
  EXPECT_EQ(financial_year_of("2025-03-31", today), 2024);
  EXPECT_EQ(financial_year_of("2025-04-01", today), 2025);
  EXPECT_EQ(financial_year_of("31-03-2025", today), 2026);
}

TEST(DayBookIndex, KeptIndexesAreReplacedByCopiesNeverChangedInPlace) {
  auto state = AppState::with_stubs();
  // One shared index goes under three keys, so a change made in place would show in the other two
  // and in `index` itself.
  auto index = std::make_shared<const DayBookIndex>(
      index_day_book_vouchers({row("G-1", "20250401", "", "", "", "QX-PI-1")}));
  store_voucher_index(*state, "Kaveri", 2025, index);
  store_voucher_index(*state, "Kaveri", 2024, index);
  store_voucher_index(*state, "Abhi", 2025, index);
  // The marker is given in lower case and looked up as "QX-PI-2": it is listed in canonical form.
  // Its GUID is empty because no voucher is known for it yet.
  add_to_voucher_index(*state, "Kaveri", 2025, "qx-pi-2");
  add_to_voucher_index(*state, "Kaveri", 2023, "QX-PI-3");  // none kept: nothing
  EXPECT_FALSE(cached_voucher_index(*state, "Kaveri", 2023));
  EXPECT_EQ(cached_voucher_index(*state, "Kaveri", 2025)->markers.at("QX-PI-2"), "");
  EXPECT_FALSE(index->markers.contains("QX-PI-2")) << "the shared index is untouched";

  // Removal takes no year: both kept years of Kaveri lose the marker, while Abhi keeps it although
  // it was stored with the same index.
  remove_from_voucher_indexes(*state, "Kaveri", "QX-PI-1");
  EXPECT_FALSE(cached_voucher_index(*state, "Kaveri", 2025)->markers.contains("QX-PI-1"));
  EXPECT_FALSE(cached_voucher_index(*state, "Kaveri", 2024)->markers.contains("QX-PI-1"));
  EXPECT_TRUE(cached_voucher_index(*state, "Abhi", 2025)->markers.contains("QX-PI-1"));
  forget_voucher_index(*state, "Abhi", 2025);
  EXPECT_FALSE(cached_voucher_index(*state, "Abhi", 2025));

  // Kept 900 s; a read time ahead of the clock (set back since) is read again.
  const auto now = state->clock->now();
  // Ages the kept 2024 index by rewriting its read time under the posting lock, then asks whether
  // it is still served. A negative offset means read in the past.
  auto kept_at = [&](std::chrono::seconds offset) {
    state->posting->with([&](PostingState& p) {
      p.voucher_indexes[{"Kaveri", 2024}].read_at = now + offset;
    });
    return cached_voucher_index(*state, "Kaveri", 2024) != nullptr;
  };
  // The limit itself is already too old: an age of 899 s is served and 900 s is not.
  EXPECT_TRUE(kept_at(std::chrono::seconds(-899)));
  EXPECT_FALSE(kept_at(std::chrono::seconds(-900)));
  EXPECT_FALSE(kept_at(std::chrono::hours(1)));
}

}  // namespace
}  // namespace qx::app::uploads
