/*
 * Turns the texts Tally writes into typed values, and typed values back into text. The readers
 * return no value for what they refuse instead of throwing, so a caller can tell a refused amount
 * from a zero one. Date readers split the text, convert the pieces with small_number and pass them
 * through make_date, which alone decides whether the day exists. The functions share no mutable
 * state and can be called in any order.
 */
#include "adapters/tally/values.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "adapters/tally/xml_text.hpp"

namespace qx::adapters::tally {
namespace {

// Order matters: parse_tally_xml_date takes index plus 1 as the month, and tally_display_date
// takes month minus 1 as the index.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An empty text is not a number here, so callers that allow an empty fraction test for that first.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digit limit also keeps the value within int, which is why the result of from_chars is not
// checked. Callers pass at most 6.
std::optional<int> small_number(std::string_view s, std::size_t max_digits) {
  if (!all_digits(s) || s.size() > max_digits) return std::nullopt;
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::optional<Date> make_date(int y, int m, int d) {
  Date date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
            std::chrono::day{static_cast<unsigned>(d)}};
  // Refuses days the calendar lacks: 29 February 2023 gives no value, 29 February 2024 does.
  if (!date.ok()) return std::nullopt;
  return date;
}

// The width is a minimum: 7 at width 2 gives "07", while a longer number keeps all its digits.
std::string pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

std::optional<std::string> profile_text(std::string_view text) {
  std::string_view t = trim_ws(text);
  // The mark has to be looked for before clean_text, which drops control characters: afterwards a
  // marked text would look like an ordinary one.
  if (t.empty() || t.starts_with("\x04")) return std::nullopt;
  std::string cleaned = clean_text(t);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// Unlike profile_text, a leading mark does not make the text absent: it is dropped and the rest is
// judged, so a marked "Nos" reads as "Nos".
std::optional<std::string> tally_optional_text(std::string_view text) {
  std::string cleaned = clean_text(text);
  if (cleaned.empty() || iequals_ascii(cleaned, "not applicable")) return std::nullopt;
  return cleaned;
}

// "Not Applicable" remains a value here, unlike in tally_optional_text.
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string cleaned = clean_text(*text);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::optional<Date> parse_tally_xml_date(std::string_view text) {
  std::string_view t = trim_ws(text);
  if (t.empty()) return std::nullopt;
  // Eight digits settle the format, so the three reads below cannot come back empty; the date
  // itself may still be refused.
  if (t.size() == 8 && all_digits(t)) {
    return make_date(*small_number(t.substr(0, 4), 4), *small_number(t.substr(4, 2), 2),
                     *small_number(t.substr(6, 2), 2));
  }
  std::size_t dash1 = t.find('-');
  if (dash1 == std::string_view::npos) return std::nullopt;
  std::size_t dash2 = t.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  // The limit of two digits turns away "2025-04-01", whose first part would be the day.
  auto day = small_number(t.substr(0, dash1), 2);
  std::string_view mon = t.substr(dash1 + 1, dash2 - dash1 - 1);
  auto year = small_number(t.substr(dash2 + 1), 4);
  if (!day || !year || mon.size() != 3) return std::nullopt;
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (iequals_ascii(mon, kMonths[i])) month = static_cast<int>(i) + 1;
  }
  if (month == 0) return std::nullopt;
  // "1-apr-25" gives 2025. The test is on the value, not on the number of digits.
  int y = *year < 100 ? 2000 + *year : *year;
  return make_date(y, month, *day);
}

std::optional<std::string> set_profile_date(const std::optional<std::string>& current,
                                            std::string_view text) {
  // A held text is returned as it is, without checking that it is a date, so the first date found
  // wins.
  if (current) return current;
  if (auto d = parse_tally_xml_date(text)) return iso_date(*d);
  return std::nullopt;
}

std::optional<TallyDecimal> parse_signed_number(std::string_view text) {
  auto opt = tally_optional_text(text);
  if (!opt) return std::nullopt;
  std::string compact;
  // Walks whole UTF-8 characters, so that a white space of several bytes is tested in one piece. A
  // lead byte of 0xE2, for example, takes three bytes. substr stops at the end of the text if a
  // character is cut short.
  for (std::size_t i = 0; i < opt->size();) {
    char c = (*opt)[i];
    std::size_t len = 1;
    auto b = static_cast<unsigned char>(c);
    if (b >= 0xC0) len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::string_view cp = std::string_view(*opt).substr(i, len);
    i += len;
    if (c == ',' || trim_ws(cp).empty()) continue;  // commas and every white space go
    compact.append(cp);
  }
  TallyDecimal d;
  std::string_view s = compact;
  // At most one sign is taken off. A second one stays in the text and fails the digit test, as
  // does a sign with nothing after it.
  if (s.size() > 2 && s.starts_with("(-)")) {
    d.negative = true;
    s.remove_prefix(3);
  } else if (s.starts_with("-")) {
    d.negative = true;
    s.remove_prefix(1);
  } else if (s.starts_with("+")) {
    s.remove_prefix(1);
  }
  std::size_t dot = s.find('.');
  // Without a point, dot is npos and substr returns the whole text.
  std::string_view whole = s.substr(0, dot);
  if (!all_digits(whole)) return std::nullopt;
  if (dot != std::string_view::npos) {
    std::string_view frac = s.substr(dot + 1);
    // "7." passes with an empty fraction; "1.2.3" fails because its fraction would be "2.3".
    if (!frac.empty() && !all_digits(frac)) return std::nullopt;
  }
  d.magnitude = std::string(s);
  return d;
}

// from_chars ignores the locale, so '.' is the decimal point everywhere. A negative zero keeps its
// sign.
double tally_decimal_value(const TallyDecimal& d) {
  double v = 0;
  std::from_chars(d.magnitude.data(), d.magnitude.data() + d.magnitude.size(), v);
  return d.negative ? -v : v;
}

// Works in integers throughout, so no paise are lost to binary fractions. "1,234.5" becomes 1234
// rupees and 50 paise, which is 123450.
std::optional<std::int64_t> parse_amount_paise(std::string_view text) {
  std::string_view t = trim_ws(text);
  std::string s;
  for (char c : t) {
    if (c != ',') s.push_back(c);
  }
  // This is a present value of 0, not an absent one; a text of only commas and blanks ends here
  // too.
  if (s.empty()) return 0;
  std::size_t dot = s.find('.');
  std::string_view whole = std::string_view(s).substr(0, dot);
  std::string_view frac =
      dot == std::string::npos ? std::string_view{} : std::string_view(s).substr(dot + 1);
  if (!all_digits(whole)) return std::nullopt;
  if (!frac.empty() && !all_digits(frac)) return std::nullopt;
  // A third decimal is refused, not rounded.
  if (frac.size() > 2) return std::nullopt;
  std::int64_t rupees = 0;
  auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), rupees);
  if (ec != std::errc{} || ptr != whole.data() + whole.size()) return std::nullopt;
  std::int64_t fraction = 0;
  // A single decimal counts tenths of a rupee: ".5" after the rupees is 50 paise, not 5.
  if (frac.size() == 1) fraction = (frac[0] - '0') * 10;
  if (frac.size() == 2) fraction = (frac[0] - '0') * 10 + (frac[1] - '0');
  std::int64_t paise = 0;
  // Both steps can overflow: 92233720368547758 rupees still multiply within range, and adding 7
  // paise reaches the largest int64, but 8 goes past it.
  if (__builtin_mul_overflow(rupees, 100, &paise) ||
      __builtin_add_overflow(paise, fraction, &paise)) {
    return std::nullopt;
  }
  return paise;
}

