/*
 * Turns the raw text of Busy's replies into numbers, dates and hashes, works out which financial
 * year a date belongs to, and builds the sentences shown when a sync stops. The parsers give
 * nothing for malformed input instead of throwing, so a caller must handle the absent value. The
 * year rules start from a first day: year_after gives the exclusive end, and the range test, the
 * label and the refusal sentences are built on it. Conflicts from the server are recognised by a
 * code at the very start of their text, matched through strip_busy_code. The functions keep no
 * state between calls.
 */
#include "application/busy_sync/busy_text.hpp"

#include <charconv>
#include <cstdio>

#include "common/text/ascii.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"

namespace qx::app {
namespace {

using namespace std::chrono;
using ports::BusyError;
using ports::IntegrationsError;

constexpr std::string_view kKept = "What was already sent is kept.";
constexpr std::string_view kRefusedRecords =
    "Quorvane refused the records. Sync again; if it keeps happening, contact support.";
// Indexed by month number minus one, so the order is fixed and the month must be from 1 to 12;
// April is 4 and reads element 3.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// std::from_chars accepts a leading minus but not a leading plus, so the plus is taken off by hand
// first.
std::optional<std::int64_t> plain_int(std::string_view t) {
  if (t.empty()) return std::nullopt;
  if (t.front() == '+') {
    t.remove_prefix(1);
    // Without this test "+-5" would lose its plus and then be read as -5.
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  }
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Both tests are needed: ec catches text without digits and values beyond 64 bits, while p
  // catches a good number with something after it, such as "12a".
  if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Empty text is refused. With the two or four characters the date and time readers pass on, this
// means std::stoi can neither throw nor overflow there.
bool digits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<BusyDate> read_ymd(std::string_view t) {
  // YYYY-MM-DD exactly.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  if (!digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) || !digits(t.substr(8, 2)))
    return std::nullopt;
  const int y = std::stoi(std::string(t.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(t.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(t.substr(8, 2))));
  BusyDate ymd{year{y}, month{m}, day{d}};
  // Digits in the right places are not yet a date: 2023-02-29 passes the tests above and is
  // refused here.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// read_hms: "HH:MM:SS" with an optional fraction.
std::optional<microseconds> read_hms(std::string_view t) {
  // The length is tested first because t[2] and t[5] are read right after it.
  if (t.size() < 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
  if (!digits(t.substr(0, 2)) || !digits(t.substr(3, 2)) || !digits(t.substr(6, 2)))
    return std::nullopt;
  const int h = std::stoi(std::string(t.substr(0, 2)));
  const int mi = std::stoi(std::string(t.substr(3, 2)));
  const int s = std::stoi(std::string(t.substr(6, 2)));
  // Second 60 is let through, as in a leap second. 23:59:60 therefore gives exactly 24 hours, so
  // the result is not always below one day.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::int64_t micros = 0;
  std::string_view frac = t.substr(8);
  if (!frac.empty()) {
    // A dot with nothing after it is refused, because digits is false for empty text.
    if (frac.front() != '.' || !digits(frac.substr(1))) return std::nullopt;
    frac.remove_prefix(1);
    // The first fraction digit is worth 100000 microseconds, so ".25" gives 200000 + 50000 =
    // 250000. After six digits the integer division has brought scale to 0, so further digits must
    // still be digits but add nothing: the value is cut, not rounded.
    std::int64_t scale = 100000;
    for (char c : frac) {
      micros += (c - '0') * scale;
      scale /= 10;
    }
  }
  return hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

std::string with_kept(std::string text) { return text + " " + std::string(kKept); }

}  // namespace

// Passing one call's result as the next call's state gives the same hash as one call over the
// joined bytes. The multiplication wraps modulo 2^64, which the hash relies on and unsigned
// arithmetic defines.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t state) {
  // The bytes are taken as unsigned: a negative char would be sign-extended and flip the upper
  // bits of the state as well.
  for (unsigned char c : bytes) {
    state ^= c;
    state *= 1099511628211ull;
  }
  return state;
}

std::string hex16(std::uint64_t value) {
  // Sixteen digits and the closing zero byte. Padding with zeros keeps the length the same for
  // small values.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

std::optional<std::int64_t> parse_busy_int(std::string_view text) {
  text = text::trim(text);
  if (text.empty()) return std::nullopt;
  if (auto v = plain_int(text)) return v;
  // Reached only when the text is not a plain integer. "17.0" splits into "17" and "0" and gives
  // 17; "17.5" gives nothing, since no rounding is done. An empty fraction passes, so "17." is 17,
  // while ".0" fails for want of digits before the dot.
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  for (char c : text.substr(dot + 1))
    if (c != '0') return std::nullopt;
  return plain_int(text.substr(0, dot));
}

std::optional<std::string> busy_column(const ports::BusyRow& row, std::string_view name) {
  auto it = row.find(std::string(name));
  if (it == row.end()) {
    // The slower walk runs only when the exact name is missing, so an exact match wins over one
    // that differs in case.
    for (auto i = row.begin(); i != row.end(); ++i)
      if (text::equals_ignore_ascii_case(i->first, name)) {
        it = i;
        break;
      }
  }
  if (it == row.end()) return std::nullopt;
  // A column that is there but blank gives an empty string, which a caller can tell from the
  // nothing of a missing column.
  return std::string(text::trim(it->second));
}

std::optional<std::int64_t> busy_column_count(const ports::BusyRow& row, std::string_view name) {
  auto v = busy_column(row, name);
  // Covers a count that came back under another column name. It needs a row of exactly one column,
  // so there is no doubt which value is meant; a named column that is found but unreadable does
  // not fall back.
  if (!v && row.size() == 1) v = std::string(text::trim(row.begin()->second));
  if (!v) return std::nullopt;
  auto n = parse_busy_int(*v);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

std::optional<BusyDateTime> parse_busy_datetime(std::string_view text) {
  text = text::trim(text);
  std::optional<BusyDateTime> out;
  // Nineteen characters is the shortest full date and time. Once this form is recognised both
  // parts must be readable: a bad time gives nothing, not midnight of that date.
  if (text.size() >= 19 && (text[10] == 'T' || text[10] == ' ')) {
    auto d = read_ymd(text.substr(0, 10));
    auto t = read_hms(text.substr(11));
    if (d && t) out = BusyDateTime{*d, *t};
  } else if (auto d = read_ymd(text)) {
    out = BusyDateTime{*d, microseconds{0}};
  }
  if (!out) return std::nullopt;
  // Only the day is compared, so "1899-12-30 10:15:00" is nothing too, whatever its time.
  if (sys_days(out->date) <= sys_days(year{1899} / December / 30)) return std::nullopt;
  return out;
}

// Unlike parse_busy_datetime, this refuses a text with a time part and does not filter out the
// 1899 dates.
std::optional<BusyDate> parse_busy_date_only(std::string_view text) {
  return read_ymd(text::trim(text));
}

std::string format_busy_date(BusyDate d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

std::string display_busy_date(BusyDate d) {
  return std::to_string(static_cast<unsigned>(d.day())) + " " +
         kMonths[static_cast<unsigned>(d.month()) - 1] + " " +
         std::to_string(static_cast<int>(d.year()));
}

std::string day_month_busy_date(BusyDate d) {
  return std::to_string(static_cast<unsigned>(d.day())) + " " +
         kMonthNames[static_cast<unsigned>(d.month()) - 1];
}

BusyDate year_after(BusyDate start) {
  BusyDate next{start.year() + years{1}, start.month(), start.day()};
  // From a valid start only 29 February can fail here, since every other day exists again a year
  // later. 2024-02-29 becomes 2025-03-01.
  if (!next.ok()) next = BusyDate{start.year() + years{1}, March, day{1}};
  return next;
}

bool in_financial_year(BusyDate date, BusyDate start) {
  // The start is included and the end is not, so consecutive years neither overlap nor leave a
  // gap. For a start of 2024-04-01, 2025-03-31 is inside and 2025-04-01 is outside.
  return sys_days(start) <= sys_days(date) && sys_days(date) < sys_days(year_after(start));
}

namespace {

// year_start_on: that month and day of the year; the month's first day when the day does not
// exist in it (29 February).
BusyDate year_start_on(std::chrono::year y, std::chrono::month m, std::chrono::day d) {
  BusyDate out{y, m, d};
  return out.ok() ? out : BusyDate{y, m, std::chrono::day{1}};
}

std::optional<std::chrono::year> label_year(std::string_view label) {
  label = text::trim(label);
  if (label.size() != 7 || label[4] != '-') return std::nullopt;
  const std::string_view head = label.substr(0, 4), tail = label.substr(5, 2);
  int y = 0;
  // A sign takes up one of the four characters of the head, leaving three digits for the year.
  const bool signed_head = head[0] == '-' || head[0] == '+';
  for (std::size_t i = signed_head ? 1 : 0; i < 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return std::nullopt;
    y = y * 10 + (head[i] - '0');
  }
  if (head[0] == '-') y = -y;
  if (tail[0] < '0' || tail[0] > '9' || tail[1] < '0' || tail[1] > '9') return std::nullopt;
  const int next = (tail[0] - '0') * 10 + (tail[1] - '0');
  // The second part must be the year after the first: "2024-25" gives 2025 % 100 = 25, and
  // "1999-00" gives 2000 % 100 = 0, while "2024-26" is refused. The second modulo brings the
  // remainder of a negative year back into 0 to 99.
  if (((y + 1) % 100 + 100) % 100 != next) return std::nullopt;
  return std::chrono::year{y};
}

}  // namespace

std::optional<BusyDate> busy_year_start_from_label(std::optional<std::string_view> label,
                                                   std::optional<BusyDate> reference,
                                                   std::optional<BusyDate> start_day) {
  using namespace std::chrono;
  // Only the month and day of start_day count; its year is ignored.
  const month m = start_day ? start_day->month() : April;
  const day d = start_day ? start_day->day() : day{1};
  std::optional<BusyDate> labelled;
  if (label)
    if (auto y = label_year(*label)) labelled = year_start_on(*y, m, d);
  // Without a date to check against, the label is taken at its word, and an unreadable label gives
  // nothing.
  if (!reference) return labelled;
  // The date outranks a label whose year does not contain it. With the label "2023-24" and the
  // date 2024-06-15, the labelled year ends before 2024-04-01, so the label is dropped and the
  // date leads to 2024-04-01.
  if (labelled && in_financial_year(*reference, *labelled)) return labelled;
  BusyDate same_year = year_start_on(reference->year(), m, d);
  if (!same_year.ok()) return reference;
  // A date before this calendar year's start day belongs to the year that began a year earlier:
  // with 1 April, 2025-06-10 gives 2025-04-01, but 2025-02-10 gives 2024-04-01.
  if (sys_days(same_year) <= sys_days(*reference)) return same_year;
  BusyDate before = year_start_on(reference->year() - years{1}, m, d);
  return before.ok() ? before : reference;
}

std::string financial_year_label(BusyDate start) {
  // The last day decides the form of the label. 2024-04-01 ends on 2025-03-31 and gives "2024-25";
  // 2025-01-01 ends on 2025-12-31, in the same calendar year, and gives "2025".
  const BusyDate last = BusyDate{sys_days(year_after(start)) - days{1}};
  const int y = static_cast<int>(start.year());
  const int e = static_cast<int>(last.year());
  if (e == y) return std::to_string(y);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d-%02d", y, ((e % 100) + 100) % 100);
  return buf;
}

std::string busy_sync_stop_text(const BusyError& e) {
  using K = BusyError::Kind;
  switch (e.kind()) {
    case K::NotReachable:
    case K::Network:
      return "Busy stopped answering, so the sync stopped. Open Busy with your company, then "
             "sync again.";
    case K::NotBusy:
      return "Another program answered on Busy's port, so the sync stopped. Check that Busy is "
             "open and which listening port it shows, then sync again.";
    case K::NotFound:
      return "Busy kept showing a message and did not answer, so the sync stopped. Close the "
             "message in Busy, then sync again.";
    case K::NoCompany:
      return "The company was closed in Busy, so the sync stopped. Open it in Busy, then sync "
             "again.";
    case K::BadLogin:
      return "Busy no longer accepts the saved user name and password, so the sync stopped. "
             "Enter your Busy login again, then sync.";
    case K::Refused:
      // here() decides whether the text is used as a sentence of its own or quoted as Busy's
      // words.
      if (e.here()) return std::string(text::trim(e.text())) + " The sync stopped.";
      return "Busy refused Quorvane's read, so the sync stopped. Busy said: \"" +
             std::string(text::trim(e.text())) + "\"";
    case K::Timeout:
      return "Busy stopped answering in time, so the sync stopped. Sync again when Busy is "
             "idle.";
    case K::Unreadable:
      return "Quorvane could not read Busy's reply, so the sync stopped. Sync again; if it "
             "keeps happening, contact support.";
    case K::WriteBlocked:
      return "Quorvane only reads from Busy, so the sync stopped. Nothing was sent to Busy.";
  }
  // Reached only for a kind that no case lists; without it the function could end without
  // returning a value.
  return "Busy stopped answering, so the sync stopped. Open Busy with your company, then sync "
         "again.";
}

std::string integrations_sync_text(const IntegrationsError& e) {
  using K = IntegrationsError::Kind;
  switch (e.kind()) {
    case K::Unauthenticated:
      return with_kept("Your Quorvane session ended. Sign in again, then sync.");
    case K::NotFound:
      return "This company's Busy link was not found in Quorvane. Link Busy again.";
    case K::Conflict:
      // Known codes are tried first, so the user reads a sentence and not the code. Other conflict
      // texts are shown as they came, and an empty one becomes kRefusedRecords.
      if (auto c = busy_conflict_code(e.text())) return c->text;
      return server_text_or(e.text(), kRefusedRecords);
    case K::Forbidden:
      return server_text_or(e.text(),
                            "Quorvane refused this for the Busy link. Check that you are "
                            "working in the right company, then try again.");
    case K::CompanyNotAccessible:
      return "Your saved Busy link belongs to a different Quorvane server, so this one rejected "
             "it. Link Busy to this company again.";
    case K::IntegrationUnlinked:
      return server_text_or(e.text(),
                            "Busy was unlinked from this company by an admin. Link again to sync.");
    case K::LinkChangeNotAllowed:
      return server_text_or(e.text(), "Only an owner or admin can change the Busy link.");
    case K::PayloadTooLarge:
      return "A batch of records was too large for Quorvane. Sync again.";
    case K::Validation:
      return server_text_or(e.text(), kRefusedRecords);
    case K::Server:
      // Status 429 comes under the Server kind, so it is picked out before the general sentence,
      // which would present a request to wait as a failure.
      if (e.status() == 429)
        return with_kept(
            "Quorvane is taking in a lot of records just now and asked the app to wait. Sync "
            "again in a few minutes.");
      return with_kept("Quorvane had a problem taking the records (HTTP " +
                       std::to_string(e.status()) + "). Sync again in a few minutes.");
    case K::Network:
      return with_kept(
          "Quorvane could not be reached. Check the internet connection, then sync again.");
    case K::Decode:
      return with_kept(
          "Quorvane's answer could not be read. Sync again; if it keeps happening, contact "
          "support.");
  }
  return std::string(kRefusedRecords);
}

std::optional<std::string> strip_busy_code(std::string_view text, std::string_view code) {
  // The code counts only at the very start. "QX-BUSY-YEAR-START: wrong day" gives "wrong day",
  // while a text that is the code alone gives an empty string, so callers must test whether there
  // is a result and not whether it is empty.
  if (!text.starts_with(code)) return std::nullopt;
  text.remove_prefix(code.size());
  while (!text.empty() && text.front() == ':') text.remove_prefix(1);
  return std::string(text::trim(text));
}

std::string server_text_or(std::string_view text, std::string_view fallback) {
  auto t = text::trim(text);
  // Text made only of white space counts as empty and gives way to the fallback.
  return std::string(t.empty() ? fallback : t);
}

// The code in the result is a string_view, so it is set from literals, which outlive the call, and
// not from server_text.
std::optional<BusyConflict> busy_conflict_code(std::string_view server_text) {
  if (strip_busy_code(server_text, "QX-BUSY-EARLIER-YEAR"))
    return BusyConflict{"QX-BUSY-EARLIER-YEAR",
                        "This link starts from a later financial year. Earlier years cannot be "
                        "added to it."};
  // Here the server's words after the code are preferred, and the fixed sentence is used only when
  // nothing follows the code.
  if (auto rest = strip_busy_code(server_text, "QX-BUSY-YEAR-START"))
    return BusyConflict{"QX-BUSY-YEAR-START",
                        server_text_or(*rest,
                                       "The financial year read from Busy does not start on the "
                                       "day this company's years start on in Quorvane. Check "
                                       "which financial year is open in Busy, then sync again.")};
  if (auto rest = strip_busy_code(server_text, "QX-BUSY-OUT-OF-YEAR"))
    return BusyConflict{"QX-BUSY-OUT-OF-YEAR",
                        server_text_or(*rest,
                                       "Some vouchers in Busy are dated outside the financial "
                                       "year being synced, so they were not sent. Check which "
                                       "financial year is open in Busy, then sync again.")};
  if (strip_busy_code(server_text, "QX-INT-OTHER-BOOKS"))
    return BusyConflict{"QX-BUSY-HAS-TALLY",
                        "This company already gets its books from Tally. A company syncs from one "
                        "accounting program. Unlink Tally first; its records stay in Quorvane."};
  return std::nullopt;
}

// Gives a fuller sentence than busy_conflict_code, because the caller supplies the dates to name
// in it. Nothing means that no such sentence could be built.
std::optional<std::string> busy_year_refusal_text(const IntegrationsError& e,
                                                  const std::optional<std::string>& year_from,
                                                  BusyDate busy_year_start) {
  if (e.kind() != IntegrationsError::Kind::Conflict) return std::nullopt;
  const std::string& t = e.text();
  std::optional<BusyDate> from;
  // An unreadable year_from counts as a missing one. The earlier-year sentence then leaves out the
  // year, and the year-start sentence is not built at all, since it must name both days.
  if (year_from) from = parse_busy_date_only(*year_from);
  if (strip_busy_code(t, "QX-BUSY-EARLIER-YEAR")) {
    if (from)
      return "This link starts from F.Y. " + financial_year_label(*from) +
             ". Earlier years cannot be added to it.";
    return std::string(
        "This link starts from a later financial year. Earlier years cannot be added to it.");
  }
  if (strip_busy_code(t, "QX-BUSY-YEAR-START") && from)
    return "This company's financial years start on " + day_month_busy_date(*from) +
           " in Quorvane, but the year open in Busy was read as starting on " +
           day_month_busy_date(busy_year_start) +
           ", so nothing was sent. Check which financial year is open in Busy, then sync again.";
  if (auto rest = strip_busy_code(t, "QX-BUSY-OUT-OF-YEAR")) {
    std::string codes;
    constexpr std::string_view kMarker = "Busy voucher codes:";
    // What follows the marker, up to the end of the text, is added to the sentence. Without the
    // marker, codes stays empty and brings no stray space.
    if (auto at = rest->find(kMarker); at != std::string::npos)
      codes = " " + std::string(text::trim(std::string_view(*rest).substr(at + kMarker.size())));
    // The sentence names the last day inside the year, so one day is taken off the exclusive end:
    // 1 Apr 2024 is shown with 31 Mar 2025.
    const BusyDate end = BusyDate{sys_days(year_after(busy_year_start)) - days{1}};
    return "Some vouchers in Busy are dated outside the financial year " +
           display_busy_date(busy_year_start) + " to " + display_busy_date(end) +
           ", so the sync stopped." + codes +
           " Check which financial year is open in Busy, then sync again.";
  }
  return std::nullopt;
}

std::string busy_mismatch_text(std::string_view linked_name, const BusyMismatchFacts& facts) {
  const std::string n(linked_name);
  std::string open;
  if (facts.open_company) {
    open = std::string(text::trim(*facts.open_company));
    // When Busy shows the linked name itself, naming it would claim that a company is open instead
    // of itself, so the wording without a name is used.
    if (text::equals_ignore_ascii_case(open, text::trim(linked_name))) open.clear();
  }
  const std::string port_part =
      facts.port ? "on port " + std::to_string(*facts.port) : std::string("on its port");
  // An unknown number of windows is treated like a single one.
  const bool several = facts.open_windows && *facts.open_windows > 1;
  std::string windows;
  if (several)
    windows = std::to_string(*facts.open_windows) +
              " Busy windows are open, and a port answers for one window only. Close the other "
              "Busy windows and open " +
              n + ", or give " + n +
              " its own listening port in Busy and enter that port in Change settings.";
  // The case with both facts must come first; either of the next two tests would also accept it
  // and leave out the window advice or the name.
  if (!open.empty() && several)
    return "Busy is answering for " + open + " " + port_part + ", not for " + n + ". " + windows;
  if (!open.empty())
    return "Busy has " + open + " open, but this company is linked to " + n + ". Open " + n +
           " in Busy, then try again.";
  if (several)
    return "Busy is answering " + port_part + " for a different company than " + n + ". " + windows;
  return "Busy has a different company open than " + n + ". Open " + n +
         " in Busy, then try again.";
}

std::optional<std::string> busy_open_company(const ports::BusyDetection& d, std::uint16_t port) {
  bool any_port = false;
  for (const auto& p : d.processes) {
    if (!p.ports.empty()) any_port = true;
    // The first process that has the port settles the answer, even when it has no window: the
    // result is then nothing, not the company of another window.
    for (auto q : p.ports)
      if (q == port) return p.window ? p.window->company_name : std::nullopt;
  }
  // Some ports are known but none is the one asked for, so d.window cannot be tied to this port.
  if (any_port) return std::nullopt;
  // With no port known, the single window is the best evidence left, and it stops being evidence
  // once two or more are open. An unknown number of windows still allows it.
  if (d.open_windows && *d.open_windows >= 2) return std::nullopt;
  return d.window ? d.window->company_name : std::nullopt;
}

std::string busy_timestamp_text(std::chrono::system_clock::time_point t) {
  return text::busy_time_text(t);
}

}  // namespace qx::app
