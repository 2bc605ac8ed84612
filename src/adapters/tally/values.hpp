// Value readers for the texts Tally writes in its replies (dates, amounts, signed numbers,
// optional texts, yes flags) and the date and number forms the envelopes carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::adapters::tally {

using Date = std::chrono::year_month_day;

// profile_text: trimmed; absent when empty, when it starts with Tally's U+0004 mark, or when
// nothing is left after dropping control characters.
std::optional<std::string> profile_text(std::string_view text);

// tally_optional_text: control characters dropped, trimmed; absent when empty or
// "not applicable" in any ASCII case.
std::optional<std::string> tally_optional_text(std::string_view text);

// clean_optional_text: the cleaned text, absent when nothing is left.
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text);

// parse_tally_xml_date: "%Y%m%d", else "%d-%b-%Y" (a year below 100 is 2000 plus it).
std::optional<Date> parse_tally_xml_date(std::string_view text);

// set_profile_date: keeps a field that holds a date; else the text's date as "%Y-%m-%d".
std::optional<std::string> set_profile_date(const std::optional<std::string>& current,
                                            std::string_view text);

// TallyDecimal: a signed decimal as Tally writes it, split into sign and digits.
struct TallyDecimal {
  bool negative = false;
  std::string magnitude;  // ASCII digits, at most one '.', at least one digit before it
  bool operator==(const TallyDecimal&) const = default;
};

// parse_signed_number: "(-)1,234.50" and "-1234.5" are negative; white space and commas go.
std::optional<TallyDecimal> parse_signed_number(std::string_view text);
// tally_decimal_value: the decimal as a double with its sign.
double tally_decimal_value(const TallyDecimal& d);

// parse_amount_paise: unsigned rupees with at most two decimals, commas allowed, as paise;
// an empty text is 0; no value for anything else.
std::optional<std::int64_t> parse_amount_paise(std::string_view text);

// is_yes: the trimmed text is "yes" in any ASCII case.
bool is_yes(std::string_view text);

// parent_unless_blank_or_primary / parent_unless_primary: Tally's root group "Primary" (any
// ASCII case) means no parent.
std::optional<std::string> parent_unless_blank_or_primary(const std::optional<std::string>& p);
std::optional<std::string> parent_unless_primary(const std::optional<std::string>& p);

// Date texts: "YYYYMMDD" for envelopes, "YYYY-MM-DD" for records.
std::string tally_date(const Date& d);
std::string iso_date(const Date& d);
std::optional<Date> parse_iso_date(std::string_view text);

// tally_display_date: "%Y-%m-%d" shown as "1-Apr-2025"; any other text trimmed, unchanged.
std::string tally_display_date(std::string_view text);

// amount_text: two decimals, correctly rounded (an exact tie goes to the even digit), "-"
// for negative values (also -0.0), no grouping.
std::string amount_text(double rupees);
// round_half_away: rounded to `places` decimals, halves away from zero.
double round_half_away(double value, int places);
// shortest_decimal: the shortest fixed-notation text that reads back as the same double.
std::string shortest_decimal(double value);

}  // namespace qx::adapters::tally