bool is_yes(std::string_view text) { return iequals_ascii(trim_ws(text), "yes"); }

std::optional<std::string> parent_unless_blank_or_primary(const std::optional<std::string>& p) {
  if (!p || p->empty() || iequals_ascii(*p, "primary")) return std::nullopt;
  return p;
}

// A blank parent passes through as an empty text, where parent_unless_blank_or_primary makes it
// absent.
std::optional<std::string> parent_unless_primary(const std::optional<std::string>& p) {
  if (p && iequals_ascii(*p, "primary")) return std::nullopt;
  return p;
}

std::string tally_date(const Date& d) {
  return pad(static_cast<int>(d.year()), 4) +
         pad(static_cast<int>(static_cast<unsigned>(d.month())), 2) +
         pad(static_cast<int>(static_cast<unsigned>(d.day())), 2);
}

std::string iso_date(const Date& d) {
  return pad(static_cast<int>(d.year()), 4) + "-" +
         pad(static_cast<int>(static_cast<unsigned>(d.month())), 2) + "-" +
         pad(static_cast<int>(static_cast<unsigned>(d.day())), 2);
}

// Takes the text untrimmed, so a surrounding blank makes it fail. Month and day may have one
// digit: "2025-4-1" is read.
std::optional<Date> parse_iso_date(std::string_view t) {
  std::size_t dash1 = t.find('-');
  if (dash1 == std::string_view::npos || dash1 == 0) return std::nullopt;
  std::size_t dash2 = t.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  auto y = small_number(t.substr(0, dash1), 6);
  auto m = small_number(t.substr(dash1 + 1, dash2 - dash1 - 1), 2);
  auto d = small_number(t.substr(dash2 + 1), 2);
  if (!y || !m || !d) return std::nullopt;
  return make_date(*y, *m, *d);
}

std::string tally_display_date(std::string_view text) {
  std::string_view t = trim_ws(text);
  auto d = parse_iso_date(t);
  if (!d) return std::string(t);
  // parse_iso_date returns only real dates, so the month is 1 to 12 and the index stays inside
  // kMonths.
  return std::to_string(static_cast<unsigned>(d->day())) + "-" +
         std::string(kMonths[static_cast<unsigned>(d->month()) - 1]) + "-" +
         pad(static_cast<int>(d->year()), 4);
}

std::string amount_text(double rupees) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", rupees);
  return buf;
}

// Scales, rounds and scales back: 0.125 at 2 places becomes 12.5, then 13, then 0.13, where
// amount_text writes "0.12".
double round_half_away(double value, int places) {
  double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

std::string shortest_decimal(double value) {
  // Fixed notation of the largest double takes 309 digits and the tiniest ones need over 320
  // characters, so 400 holds any finite value.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buf, ptr);
}

}  // namespace qx::adapters::tally
